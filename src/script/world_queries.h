// What the world holds at a point, as the scripts' object-at search finds it.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

// The first object, row by row, whose box (or polygon) holds the room point
// (x, y), skipping class 32 and, with a class list, testing its first item; 0 when none.
int32_t ObjectAt(Engine& e, int32_t x, int32_t y, const int32_t* classes, int32_t classCount);

}  // namespace qm

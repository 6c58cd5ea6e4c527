// 32-bit results of arithmetic done in 64 bits: cut to the low 32 bits (the
// wrap-around of the machine scripts were written for) or held at the ends.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qm {

inline int32_t WrapToInt32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

inline int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace qm

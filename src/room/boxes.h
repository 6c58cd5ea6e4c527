// Walk boxes: the room's box list and box matrix (boxes globs 2 and 1), the
// geometric tests on them and the next-hop lookup of the matrix.
//
// A box is a convex quadrilateral in room coordinates with a depth mask,
// flags and a scale. Box 0 is never entered: searches run over boxes
// 1..count-1. Box data come from game files: counts are bounded by their
// blocks and every scan stops at its glob's end.
#pragma once

#include <cstdint>

#include "room/drawing.h"

namespace qm {

struct Engine;

inline constexpr int32_t kBoxRecordSize = 20;

// Box flags.
inline constexpr int32_t kBoxFacingLock = 7;      // bits 0-2
inline constexpr int32_t kBoxMirrorX = 1 << 3;
inline constexpr int32_t kBoxMirrorY = 1 << 4;
inline constexpr int32_t kBoxOpenToAll = 1 << 5;  // a locked box that actors without class 31 may use
inline constexpr int32_t kBoxLocked = 1 << 7;

struct BoxCorners {
  Point ul, ur, lr, ll;
};

// The number of boxes in the list (0: no list).
int32_t BoxCount(Engine& e);
// Fatal "illegal box %d" unless 0..count-1 (any number while there is no list).
void CheckBox(Engine& e, int32_t box);
BoxCorners GetBoxCorners(Engine& e, int32_t box);
int32_t GetBoxMask(Engine& e, int32_t box);
int32_t GetBoxFlags(Engine& e, int32_t box);
int32_t GetBoxScale(Engine& e, int32_t box);
void SetBoxFlags(Engine& e, int32_t box, int32_t flags);

int32_t IsPointInBox(Engine& e, int32_t box, int32_t x, int32_t y);
// The lowest box 1..count-1 holding the point, or -1.
int32_t FindBoxAt(Engine& e, int32_t x, int32_t y);
// From `from`, the box to enter to reach `to`: `to` itself when equal, 0 when
// the matrix has no entry (or there are no boxes).
int32_t GetNextBox(Engine& e, int32_t from, int32_t to);

// dx*dx + dy*dy limited to 65535, and 65535 when either is 256 or more.
int32_t SquaredDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
Point ClosestPointOnSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py);
// The nearest point of the box's outline; returns its squared distance (not
// limited, unlike SquaredDistance).
uint64_t ClosestPointOnBox(Engine& e, int32_t box, int32_t x, int32_t y, Point& nearest);
// 0 when the box lies wholly outside the square x +- d, y +- d (d 0: no square).
int32_t BoxNearWindow(Engine& e, int32_t box, int32_t x, int32_t y, int32_t d);

// Copies the room's n-th "BOXD" and "BOXM" (from 1) into the boxes globs.
void SelectBoxSet(Engine& e, int32_t n);

}  // namespace qm

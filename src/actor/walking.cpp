/*
 * Moves actors across a room's walk boxes one frame at a time. StartWalk records a destination and
 * raises the new-walk bit. Each frame, WalkActors calls WalkActor, which plans box to box with
 * GetNextBox and FindCrossingPoint; StartStep then sets a 16.16 step toward the next crossing or
 * the destination, and WalkStep advances it, switching boxes through EnterBox as the actor passes
 * into them. The moving byte and the actor's WalkRecord carry the state between frames, so
 * StartStep must set a leg's start, target, step and fractions before WalkStep runs. AdjustToBox
 * snaps points onto usable boxes, and ComputeFacing picks the shown direction from the wanted one,
 * the box flags and the actor's classes.
 */
#include "actor/walking.h"

#include <algorithm>
#include <cstdlib>

#include "actor/actors.h"
#include "actor/akos.h"
#include "core/engine.h"
#include "core/int32.h"
#include "room/boxes.h"
#include "room/objects.h"
#include "core/vars.h"

namespace qm {

namespace {

// Indexed [current direction][wanted direction]. Headings 0 and 1 are the negative and positive x
// steps and 2 and 3 the positive and negative y steps, as WalkStep sets them. The diagonal keeps
// the wanted direction, and an opposite wish yields a turn through a side heading first: [0][1]
// gives 2, then [2][1] gives 1, so a full reversal takes two turns.
constexpr uint8_t kTurnTable[4][4] = {{0, 2, 2, 3}, {2, 1, 2, 3}, {0, 1, 2, 1}, {0, 1, 0, 3}};

// Makes box the actor's current box and refreshes what depends on it: the box mask becomes the
// actor's plane and the scale is recomputed for the box.
void EnterBox(Engine& e, int32_t actor, int32_t box) {
  Actor& a = ActorSlot(e, actor);
  a.walkBox = static_cast<uint8_t>(box);
  a.boxPlane = static_cast<uint8_t>(GetBoxMask(e, box));
  ComputeActorScale(e, actor);
}

// An unlocked box always admits the actor; a locked one admits it only when the box also carries
// the open-to-all flag and the actor is not of class 31.
bool BoxUsable(Engine& e, int32_t actor, int32_t box) {
  const int32_t flags = GetBoxFlags(e, box);
  if (!(flags & kBoxLocked)) return true;
  return (flags & kBoxOpenToAll) && !getClass(e, actor, 31);
}

// The edge from corner i to the next one, in the order ul, ur, lr, ll.
void Edge(const BoxCorners& c, int i, Point& p, Point& q) {
  const Point pts[4] = {c.ul, c.ur, c.lr, c.ll};
  p = pts[i];
  // The modulo wraps edge 3 back to the first corner, so edge 3 runs from ll to ul and the four
  // edges close the box.
  q = pts[(i + 1) % 4];
}

// Two edge ranges (each sorted) share a stretch.
bool Share(int32_t aLow, int32_t aHigh, int32_t bLow, int32_t bHigh) {
  // Disjoint ranges never share, and ranges that meet only at one endpoint count as sharing only
  // when one of them is a single point. For example, [0,10] and [10,20] give false; [10,10] and
  // [10,20] give true; [5,5] and [0,10] give true; [0,10] and [5,20] give true.
  if (aLow > bHigh || bLow > aHigh) return false;
  const bool touchOnly = aHigh == bLow || aLow == bHigh;
  const bool point = aLow == aHigh || bLow == bHigh;
  return !touchOnly || point;
}

}  // namespace

// Searches in up to three passes with a widening window d of 30, 80, then 0, each pass scanning
// boxes from the highest number down to 1, so box 0 is never a result. A point inside a usable box
// returns that box with the point untouched. Otherwise the nearest point of the nearest box is
// taken, and a pass is accepted only when that distance is at most d*d: with d 30, a best distance
// of 1000 exceeds 900 and triggers the pass with 80.
int32_t AdjustToBox(Engine& e, int32_t actor, int32_t& x, int32_t& y) {
  const int32_t count = BoxCount(e);
  if (actor == 0 || ActorSlot(e, actor).ignoreBoxes || count == 0) return 0;
  int32_t d = 30;
  for (;;) {
    // Distances are compared unlimited, so that a point however far from
    // every box still comes to the nearest one.
    uint64_t best = UINT64_MAX;
    int32_t bestBox = 0;
    Point bestPoint{x, y};
    // The strict comparison below keeps the first box found at a given distance, which is the
    // higher-numbered one since the scan runs downward.
    for (int32_t n = count - 1; n >= 1; --n) {
      if (!BoxUsable(e, actor, n) || !BoxNearWindow(e, n, x, y, d)) continue;
      if (IsPointInBox(e, n, x, y)) return n;
      Point p;
      const uint64_t dist = ClosestPointOnBox(e, n, x, y, p);
      if (dist < best) {
        best = dist;
        bestBox = n;
        bestPoint = p;
        if (dist == 0) {
          x = p.x;
          y = p.y;
          return n;
        }
      }
    }
    // When nothing was found, best stays at UINT64_MAX, which always exceeds d*d, so an empty pass
    // widens the window; the pass with d 0 is final and takes whatever it found.
    if (d != 0 && static_cast<uint64_t>(d) * d < best) {
      d = d == 30 ? 80 : 0;
      continue;
    }
    // With no candidate in any pass, the coordinates stay as given and 0 is returned.
    if (bestBox) {
      x = bestPoint.x;
      y = bestPoint.y;
    }
    return bestBox;
  }
}

// Snaps the actor's own position with AdjustToBox and makes the resulting box both its current and
// its destination box, stopping any motion, so a walk begun later plans from this box.
void PlaceActorOnBoxes(Engine& e, int32_t actor) {
  Actor& a = ActorSlot(e, actor);
  int32_t x = a.x, y = a.y;
  const int32_t box = AdjustToBox(e, actor, x, y);
  a.x = x;
  a.y = y;
  a.walkBox = static_cast<uint8_t>(box);
  a.walk.destBox = static_cast<uint8_t>(box);
  a.boxPlane = static_cast<uint8_t>(GetBoxMask(e, box));
  a.walk.destX = -1;  // the next walk is never a repeat
  ComputeActorScale(e, actor);
  a.moving = 0;
  if (GetBoxFlags(e, box) & kBoxFacingLock) TurnActor(e, actor, a.direction);
}

// Tries every edge of cur against every edge of next and uses the first pair, in corner order,
// that lies on the same vertical or horizontal line and shares a stretch; slanted edges never
// match, which leads to -1. Clamping to next's range and then to cur's keeps the value inside
// both, because the ranges overlap. Outside the final hop the actor's own y (or x) is kept: shared
// x 100 over y 40..60 with the actor at y 70 gives (100, 60). cx and cy are written only when 0 is
// returned.
int32_t FindCrossingPoint(Engine& e, int32_t actor, int32_t cur, int32_t next, int32_t dest, int32_t& cx,
                          int32_t& cy) {
  const Actor& a = ActorSlot(e, actor);
  const BoxCorners bc = GetBoxCorners(e, cur), bn = GetBoxCorners(e, next);
  for (int i = 0; i < 4; ++i) {
    Point c1, c2;
    Edge(bc, i, c1, c2);
    for (int j = 0; j < 4; ++j) {
      Point n1, n2;
      Edge(bn, j, n1, n2);
      if (c1.x == c2.x && n1.x == n2.x && c1.x == n1.x) {
        const int32_t cLow = std::min(c1.y, c2.y), cHigh = std::max(c1.y, c2.y);
        const int32_t nLow = std::min(n1.y, n2.y), nHigh = std::max(n1.y, n2.y);
        if (!Share(cLow, cHigh, nLow, nHigh)) continue;
        const int32_t X = c1.x;
        int64_t y = a.y;
        // On the hop into the destination box, y is where the straight line from the actor to the
        // destination meets x = X, with the division truncating toward zero: actor (0,0),
        // destination (30,10) and X 15 give q = 150/30 = 5.
        if (next == dest && a.walk.destX != a.x) {
          const int64_t f1 = int64_t{X} - a.x, f2 = int64_t{a.walk.destY} - a.y;
          int64_t q = f1 * f2 / (int64_t{a.walk.destX} - a.x);
          // A zero quotient whose factors are not both positive or both negative becomes -1, one
          // row less than the actor's y. This happens, for instance, when the actor already stands
          // on X or the destination has the actor's y.
          if (q == 0 && !(f1 > 0 && f2 > 0) && !(f1 < 0 && f2 < 0)) q = -1;
          y = a.y + q;
        }
        const int64_t before = y;
        y = std::clamp<int64_t>(y, nLow, nHigh);
        y = std::clamp<int64_t>(y, cLow, cHigh);
        // An unclamped value on the final hop means the straight line to the destination already
        // passes through the shared stretch, so 1 tells the caller to walk straight there.
        if (next == dest && y == before) return 1;
        cx = X;
        cy = WrapToInt32(y);
        return 0;
      }
      if (c1.y == c2.y && n1.y == n2.y && c1.y == n1.y) {
        const int32_t cLow = std::min(c1.x, c2.x), cHigh = std::max(c1.x, c2.x);
        const int32_t nLow = std::min(n1.x, n2.x), nHigh = std::max(n1.x, n2.x);
        if (!Share(cLow, cHigh, nLow, nHigh)) continue;
        const int32_t Y = c1.y;
        int64_t x = a.x;
        // The horizontal case mirrors the vertical one with the axes swapped, without the -1
        // adjustment for a zero quotient.
        if (next == dest && a.walk.destY != a.y)
          x = a.x + (int64_t{Y} - a.y) * (int64_t{a.walk.destX} - a.x) / (int64_t{a.walk.destY} - a.y);
        const int64_t before = x;
        x = std::clamp<int64_t>(x, nLow, nHigh);
        x = std::clamp<int64_t>(x, cLow, cHigh);
        if (next == dest && x == before) return 1;
        cx = WrapToInt32(x);
        cy = Y;
        return 0;
      }
    }
  }
  return -1;
}

// The target is first moved onto the walk boxes. An actor outside the current room is simply put
// at that point with no walk. Inside it, the destination box of the previous walk is reused when
// it still contains the point, and for an actor that uses boxes, repeating the same destination
// and facing while moving changes nothing. A new point sets the new-walk bit for WalkActor; the
// same point with another facing requests only a turn.
void StartWalk(Engine& e, int32_t actor, int32_t x, int32_t y, int32_t facing) {
  if (actor < kFirstActor || actor > kLastActor) ReportError(e, "Illegal StartWalk actor %d", actor);
  int32_t box = AdjustToBox(e, actor, x, y);
  Actor& a = ActorSlot(e, actor);
  if (a.room != e.room.currentRoom) {
    a.x = x;
    a.y = y;
    if (facing != kNoFacing && a.walkOption == 0) a.direction = static_cast<uint8_t>(facing & 3);
    return;
  }
  if (a.ignoreBoxes) {
    box = 0;
    a.walkBox = 0;
  } else {
    // The BoxCount test keeps an empty box set or an out-of-range destBox from reaching
    // IsPointInBox.
    if (BoxCount(e) && a.walk.destBox < BoxCount(e) && IsPointInBox(e, a.walk.destBox, x, y))
      box = a.walk.destBox;
    else
      box = AdjustToBox(e, actor, x, y);
    if (a.moving && a.walk.destX == x && a.walk.destY == y && a.walk.destFacing == static_cast<uint8_t>(facing))
      return;
  }
  if (x != a.x || y != a.y) {
    a.walk.destX = x;
    a.walk.destY = y;
    a.walk.destBox = static_cast<uint8_t>(box);
    a.walk.destFacing = static_cast<uint8_t>(facing);
    // Only the step bit survives, and because of the new-walk bit WalkActor replans from walkBox
    // on its next call.
    a.moving = static_cast<uint8_t>((a.moving & kMovingStep) | kMovingNewWalk);
    a.walk.nextBox = a.walkBox;
  } else if (facing != kNoFacing && facing != a.direction && a.walkOption == 0) {
    a.wantedFacing = static_cast<uint8_t>(facing & 3);
    // Assigning kMovingTurn alone drops every walking bit, so a turn replaces any walk in
    // progress.
    a.moving = kMovingTurn;
  }
}

// Builds the 16.16 per-frame step toward (tx, ty). The y speed is applied first, with x scaled to
// keep the line; if that x exceeds walkSpeedX, x is capped and y recomputed. With speeds 8 and 2,
// dx 100 and dy 10: stepY 2<<16 makes stepX 20<<16, above 8, so stepX becomes 524288 and stepY
// 10*524288/100 = 52428. The leg is recorded, fractions cleared and the first step taken at once,
// returning WalkStep's result; an actor already at the target gets 0 with its record untouched.
int32_t StartStep(Engine& e, int32_t actor, int32_t tx, int32_t ty) {
  Actor& a = ActorSlot(e, actor);
  if (tx == a.x && ty == a.y) return 0;
  const int64_t dx = int64_t{tx} - a.x, dy = int64_t{ty} - a.y;
  int64_t stepY = int64_t{a.walkSpeedY} * 65536;
  if (dy < 0) stepY = -stepY;
  int64_t stepX;
  if (dy != 0) {
    stepX = dx * stepY / dy;
  } else {
    // With dy 0 the product is not divided, so with speeds 8 and 2, dx 5 gives 10 > 8 and the cap
    // below turns it into a plain 8<<16 step.
    stepX = dx * stepY;
    stepY = 0;
  }
  // The integer division drops the fraction, so the cap tests only whole pixels per frame.
  if (std::llabs(stepX / 65536) > a.walkSpeedX) {
    stepX = int64_t{a.walkSpeedX} * 65536;
    if (dx < 0) stepX = -stepX;
    if (dx != 0) {
      stepY = dy * stepX / dx;
    } else {
      stepY = dy * stepX;
      stepX = 0;
    }
  }
  WalkRecord& w = a.walk;
  w.startX = a.x;
  w.startY = a.y;
  w.targetX = tx;
  w.targetY = ty;
  w.stepX = WrapToInt32(stepX);
  w.stepY = WrapToInt32(stepY);
  w.fractionX = w.fractionY = 0;
  return WalkStep(e, actor);
}

// Advances one frame along the leg set by StartStep, returning 1 while the target is not reached
// and 0 on arrival, when the step bit is cleared. The wanted facing follows the step, and x wins
// unless |sx| < 3|sy|: sx 8<<16 and sy 3<<16 give 8 < 9, so facing 2. The walk animation is
// started only when the chore is not the walk chore or the direction changed, and this is checked
// only when stepping begins or the direction changes.
int32_t WalkStep(Engine& e, int32_t actor) {
  Actor& a = ActorSlot(e, actor);
  WalkRecord& w = a.walk;
  a.needsRedraw = a.needsRestore = 1;
  const int64_t sx = w.stepX, sy = w.stepY;
  a.wantedFacing = std::llabs(sx) < 3 * std::llabs(sy) ? (sy > 0 ? 2 : 3) : (sx > 0 ? 1 : 0);
  const int32_t f = ComputeFacing(e, actor, 1);
  if (!(a.moving & kMovingStep) || a.direction != f) {
    if (a.currentChore != a.walkChore || a.direction != f) StartAnim(e, actor, a.walkChore, f);
    a.moving |= kMovingStep;
  }
  // The actor takes nextBox as its current box as soon as its position lies inside it.
  if (w.nextBox != a.walkBox && w.nextBox < std::max(BoxCount(e), 1) && IsPointInBox(e, w.nextBox, a.x, a.y))
    EnterBox(e, actor, w.nextBox);
  const int64_t spanX = std::llabs(int64_t{w.targetX} - w.startX), spanY = std::llabs(int64_t{w.targetY} - w.startY);
  // A leg already covered on both axes, measured as distance from the start, ends without moving.
  if (std::llabs(int64_t{a.x} - w.startX) >= spanX && std::llabs(int64_t{a.y} - w.startY) >= spanY) {
    a.moving &= ~kMovingStep;
    return 0;
  }
  // The step is scaled by scaleX in 256ths (256 leaves it whole, 128 halves it) and added to the
  // 16.16 position together with the carried fraction; scaleX serves both axes.
  const int64_t X = (sx >> 8) * a.scaleX + int64_t{a.x} * 65536 + w.fractionX;
  const int64_t Y = (sy >> 8) * a.scaleX + int64_t{a.y} * 65536 + w.fractionY;
  int64_t nx = X / 65536, ny = Y / 65536;
  // A coordinate never passes its target.
  if (std::llabs(nx - w.startX) > spanX) nx = w.targetX;
  if (std::llabs(ny - w.startY) > spanY) ny = w.targetY;
  a.x = WrapToInt32(nx);
  a.y = WrapToInt32(ny);
  // The low 16 bits carry the sub-pixel remainder into the next frame, so slow steps such as 52428
  // (about 0.8 pixel) still add up.
  w.fractionX = static_cast<int32_t>(X & 0xFFFF);
  w.fractionY = static_cast<int32_t>(Y & 0xFFFF);
  if (a.x == w.targetX && a.y == w.targetY) {
    a.moving &= ~kMovingStep;
    return 0;
  }
  return 1;
}

// Runs the moving byte as a state machine. A step in progress continues; when it ends, the bits
// decide between finishing the walk, continuing a turn, or entering the next box and replanning.
// Replanning follows the box matrix from walkBox toward destBox, taking in this same frame each
// hop whose crossing is already reached. It sets the final leg toward the destination once no box
// change is left.
void WalkActor(Engine& e, int32_t actor) {
  Actor& a = ActorSlot(e, actor);
  WalkRecord& w = a.walk;
  if (a.moving == 0) return;
  if (!(a.moving & kMovingNewWalk)) {
    if (a.moving & kMovingStep) {
      if (WalkStep(e, actor)) return;
    }
    // When the final leg ends, the actor stands with its stand chore and then turns to destFacing,
    // unless that is kNoFacing or already the wanted facing.
    if (a.moving & kMovingFinalLeg) {
      a.moving = 0;
      if (w.destBox != 0) EnterBox(e, actor, w.destBox);
      StartAnim(e, actor, a.standChore, a.direction);
      if (w.destFacing != kNoFacing && w.destFacing != a.wantedFacing && a.walkOption == 0) {
        a.wantedFacing = w.destFacing & 3;
        a.moving = kMovingTurn;
      }
      return;
    }
    // Each frame of a turn takes one turning step from the table, and the turn ends on the frame
    // where the computed direction equals the current one.
    if (a.moving & kMovingTurn) {
      const int32_t f = ComputeFacing(e, actor, 0);
      if (a.walkOption == 0 && f != a.direction)
        StartAnim(e, actor, kTurnChore, f);
      else
        a.moving = 0;
      return;
    }
    // An intermediate crossing point was reached.
    EnterBox(e, actor, w.nextBox);
    a.moving = static_cast<uint8_t>((a.moving & kMovingStep) | kMovingNewWalk);
  }
  a.moving &= ~kMovingNewWalk;
  // The path loop: at most one hop per box, so a cycle in the matrix or a
  // path that makes no progress ends the walk where the actor stands.
  const int32_t hops = BoxCount(e) + 1;
  for (int32_t hop = 0;; ++hop) {
    // Without a current box, as for an actor that ignores boxes, the walk goes straight to the
    // destination.
    if (a.walkBox == 0) {
      a.walkBox = w.destBox;
      w.nextBox = w.destBox;
      break;
    }
    if (a.walkBox == w.destBox) break;
    const int32_t next = hop < hops ? GetNextBox(e, a.walkBox, w.destBox) : 0;
    int32_t cx = 0, cy = 0;
    const int32_t crossing = next ? FindCrossingPoint(e, actor, a.walkBox, next, w.destBox, cx, cy) : -1;
    if (crossing < 0) {  // unreachable: the next frame ends the walk here
      w.destBox = a.walkBox;
      a.moving |= kMovingFinalLeg;
      return;
    }
    w.nextBox = static_cast<uint8_t>(next);
    // A result of 1 means a straight line to the destination, so the loop leaves for the final leg
    // with nextBox already set to it.
    if (crossing == 1) break;
    // StartStep returns 0 when the actor already stands at the crossing, so the box is entered and
    // the next hop planned in the same frame.
    if (StartStep(e, actor, cx, cy)) return;
    EnterBox(e, actor, next);
  }
  a.moving |= kMovingFinalLeg;
  StartStep(e, actor, w.destX, w.destY);
}

// Walking here means any of the new-walk, step or final-leg bits; a turn alone does not count. An
// actor is left alone when its current box still exists and, if walking, so do its destination and
// next boxes. Otherwise the walk record is copied first, because PlaceActorOnBoxes overwrites
// destBox and destX, and the walk restarts toward the saved destination and facing.
void KeepActorsOnBoxes(Engine& e) {
  const int32_t count = BoxCount(e);
  if (count == 0) return;
  for (int32_t actor = kFirstActor; actor <= kLastActor; ++actor) {
    Actor& a = ActorSlot(e, actor);
    if (a.room != e.room.currentRoom) continue;
    const bool walking = (a.moving & (kMovingNewWalk | kMovingStep | kMovingFinalLeg)) != 0;
    if (a.walkBox < count && (!walking || (a.walk.destBox < count && a.walk.nextBox < count))) continue;
    const WalkRecord w = a.walk;
    PlaceActorOnBoxes(e, actor);
    if (!walking) continue;
    StartWalk(e, actor, w.destX, w.destY, w.destFacing);
    // StartWalk sets no new walk when the snapped position already equals the destination, so the
    // actor is shown standing.
    if (!(a.moving & kMovingNewWalk)) StartAnim(e, actor, a.standChore, a.direction);
  }
}

void WalkActors(Engine& e) {
  for (int32_t actor = kFirstActor; actor <= kLastActor; ++actor)
    if (ActorSlot(e, actor).room == e.room.currentRoom) WalkActor(e, actor);
}

// A walkOption of 1 returns the actor's direction unchanged. Otherwise, mirror flags of the box or
// classes 30 and 29 swap the wanted x or y heading (0 and 1, or 2 and 3) and invert the step sign,
// and the turn table gives one turning step. A facing lock in the box flags then overrides it: 1
// allows only headings 0 and 1, 2 only 2 and 3, chosen while stepping from the step's sign, and 3
// to 6 force 0, 1, 3 and 2.
int32_t ComputeFacing(Engine& e, int32_t actor, int32_t stepping) {
  const Actor& a = ActorSlot(e, actor);
  const int32_t direction = a.direction & 3;
  if (a.walkOption == 1) return a.direction;
  const int32_t flags = a.ignoreBoxes ? 0 : GetBoxFlags(e, a.walkBox);
  int32_t wanted = a.wantedFacing & 3;
  // xs and ys are 1 for a positive step and 0 for a zero or negative one, so a stepping actor
  // under lock 1 with stepX 0 faces 0.
  int32_t xs = a.walk.stepX > 0 ? 1 : 0, ys = a.walk.stepY > 0 ? 1 : 0;
  if ((flags & kBoxMirrorX) || getClass(e, actor, 30)) {
    if (wanted < 2) wanted ^= 1;
    xs = 1 - xs;
  }
  if ((flags & kBoxMirrorY) || getClass(e, actor, 29)) {
    if (wanted >= 2) wanted ^= 1;
    ys = 1 - ys;
  }
  int32_t result = kTurnTable[direction][wanted];
  const int32_t lock = flags & kBoxFacingLock;
  if (lock == 0) return result;
  // With any lock, a non-stepping result starts from wanted itself rather than the turn table, so
  // a lock value outside 1 to 6 turns at once.
  if (!stepping) {
    result = wanted;
    if (lock == 1 && wanted != 1) result = 0;
    if (lock == 2 && wanted != 3) result = 2;
  } else {
    if (lock == 1) result = xs;
    if (lock == 2) result = 3 - ys;
  }
  switch (lock) {
    case 3: return 0;
    case 4: return 1;
    case 5: return 3;
    case 6: return 2;
    default: return result;
  }
}

// Equal speeds change nothing. StartStep restarts from the current position toward the same
// target, so the fractions reset and one step is taken immediately at the new speed.
void SetWalkSpeed(Engine& e, int32_t actor, int32_t sx, int32_t sy) {
  Actor& a = ActorSlot(e, actor);
  if (a.walkSpeedX == sx && a.walkSpeedY == sy) return;
  a.walkSpeedX = sx;
  a.walkSpeedY = sy;
  // Only a step under way takes the new speed; a turning actor keeps turning.
  if (a.moving & kMovingStep) StartStep(e, actor, a.walk.targetX, a.walk.targetY);
}

}  // namespace qm

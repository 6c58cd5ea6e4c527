/*
 * Two per-frame queues drive auxiliary costume pictures. KZQueueAnimAuxFrame records (actor,
 * frame) requests, and KZFlushAuxQueue later draws each one through DrawAuxFrame.
 * KZQueueEraseAuxActor copies an actor's erase rectangle, and FlushAuxEraseQueue restores it from
 * the background. A frame is the wrapped block of the costume's AKAX block, with three children:
 * AXFD holds the run-length picture drawn into screen buffers 1 and 5, AXUR lists rectangles to
 * mark dirty, and AXER gives the next erase rectangle, kept in the actor's aux state. Both flushes
 * empty their queue and do no drawing while actor drawing is off.
 */
#include "actor/aux_queue.h"

#include "actor/akos.h"
#include <algorithm>

#include "core/engine.h"
#include "platform/files.h"
#include "platform/reports.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "room/runlength.h"
#include "core/vars.h"

namespace qm {

namespace {

void CheckAuxActor(Engine& e, int32_t actor) { CheckRange(e, "Actor %d out of range", actor, kFirstActor, kLastActor); }

// A child block's payload, which must hold `need` bytes.
const uint8_t* Payload(Engine& e, int32_t actor, const uint8_t* block, int64_t need) {
  // BlockSize counts the 8-byte block header, so the payload is the size minus 8; the subtraction
  // is done in 64 bits, so a size below 8 gives a negative payload instead of wrapping.
  if (static_cast<int64_t>(BlockSize(block)) - 8 < need)
    ReportError(e, "costume %d of actor %d: its %s block holds %d bytes, needs %d", e.actors.actors[actor].costume,
                actor, BlockIdString(BlockId(block)), static_cast<int32_t>(BlockSize(block)) - 8,
                static_cast<int32_t>(need));
  return block + 8;
}

void DrawAuxFrame(Engine& e, int32_t actor, int32_t frame) {
  CheckAuxActor(e, actor);
  Actor& a = e.actors.actors[actor];
  const Costume c = OpenCostume(e, a.costume);
  if (!c.akaxBlock) ReportError(e, "KZFlushAuxQueue():NO AKAX block actor %d!", actor);
  const uint8_t* block = findWrappedBlock(e, c.akaxBlock, static_cast<uint32_t>(frame));
  if (!block) ReportError(e, "KZFlushAuxQueue():NO AUXD block actor %d!", actor);
  const VirtualScreen& b0 = e.screen.bands[0];
  // Band 0's scroll offset is subtracted from X and the elevation from Y; the sums are 64-bit so
  // they cannot overflow.
  const int64_t X = int64_t{a.x} + a.drawOffsetX - b0.scrollOffset;
  const int64_t Y = int64_t{a.y} + a.drawOffsetY - a.elevation;
  // Every derived coordinate is clamped to half the int32 range before it is narrowed.
  const auto at = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  const uint8_t* axfd = findBlock(e, ID_AXFD, block);
  if (!axfd) {
    ReportWarning(e, "KZFlushAuxQueue():NO AXFD block actor %d RECOMPILE IT!", actor);
    return;
  }
  // AXFD payload: a 16-bit type, signed x and y offsets at 2 and 4, two 16-bit values at 6 and 8
  // that DrawAuxImage takes after the position, then run-length rows from byte 10.
  const uint8_t* fd = Payload(e, actor, axfd, 10);
  const int32_t type = ReadLE16(fd);
  if (type == 1) {
    uint8_t* front = GetRawGlobAddr(e, kGlobBuffer, 1);
    uint8_t* back = GetRawGlobAddr(e, kGlobBuffer, 5);
    const int64_t need = b0.scrollOffset + int64_t{kScreenPitch} * b0.height;
    // Both buffers are written from the scroll offset over height rows of kScreenPitch bytes, so
    // each must hold at least that many bytes.
    if (!front || !back || b0.scrollOffset < 0 || need > GetGlobHeapSize(e, kGlobBuffer, 1) ||
        need > GetGlobHeapSize(e, kGlobBuffer, 5))
      ReportError(e, "KZFlushAuxQueue(): band 0's buffers do not hold its %d rows", b0.height);
    const RunLengthData rows{fd + 10, static_cast<size_t>(BlockSize(axfd) - 8 - 10)};
    DrawAuxImage(e, front + b0.scrollOffset, back + b0.scrollOffset, rows, kScreenPitch, b0.height,
                 at(X + ReadLE16s(fd + 2)), at(Y + ReadLE16s(fd + 4)), ReadLE16(fd + 6), ReadLE16(fd + 8), nullptr);
  } else if (type == 16) {
    ReportError(e, "Unimplemented compression type actor %d!", actor);
  }
  // Types other than 1 and 16 draw nothing, but the update and erase rectangles below are still
  // applied.
  const uint8_t* axur = findBlock(e, ID_AXUR, block);
  if (!axur) return;
  const uint8_t* ur = Payload(e, actor, axur, 2);
  const int32_t count = ReadLE16(ur);
  // Only checks that the payload holds all count records of 8 bytes; the returned pointer is not
  // needed.
  Payload(e, actor, axur, 2 + 8 * int64_t{count});
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* r = ur + 2 + 8 * i;
    // Each record holds left, top, right and bottom as signed offsets from the drawing point;
    // MarkDirtyRect takes them in the order left, right, top, bottom.
    MarkDirtyRect(e, 0, at(X + ReadLE16s(r)), at(X + ReadLE16s(r + 4)), at(Y + ReadLE16s(r + 2)),
                  at(Y + ReadLE16s(r + 6)), 0);
  }
  const uint8_t* axer = findBlock(e, ID_AXER, block);
  if (!axer) return;
  const uint8_t* er = Payload(e, actor, axer, 8);
  // The AXER rectangle replaces the previous one and sets the active flag that
  // KZQueueEraseAuxActor requires.
  a.aux.active = 1;
  a.aux.left = at(X + ReadLE16s(er));
  a.aux.top = at(Y + ReadLE16s(er + 2));
  a.aux.right = at(X + ReadLE16s(er + 4));
  a.aux.bottom = at(Y + ReadLE16s(er + 6));
}

}  // namespace

void KZQueueAnimAuxFrame(Engine& e, int32_t actor, int32_t frame) {
  ActorState& s = e.actors;
  if (s.auxFrameCount >= kAuxQueue) {
    ReportWarning(e, "KZQueueAnimAuxFrame():Queue full.");
    return;
  }
  s.auxFrames[s.auxFrameCount++] = AuxFrameEntry{actor, frame};
}

void KZQueueEraseAuxActor(Engine& e, int32_t actor) {
  ActorState& s = e.actors;
  if (s.auxEraseCount >= kAuxQueue) {
    ReportWarning(e, "KZQueueEraseAuxActor():Queue full.");
    return;
  }
  // A full queue returns before the actor number is range-checked.
  CheckAuxActor(e, actor);
  const ActorAux& a = s.actors[actor].aux;
  if (a.active == 0) return;
  // The rectangle is copied now, so later changes to the actor's aux state do not alter this
  // erase.
  s.auxErase[s.auxEraseCount++] = AuxEraseEntry{actor, a.left, a.top, a.right, a.bottom};
}

void FlushAuxEraseQueue(Engine& e) {
  ActorState& s = e.actors;
  if (!s.drawingOff)
    for (int32_t i = 0; i < s.auxEraseCount; ++i) {
      const AuxEraseEntry& q = s.auxErase[i];
      // Inverted rectangles are skipped: ClearAuxRectangle sets top -1 and bottom -2, so a cleared
      // actor restores nothing.
      if (q.top <= q.bottom) RestoreBackgroundRect(e, q.left, q.top, q.right, q.bottom);
    }
  s.auxEraseCount = 0;
}

void KZFlushAuxQueue(Engine& e) {
  ActorState& s = e.actors;
  const int32_t n = s.auxFrameCount;
  // The queue is empty afterwards whatever happens on the way.
  s.auxFrameCount = 0;
  if (s.drawingOff) return;
  for (int32_t i = 0; i < n; ++i) DrawAuxFrame(e, s.auxFrames[i].actor, s.auxFrames[i].frame);
}

void ClearAuxRectangle(Engine& e, int32_t actor) {
  CheckAuxActor(e, actor);
  ActorAux& a = e.actors.actors[actor].aux;
  a.left = 0;
  a.top = -1;
  a.right = 0;
  a.bottom = -2;
}

}  // namespace qm

// Drawing an actor's limbs: each limb's current item (nothing, one cel, or a
// frame of several cels) placed relative to the actor, mirrored for its
// facing, scaled, clipped to its clipping rectangle and the screen, hidden
// behind text and its z-plane, and decoded with the costume's cel codec:
//   1   column run-length through the costume colour map (mirrored, scaled, masked)
//   16  row bit codec of engine colours (mirrored, masked)
//   32  transparent run-length rows (as stored)
#pragma once

#include <array>
#include <cstdint>

namespace qm {

struct Engine;
struct Costume;

// One actor draw: screen position of the feet, scale, z-plane, target,
// mirroring, and the moves accumulated over the limbs.
struct CelContext {
  int32_t x = 0, y = 0;
  int32_t scaleX = 255, scaleY = 255;
  int32_t plane = 0;
  int32_t toBackground = 0;
  int32_t mirror = 1;
  int32_t ax = 0, ay = 0;
};

// A cel header: six 16-bit values.
struct CelHeader {
  int32_t width = 0, height = 0;
  int32_t xOffset = 0, yOffset = 0;
  int32_t xMove = 0, yMove = 0;
};

// The 256-entry threshold table of scaled drawing: a column or row whose
// entry is below the scale is kept. Positions repeat every 256 entries.
const std::array<uint8_t, 256>& ScaleThresholds();

// Every limb of the actor, unless it is hidden; sets needs redraw and
// restore again when a cel asks for it.
void DrawLimbs(Engine& e, int32_t actor, const Costume& c, CelContext& ctx);
// One limb's current item; the draw result of its cels ORed.
int32_t DrawLimb(Engine& e, int32_t actor, int32_t limb, const Costume& c, CelContext& ctx);
// 0 nothing visible, 1 drawn but cut (or cut away entirely), 2 drawn whole.
int32_t DrawCel(Engine& e, int32_t actor, int32_t limb, int32_t cel, const CelHeader& header, const Costume& c,
                CelContext& ctx);
// Cel n's own header (from "AKOF" and "AKCI").
CelHeader CelHeaderOf(Engine& e, const Costume& c, int32_t cel);

}  // namespace qm

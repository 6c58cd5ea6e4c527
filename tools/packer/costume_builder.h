// A costume ("AKOS" block) from its parts: cels in costume colours, the
// colour list, and the animation of each chore and direction as one stream
// of items per limb (docs/formats.md, Costumes). Used by the manifest's
// costume entries (packer/costume_source.h) and by tests:
//
//   CostumeParts c;
//   c.colours = {0, 37, 38};                        // engine colours, [0] transparent
//   c.cels.push_back({"stand", 16, 40, indices, -8, -39});
//   LimbAnim a;
//   a.ops.push_back(AnimOp::CelItem(0));
//   c.sequences[3 * 4 + 1][0] = a;                  // stand chore, facing right, limb 0
//   Bytes akos = BuildCostume(c);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

inline constexpr int kCostumeLimbs = 16;
inline constexpr int kCostumeChores = 64;
inline constexpr int kCostumeDirections = 4;  // 0 left, 1 right, 2 down, 3 up
inline constexpr int kMaxCostumeColours = 64;

struct CostumeCel {
  std::string name;
  int width = 0, height = 0;
  std::vector<uint8_t> indices;  // costume colour indices, rows top to bottom; 0 is transparent
  int16_t x = 0, y = 0;          // the top-left pixel's offset from the actor's point
  int16_t moveX = 0, moveY = 0;
};

// A cel of a frame of several cels, shifted from where it is drawn alone.
struct FrameCel {
  int cel = 0;
  int16_t dx = 0, dy = 0;
};

struct AnimOp {
  enum class Kind { Cel, Token, Frame, Random, Label, Loop, Hold };
  Kind kind = Kind::Cel;
  int cel = 0;                  // Cel
  uint16_t token = 0;           // Token (a row of CostumeTokens), Random (0xC0A6 or 0xC0A7)
  int32_t values[3] = {};       // Token: the operands other than 't', in the row's order
  std::string target;           // Token with a 't' operand, Random: the fixed target
  std::vector<FrameCel> cels;   // Frame
  bool moved = false;           // Frame: with a move (0xC025)
  int16_t moveX = 0, moveY = 0;
  std::vector<std::string> targets;  // Random
  std::string label;                 // Label

  static AnimOp CelItem(int cel) {
    AnimOp op;
    op.cel = cel;
    return op;
  }
};

// One limb's part of a sequence.
struct LimbAnim {
  enum class Command { Stream, Hide, Show, Off };
  Command command = Command::Stream;
  bool drawn = true;      // false: a token stream never drawn (sounds and the like)
  bool mirrored = false;  // the stream's cels flipped left to right
  std::vector<AnimOp> ops;
  std::vector<std::string> frames;  // the frame table: labels for "goto frame var"
  // Names the stream in errors; equal keys share their bytes.
  std::string where;
};

// An auxiliary frame: a picture dropped next to the actor that stays on the
// screen until erased. Pixels equal to `copy` show the background.
struct CostumeAuxFrame {
  int width = 0, height = 0;
  int16_t x = 0, y = 0;          // the top-left pixel's offset from the actor's drawing point
  std::vector<uint8_t> colours;  // engine colours, rows top to bottom
  std::optional<uint8_t> transparent, copy;
  bool erase = true;  // give the frame its erase rectangle
};

struct CostumeParts {
  std::vector<CostumeCel> cels;
  std::vector<uint8_t> colours;  // 16, 32 or 64 engine colours; [0] is transparent
  std::optional<int> codec;      // 1, 16 or 32; none: the smallest
  // Sequence number (chore x 4 + direction) -> limb -> its part.
  std::map<int, std::map<int, LimbAnim>> sequences;
  std::vector<CostumeAuxFrame> auxFrames;  // frames 0, 1, ... for "aux F"
};

// The whole "AKOS" block. Throws PackError naming the cel or the stream.
Bytes BuildCostume(const CostumeParts& parts);
// The same with the codec given (1, 16 or 32).
Bytes BuildCostumeWithCodec(const CostumeParts& parts, int codec);

}  // namespace qm

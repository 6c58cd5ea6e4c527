// Formatting and wrapping arbitrary messages: the input is a message (with
// any bytes: escapes, talkie tokens, "%" sequences) and values; it is
// formatted, measured and wrapped, printed, and spoken by the talk machine
// over a few frames, with a fixed small charset.
//
// Input: a 12-byte header (below), then the message.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/text_world.h"
#include "packer/block_writer.h"
#include "script/arrays.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 12;

// Glyphs for every byte: width (c % 5) + 1, one row, x offset c % 3 - 1.
std::vector<uint8_t> Charset() {
  Bytes body(25 + 1024, 0);
  body[21] = 1;   // bits per pixel
  body[22] = 9;   // font height
  for (int c = 1; c < 256; ++c) {
    const uint32_t offset = static_cast<uint32_t>(body.size() + 8 - 29);
    for (int k = 0; k < 4; ++k) body[25 + 4 * c + k] = static_cast<uint8_t>(offset >> (8 * k));
    body.push_back(static_cast<uint8_t>(c % 5 + 1));
    body.push_back(1);
    body.push_back(static_cast<uint8_t>(c % 3 - 1));
    body.push_back(0);
    body.push_back(0xA5);
  }
  return MakeBlock(ID_CHAR, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TextWorld world;
  static std::vector<uint8_t> charset = Charset();
  Engine& e = *world.e;
  auto u8 = [&](size_t at) -> uint32_t { return at < size ? data[at] : 0; };
  auto s16 = [&](size_t at) { return static_cast<int32_t>(static_cast<int16_t>(u8(at) | (u8(at + 1) << 8))); };
  if (!world.Layout(0, 480, 480, 0)) return 0;
  if (!Guarded([&] {
        AllocateRedirectGlob(e, kGlobCharset, 1, static_cast<int32_t>(charset.size()), charset.data());
        SetCurrentCharset(e, 1);
        UseCharset(e, 1, 15);
      }))
    return 0;
  WriteVar(e, kVarTalkDelayUnit, static_cast<int32_t>(u8(0)));
  const std::string message(reinterpret_cast<const char*>(data) + std::min(size, kHeader), size - std::min(size, kHeader));

  // Formatting with fewer values than the message asks for (no arrays exist: "%s" gives "(NULLSTR)").
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < u8(1) % 4; ++i) values.push_back(s16(2 + 2 * i));
  std::string formatted;
  Guarded([&] { formatted = FormatText(e, message, values); });

  // Measuring and wrapping in a zero-terminated copy.
  std::vector<uint8_t> text(formatted.begin(), formatted.end());
  text.push_back(0);
  text.push_back(0);
  Guarded([&] { MeasureLine(e, text.data(), 0); });
  Guarded([&] { WrapText(e, text.data(), 0, s16(10)); });

  TextSlot& print = e.text.slots[kSlotPrint];
  print.x = s16(2);
  print.y = static_cast<int32_t>(u8(4));
  print.centre = static_cast<int32_t>(u8(1) >> 2 & 1);
  print.rightEdge = 639;
  Guarded([&] { PrintLine(e, kSlotPrint, formatted, 1); });
  Guarded([&] { DebugPrint(e, formatted); });
  TextSlot& talk = e.text.slots[kSlotTalk];
  talk.x = s16(6);
  talk.y = static_cast<int32_t>(u8(8));
  talk.centre = static_cast<int32_t>(u8(1) >> 3 & 1);
  talk.rightEdge = s16(10);
  e.text.talkActor = 255;
  Guarded([&] {
    StartTalk(e, formatted);
    for (int frame = 0; frame < 6; ++frame) {
      SubtractTalkDelay(e, 60);
      ProcessTalk(e);
      if (TalkState(e) == kTalkIdle && e.text.continueLine) StartTalk(e, formatted);
    }
  });
  Guarded([&] { StopTalking(e); });
  return 0;
}

// Loading and drawing text with an arbitrary charset block: the charset is
// checked and selected, then its glyphs are drawn by printed lines, talk and
// single glyphs at arbitrary places, with arbitrary bands, camera, right
// edge and drawing rectangle, and the text is measured, wrapped and erased.
//
// Input: a 24-byte header (below), then the bytes of the charset glob.
#include <cstring>
#include <string>

#include "fuzz/text_world.h"

namespace {

using namespace qm;
using fuzz::Guarded;

constexpr size_t kHeader = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TextWorld world;
  Engine& e = *world.e;
  auto u8 = [&](size_t at) -> uint32_t { return at < size ? data[at] : 0; };
  auto s16 = [&](size_t at) { return static_cast<int32_t>(static_cast<int16_t>(u8(at) | (u8(at + 1) << 8))); };

  const int32_t topRow = static_cast<int32_t>(u8(0) * 2 % 481);
  const int32_t bottomRow = topRow + static_cast<int32_t>((u8(1) * 2) % static_cast<uint32_t>(481 - topRow));
  const int32_t roomHeight = static_cast<int32_t>(u8(2) * 2 % 490);
  const int32_t firstStrip = static_cast<int32_t>(u8(3) % 241);
  if (!world.Layout(topRow, bottomRow, roomHeight, firstStrip)) return 0;
  std::vector<uint8_t> charset(data + std::min(size, kHeader), data + size);
  if (charset.empty()) charset.push_back(0);
  if (!Guarded([&] { AllocateRedirectGlob(e, kGlobCharset, 1, static_cast<int32_t>(charset.size()), charset.data()); }))
    return 0;
  WriteVar(e, kVarHideAllText, static_cast<int32_t>(u8(4) & 1));
  WriteVar(e, kVarTalkDelayUnit, 4);
  if (!Guarded([&] { SetCurrentCharset(e, 1); })) return 0;

  // Single glyphs anywhere, into both buffers, with and without the text mask.
  const std::string text = "Hg\xe9y ,.|W\x01\xff";
  Guarded([&] {
    UseCharset(e, 1, static_cast<int32_t>(u8(5)));
    e.text.textX = s16(6);
    e.text.textY = s16(8);
    e.text.rightEdge = s16(10);
    e.text.lineStart = 1;
    e.text.printMode = static_cast<int32_t>(u8(4) >> 1 & 1);
    ResetTextRect(e);
    for (char c : text) DrawGlyph(e, static_cast<uint8_t>(c), static_cast<int32_t>(u8(4) >> 2 & 1));
    for (int c = 0; c < 256; c += 1 + static_cast<int>(u8(12) % 7)) DrawGlyph(e, static_cast<uint8_t>(c), 0);
  });
  // A printed line and a talk with line breaks, wrapping and a pause.
  TextSlot& print = e.text.slots[kSlotPrint];
  print.x = s16(13);
  print.y = s16(15);
  print.centre = static_cast<int32_t>(u8(4) >> 3 & 1);
  print.rightEdge = s16(10);
  Guarded([&] { PrintLine(e, kSlotPrint, "Well\x7fnmet \rat the gate", 1); });
  TextSlot& talk = e.text.slots[kSlotTalk];
  talk.x = s16(17);
  talk.y = s16(19);
  talk.centre = static_cast<int32_t>(u8(4) >> 4 & 1);
  talk.rightEdge = s16(21);
  e.text.talkActor = 255;
  Guarded([&] {
    StartTalk(e, "The quick brown fox jumps\x7fw over the lazy dog, twice over");
    for (int frame = 0; frame < 4; ++frame) {
      SubtractTalkDelay(e, 200);
      ProcessTalk(e);
    }
  });
  Guarded([&] { StopTalking(e); });
  Guarded([&] { EraseTextArea(e, s16(6), s16(8), s16(13), s16(15)); });
  return 0;
}

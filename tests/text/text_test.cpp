#include "text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "actor/actor_state.h"
#include "game/frame.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "script/arrays.h"
#include "support/script_fixture.h"
#include "text/charset_fixture.h"

namespace qm {
namespace {

using test::Code;
using test::GlyphPicture;
using test::MakeCharset;

constexpr uint8_t kBack = 0x11, kFront = 0x22;

// Charset 1: 1-bit, font height 10. 'a' 3x2 (the second row starts at bit 3), 'b' 2x1 with x offset 1,
// ' ' and 'x' 4x1 blanks/bars for measuring, 'w' 4x1.
Bytes Charset1() {
  std::map<int, GlyphPicture> g;
  g['a'] = {0, 0, {"1.1", ".1."}, {}};
  g['b'] = {1, 0, {"11"}, {}};
  g['c'] = {0, 2, {"1"}, {}};  // drawn two rows lower
  for (int c : {' ', 'd', 'e', 'f', 'g', 'h', 'i', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})
    g[c] = {0, 0, {c == ' ' ? "...." : "1111"}, {}};
  return MakeCharset(1, 10, {40, 41, 42}, g);
}
// Charset 2: 2-bit; charset 3: 4-bit.
Bytes Charset2() { return MakeCharset(2, 8, {50, 51, 52}, {{'a', {0, 0, {"1230", "3210"}, {}}}}); }
Bytes Charset3() {
  return MakeCharset(4, 8, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74},
                     {{'a', {0, 0, {"1f3", "e.5"}, {}}}});
}

struct TextTest : ::testing::Test {
  test::TestEngine t{0};
  Engine& e = *t;

  // A talk slot of no actor's, in colour 7 at (50, 60).
  void BeginNarratorTalk() {
    BeginTextSlot(e, kSlotTalk);
    e.text.slots[kSlotTalk].x = 50;
    e.text.slots[kSlotTalk].y = 60;
    e.text.slots[kSlotTalk].colour = 7;
    e.text.talkActor = 255;
  }

  void Load(std::initializer_list<std::pair<int32_t, Code>> scripts = {}, std::map<int, Bytes> charsets = {}) {
    GameBuilder g = test::ScriptGame(scripts);
    g.SetMax(kMaxCharsets, 6);
    if (charsets.empty()) charsets = {{1, Charset1()}, {2, Charset2()}, {3, Charset3()}};
    for (auto& [n, block] : charsets) g.AddRawGlob(kGlobCharset, n, block, 1, static_cast<int32_t>(block.size()));
    test::LoadGame(t, g);
    test::PrepareTextRoom(e);
    // Both buffers in known colours.
    std::memset(Front(), kFront, 640 * 480);
    std::memset(Back(), kBack, 640 * 480);
  }
  uint8_t* Front() { return GetRawGlobAddr(e, kGlobBuffer, 1) + e.screen.bands[0].scrollOffset; }
  uint8_t* Back() { return GetRawGlobAddr(e, kGlobBuffer, 5) + e.screen.bands[0].scrollOffset; }
  uint8_t F(int x, int y) { return Front()[640 * y + x]; }
  uint8_t B(int x, int y) { return Back()[640 * y + x]; }
  bool Mask(int x, int y) {
    return GetRawGlobAddr(e, kGlobBuffer, kMaskBuffer)[80 * y + e.screen.firstStrip + x / 8] & (0x80 >> (x & 7));
  }
  // The front buffer's pixels of a w x h box at (x, y) as picture rows ('.' for untouched).
  std::vector<std::string> Picture(int x, int y, int w, int h) {
    std::vector<std::string> rows;
    for (int r = 0; r < h; ++r) {
      std::string s;
      for (int c = 0; c < w; ++c) {
        const uint8_t v = F(x + c, y + r);
        s += v == kFront ? std::string(".") : std::to_string(v) + ",";
      }
      rows.push_back(s);
    }
    return rows;
  }
  void At(int x, int y) {
    e.text.textX = x;
    e.text.textY = y;
    e.text.lineStart = 1;
    e.text.rightEdge = 639;
  }
  // The fatal message without its "[room,script] " prefix.
  std::string Fatal(const std::function<void()>& fn) {
    const std::string m = test::FatalMessage(fn);
    const size_t end = m.find("] ");
    return m.rfind('[', 0) == 0 && end != std::string::npos ? m.substr(end + 2) : m;
  }
};

TEST_F(TextTest, PackedGlyphsReadOneBitStreamThroughTheColourMap) {
  Load();
  struct Case {
    int charset, colour;
    std::vector<std::string> want;
  } cases[] = {
      // 1 bit: colour 1 is the text colour.
      {1, 7, {"7,.7,.", ".7,.."}},
      // 2 bits: 1 the text colour, 2 and 3 from the colour map (entries 2, 3 = map bytes 2 and 3).
      {2, 9, {"9,51,52,.", "52,51,9,."}},
      // 4 bits: entries 1..15 from the map, 1 replaced by the text colour.
      {3, 5, {"5,74,62,.", "73,.64,."}},
  };
  int y = 10;
  for (const Case& c : cases) {
    SetCurrentCharset(e, c.charset);
    UseCharset(e, c.charset, c.colour);
    At(100, y);
    DrawGlyph(e, 'a', 0);
    EXPECT_EQ(Picture(100, y, 4, 2), c.want) << "charset " << c.charset;
    EXPECT_EQ(ReadVar(e, kVarCurrentCharset), c.charset);
    y += 10;
  }
}

// 8-bit glyphs go to the run-length decoder through a translation: 0 to colour entry 0, 1 to the text
// colour, 2 and 3 to the colour map, 4 and up to the engine colour of 0; they move the text on as packed ones do.
TEST_F(TextTest, EightBitGlyphsTranslateTheirColoursAndAdvance) {
  Load({}, {{1, Charset1()},
            {4, MakeCharset(8, 12, {70, 71, 72},
                            {{'a', {2, 0, {"...", "..."}, {2, 0, 5, 3, 0, 0}}},
                             // One row: a literal run of three pixels, values 1, 2 and 4.
                             {'b', {0, 0, {"..."}, {4, 0, 8, 1, 2, 4}}}})}});
  e.frame.colorTranslation[0] = 9;
  SetCurrentCharset(e, 4);
  SetCharsetColourEntry(e, 4, 0, 33);
  UseCharset(e, 4, 6);
  EXPECT_EQ((std::vector<int>{e.text.translation[0], e.text.translation[1], e.text.translation[2],
                              e.text.translation[3], e.text.translation[4], e.text.translation[255]}),
            (std::vector<int>{33, 6, 71, 72, 9, 9}));
  EXPECT_EQ(FontHeight(e), 12);
  At(10, 20);
  DrawGlyph(e, 'a', 0);
  DrawGlyph(e, 'a', 0);
  EXPECT_EQ(e.text.textX, 10 + 3 + 2 + 3);
  EXPECT_EQ(GlyphAdvance(e, 'a'), 5);
  At(30, 40);
  DrawGlyph(e, 'b', 1);
  EXPECT_EQ(Picture(30, 40, 4, 1), std::vector<std::string>{"6,71,9,."});
  EXPECT_EQ(B(31, 40), 71);
  EXPECT_TRUE(Mask(30, 40));
  EXPECT_TRUE(Mask(32, 40));
  EXPECT_FALSE(Mask(33, 40));
}

TEST_F(TextTest, GlyphPlacementOffsetsRightEdgeAndRectangle) {
  Load();
  SetCurrentCharset(e, 1);
  UseCharset(e, 1, 7);
  At(10, 20);
  ResetTextRect(e);
  DrawGlyph(e, 'b', 0);  // first of the line: its x offset is ignored
  DrawGlyph(e, 'b', 0);  // then applied: 12 + 1
  EXPECT_EQ(Picture(10, 20, 6, 1), std::vector<std::string>{"7,7,.7,7,."});
  EXPECT_EQ(e.text.textX, 15);
  DrawGlyph(e, 'c', 0);  // y offset 2: one pixel two rows lower
  EXPECT_EQ(F(15, 22), 7);
  EXPECT_EQ(e.text.textY, 20);
  EXPECT_EQ((std::vector<int>{e.text.rectLeft, e.text.rectTop, e.text.rectRight, e.text.rectBottom}),
            (std::vector<int>{10, 20, 16, 23}));
  // A glyph passing the right edge is not drawn, but the next one starts after its width.
  e.text.rightEdge = 18;
  DrawGlyph(e, 'x', 0);  // 16..19 > 18
  EXPECT_EQ(F(16, 20), kFront);
  EXPECT_EQ(e.text.textX, 20);
  // Hidden text: nothing drawn, position and rectangle still advance.
  e.text.rightEdge = 639;
  WriteVar(e, kVarHideAllText, 1);
  DrawGlyph(e, 'x', 0);
  EXPECT_EQ(F(20, 20), kFront);
  EXPECT_EQ(e.text.textX, 24);
  EXPECT_EQ(e.text.rectRight, 24);
}

TEST_F(TextTest, TextMaskBackgroundAndErasing) {
  Load();
  SetCurrentCharset(e, 1);
  UseCharset(e, 1, 7);
  At(16, 30);
  DrawGlyph(e, 'a', 1);  // talk: mask bits, and into the background too
  EXPECT_TRUE(Mask(16, 30));
  EXPECT_FALSE(Mask(17, 30));
  EXPECT_TRUE(Mask(17, 31));
  EXPECT_EQ(B(16, 30), 7);
  EXPECT_TRUE(TextOnScreen(e));
  EXPECT_EQ(MaskHasBits(e, 16, 30, 23, 31, 0), 1);
  EXPECT_EQ(MaskHasBits(e, 24, 30, 40, 31, 0), 0);
  e.text.printMode = 1;  // a printed line sets no mask bits
  At(40, 30);
  DrawGlyph(e, 'a', 0);
  EXPECT_FALSE(Mask(40, 30));
  e.text.printMode = 0;
  // Erasing copies the background back and clears the mask.
  Back()[640 * 30 + 40] = kBack;
  EraseTextArea(e, 40, 30, 42, 31);
  EXPECT_EQ(F(40, 30), kBack);
  EraseTextArea(e, 10, 30, 30, 31);
  EXPECT_FALSE(Mask(17, 31));
  // Columns stop at 639: the last column is erased, the next row's first pixel is not.
  Front()[640 * 40 + 639] = 1;
  Front()[640 * 41] = 1;
  EraseTextArea(e, 600, 40, 700, 40);
  EXPECT_EQ(F(639, 40), kBack);
  EXPECT_EQ(F(0, 41), 1);
  // Without a room the erase fills with the erase colour.
  e.room.currentRoom = 0;
  e.text.eraseColour = 3;
  EraseTextArea(e, 0, 50, 3, 50);
  EXPECT_EQ(F(2, 50), 3);
}

// A 1-bit glyph wider than eight pixels, its rows starting inside bytes,
// drawn at a column inside a mask byte, across the screen's right edge, and
// in the last two rows (its third row below the screen).
TEST_F(TextTest, WideOneBitGlyphsDrawEveryPixelAndMaskBit) {
  const std::vector<std::string> rows = {"1.11...1.11", ".1.1.1.1.1.", "11111111111"};
  Load({}, {{1, Charset1()}, {4, MakeCharset(1, 10, {40, 41, 42}, {{'w', {0, 0, rows, {}}}})}});
  SetCurrentCharset(e, 4);
  UseCharset(e, 4, 7);
  for (const auto& [x, y] : {std::pair{13, 40}, std::pair{630, 40}, std::pair{630, 478}, std::pair{3, 478}}) {
    At(x, y);
    e.text.rightEdge = 700;  // the glyph may cross the screen's edge
    DrawGlyph(e, 'w', 1);
    for (int r = 0; r < 3 && y + r < 480; ++r)
      for (int c = 0; c < 11 && x + c < 640; ++c) {
        const bool set = rows[r][c] == '1';
        SCOPED_TRACE("x " + std::to_string(x) + " y " + std::to_string(y) + " row " + std::to_string(r) +
                     " column " + std::to_string(c));
        EXPECT_EQ(F(x + c, y + r), set ? 7 : kFront);
        EXPECT_EQ(B(x + c, y + r), set ? 7 : kBack);
        EXPECT_EQ(Mask(x + c, y + r), set);
      }
    EXPECT_EQ(F(x - 1, y), kFront);
    EXPECT_FALSE(Mask(x - 1, y));
    if (x + 11 < 640) {
      EXPECT_EQ(F(x + 11, y + 1), kFront);  // nothing past the glyph
    }
  }
  EXPECT_EQ(F(13 + 11, 42), kFront);  // nothing past the glyph
  EXPECT_FALSE(Mask(13 + 11, 42));
  EXPECT_EQ(F(0, 41), kFront);  // the clipped column does not wrap to the next row
  // Wholly right of the screen (the right edge allows it): nothing drawn, the position advances.
  std::memset(Front(), kFront, 640 * 480);
  At(645, 40);
  e.text.rightEdge = 700;
  DrawGlyph(e, 'w', 1);
  EXPECT_EQ(e.text.textX, 656);
  EXPECT_EQ(std::count(Front(), Front() + 640 * 480, kFront), 640 * 480);
}

TEST_F(TextTest, PixelsBoxesAndLines) {
  Load();
  PlotPixel(e, 5, 5, 32768 + 7);
  EXPECT_EQ(F(5, 5), 7);
  EXPECT_EQ(B(5, 5), 7);
  PlotPixel(e, 6, 5, 9);
  EXPECT_EQ(F(6, 5), 9);
  EXPECT_EQ(B(6, 5), kBack);
  PlotPixel(e, 6, 5, 8192);
  EXPECT_EQ(F(6, 5), kBack);
  PlotPixel(e, 640, 5, 9);  // outside: nothing
  EXPECT_EQ(ReadPixel(e, 0, 640, 5), -1);
  EXPECT_EQ(ReadPixel(e, 0, 5, 480), -1);
  EXPECT_EQ(ReadPixel(e, 1, 5, 5), 7);

  // Step 3 from (0, 0) to (9, 0): the first point, every third moved point from the first move, the last.
  DrawLine(e, 0, 100, 9, 100, 3, kLinePixel, 4);
  EXPECT_EQ(Picture(0, 100, 10, 1), std::vector<std::string>{"4,4,..4,..4,.4,"});
  // A diagonal moves both axes every step.
  DrawLine(e, 20, 100, 23, 103, 0, kLinePixel, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(F(20 + i, 100 + i), 4);
  // Ends far outside the screen: the visible part is drawn without walking 2^32 points.
  DrawLine(e, INT_MIN, 110, INT_MAX, 110, 1, kLinePixel, 6);
  for (int x : {0, 1, 320, 639}) EXPECT_EQ(F(x, 110), 6);
  EXPECT_EQ(F(0, 111), kFront);

  // Boxes: columns clipped to 0..639, rows inclusive.
  DrawBox(e, 700, 120, -5, 121, 3);
  EXPECT_EQ(F(0, 120), 3);
  EXPECT_EQ(F(639, 121), 3);
  EXPECT_EQ(F(0, 122), kFront);
  EXPECT_EQ(B(0, 120), kBack);
  DrawBox(e, 0, 120, 1, 120, 32768 + 8);
  EXPECT_EQ(B(1, 120), 8);
  DrawBox(e, 0, 120, 0, 121, -1);
  EXPECT_EQ(F(0, 121), kBack);
  DrawBox(e, 640, 0, 700, 10, 3);  // left of it past the last column: nothing
  // Copying the background is for the main band only.
  SetScreenLayout(e, 100, 480);
  EXPECT_EQ(Fatal([&] { DrawBox(e, 0, 0, 5, 5, -1); }), "Can only copy background to main window");
}

TEST_F(TextTest, BadCharsetsAreRefusedWhenLoaded) {
  const Bytes good = Charset1();
  auto with = [&](size_t at, uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  Bytes shortBlock = MakeBlock(ID_CHAR, Bytes(100, 0));
  Bytes tall = MakeCharset(1, 8, {}, {{'a', {0, 0, {"1"}, {}}}});
  tall[tall.size() - 4] = 200;
  Bytes eightBit = MakeCharset(8, 8, {}, {{'a', {0, 0, {"..", ".."}, {3, 0, 1, 2, 3, 9, 0}}}});
  struct Case {
    Bytes block;
    std::string want;
  } cases[] = {
      {with(29, 3), "Charset 1 has 3 bits per pixel (1, 2, 4 or 8)"},
      {shortBlock, "Charset 1 holds 108 bytes, too few for its header and glyph table (1057)"},
      // 'a' points past the block.
      {with(33 + 4 * 'a' + 2, 0x40), "Charset 1: glyph 97 at offset "},
      // A glyph of one byte whose header says 200 rows.
      {tall, "Charset 1: glyph 97 (1 x 200) runs past the end of the charset"},
      // The second run-length row says 9 bytes where 0 follow.
      {eightBit, "Charset 1: glyph 97 row 1 runs past the end of the charset"},
  };
  for (Case& c : cases) {
    test::TestEngine t2{0};
    Engine& e2 = *t2;
    GameBuilder g = test::ScriptGame({});
    g.SetMax(kMaxCharsets, 6);
    g.AddRawGlob(kGlobCharset, 1, c.block, 1, static_cast<int32_t>(c.block.size()));
    test::LoadGame(t2, g);
    BuildFixedTables(e2);
    const std::string m = test::FatalMessage([&] { SetCurrentCharset(e2, 1); });
    EXPECT_NE(m.find(c.want), std::string::npos) << m;
  }
  Load();
  EXPECT_NE(Fatal([&] { UseCharset(e, e.text.selectedCharset, 1); }).find("Printing with bad charset 0 (min 1, max 5)"),
            std::string::npos);
  EXPECT_NE(Fatal([&] { SetCurrentCharset(e, 11); }).find("CharsetColorArray fixed size  11 (min 1, max 10)"),
            std::string::npos);
  EXPECT_NE(Fatal([&] { SetCurrentCharset(e, 6); }).find("Loading illegal charset 6 (min 1, max 5)"),
            std::string::npos);
  EXPECT_NE(Fatal([&] { NukeCharset(e, 0); }).find("Nuking illegal charset 0 (min 1, max 5)"), std::string::npos);
}

TEST_F(TextTest, MeasuringAndWrapping) {
  Load();
  SetCurrentCharset(e, 1);
  UseCharset(e, 1, 7);
  auto measure = [&](std::string s) { return MeasureLine(e, reinterpret_cast<const uint8_t*>(s.c_str()), 0); };
  EXPECT_EQ(measure("xx"), 9);
  EXPECT_EQ(measure("xb"), 1 + 4 + 3);  // width + x offset
  EXPECT_EQ(measure("x\rxx"), 5);
  EXPECT_EQ(measure("x\x7fnxx"), 5);
  EXPECT_EQ(measure("x\x7fT12,3\x7fx"), 9);
  EXPECT_EQ(measure("x\x7f"), 5);  // a 127 before the end does not read past it
  auto wrap = [&](std::string s, int width) {
    s.push_back(0);
    WrapText(e, reinterpret_cast<uint8_t*>(s.data()), 0, width);
    s.pop_back();
    return s;
  };
  // Three words of 12 pixels with spaces of 4: "xxx yyy" is 1 + 28 = 29 wide.
  EXPECT_EQ(wrap("xxx yyy zzz", 29), "xxx yyy\rzzz");
  EXPECT_EQ(wrap("xxx yyy zzz", 28), "xxx\ryyy\rzzz");
  EXPECT_EQ(wrap("xxxxxxxxxx y", 8), "xxxxxxxxxx\ry");  // a long word stays whole
  EXPECT_EQ(wrap("xxx \x7fwyyy zzz", 29), "xxx \x7fwyyy\rzzz");
  EXPECT_EQ(Fatal([&] { wrap("xx\x7fqx", 100); }), "Illegal ESCAPE_TOKEN in print string");
}

TEST_F(TextTest, PrintedLinesCentreBreakAndContinue) {
  Load();
  SetCurrentCharset(e, 1);
  TextSlot& s = e.text.slots[kSlotPrint];
  s.x = 100;
  s.y = 200;
  s.colour = 7;
  s.centre = 1;
  s.rightEdge = 639;
  PrintLine(e, kSlotPrint, "xx\x7fnx", 1);
  // "xx" is 9 wide: starts at 100 - 4; the next line (5 wide) at 100 - 2, 10 rows lower.
  EXPECT_EQ(Picture(96, 200, 9, 1), std::vector<std::string>{"7,7,7,7,7,7,7,7,."});
  EXPECT_EQ(Picture(98, 210, 5, 1), std::vector<std::string>{"7,7,7,7,."});
  EXPECT_EQ(B(96, 200), 7);
  EXPECT_FALSE(Mask(96, 200));
  EXPECT_EQ(s.defaultX, 102);
  EXPECT_EQ(s.endY, 210);
  EXPECT_EQ(Fatal([&] { PrintLine(e, kSlotPrint, "x\x7f", 1); }), "Illegal ESCAPE_TOKEN in print string");
  EXPECT_EQ(Fatal([&] { PrintLine(e, kSlotPrint, std::string(256, 'x'), 1); }), "Message too long");
  EXPECT_EQ(Fatal([&] { PrintLine(e, kSlotPrint, std::string(500, 'x'), 1); }), "Message stack overflow");
  EXPECT_EQ(Fatal([&] { DebugPrint(e, std::string(300, 'x')); }), "");
  NukeGlob(e, kGlobTemp, kMessageStackGlob);
  EXPECT_EQ(Fatal([&] { DebugPrint(e, "x"); }), "Message stack not allocated");
}

TEST_F(TextTest, NarratorTalkStaysForItsDelayThenGoes) {
  Load();
  SetCurrentCharset(e, 1);
  BeginTextSlot(e, kSlotTalk);
  TextSlot& s = e.text.slots[kSlotTalk];
  s.x = 50;
  s.y = 60;
  s.colour = 7;
  e.text.talkActor = 255;
  StartTalk(e, "0123456789");  // 10 characters: 60 + 10 x 4 jiffies
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 255);
  EXPECT_EQ(F(50, 60), 7);
  EXPECT_TRUE(Mask(50, 60));
  EXPECT_EQ(e.text.talkDelay, 100);
  SubtractTalkDelay(e, 99);
  ProcessTalk(e);
  EXPECT_EQ(TalkState(e), kTalkShowing);
  SubtractTalkDelay(e, 1);
  ProcessTalk(e);
  EXPECT_EQ(TalkState(e), kTalkIdle);
  EXPECT_EQ(F(50, 60), kBack);
  EXPECT_FALSE(Mask(50, 60));
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 0);

  // A pause: the first part, then after its delay the rest beside it, the first part kept.
  StartTalk(e, "xx\x7fwyy");
  EXPECT_EQ(TalkState(e), kTalkPrintNext);
  EXPECT_EQ(F(54, 60), 7);
  EXPECT_NE(F(58, 60), 7);
  SubtractTalkDelay(e, 68);
  ProcessTalk(e);
  EXPECT_EQ(F(50, 60), 7);
  EXPECT_EQ(F(58, 60), 7);
  EXPECT_EQ(TalkState(e), kTalkShowing);
  // Stopping removes it at once; a line break goes back to the origin one font height lower.
  StopTalking(e);
  EXPECT_EQ(F(50, 60), kBack);
  StartTalk(e, "x\ry");
  EXPECT_EQ(F(50, 70), 7);
  StopTalking(e);
  // Talkie tokens are skipped in the text; numbers that do not fit are refused.
  EXPECT_EQ(Fatal([&] { StartTalk(e, "x\x7fT99999999999,1\x7f"); }), "Talkie token number 99999999999 too large");
  StopTalking(e);
  EXPECT_EQ(Fatal([&] { StartTalk(e, std::string(256, 'x')); }), "Message too long");
}

// An actor in the room talks above its head in its talk colour and is marked talking until the talk ends;
// one in another room, or a number past the actor table, does not talk.
TEST_F(TextTest, AnActorTalksOverItsHead) {
  Load();
  SetCurrentCharset(e, 1);
  Actor& keeper = e.actors.actors[3];
  keeper.room = 1;
  keeper.x = 300;
  keeper.y = 300;
  keeper.elevation = 10;
  keeper.talkOffsetX = 20;
  keeper.talkOffsetY = -80;
  keeper.scaleX = keeper.scaleY = 255;
  keeper.talkColour = 12;
  BeginTextSlot(e, kSlotTalk);
  e.text.slots[kSlotTalk].overhead = 1;
  SetTalkActor(e, 3);
  StartTalk(e, "x");
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 3);
  EXPECT_EQ(keeper.talking, 1);
  // x = 300 - camera 320 + 320 + 20, y = 300 - 10 - 80.
  EXPECT_EQ(F(320, 210), 12);
  EXPECT_EQ(F(319, 210), kFront);
  StopTalking(e);
  EXPECT_EQ(keeper.talking, 0);
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 0);
  EXPECT_EQ(F(320, 210), kBack);

  keeper.room = 2;
  SetTalkActor(e, 3);
  StartTalk(e, "x");
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 0);
  EXPECT_EQ(TalkState(e), kTalkIdle);
  SetTalkActor(e, 100);  // 62..254 name no actor: no talk colour, no talk
  StartTalk(e, "x");
  EXPECT_EQ(TalkState(e), kTalkIdle);
}

// The sound manager ends a talk when its talkie line ends: at once, the text removed and nobody talking.
// A stop of the talkie sound marks the talk ended, and the next frame's ProcessTalk removes the text.
TEST_F(TextTest, TheEndOfTheTalkieLineEndsTheTalk) {
  Load();
  SetCurrentCharset(e, 1);
  BeginNarratorTalk();
  StartTalk(e, "xxxx");
  EXPECT_EQ(F(50, 60), 7);
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 255);
  EndTalkieLine(e);
  EXPECT_EQ(TalkState(e), kTalkIdle);
  EXPECT_EQ(e.text.talkDelay, 0);
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 0);
  EXPECT_EQ(F(50, 60), kBack);

  StartTalk(e, "xxxx");
  EXPECT_EQ(F(50, 60), 7);
  SetTalkEnded(e);
  EXPECT_EQ(TalkState(e), kTalkEndedBySound);
  EXPECT_EQ(e.text.talkDelay, 0);
  ProcessTalk(e);
  EXPECT_EQ(TalkState(e), kTalkIdle);
  EXPECT_EQ(ReadVar(e, kVarTalkingActor), 0);
  EXPECT_EQ(F(50, 60), kBack);
}

// A printed line leaves out a spoken line's token whole: its name is not printed, and the character after
// its closing 127 is.
TEST_F(TextTest, PrintedLinesLeaveOutSpokenLineTokens) {
  Load();
  SetCurrentCharset(e, 1);
  TextSlot& s = e.text.slots[kSlotPrint];
  s.x = 100;
  s.y = 200;
  s.colour = 7;
  s.rightEdge = 639;
  PrintLine(e, kSlotPrint, "\x7f" "tdd\x7f" "a", 1);
  EXPECT_EQ(Picture(100, 200, 4, 2), (std::vector<std::string>{"7,.7,.", ".7,.."}));
  PrintLine(e, kSlotPrint, "\x7fT12,3\x7f" "a", 1);
  EXPECT_EQ(Fatal([&] { PrintLine(e, kSlotPrint, "x\x7ftdd", 1); }), "Talkie token not teminated");
}

// The colours of the fixture's palette for the box behind talk text (WCAG relative luminance in brackets).
void BoxPalette(Engine& e) {
  std::memset(e.palette.rgb, 0, sizeof e.palette.rgb);  // every other entry black (0)
  auto set = [&](int i, int r, int g, int b) {
    e.palette.rgb[3 * i] = static_cast<uint8_t>(r);
    e.palette.rgb[3 * i + 1] = static_cast<uint8_t>(g);
    e.palette.rgb[3 * i + 2] = static_cast<uint8_t>(b);
  };
  set(kFront, 200, 200, 200);  // the wall (0.578)
  set(kBack, 200, 200, 200);
  set(7, 255, 255, 255);       // white text (1.0)
  set(8, 128, 128, 128);       // grey text (0.216)
  set(9, 60, 60, 60);          // a dark grey (0.0452), the nearest to a third of the wall
  set(10, 20, 20, 20);         // almost black (0.0070)
}

// Behind each line of talk a box: half-dark turns each colour into a darker one against which the text
// shows at 4.5:1 or more, opaque fills it with the darkest colour. It reaches 6 pixels beside the text
// and 3 above and below, is marked as text, and goes with the text.
TEST_F(TextTest, ABoxBehindTalkTextGoesWithIt) {
  struct Case {
    int32_t box, colour;
    uint8_t want;  // the wall's colour in the box
  } cases[] = {
      {1, 7, 9},   // against white, (1.05)/(0.0452+0.05) = 11.0: the dark grey
      {1, 8, 10},  // against grey, the dark grey gives only 2.8:1; almost black gives 4.5
      {2, 7, 0},   // opaque: the darkest, black
  };
  for (const Case& c : cases) {
    Load();
    BoxPalette(e);
    SetCurrentCharset(e, 1);
    WriteVar(e, kVarTalkBox, c.box);
    BeginTextSlot(e, kSlotTalk);
    TextSlot& s = e.text.slots[kSlotTalk];
    s.x = 50;
    s.y = 60;
    s.colour = c.colour;
    e.text.talkActor = 255;
    StartTalk(e, "xx");  // 1 + 4 + 4 wide: columns 50 to 58, rows 60 to 69
    EXPECT_EQ(F(50, 60), c.colour) << c.box;
    EXPECT_EQ(F(44, 57), c.want) << c.box;
    EXPECT_EQ(F(64, 72), c.want) << c.box;
    EXPECT_EQ(F(43, 60), kFront) << c.box;
    EXPECT_EQ(F(65, 60), kFront) << c.box;
    EXPECT_EQ(F(50, 56), kFront) << c.box;
    EXPECT_EQ(F(50, 73), kFront) << c.box;
    EXPECT_TRUE(Mask(44, 57)) << c.box;
    StopTalking(e);
    EXPECT_EQ(F(44, 57), kBack) << c.box;
    EXPECT_EQ(F(64, 72), kBack) << c.box;
    EXPECT_FALSE(Mask(44, 57)) << c.box;
  }
  // Two lines: one box from the first line's top to the second's foot, no row darkened twice.
  Load();
  BoxPalette(e);
  SetCurrentCharset(e, 1);
  WriteVar(e, kVarTalkBox, 1);
  BeginNarratorTalk();
  StartTalk(e, "xx\rxx");
  for (int y : {57, 69, 70, 82}) EXPECT_EQ(F(45, y), 9) << y;
  EXPECT_EQ(F(45, 83), kFront);
}

// Placed above the head, talk ends above what was drawn of the speaker, wrapped to a readable width and
// kept on the screen even when the speaker stands at its edge; with no room above, at the foot.
TEST_F(TextTest, PlacedTalkStaysClearOfTheSpeakersHead) {
  Load();
  SetCurrentCharset(e, 1);
  Actor& keeper = e.actors.actors[3];
  keeper.room = 1;
  keeper.x = 10;  // at the screen's left edge, with the camera at 320
  keeper.y = 300;
  keeper.talkOffsetY = -60;  // the talk position, row 240, lies below the head
  keeper.scaleX = keeper.scaleY = 255;
  keeper.talkColour = 12;
  keeper.drawnTop = 200;
  WriteVar(e, kVarTalkPlacement, 1);
  BeginTextSlot(e, kSlotTalk);
  e.text.slots[kSlotTalk].overhead = 1;
  e.text.slots[kSlotTalk].centre = 1;
  SetTalkActor(e, 3);
  const std::string words = "xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx xx";
  StartTalk(e, words);
  int left = 640, right = -1, top = 480, bottom = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (F(x, y) == 12) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  EXPECT_EQ(bottom, 188);        // the last line's glyphs (one row high) ten rows above the head's row 198
  EXPECT_GE(bottom - top, 20);   // three lines or more
  EXPECT_GE(left, 8);            // on the screen, within its margins
  EXPECT_LE(right, 631);
  StopTalking(e);

  // No room above the head: at the foot (talk_foot_row), above it.
  keeper.drawnTop = 8;
  WriteVar(e, kVarTalkFootRow, 400);
  SetTalkActor(e, 3);
  StartTalk(e, "xx");
  EXPECT_EQ(F(76, 390), 12);  // 9 wide, centred on the speaker's x, 80
  EXPECT_EQ(F(76, 389), kFront);
  StopTalking(e);
  // At the foot by choice.
  WriteVar(e, kVarTalkPlacement, 2);
  keeper.drawnTop = 200;
  SetTalkActor(e, 3);
  StartTalk(e, "xx");
  EXPECT_EQ(F(316, 390), 12);  // centred on the screen
}

// With talk_hold set, shown text outlasts its delay and its voice: only a stop (a click, the talk stop key,
// a script) ends it. The speaker stops talking when the voice ends.
TEST_F(TextTest, HeldTalkStaysUntilStopped) {
  Load();
  SetCurrentCharset(e, 1);
  WriteVar(e, kVarTalkHold, 1);
  BeginNarratorTalk();
  StartTalk(e, "xxxx");
  SubtractTalkDelay(e, 1000);
  ProcessTalk(e);
  EXPECT_EQ(TalkState(e), kTalkShowing);
  EndTalkieLine(e);
  ProcessTalk(e);
  SetTalkEnded(e);
  ProcessTalk(e);
  EXPECT_EQ(TalkState(e), kTalkShowing);
  EXPECT_EQ(F(50, 60), 7);
  StopTalking(e);
  EXPECT_EQ(TalkState(e), kTalkIdle);
  EXPECT_EQ(F(50, 60), kBack);
}

// talk_charset draws talk in its charset in place of the one selected.
TEST_F(TextTest, TalkCharsetTakesThePlaceOfTheSelectedOne) {
  Load();
  SetCurrentCharset(e, 1);
  WriteVar(e, kVarTalkCharset, 2);
  BeginNarratorTalk();
  StartTalk(e, "a");  // charset 2's 'a': "1230": colour 1 is the text colour, 2 and 3 the charset's
  EXPECT_EQ(F(50, 60), 7);
  EXPECT_EQ(F(51, 60), 51);
  EXPECT_EQ(ReadVar(e, kVarCurrentCharset), 1);
}

// The talk log keeps the lines said, the newest first, each text once, eight at most; scripts read it
// with talk-log: actor (0 past the last line) and text (a string array, empty past the last line).
TEST_F(TextTest, TheTalkLogKeepsTheLinesSaid) {
  constexpr uint32_t G = 100;
  Code code;
  code.push(1).op("talk-log").u8(1).write(G);
  code.push(1).op("talk-log").u8(2).write(G + 1);
  code.push(3).op("talk-log").u8(1).write(G + 2);
  code.push(9).op("talk-log").u8(1).write(G + 3);
  code.op("end-script");
  Code past;  // a second script: the text is a temporary array, as read-ini's
  past.push(9).op("talk-log").u8(2).write(G + 4);
  past.op("end-script");
  Load({{1, code}, {2, past}});
  SetCurrentCharset(e, 1);
  BeginTextSlot(e, kSlotTalk);
  e.text.slots[kSlotTalk].colour = 7;
  Actor& keeper = e.actors.actors[3];
  keeper.room = 1;
  const std::pair<int32_t, const char*> said[] = {{255, "a"}, {3, "b"}, {255, "x\x7fwy"}, {3, "a"}};
  for (const auto& [who, line] : said) {
    SetTalkActor(e, who);
    StartTalk(e, line);
    StopTalking(e);
  }
  int32_t actor = 0;
  std::string text;
  const std::pair<int32_t, std::string> want[] = {{255, "x\x7fwy"}, {3, "b"}, {255, "a"}};
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(TalkLogLineAt(e, n, actor, text)) << n;
    EXPECT_EQ(actor, want[n - 1].first) << n;
    EXPECT_EQ(text, want[n - 1].second) << n;
  }
  EXPECT_FALSE(TalkLogLineAt(e, 4, actor, text));
  EXPECT_FALSE(TalkLogLineAt(e, 0, actor, text));
  int32_t a[kScriptArgs] = {};
  StartGlobalScript(e, 1, 0, 0, a);
  EXPECT_EQ(ReadVar(e, G), 255);
  std::string got;
  ASSERT_TRUE(ArrayText(e, ReadVar(e, G + 1), got));
  EXPECT_EQ(got, "x\x7fwy");
  EXPECT_EQ(ReadVar(e, G + 2), 255);
  EXPECT_EQ(ReadVar(e, G + 3), 0);
  StartGlobalScript(e, 2, 0, 0, a);
  ASSERT_TRUE(ArrayText(e, ReadVar(e, G + 4), got));
  EXPECT_EQ(got, "");
  // Eight at most: the oldest go.
  for (int i = 0; i < 10; ++i) {
    SetTalkActor(e, 255);
    StartTalk(e, std::string(1, static_cast<char>('0' + i)));
    StopTalking(e);
  }
  ASSERT_TRUE(TalkLogLineAt(e, 8, actor, text));
  EXPECT_EQ(text, "2");
  EXPECT_FALSE(TalkLogLineAt(e, 9, actor, text));
}

TEST_F(TextTest, TheCameraHoldsTalkBack) {
  Load();
  SetCurrentCharset(e, 1);
  e.text.slots[kSlotTalk].colour = 7;
  e.text.slots[kSlotTalk].x = 50;
  e.text.slots[kSlotTalk].y = 60;
  e.text.talkActor = 255;
  e.text.slots[kSlotTalk].rightEdge = 639;
  e.frame.lastDrawnCameraX = 0;  // the camera moved since the last frame
  StartTalk(e, "x");
  EXPECT_EQ(F(50, 60), kFront);
  e.frame.lastDrawnCameraX = e.screen.cameraX;
  ProcessTalk(e);
  EXPECT_EQ(F(50, 60), 7);
}

TEST_F(TextTest, TextOpcodes) {
  constexpr uint32_t G = 100;
  Code code;
  code.push(1).op("cursor-command").u8(156);
  code.op("print-text").u8(254);
  code.push(30).push(40).op("print-text").u8(65);
  code.push(7).op("print-text").u8(66);
  code.push(3).list({5}).op("print-text").u8(194).str("%d%d%d");  // "35" then a missing value: "0"
  code.push(31).push(40).op("get-pixel").u8(218).write(G);
  code.push(31).push(40).op("get-pixel").u8(219).write(G + 1);
  code.push(0).push(0).push(3).push(3).push(9).op("draw-box");
  code.push(1).push(1).op("get-pixel").u8(218).write(G + 2);
  code.push(0).push(300).push(9).push(300).push(5).push(3).op("draw-line").u8(1);
  code.push(4).push(300).op("get-pixel").u8(218).write(G + 3);
  code.push(700).push(0).op("get-pixel").u8(218).write(G + 4);
  // print-ego: only the begin command takes the ego from the stack.
  code.push(12).push(34).op("print-ego").u8(65);
  code.op("print-ego").u8(254);
  code.push(77).write(G + 5);
  code.op("print-line").u8(254);
  code.push(200).push(300).op("print-line").u8(65);
  code.op("print-line").u8(75).str("xx");
  code.op("stop-talking");
  code.list({99}).op("print-line").u8(249);
  code.op("end-script");
  Load({{1, code}});
  e.text.slots[kSlotPrint].defaultRightEdge = 639;
  int32_t a[kScriptArgs] = {};
  StartGlobalScript(e, 1, 0, 0, a);
  EXPECT_EQ(ReadVar(e, G), 7);  // "3" at 30..33 of row 40
  EXPECT_EQ(ReadVar(e, G + 1), 7);
  EXPECT_EQ(F(34, 40), 7);  // "5"
  EXPECT_EQ(F(38, 40), 7);  // "0"
  EXPECT_EQ(ReadVar(e, G + 2), 9);
  EXPECT_EQ(ReadVar(e, G + 3), 5);
  EXPECT_EQ(F(3, 300), kFront);
  EXPECT_EQ(ReadVar(e, G + 4), -1);
  EXPECT_EQ(ReadVar(e, G + 5), 77);
  EXPECT_EQ(e.text.slots[kSlotTalk].x, 200);
  EXPECT_EQ(e.script.sp, 0);
  EXPECT_EQ(F(200, 300), kBack);  // printed by the narrator, then stopped
  EXPECT_EQ(e.text.slots[kSlotTalk].colour, 99);
  EXPECT_EQ(ReadVar(e, kVarCurrentCharset), 1);
}

TEST_F(TextTest, TheMessageBoxShowsTheTextAndStoresTheAnswer) {
  Load();
  WriteVar(e, kVarTempArray, 0);
  ::testing::internal::CaptureStderr();
  ShowMessageText(e, "Door locked");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Message: Door locked\nbox 4083 \"Message\": ok\n");
  EXPECT_EQ(ReadVar(e, kVarTempArray), 1);
}

TEST_F(TextTest, MessageFormatting) {
  Load();
  const int32_t handle = NewStringArray(e, 150, "pear");
  struct Case {
    const char* format;
    std::vector<int32_t> values;
    const char* want;
  } cases[] = {
      {"%d apples", {3}, "3 apples"},
      {"%s!", {handle}, "pear!"},
      {"%s", {12345}, "(NULLSTR)"},
      {"%x%%d", {4}, "%x%4"},
      {"%d %d %s", {-1}, "-1 0 "},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(e, c.format, c.values), c.want) << c.format;
}

}  // namespace
}  // namespace qm

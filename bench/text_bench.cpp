// Printing text with a 1-bit charset of 9 x 16 glyphs (font height 19): a
// line of 40 characters and a full screen of 25 lines of 70 characters, each
// next to memcpy of the same rectangle of pixels (row by row at the screen's
// pitch). The print goes into the front and the background buffer, as the
// print command does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "game/frame.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/drawing.h"
#include "text/text.h"

namespace qm {
namespace {

// Glyphs are 9 x 16 pixels; each printed line sits 19 rows below the last, so 25 lines fill 475 of
// the 480 rows.
constexpr int kGlyphWidth = 9, kGlyphHeight = 16, kFontHeight = 19;

// A charset whose printable characters are 9 x 16 pictures about half covered.
std::vector<uint8_t> MakeCharsetBlock() {
  // A 25-byte header followed by a 256-entry table of 4-byte glyph offsets; the glyphs are
  // appended after it, so the body grows as each one is added.
  std::vector<uint8_t> body(25 + 1024, 0);
  // Byte 21 holds the 1 bits per pixel and byte 22 the font height.
  body[21] = 1;
  body[22] = kFontHeight;
  for (int c = 32; c < 127; ++c) {
    // The offset is taken from the glyph's place in the finished block (body plus the 8-byte
    // header), less 29. It is written little-endian into the table entry for c; characters outside
    // 32..126 keep offset 0.
    const uint32_t offset = static_cast<uint32_t>(body.size() + 8 - 29);
    for (int k = 0; k < 4; ++k) body[25 + 4 * c + k] = static_cast<uint8_t>(offset >> (8 * k));
    body.push_back(kGlyphWidth);
    body.push_back(kGlyphHeight);
    body.push_back(0);
    body.push_back(0);
    // 9 x 16 = 144 bits, so 18 bytes of glyph bits.
    const int bytes = (kGlyphWidth * kGlyphHeight + 7) / 8;
    for (int i = 0; i < bytes; ++i) body.push_back(static_cast<uint8_t>((c * 37 + i * 101) ^ 0x5A));
  }
  std::vector<uint8_t> block(8);
  // The block ID is written little-endian and its length big-endian, and the length counts the
  // 8-byte header.
  WriteLE32(block.data(), ID_CHAR);
  WriteBE32(block.data() + 4, static_cast<uint32_t>(body.size() + 8));
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// An engine prepared just far enough for the print slot: room for 2 charsets, a 2 MiB heap, 128
// globals, the message stack glob and charset 1 made current. The vectors own the memory the
// engine points at, so they must outlive it.
struct Screen {
  std::unique_ptr<Engine> e = bench::MakeEngine();
  std::vector<int32_t> globals = std::vector<int32_t>(128);
  std::vector<uint8_t> colours = std::vector<uint8_t>(2 * 64);
  Screen() {
    Engine& en = *e;
    int32_t maxima[kMaxCount] = {};
    maxima[kMaxCharsets] = 2;
    for (int i = 0; i < kMaxCount; ++i) en.index.maxima[i] = maxima[i];
    RegisterGlobTypes(en, maxima);
    InitHeap(en, 2 << 20, 1);
    BuildFixedTables(en);
    en.vars.globals = globals.data();
    en.vars.globalCount = static_cast<int32_t>(globals.size());
    en.index.charsetColors = colours.data();
    SetScreenLayout(en, 0, 480);
    AllocateGlob(en, kGlobTemp, kMessageStackGlob, kMessageStackSize);
    const std::vector<uint8_t> block = MakeCharsetBlock();
    std::memcpy(AllocateGlob(en, kGlobCharset, 1, static_cast<int32_t>(block.size())), block.data(), block.size());
    ResetTextState(en);
    SetCurrentCharset(en, 1);
    TextSlot& s = en.text.slots[kSlotPrint];
    s.colour = 15;
    // Column 639 lets a 70-character line (630 pixels) from x = 0 print without reaching the edge.
    s.rightEdge = 639;
  }
  void Print(int x, int y, const std::string& text) {
    TextSlot& s = e->text.slots[kSlotPrint];
    s.x = x;
    s.y = y;
    PrintLine(*e, kSlotPrint, text, 1);
  }
};

// Characters run from 33 to 126, so no line has a space, and each seed shifts the sequence.
std::string Line(int n, int seed) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(33 + (i * 7 + seed * 13) % 94);
  return s;
}

void CopyRect(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src, int width, int height) {
  // Rows are 640 bytes apart, the screen's pitch, so width must not exceed 640.
  for (int y = 0; y < height; ++y) std::memcpy(dst.data() + 640 * y, src.data() + 640 * y, static_cast<size_t>(width));
}

void BM_PrintLine40(benchmark::State& state) {
  Screen screen;
  const std::string text = Line(40, 1);
  for (auto _ : state) {
    screen.Print(10, 100, text);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 40 * kGlyphWidth * kGlyphHeight);
}
BENCHMARK(BM_PrintLine40)->Unit(benchmark::kMicrosecond);

void BM_PrintLine40Memcpy(benchmark::State& state) {
  std::vector<uint8_t> src(640 * 480, 7), dst(640 * 480);
  for (auto _ : state) {
    CopyRect(dst, src, 40 * kGlyphWidth, kGlyphHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 40 * kGlyphWidth * kGlyphHeight);
}
BENCHMARK(BM_PrintLine40Memcpy)->Unit(benchmark::kMicrosecond);

void BM_PrintFullScreen(benchmark::State& state) {
  Screen screen;
  std::vector<std::string> lines;
  for (int k = 0; k < 25; ++k) lines.push_back(Line(70, k));
  for (auto _ : state) {
    // Line k starts at row 19k; the last one starts at row 456 and ends at row 471.
    for (int k = 0; k < 25; ++k) screen.Print(0, k * kFontHeight, lines[static_cast<size_t>(k)]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 25 * 70 * kGlyphWidth * kGlyphHeight);
}
BENCHMARK(BM_PrintFullScreen)->Unit(benchmark::kMicrosecond);

void BM_PrintFullScreenMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src(640 * 480, 7), dst(640 * 480);
  for (auto _ : state) {
    // This copies whole 19-row bands, 630 x 475 bytes, but reports only the glyph pixels so that
    // it lines up with the print.
    CopyRect(dst, src, 70 * kGlyphWidth, 25 * kFontHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 25 * 70 * kGlyphWidth * kGlyphHeight);
}
BENCHMARK(BM_PrintFullScreenMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qm

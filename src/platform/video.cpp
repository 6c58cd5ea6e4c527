#include "platform/video.h"

#ifndef QM_NO_PNG
#include <png.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

// x86-64 processors convert the picture with gathered loads (AVX2) or byte
// permutes (AVX-512 VBMI) where they have them.
#if defined(__x86_64__) && defined(__GNUC__)
#define QM_VECTOR_LOOK_UP 1
#include <immintrin.h>
#else
#define QM_VECTOR_LOOK_UP 0
#endif
#include <filesystem>
#include <system_error>

#include "core/engine.h"
#include "platform/reports.h"
#include "platform/settings.h"
#include "resources/globs.h"

namespace qm {

// --- the conversion ---

bool ClipToPicture(PictureRect& r) {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, kPictureWidth - 1);
  r.bottom = std::min(r.bottom, kPictureHeight - 1);
  return r.left <= r.right && r.top <= r.bottom;
}

bool PictureConverter::Set(const uint8_t* palette, const Smoothing& smoothing) {
  if (set_ && smoothing == smoothing_ && std::memcmp(palette, palette_, sizeof palette_) == 0) return false;
  set_ = true;
  std::memcpy(palette_, palette, sizeof palette_);
  smoothing_ = smoothing;
  // The weights must be non-negative and add up to 64, so that no channel can leave 0..255.
  int32_t a = smoothing.mulA, b = smoothing.mulB;
  if (a < 0 || b < 0 || a + 4 * b != 64) {
    a = 24;
    b = 10;
  }
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = palette[3 * i], g = palette[3 * i + 1], bl = palette[3 * i + 2];
    colour_[i] = 0xFF000000u | r << 16 | g << 8 | bl;
    channels_[0][i] = static_cast<uint8_t>(bl);
    channels_[1][i] = static_cast<uint8_t>(g);
    channels_[2][i] = static_cast<uint8_t>(r);
    dark_[i] = !smoothing.smoothDark && static_cast<int32_t>((r * 30 + g * 59 + bl * 11) / 100) < smoothing.darkThreshold;
    // Each channel weighted in a 16-bit lane: five weighted terms add up to at most 64 x 255.
    const auto lanes = [&](uint64_t w) { return (w * r) << 32 | (w * g) << 16 | (w * bl); };
    centre_[i] = lanes(static_cast<uint64_t>(a));
    neighbour_[i] = lanes(static_cast<uint64_t>(b));
  }
  return true;
}

PictureRect PictureConverter::Touched(PictureRect r) const {
  if (smoothing_.on) {
    --r.left;
    --r.top;
    ++r.right;
    ++r.bottom;
  }
  if (!ClipToPicture(r)) return PictureRect{};
  return r;
}

#if QM_VECTOR_LOOK_UP
namespace {

// Indices to colours eight at a time with the processor's gathered loads.
__attribute__((target("avx2"))) void LookUpRowByGather(const uint8_t* s, uint32_t* d, int32_t n,
                                                       const uint32_t* colour) {
  const int* table = reinterpret_cast<const int*>(colour);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    const __m256i low = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(sixteen), 4);
    const __m256i high = _mm256_i32gather_epi32(table, _mm256_cvtepu8_epi32(_mm_srli_si128(sixteen, 8)), 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x + 8), high);
  }
  for (; x + 8 <= n; x += 8) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_i32gather_epi32(table, index, 4));
  }
  for (; x < n; ++x) d[x] = colour[s[x]];
}

// Indices to colours sixty-four at a time: `count` of them (all 64 when it
// is more) from `s` to `d`. Each channel of the 256 colours sits in four
// registers; a two-register byte permute looks up the indices' low seven bits
// in each half, and the top bit picks the half. The channels are then
// interleaved into pixels with the alpha. The interleave works within
// 128-bit lanes, so the indices are first put in the order that leaves the
// pixels in theirs. Loads and stores are masked to `count`.
#define QM_PERMUTE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
QM_PERMUTE_TARGET inline __attribute__((always_inline)) void LookUpSixtyFour(const uint8_t* s, uint32_t* d,
                                                                             int32_t count,
                                                                             const __m512i (&table)[3][4]) {
  const __mmask64 mask = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
  // Index dword 4L+k holds the pixels of dword 4k+L. (The permute is the
  // masked form, every lane kept: gcc warns of the plain one's undefined source.)
  const __m512i order = _mm512_set_epi32(15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0);
  const __m512i index = _mm512_maskz_permutexvar_epi32(0xFFFF, order, _mm512_maskz_loadu_epi8(mask, s));
  const __mmask64 high = _mm512_movepi8_mask(index);
  __m512i c[3];
  for (int k = 0; k < 3; ++k)
    c[k] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table[k][0], index, table[k][1]),
                                  _mm512_permutex2var_epi8(table[k][2], index, table[k][3]));
  const __m512i alpha = _mm512_set1_epi8(static_cast<char>(0xFF));
  const __m512i bgLow = _mm512_unpacklo_epi8(c[0], c[1]), bgHigh = _mm512_unpackhi_epi8(c[0], c[1]);
  const __m512i raLow = _mm512_unpacklo_epi8(c[2], alpha), raHigh = _mm512_unpackhi_epi8(c[2], alpha);
  const __m512i quarter[4] = {_mm512_unpacklo_epi16(bgLow, raLow), _mm512_unpackhi_epi16(bgLow, raLow),
                              _mm512_unpacklo_epi16(bgHigh, raHigh), _mm512_unpackhi_epi16(bgHigh, raHigh)};
  for (int q = 0; q < 4; ++q) _mm512_mask_storeu_epi32(d + 16 * q, static_cast<__mmask16>(mask >> (16 * q)), quarter[q]);
}

// The rows of `r` sixty-four colours at a time, the stores on whole cache
// lines but at the two ends of a row, or of the rectangle when its rows
// follow each other.
QM_PERMUTE_TARGET void LookUpRowsByPermute(const uint8_t* pixels, PictureRect r, uint32_t* out,
                                           const uint8_t (*channels)[256]) {
  __m512i table[3][4];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) table[c][k] = _mm512_loadu_si512(channels[c] + 64 * k);
  int32_t n = r.right - r.left + 1;
  if (n == kPictureWidth) {
    n *= r.bottom - r.top + 1;
    r.bottom = r.top;
  }
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    const uint8_t* s = pixels + y * kPictureWidth + r.left;
    uint32_t* d = out + y * kPictureWidth + r.left;
    const auto misalignment = static_cast<int32_t>(reinterpret_cast<uintptr_t>(d) & 63);
    int32_t x = std::min(n, ((64 - misalignment) & 63) / 4);
    if (x > 0) LookUpSixtyFour(s, d, x, table);
    for (; x < n; x += 64) LookUpSixtyFour(s + x, d + x, n - x, table);
  }
}
#undef QM_PERMUTE_TARGET

}  // namespace
#endif

bool PictureConverter::Supported(ColourLookUp way) {
#if QM_VECTOR_LOOK_UP
  switch (way) {
    case ColourLookUp::kOneByOne: return true;
    case ColourLookUp::kGather: return __builtin_cpu_supports("avx2");
    case ColourLookUp::kPermute:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
  }
  return false;
#else
  return way == ColourLookUp::kOneByOne;
#endif
}

ColourLookUp PictureConverter::Fastest() {
  for (const ColourLookUp way : {ColourLookUp::kPermute, ColourLookUp::kGather})
    if (Supported(way)) return way;
  return ColourLookUp::kOneByOne;
}

void PictureConverter::Convert(const uint8_t* pixels, PictureRect r, uint32_t* out) const {
  r = Touched(r);
  if (r.right < r.left) return;
  if (!smoothing_.on) {
#if QM_VECTOR_LOOK_UP
    if (lookUp_ == ColourLookUp::kPermute) {
      LookUpRowsByPermute(pixels, r, out, channels_);
      return;
    }
#endif
    for (int32_t y = r.top; y <= r.bottom; ++y) {
      const uint8_t* s = pixels + y * kPictureWidth;
      uint32_t* d = out + y * kPictureWidth;
#if QM_VECTOR_LOOK_UP
      if (lookUp_ == ColourLookUp::kGather) {
        LookUpRowByGather(s + r.left, d + r.left, r.right - r.left + 1, colour_);
        continue;
      }
#endif
      for (int32_t x = r.left; x <= r.right; ++x) d[x] = colour_[s[x]];
    }
    return;
  }
  for (int32_t y = r.top; y <= r.bottom; ++y) {
    const uint8_t* s = pixels + y * kPictureWidth;
    uint32_t* d = out + y * kPictureWidth;
    const bool edgeRow = y == 0 || y == kPictureHeight - 1;
    for (int32_t x = r.left; x <= r.right; ++x) {
      const uint8_t v = s[x];
      if (edgeRow || x == 0 || x == kPictureWidth - 1 || dark_[v]) {
        d[x] = colour_[v];
        continue;
      }
      const uint64_t sum = centre_[v] + neighbour_[s[x - 1]] + neighbour_[s[x + 1]] + neighbour_[s[x - kPictureWidth]] +
                           neighbour_[s[x + kPictureWidth]];
      d[x] = 0xFF000000u | static_cast<uint32_t>((sum >> 38) & 0xFF) << 16 |
             static_cast<uint32_t>((sum >> 22) & 0xFF) << 8 | static_cast<uint32_t>((sum >> 6) & 0xFF);
    }
  }
}

// --- start-up and shut-down ---

namespace {

constexpr int32_t kSmoothWeightTotal = 64;

void ReadSmoothing(Engine& e, VideoState& v) {
  // The display has no palette, so the hi-colour smoothing is the player's choice.
  v.smoothing = Smoothing{};
  v.smoothing.on = GetSettingNumber(e, "SmoothHiColor", 0) ? 1 : 0;
  if (!v.smoothing.on) return;
  v.smoothing.smoothDark = GetSettingNumber(e, "SmoothDarkColors", 0) ? 1 : 0;
  v.smoothing.darkThreshold = GetSettingNumber(e, "DarkThreshold", 48);
  const int32_t a = GetSettingNumber(e, "SmoothMulA", 24);
  const int32_t b = GetSettingNumber(e, "SmoothMulB", 10);
  // Weights outside 0..64 could not add up to 64 without one being negative.
  if (a < 0 || b < 0 || a > kSmoothWeightTotal || b > kSmoothWeightTotal || a + b * 4 != kSmoothWeightTotal) {
    ReportWarning(e, "Smooth mismatch ((A + B * 4) != (%d))", kSmoothWeightTotal);
    return;  // the defaults, 24 and 10
  }
  v.smoothing.mulA = a;
  v.smoothing.mulB = b;
}

// The palette record before any game colours: grey, red, green and blue ramps.
void InitPaletteRecord(VideoState& v) {
  for (int i = 0; i < 64; ++i) {
    const uint8_t c = static_cast<uint8_t>(i);
    const uint8_t ramps[4][3] = {{c, c, c}, {c, 0, 0}, {0, c, 0}, {0, 0, c}};
    for (int k = 0; k < 4; ++k) std::memcpy(v.palette + 3 * (64 * k + i), ramps[k], 3);
  }
}

}  // namespace

int32_t PG_InitSimpleGraphics(Engine& e) {
  VideoState& v = e.video;
  if (v.initialised) return 1;
  // "DisplayAPI" may ask for a path; there is only the one. The window shows
  // 32-bit colour, so the display counts as one without a palette: that is
  // what lets "SmoothHiColor" work. The advice to switch the display to 256
  // colours (and "VideoColorMsg") is not given: the conversion costs little,
  // and no display setting would change it.
  (void)GetMachineNumber(e, "DisplayAPI", -1);
  ReadSmoothing(e, v);
  InitPaletteRecord(v);
  v.frame.assign(kPicturePixels, 0);
  v.rectCount = 0;
  v.presented = 0;
  v.repaintPending = 0;
  v.screenshotsTaken.assign(e.launch.screenshots.size(), 0);
  v.path = kDisplayPath;
  v.initialised = 1;
  PutMachineNumber(e, "GDIAPI", v.path);
  return 1;
}

void PG_ShutdownGraphics(Engine& e) {
  VideoState& v = e.video;
  if (!v.initialised) return;
  TakeScreenshots(e, e.frame.framePasses);
  v.frame.clear();
  v.frame.shrink_to_fit();
  v.initialised = 0;
}

void PG_SetPalette(Engine& e, const uint8_t* rgb, int32_t first, int32_t last, int32_t /*apply*/) {
  VideoState& v = e.video;
  first = std::max(first, 0);
  last = std::min(last, 255);
  if (first > last) return;
  std::memcpy(v.palette + 3 * first, rgb + 3 * first, static_cast<size_t>(3 * (last - first + 1)));
  v.repaintPending = 1;
}

int32_t GetDisplayPaletteSize(Engine&) { return kNoDisplayPalette; }

int32_t VideoMode(Engine& e) { return e.video.smoothing.on; }

// --- dirty rectangles ---

namespace {

void EmitRect(Engine& e, int32_t band, int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t height) {
  VideoState& v = e.video;
  if (v.rectCount >= kMaxDirtyRects) return;
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, kPictureWidth - 1);
  bottom = std::min<int64_t>(bottom, height - 1);
  // A range wholly outside the band leaves nothing to copy.
  if (left > right || top > bottom) return;
  v.rects[v.rectCount++] = DirtyRect{band, static_cast<int32_t>(left), static_cast<int32_t>(top),
                                     static_cast<int32_t>(right), static_cast<int32_t>(bottom)};
}

PictureUpdate MakeUpdate(Engine& e, const PictureRect* rects, int32_t count) {
  PictureUpdate u;
  u.pixels = e.video.frame.data();
  u.palette = e.video.palette;
  u.smoothing = e.video.smoothing;
  u.rects = rects;
  u.rectCount = count;
  u.scaleFilter = e.window.scaleFilter;
  return u;
}

}  // namespace

// Checks band `band`'s place on the screen and its buffer (`base` 1: front,
// 5: background) and returns the buffer's first visible byte.
uint8_t* BandPixels(Engine& e, int32_t band, int32_t base) {
  const VirtualScreen& s = e.screen.bands[band];
  if (s.top < 0 || s.height < 0 || s.height > kPictureHeight - s.top)
    ReportError(e, "Screen band %d lies outside the screen (top %d, height %d)", band, s.top, s.height);
  const int32_t n = band + base;
  uint8_t* p = GetGlobAddr(e, kGlobBuffer, n);
  if (!p) ReportError(e, "Screen band %d has no buffer %d", band, n);
  const int64_t need = static_cast<int64_t>(s.scrollOffset) + static_cast<int64_t>(kPictureWidth) * s.height;
  const int32_t size = GetGlobHeapSize(e, kGlobBuffer, n);
  if (s.scrollOffset < 0 || need > size)
    ReportError(e, "Screen band %d: buffer %d of %d bytes is too small for %d rows at offset %d", band, n, size,
                s.height, s.scrollOffset);
  return p + s.scrollOffset;
}

void BuildDirtyRects(Engine& e, int32_t band) {
  VirtualScreen& s = e.screen.bands[band];
  const int32_t h = s.height;
  bool open = false;
  int64_t left = 0, right = 0, top = 0, bottom = 0;
  int64_t slackUp = -12, slackDown = 12;
  for (int32_t strip = 0; strip < kScreenStrips; ++strip) {
    const int64_t x = 8 * strip;
    const int64_t t = s.topDirty[strip], d = s.bottomDirty[strip];
    s.topDirty[strip] = h;
    s.bottomDirty[strip] = 0;
    if (d < t) {
      if (open) EmitRect(e, band, left, top, right, bottom, h);
      open = false;
      continue;
    }
    if (open) {
      const int64_t dt = t - top, dd = d - bottom;
      bool join = false;
      if (dt == 0 && dd == 0) {
        join = true;
      } else if (dt <= 0 && dd >= 0 && slackUp <= dt && dd <= slackDown) {
        slackUp -= dt;
        slackDown -= dd;
        join = true;
      } else if (dt >= 0 && dd <= 0 && dt < 8 && dd > -8) {
        join = true;
      }
      if (join) {
        right += 8;
        top = std::min(top, t);
        bottom = std::max(bottom, d);
        continue;
      }
      EmitRect(e, band, left, top, right, bottom, h);
    } else {
      slackUp = -12;
      slackDown = 12;
    }
    open = true;
    left = x;
    right = x + 7;
    top = t;
    bottom = d;
  }
  if (open) EmitRect(e, band, left, top, right, bottom, h);
}

void EmptyDirtyRects(Engine& e) { e.video.rectCount = 0; }

void MarkAllStripsDirty(Engine& e) {
  VirtualScreen& s = e.screen.bands[0];
  for (int32_t i = 0; i < kScreenStrips; ++i) {
    s.topDirty[i] = 0;
    s.bottomDirty[i] = kPictureHeight;
  }
}

void CopyBuffersToVideo(Engine& e) {
  VideoState& v = e.video;
  if (!v.initialised) return;
  if (e.screen.firstStrip != 0) ReportError(e, "Hi-res screen scroll not supported!");
  v.rectCount = 0;
  if (e.screen.bands[0].height != 0) BuildDirtyRects(e, 0);
  if (e.screen.bands[2].height != 0) BuildDirtyRects(e, 2);
  if (v.rectCount == 0 && !v.repaintPending) return;

  PictureRect rects[kMaxDirtyRects];
  int32_t count = 0;
  for (int32_t i = 0; i < v.rectCount; ++i) {
    DirtyRect& r = v.rects[i];
    const uint8_t* src = BandPixels(e, r.band, 1);
    const int32_t bandTop = e.screen.bands[r.band].top;
    const size_t width = static_cast<size_t>(r.right - r.left + 1);
    for (int32_t y = r.top; y <= r.bottom; ++y)
      std::memcpy(&v.frame[static_cast<size_t>(y + bandTop) * kPictureWidth + r.left],
                  src + static_cast<size_t>(y) * kPictureWidth + r.left, width);
    r.top += bandTop;
    r.bottom += bandTop;
    rects[count++] = PictureRect{r.left, r.top, r.right, r.bottom};
  }
  if (v.repaintPending || !v.presented) {
    // The whole picture goes out in the new colours.
    rects[0] = PictureRect{0, 0, kPictureWidth - 1, kPictureHeight - 1};
    count = 1;
  }
  e.platform->PresentPicture(MakeUpdate(e, rects, count));
  v.presented = 1;
  v.repaintPending = 0;
}

void PaintWindow(Engine& e) {
  VideoState& v = e.video;
  if (!v.initialised || !v.presented) return;
  const PictureRect all{0, 0, kPictureWidth - 1, kPictureHeight - 1};
  e.platform->PresentPicture(MakeUpdate(e, &all, v.repaintPending ? 1 : 0));
  v.repaintPending = 0;
}

// --- screenshots ---

#ifndef QM_NO_PNG
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels) {
  if (pixels.size() != static_cast<size_t>(kPicturePixels)) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(3 * kPictureWidth);
  bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, kPictureWidth, kPictureHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        const uint32_t c = pixels[static_cast<size_t>(y) * kPictureWidth + x];
        row[3 * x] = static_cast<uint8_t>(c >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(c);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

#else
// Built without libpng (the browser's engine): the picture is seen in the page instead.
bool WritePng(const std::string&, const std::vector<uint32_t>&) { return false; }
#endif

// The game's cursor, when the window shows it, at the pointer: its opaque
// pixels over the picture, the hot spot on the pointer's pixel.
void DrawCursorInto(Engine& e, std::vector<uint32_t>& pixels) {
  CursorPicture c;
  if (e.platform->WindowCursor() != CursorShape::Game || !e.platform->ReadGameCursor(c) || !CursorPictureValid(c))
    return;
  const int64_t left = int64_t{e.input.mouseX} - c.hotX, top = int64_t{e.input.mouseY} - c.hotY;
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      const uint32_t p = c.pixels[static_cast<size_t>(y) * c.width + x];
      const int64_t sx = left + x, sy = top + y;
      if ((p >> 24) == 0 || sx < 0 || sy < 0 || sx >= kPictureWidth || sy >= kPictureHeight) continue;
      pixels[static_cast<size_t>(sy * kPictureWidth + sx)] = p;
    }
  }
}

bool ScreenshotPixels(Engine& e, std::vector<uint32_t>& pixels) {
  if (!e.platform->ReadShownPicture(pixels)) return false;
  // The hotspots' marks while the player shows them: over the picture, as the window shows them.
  if (!e.controls.marks.empty()) DrawMarks(e.controls.marks, pixels.data());
  if (e.launch.screenshotCursor) DrawCursorInto(e, pixels);
  return true;
}

#ifndef QM_NO_PNG
bool DecodePng(const uint8_t* bytes, size_t size, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
               std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    why = image.message[0] ? image.message : "not a PNG file";
    png_image_free(&image);
    return false;
  }
  width = static_cast<int32_t>(image.width);
  height = static_cast<int32_t>(image.height);
  if (image.width != kPictureWidth || image.height != kPictureHeight) {
    why = "a picture of " + std::to_string(image.width) + " by " + std::to_string(image.height) +
          " pixels, not 640 by 480";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    why = image.message[0] ? image.message : "a broken PNG file";
    png_image_free(&image);
    return false;
  }
  pixels.resize(static_cast<size_t>(kPicturePixels));
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  return true;
}

#else
bool DecodePng(const uint8_t*, size_t, std::vector<uint32_t>&, int32_t&, int32_t&, std::string& why) {
  why = "this build of the engine reads no PNG files";
  return false;
}
#endif

bool WriteScreenshot(Engine& e, const std::string& path) {
  std::vector<uint32_t> pixels;
  if (!ScreenshotPixels(e, pixels)) {
    std::fprintf(stderr, "quillmoor: no picture shown yet for '%s'\n", path.c_str());
    return false;
  }
  if (!WritePng(path, pixels)) {
    std::fprintf(stderr, "quillmoor: cannot write the screenshot '%s'\n", path.c_str());
    return false;
  }
  return true;
}

void TakeScreenshots(Engine& e, int64_t frame) {
  VideoState& v = e.video;
  const std::vector<Screenshot>& shots = e.launch.screenshots;
  v.screenshotsTaken.resize(shots.size(), 0);
  for (size_t i = 0; i < shots.size(); ++i) {
    if (shots[i].frame != frame || v.screenshotsTaken[i]) continue;
    v.screenshotsTaken[i] = kScreenshotFailed;
    // The folders on the way are made as needed.
    const std::filesystem::path folder = std::filesystem::path(shots[i].path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
      std::filesystem::create_directories(folder, ec);
      if (ec) {
        std::fprintf(stderr, "quillmoor: cannot make the folder '%s' for the screenshot '%s' (%s)\n",
                     folder.c_str(), shots[i].path.c_str(), ec.message().c_str());
        continue;
      }
    }
    if (WriteScreenshot(e, shots[i].path)) v.screenshotsTaken[i] = kScreenshotWritten;
  }
}

}  // namespace qm

#undef QM_VECTOR_LOOK_UP

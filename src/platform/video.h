// Video output: the frame picture (640 by 480 colour indices) filled from
// the dirty rectangles of the screen bands, the palette handed to the
// display, the window picture in 32-bit colour, screenshots, and the
// run-length format in which scripts capture and redraw parts of the screen.
//
// There is one display path: the frame picture is converted to 32-bit
// colour through the palette (only the dirty rectangles; the whole picture
// when the palette changes) and the backend shows it fitted to the client
// area, keeping its shape (FitPicture, platform/window.h). "GDIAPI" in
// [MyComputer] records it as path 3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/video_state.h"

namespace qm {

struct Engine;

inline constexpr int kPicturePixels = kPictureWidth * kPictureHeight;
inline constexpr int32_t kDisplayPath = 3;          // the value written as "GDIAPI"
inline constexpr int32_t kNoDisplayPalette = 65535;  // GetDisplayPaletteSize: the display has no palette

inline constexpr uint8_t kScreenshotWritten = 1;
inline constexpr uint8_t kScreenshotFailed = 2;

// --- the conversion shared by the backends ---

// How plain colours are looked up: one at a time, eight at a time with
// gathered loads (AVX2), or sixty-four at a time with byte permutes from the
// palette's channels held in registers (AVX-512 VBMI).
enum class ColourLookUp : uint8_t { kOneByOne, kGather, kPermute };

// Turns colour indices into colours 0xFFRRGGBB through a palette, with the
// hi-colour smoothing when it is on. Pixels on the picture's edge, and dark
// colours unless they are smoothed too, keep their plain colour.
class PictureConverter {
 public:
  // Whether this processor can look colours up that way.
  static bool Supported(ColourLookUp way);
  // The fastest way this processor has; the converter starts with it.
  static ColourLookUp Fastest();
  // Chooses another way (tests and benchmarks); one not Supported is ignored.
  void UseLookUp(ColourLookUp way) {
    if (Supported(way)) lookUp_ = way;
  }

  // Takes a palette and smoothing; true when either differs from the last
  // ones (or on the first call): the whole picture must be converted again.
  bool Set(const uint8_t* palette, const Smoothing& smoothing);
  // Converts rectangle `r` of `pixels` into `out` (both 640 x 480). With
  // smoothing the rectangle grows by one pixel on each side, since its
  // neighbours depend on it. `r` is clipped to the picture.
  void Convert(const uint8_t* pixels, PictureRect r, uint32_t* out) const;
  void ConvertAll(const uint8_t* pixels, uint32_t* out) const {
    Convert(pixels, PictureRect{0, 0, kPictureWidth - 1, kPictureHeight - 1}, out);
  }
  // The rectangle Convert writes for `r`.
  PictureRect Touched(PictureRect r) const;

 private:
  bool set_ = false;
  ColourLookUp lookUp_ = Fastest();
  uint8_t palette_[768] = {};
  Smoothing smoothing_;
  uint32_t colour_[256] = {};
  alignas(64) uint8_t channels_[3][256] = {};  // blue, green and red of each colour
  uint8_t dark_[256] = {};
  uint64_t centre_[256] = {};     // red, green, blue times the centre weight, 16 bits each
  uint64_t neighbour_[256] = {};  // the same times the neighbour weight
};

// Clips a rectangle to the picture; false when nothing is left.
bool ClipToPicture(PictureRect& r);

// --- the engine's video layer ---

// Start-up: the frame picture, the palette record, the smoothing settings;
// writes "GDIAPI". Returns 1 (a second call does nothing).
int32_t PG_InitSimpleGraphics(Engine& e);
// Shut-down: writes the screenshots due at the current frame, frees the picture.
void PG_ShutdownGraphics(Engine& e);
// Entries first..last of `rgb` become the display's colours; the whole
// picture is shown again in them with the next copy. `apply` is accepted for
// the callers' sake: the one display path always applies.
void PG_SetPalette(Engine& e, const uint8_t* rgb, int32_t first, int32_t last, int32_t apply);
// The display has no palette: 65535.
int32_t GetDisplayPaletteSize(Engine& e);
// Variable 89: 1 while the hi-colour smoothing is on, else 0.
int32_t VideoMode(Engine& e);

// Appends band `band`'s dirty rectangles to the list and resets its strips' dirty ranges.
void BuildDirtyRects(Engine& e, int32_t band);
void EmptyDirtyRects(Engine& e);
// Band 0's 80 strips dirty from row 0 to row 480.
void MarkAllStripsDirty(Engine& e);
// The frame: the dirty rectangles of bands 0 and 2 into the frame picture
// and onto the window. The list is emptied first, so it holds exactly this
// copy's rectangles. Fatal when band 0 is scrolled.
void CopyBuffersToVideo(Engine& e);
// The window asked to be drawn again.
void PaintWindow(Engine& e);

// --- screenshots ---

// Writes the picture as shown as an 8-bit RGB PNG; false (with a message on
// stderr) when there is no picture yet or the file cannot be written.
bool WriteScreenshot(Engine& e, const std::string& path);
// Writes every --screenshot of frame `frame` not written yet, making the
// folders its path names; one that cannot be written is marked failed (with
// a message on stderr), and the run then ends with status 1.
void TakeScreenshots(Engine& e, int64_t frame);
// The picture a screenshot would write (the cursor drawn in with
// --screenshot-cursor); false before the first picture.
bool ScreenshotPixels(Engine& e, std::vector<uint32_t>& pixels);
// Reads a PNG file's bytes as 640 x 480 colours 0xRRGGBB (any colour type).
// False, with the reason, for a file
// that is not a PNG, is broken, or is of another size (`width` and `height`
// then tell it, when the header could be read).
bool DecodePng(const uint8_t* bytes, size_t size, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
               std::string& why);
// Writes 640 x 480 colours 0xRRGGBB as an 8-bit RGB PNG.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pixels);

// Checks band `band`'s place on the screen and its buffer (`base` 1: front,
// 5: background) and returns the buffer's first visible byte.
uint8_t* BandPixels(Engine& e, int32_t band, int32_t base);

}  // namespace qm

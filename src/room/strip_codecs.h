// Strip codecs: the decoders of room and object pictures. A strip is a block
// 8 pixels wide and `height` rows tall; its first byte (the code) selects the
// codec, the codec's data follows. Whole "BMAP" pictures use the delta codec
// over their full width. Z-plane and "TMSK" strips hold one mask byte per row.
//
// Every decoder here is a pure function of its arguments. Strip data comes
// from game files, so the decoders never read a byte at or past `available`
// (counted from `data`) and never write outside the destination block:
// columns 0..width-1 of rows 0..height-1, row y starting at dst + y * pitch.
// The bit readers top up ahead of use; bytes past the end read as 0, and only
// a pixel whose value depends on such a byte makes the strip bad
// (StripStatus::OutOfData). A bad strip is still drawn completely, as if its
// data were followed by zero bytes; reporting it is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qm {

enum class StripStatus : uint8_t {
  Ok,         // every pixel came from the strip's own bytes
  NoCodec,    // the code (or colour bit count) names no codec; nothing drawn
  OutOfData,  // a pixel needed bytes past `available` (read as 0)
};

// A strip is 8 pixels wide.
constexpr int kStripWidth = 8;

// Rows: the 8 pixels of a row left to right, then the next row.
// Columns: a column top to bottom, then the next column to the right.
enum class StripOrder : uint8_t { Rows, Columns };

enum class StripCodecKind : uint8_t { Uncompressed, ByteRun, Step, DeltaRun, Delta };

struct StripCodec {
  StripCodecKind kind = StripCodecKind::Uncompressed;
  StripOrder order = StripOrder::Rows;
  int colourBits = 0;        // width of a new colour field; 0 when the codec has none
  bool transparent = false;  // pixels equal to the transparent colour are not written
};

// The codec a strip code selects; nullopt for a code that draws nothing.
std::optional<StripCodec> StripCodecFor(uint8_t code);

// One strip by its code. `data` is the byte after the code; `available`
// counts the bytes from `data` to the end of the containing block. A code
// without a codec leaves the destination untouched and returns NoCodec.
StripStatus DecodeStrip(uint8_t code, const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                        uint8_t transparentColour);
// Two strips by their codes, as DecodeStrip one after the other gives them,
// with `status[0]` and `status[1]` their results. Two strips of the delta and
// step codecs are decoded side by side, which is faster than one by one.
void DecodeTwoStrips(uint8_t code0, const uint8_t* data0, size_t available0, uint8_t* dst0, uint8_t code1,
                     const uint8_t* data1, size_t available1, uint8_t* dst1, int pitch, int height,
                     uint8_t transparentColour, StripStatus* status);
// The same for a strip that starts at its code byte; `available` counts from
// the code byte (0: nothing is drawn and OutOfData is returned).
StripStatus DecodeStripAt(const uint8_t* strip, size_t available, uint8_t* dst, int pitch, int height,
                          uint8_t transparentColour);

// The codecs one by one; `data` and `available` as for DecodeStrip (the code
// byte excluded). colourBits must be 1..8, else NoCodec.
StripStatus DecodeUncompressedStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height);
StripStatus DecodeByteRunStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                               bool transparent, uint8_t transparentColour);
StripStatus DecodeStepStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                            StripOrder order, int colourBits, bool transparent, uint8_t transparentColour);
StripStatus DecodeDeltaRunStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                                int colourBits, bool transparent, uint8_t transparentColour);
StripStatus DecodeDeltaStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                             int colourBits, bool transparent, uint8_t transparentColour);

// A whole picture of width x height pixels in rows order with the (opaque)
// delta codec, as a room "BMAP" holds it.
StripStatus DecodeDeltaPicture(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int width, int height,
                               int colourBits);
// A room "BMAP" by its code: 134..138 and 144..148 decode with colour bits
// code - 130 and code - 140, both opaque; any other code draws nothing (NoCodec).
StripStatus DecodeBitmapPicture(uint8_t code, const uint8_t* data, size_t available, uint8_t* dst, int pitch,
                                int width, int height);

// Z-plane run-length strips: one mask byte per row, `height` rows, row y at
// dst[y * pitch] (pitch 80 in the mask planes). Replace stores the decoded
// bytes; Or ORs them in.
enum class ZPlaneMode : uint8_t { Replace, Or };
StripStatus DecodeZPlaneStrip(const uint8_t* data, size_t available, uint8_t* dst, int pitch, int height,
                              ZPlaneMode mode);
// Eight z-plane strips side by side, strip k at dst + k: what eight calls of
// DecodeZPlaneStrip give, written a row of eight bytes at a time. OutOfData
// when any of them runs out.
constexpr int kZPlaneStripsAtOnce = 8;
StripStatus DecodeZPlaneStrips8(const uint8_t* const* data, const size_t* available, uint8_t* dst, int pitch,
                               int height, ZPlaneMode mode);
// Whether `height` rows of a z-plane (or "TMSK") strip lie within its data:
// DecodeZPlaneStrip and DecodeZPlaneStripMasked say OutOfData exactly when
// this is false for a stream they read.
bool ZPlaneStripWithin(const uint8_t* data, size_t available, int height);
// A z-plane strip limited by a "TMSK" strip decoded alongside it: per row,
// plane = (plane AND NOT t) OR (z AND t). OutOfData when either runs out.
StripStatus DecodeZPlaneStripMasked(const uint8_t* data, size_t available, const uint8_t* mask,
                                    size_t maskAvailable, uint8_t* dst, int pitch, int height);

}  // namespace qm

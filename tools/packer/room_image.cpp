/*
 * Builds the image and palette blocks of rooms and objects from pictures. ImageBlock checks the
 * masks, then stores the picture either as "SMAP" (8-pixel strips, each encoded with a forced
 * codec or the smallest one) or as "BMAP" (the whole picture with the delta codec). It follows
 * that with one run-length "ZPxx" block per z-plane and an optional "TMSK", all under one id.
 * BuildRoomImage puts that block under "RMIM" after an "RMIH" header, and BuildObjectImage names
 * it by state. BuildObjectImages puts the state images after an "IMHD" with walk-to points, and
 * BuildPalettes writes an offset table followed by the palettes. The functions share no state.
 */
#include "packer/room_image.h"

#include <algorithm>
#include <map>
#include <string>

#include "packer/strip_encoder.h"
#include "resources/blocks.h"
#include "room/strip_codecs.h"

namespace qm {

namespace {


// The identifier of the palette blocks inside "PALS"; the engine does not
// examine it.
constexpr uint32_t kRoomPaletteBlockId = ID_APAL;

// Indexed by a z-plane's position, so the i-th mask is written as ZP0(i+1).
constexpr uint32_t kZPlaneIds[kMaxZPlanes] = {ID_ZP01, ID_ZP02, ID_ZP03};

// The whole-picture codes: delta codec, colour bits code - 130 or code - 140.
constexpr int kFirstBitmapCode = 134, kLastBitmapCode = 138;
// Accepts both ranges, but the automatic search at BitmapMap tries only 134..138; a code from
// 144..148 is used only when it is forced.
bool IsBitmapCode(int code) { return (code >= 134 && code <= 138) || (code >= 144 && code <= 148); }

// Holds references, so it must not outlive the picture and masks it names. A null transparencyMask
// writes no "TMSK", an empty codec picks the smallest encoding per strip, and transparentColour
// matters only for that automatic choice.
struct ImageParts {
  const Image& picture;
  const std::vector<Mask>& zplanes;
  const Mask* transparencyMask = nullptr;
  std::optional<int> codec;
  std::optional<uint8_t> transparentColour;
  PictureLayout layout = PictureLayout::Strips;
};

// Object pictures pass true, room pictures false. For example, 320 x 200 passes either way, 324
// wide fails the multiple-of-8 test, and 200 x 100 passes only for a room.
void CheckPicture(const Image& p, bool heightMultipleOf8) {
  if (p.width < kStripWidth || p.width > kMaxPictureWidth || p.width % kStripWidth != 0)
    throw PackError("picture width " + std::to_string(p.width) + " is not a multiple of 8 in 8.." +
                    std::to_string(kMaxPictureWidth));
  if (p.height < 1 || p.height > kMaxPictureHeight)
    throw PackError("picture height " + std::to_string(p.height) + " outside 1.." + std::to_string(kMaxPictureHeight));
  if (heightMultipleOf8 && p.height % 8 != 0)
    throw PackError("picture height " + std::to_string(p.height) + " is not a multiple of 8");
  // StripPixels indexes pixels without bounds checks, so the buffer must hold exactly width times
  // height entries.
  if (p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height))
    throw PackError("picture of " + std::to_string(p.width) + " x " + std::to_string(p.height) + " holds " +
                    std::to_string(p.pixels.size()) + " pixels");
}

void CheckMask(const Mask& m, const Image& p, const std::string& what) {
  if (m.width != p.width || m.height != p.height)
    throw PackError(what + " is " + std::to_string(m.width) + " x " + std::to_string(m.height) + ", the picture " +
                    std::to_string(p.width) + " x " + std::to_string(p.height));
  // MaskBlock reads byte y * Stride + s for strip s, so a mask row is Stride bytes, one byte per
  // 8-pixel strip.
  if (m.bits.size() != static_cast<size_t>(m.Stride()) * static_cast<size_t>(m.height))
    throw PackError(what + " holds " + std::to_string(m.bits.size()) + " bytes, not " +
                    std::to_string(m.Stride() * m.height));
}

// Copies columns strip*8..strip*8+7 of every row into a row-major 8 x height buffer. For a 16-wide
// picture and strip 1, row y is read from index y*16+8.
std::vector<uint8_t> StripPixels(const Image& p, int strip) {
  std::vector<uint8_t> out(static_cast<size_t>(kStripWidth) * p.height);
  for (int y = 0; y < p.height; ++y)
    std::copy_n(p.pixels.begin() + static_cast<ptrdiff_t>(y) * p.width + strip * kStripWidth, kStripWidth,
                out.begin() + static_cast<ptrdiff_t>(y) * kStripWidth);
  return out;
}

// Adds the colour-bits reason only for a code whose codec exists and has a nonzero bit count.
std::string CodecCannot(int code, const std::string& what) {
  std::string why;
  if (const std::optional<StripCodec> c = StripCodecFor(static_cast<uint8_t>(code)); c && c->colourBits)
    why = ": a new colour needs more than its " + std::to_string(c->colourBits) + " colour bits";
  return "codec " + std::to_string(code) + " cannot encode " + what + why;
}

// "SMAP": one 32-bit offset per strip from the block's first byte, then the strips.
Bytes StripMap(const ImageParts& parts) {
  const Image& p = parts.picture;
  const int strips = p.width / kStripWidth;
  BlockWriter w;
  w.Begin(ID_SMAP);
  std::vector<Bytes> data;
  data.reserve(static_cast<size_t>(strips));
  for (int s = 0; s < strips; ++s) {
    const std::vector<uint8_t> px = StripPixels(p, s);
    if (!parts.codec) {
      // The transparent colour goes to the encoder here, so an object's strip may be chosen with a
      // codec that leaves holes.
      data.push_back(EncodeStripSmallest(px, p.height, parts.transparentColour));
      continue;
    }
    std::optional<Bytes> b = EncodeStrip(static_cast<uint8_t>(*parts.codec), px, p.height);
    // A forced codec that cannot encode a strip fails the whole image, naming the first such
    // strip.
    if (!b) throw PackError(CodecCannot(*parts.codec, "strip " + std::to_string(s)));
    data.push_back(std::move(*b));
  }
  // Offsets count from the block's first byte: an 8-byte header plus 4 bytes per strip. With 40
  // strips the first strip's data starts at 168.
  size_t at = 8 + 4 * static_cast<size_t>(strips);
  for (const Bytes& d : data) {
    w.U32(static_cast<uint32_t>(at));
    at += d.size();
  }
  for (const Bytes& d : data) w.Raw(d);
  w.End();
  return w.Take();
}

// "BMAP": the code byte and the whole picture with the delta codec.
Bytes BitmapMap(const ImageParts& parts) {
  const Image& p = parts.picture;
  std::optional<Bytes> best;
  if (parts.codec) {
    best = EncodeDeltaPicture(static_cast<uint8_t>(*parts.codec), p.pixels, p.width, p.height);
    if (!best) throw PackError(CodecCannot(*parts.codec, "the picture"));
  } else {
    // Keeps the smallest of the five encodings; a tie keeps the lower code.
    for (int code = kFirstBitmapCode; code <= kLastBitmapCode; ++code) {
      std::optional<Bytes> b = EncodeDeltaPicture(static_cast<uint8_t>(code), p.pixels, p.width, p.height);
      if (b && (!best || b->size() < best->size())) best = std::move(b);
    }
  }
  return MakeBlock(ID_BMAP, *best);  // 8 colour bits hold every picture
}

// A z-plane or "TMSK" block: one 16-bit offset per strip from the block's
// first byte, then the strips' run-length data. Equal strips share their data.
Bytes MaskBlock(uint32_t id, const Mask& m, const std::string& what) {
  // One mask byte per 8 columns, so the stride is also the number of strips.
  const int strips = m.Stride();
  std::vector<uint16_t> offsets;
  Bytes data;
  std::map<Bytes, size_t> seen;
  std::vector<uint8_t> rows(static_cast<size_t>(m.height));
  const size_t tableEnd = 8 + 2 * static_cast<size_t>(strips);
  for (int s = 0; s < strips; ++s) {
    // Gathers the strip's byte from each row, top to bottom, before run-length encoding them.
    for (int y = 0; y < m.height; ++y) rows[y] = m.bits[static_cast<size_t>(y) * strips + s];
    Bytes strip = EncodeZPlaneStrip(rows);
    // The offset recorded is the table end plus the data written so far. An identical encoded
    // strip finds its earlier entry, reuses that offset and adds no data.
    auto [it, fresh] = seen.try_emplace(std::move(strip), tableEnd + data.size());
    if (fresh) data.insert(data.end(), it->first.begin(), it->first.end());
    // Checked for reused offsets too, though those were already checked when first stored; a mask
    // whose data runs past 65535 bytes fails.
    if (it->second > 0xFFFF)
      throw PackError(what + " does not fit its 16-bit offsets: strip " + std::to_string(s) + " starts at byte " +
                      std::to_string(it->second));
    offsets.push_back(static_cast<uint16_t>(it->second));
  }
  BlockWriter w;
  w.Begin(id);
  for (uint16_t o : offsets) w.U16(o);
  w.Raw(data).End();
  return w.Take();
}

// Validates the mask count and every mask size before encoding anything. The children follow a
// fixed order: the picture map, the z-planes in order, then "TMSK".
Bytes ImageBlock(uint32_t id, const ImageParts& parts) {
  if (parts.zplanes.size() > static_cast<size_t>(kMaxZPlanes))
    throw PackError(std::to_string(parts.zplanes.size()) + " z-planes, at most " + std::to_string(kMaxZPlanes));
  for (size_t i = 0; i < parts.zplanes.size(); ++i)
    CheckMask(parts.zplanes[i], parts.picture, "z-plane " + std::to_string(i + 1));
  if (parts.transparencyMask) CheckMask(*parts.transparencyMask, parts.picture, "the transparency mask");

  std::vector<Bytes> children;
  children.push_back(parts.layout == PictureLayout::Bitmap ? BitmapMap(parts) : StripMap(parts));
  for (size_t i = 0; i < parts.zplanes.size(); ++i)
    children.push_back(MaskBlock(kZPlaneIds[i], parts.zplanes[i], "z-plane " + std::to_string(i + 1)));
  if (parts.transparencyMask)
    children.push_back(MaskBlock(ID_TMSK, *parts.transparencyMask, "the transparency mask"));
  return MakeContainer(id, children);
}

}  // namespace

Bytes BuildRoomImage(const Image& picture, const std::vector<Mask>& zplanes, std::optional<int> codec,
                     PictureLayout layout) {
  // Room heights need not be multiples of 8, unlike object heights.
  CheckPicture(picture, false);
  if (codec && layout == PictureLayout::Bitmap && !IsBitmapCode(*codec))
    throw PackError("codec " + std::to_string(*codec) + " is not a whole-picture code (134..138, 144..148)");
  // A forced strip code must be 0..255, must have a codec, and must be opaque; out-of-range codes
  // are not cast to a byte.
  if (codec && layout == PictureLayout::Strips) {
    const std::optional<StripCodec> c = *codec >= 0 && *codec <= 255 ? StripCodecFor(static_cast<uint8_t>(*codec))
                                                                       : std::nullopt;
    if (!c) throw PackError("codec " + std::to_string(*codec) + " is no strip codec");
    if (c->transparent)
      throw PackError("codec " + std::to_string(*codec) +
                      " leaves holes of the transparent colour; a room picture takes an opaque codec");
  }
  // A room image has no transparency mask and no transparent colour.
  const ImageParts parts{picture, zplanes, nullptr, codec, std::nullopt, layout};
  Bytes header;
  // "RMIH" holds the z-plane count as a little-endian u16: the low byte, then 0.
  header.push_back(static_cast<uint8_t>(zplanes.size()));
  header.push_back(0);
  return MakeContainer(ID_RMIM, {MakeBlock(ID_RMIH, header), ImageBlock(ID_IM00, parts)});
}

// Turns the state into two uppercase hex digits: state 1 gives "IM01", 26 gives "IM1A" and 255
// gives "IMFF".
uint32_t ObjectImageId(int state) {
  if (state < 1 || state > 255) throw PackError("object state " + std::to_string(state) + " outside 1..255");
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char text[5] = {'I', 'M', kHex[state >> 4], kHex[state & 15], '\0'};
  return MakeId(text);
}

Bytes BuildObjectImage(int state, const Image& picture, const std::vector<Mask>& zplanes,
                       const ObjectImageOptions& options) {
  // The state is checked first, so a bad state throws before the picture is examined.
  const uint32_t id = ObjectImageId(state);
  CheckPicture(picture, true);
  // Any known code in 0..255 is accepted here, the transparent ones included, unlike for room
  // pictures.
  if (options.codec &&
      (*options.codec < 0 || *options.codec > 255 || !StripCodecFor(static_cast<uint8_t>(*options.codec))))
    throw PackError("codec " + std::to_string(*options.codec) + " is no strip codec");
  const ImageParts parts{picture,
                         zplanes,
                         options.transparencyMask ? &*options.transparencyMask : nullptr,
                         options.codec,
                         options.transparentColour,
                         PictureLayout::Strips};
  return ImageBlock(id, parts);
}

Bytes BuildObjectImages(const ObjectImageHeader& header, std::span<const Bytes> images) {
  // Indexed by state number 1..255; it rejects two images of the same state.
  std::vector<bool> seen(256, false);
  // The walk-to table has at least one entry and at least as many as the points given.
  size_t states = std::max<size_t>(header.walkTo.size(), 1);
  for (const Bytes& image : images) {
    // Each image must be exactly one block whose size field equals its length.
    if (image.size() < 8 || BlockSize(image.data()) != image.size())
      throw PackError("an object image is not one whole block");
    const std::string name = BlockIdString(BlockId(image.data()));
    int state = -1;
    // Finds the state by comparing the id with every state id from 1 to 255.
    for (int s = 1; s <= 255 && state < 0; ++s)
      if (ObjectImageId(s) == BlockId(image.data())) state = s;
    if (state < 0) throw PackError("'" + name + "' is not an object state image (IM01..IMFF)");
    if (seen[state]) throw PackError("two images for state " + std::to_string(state));
    seen[state] = true;
    // The table grows to the highest state, gaps included. With 2 points and images IM01 and IM05,
    // it holds 5 entries, and states 3..5 get 0, 0.
    states = std::max(states, static_cast<size_t>(state));
  }
  BlockWriter w;
  w.Begin(ID_OBIM).Begin(ID_IMHD);
  // Fixed header of 18 bytes: object, two zero u16s, flags, then 11 zero bytes; the walk-to pairs
  // follow.
  w.U16(header.object).U16(0).U16(0).U8(header.flags);
  for (int i = 7; i < 18; ++i) w.U8(0);
  for (size_t s = 0; s < states; ++s) {
    const WalkToPoint p = s < header.walkTo.size() ? header.walkTo[s] : WalkToPoint{};
    w.U16(static_cast<uint16_t>(p.x)).U16(static_cast<uint16_t>(p.y));
  }
  w.End();
  // The images are written in the order given, not sorted by state.
  for (const Bytes& image : images) w.Raw(image);
  w.End();
  return w.Take();
}

Bytes BuildPalettes(std::span<const Palette> palettes) {
  if (palettes.empty()) throw PackError("a room needs at least one palette");
  BlockWriter w;
  w.Begin(ID_PALS).Begin(ID_WRAP).Begin(ID_OFFS);
  // Offsets from the first byte of "OFFS"; the palettes follow it.
  const size_t blockSize = 8 + palettes.front().size();
  for (size_t i = 0; i < palettes.size(); ++i)
    w.U32(static_cast<uint32_t>(8 + 4 * palettes.size() + i * blockSize));
  w.End();
  for (const Palette& p : palettes) w.Block(kRoomPaletteBlockId, p);
  // Closes "WRAP", then "PALS".
  w.End().End();
  return w.Take();
}

// A one-element span over the picture's own palette.
Bytes RoomPalette(const Image& picture) { return BuildPalettes(std::span<const Palette>(&picture.palette, 1)); }

}  // namespace qm

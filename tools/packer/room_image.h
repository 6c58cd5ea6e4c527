// Room and object image blocks built from pictures (packer/png_image.h).
//
// A room image is "RMIM" holding "RMIH" (the number of z-planes, u16) and
// "IM00"; an object's images are "OBIM" holding "IMHD" and one "IM01".."IMFF"
// per state. An image block holds the picture as "SMAP" (one strip of 8
// pixels a column, each with its own codec) or, for rooms, as "BMAP" (the
// whole picture with the delta codec), then its z-planes "ZP01".."ZP03" and,
// for objects, an optional "TMSK" that limits which z-plane bits the object
// replaces. Strips are encoded with packer/strip_encoder.h: the smallest
// codec for each strip unless one codec is forced.
//
//   Image hall = LoadPngImage("rooms/hall.png");
//   Bytes rmim = BuildRoomImage(hall, {LoadPngMask("rooms/hall_z1.png")});
//   Bytes pals = RoomPalette(hall);   // a child of the room's "RMDA"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "packer/block_writer.h"
#include "packer/png_image.h"

namespace qm {

// The engine's mask buffer has the text plane and three z-planes.
inline constexpr int kMaxZPlanes = 3;

enum class PictureLayout : uint8_t {
  Strips,  // "SMAP"
  Bitmap,  // "BMAP": rooms only
};

// A room's picture with what its image is made with.
struct RoomPicture {
  Image picture;
  std::vector<Mask> zplanes;
  std::optional<int> codec;
  PictureLayout layout = PictureLayout::Strips;
};

// The "RMIM" block of a room. The picture is 8..2560 pixels wide (a multiple
// of 8) and 1..480 tall; each z-plane mask has the picture's size; at most
// kMaxZPlanes of them. `codec` forces one strip code for every strip (an
// opaque one: a room has nothing behind it) or, with the bitmap layout, the
// "BMAP" code (134..138 or 144..148). Throws PackError naming what is wrong.
Bytes BuildRoomImage(const Image& picture, const std::vector<Mask>& zplanes, std::optional<int> codec = std::nullopt,
                     PictureLayout layout = PictureLayout::Strips);

struct ObjectImageOptions {
  // Forced strip code; any code with a codec.
  std::optional<int> codec;
  // The room's transparent colour ("TRNS", 255 when the room has none): with
  // it, pixels of that colour are holes that show the room behind, encoded
  // with the transparent codecs.
  std::optional<uint8_t> transparentColour;
  // "TMSK": the z-plane bits that the object's own z-planes replace.
  std::optional<Mask> transparencyMask;
};

// The identifier of the image block of object state 1..255: "IM01".."IMFF".
uint32_t ObjectImageId(int state);

// The "IMxx" block of one object state. The picture's width and height are
// multiples of 8 (objects are placed and sized in units of 8 pixels), within
// the room limits; masks have the picture's size.
Bytes BuildObjectImage(int state, const Image& picture, const std::vector<Mask>& zplanes = {},
                       const ObjectImageOptions& options = {});

struct WalkToPoint {
  int16_t x = 0;  // relative to the object's corner
  int16_t y = 0;
};
struct ObjectImageHeader {
  uint16_t object = 0;
  uint8_t flags = 0;  // bit 0: the object's z-planes are ORed into the mask planes
  std::vector<WalkToPoint> walkTo;  // for states 1, 2, ...
};

// The "OBIM" block: "IMHD", then the state images as given (each an "IMxx"
// block, states distinct). The walk-to table covers every state that has an
// image (missing points are 0, 0) and at least state 1.
Bytes BuildObjectImages(const ObjectImageHeader& header, std::span<const Bytes> images);

using Palette = std::array<uint8_t, 768>;

// The "PALS" block of a room: "WRAP" holding an "OFFS" table and one palette
// block per palette (256 red, green, blue triples), palette n the n-th.
Bytes BuildPalettes(std::span<const Palette> palettes);
// "PALS" with the picture's palette as the room's palette 0.
Bytes RoomPalette(const Image& picture);

}  // namespace qm

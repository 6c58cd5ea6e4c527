/*
 * Turns an [[images]] entry of the manifest into an "AWIZ" block. ReadOptions checks the palette,
 * remap and hotspot keys, and LoadWizPicture loads the PNG within a side limit: 4096 for a Wiz
 * picture, kMaxCursorSide for a cursor. BuildWizImage then writes the header, the optional
 * palette, remap table and hot spot, and finally the run-length rows. The options are read before
 * the picture is loaded, so a bad key fails first.
 */
#include "packer/wiz_source.h"

#include <string>

#include "packer/room_source.h"
#include "packer/runlength_encoder.h"
#include "packer/sources.h"
#include "resources/blocks.h"

namespace qm {

namespace {

constexpr int kMaxWizPicture = 4096;

// A missing key counts as false, but one holding anything other than a boolean is an error rather
// than a default.
bool Flag(const SourceContext& ctx, const char* key) {
  const toml::node* n = ctx.entry.get(key);
  if (!n) return false;
  if (!n->is_boolean()) throw PartError(PartPlace{-1, key}, "must be true or false");
  return *n->value<bool>();
}

WizOptions ReadOptions(const SourceContext& ctx) {
  WizOptions o;
  o.palette = Flag(ctx, "palette");
  o.remap = Flag(ctx, "remap");
  if (const toml::node* h = ctx.entry.get("hotspot")) {
    const toml::array* a = h->as_array();
    // Nothing comes back unless the value is an array of exactly two integers. A non-array, a
    // wrong length and a non-integer therefore all end in the single error below.
    const auto coordinate = [&](size_t i) -> std::optional<int64_t> {
      return a && a->size() == 2 && (*a)[i].is_integer() ? (*a)[i].value<int64_t>() : std::nullopt;
    };
    const std::optional<int64_t> x = coordinate(0), y = coordinate(1);
    if (!x || !y || *x < -32768 || *x > 32767 || *y < -32768 || *y > 32767)
      throw PartError(PartPlace{-1, "hotspot"}, "must be [x, y], two numbers from -32768 to 32767");
    o.hotspot = std::make_pair(static_cast<int32_t>(*x), static_cast<int32_t>(*y));
  }
  return o;
}

// Any width is allowed, with no rounding to a multiple of 8. A picture for which the loader
// reports a reduction is refused.
Image LoadWizPicture(const SourceContext& ctx, const toml::node& value, int maxSide) {
  if (ctx.type.type != kGlobImages)
    throw PackError(std::string("a Wiz picture makes images only, not a ") + ctx.type.name);
  const std::filesystem::path path = GameFilePath(ctx, value);
  PictureLimits limits;
  limits.maxWidth = limits.maxHeight = maxSide;
  limits.widthMultipleOf8 = false;
  Image picture = LoadPngImage(path, limits);
  if (picture.reduction)
    throw PackError(path.string() + ": a Wiz picture must be an indexed PNG (its index 5 is the transparent colour)");
  return picture;
}

}  // namespace

// The palette rule is checked before any encoding, so a bad entry costs no work.
Bytes BuildWizImage(const Image& picture, const WizOptions& options) {
  if (options.remap && !options.palette)
    throw PartError(PartPlace{-1, "remap"}, "a remap table needs the picture's palette (palette = true)");
  // Pixels of index 5 are left out of the rows as transparent.
  const Bytes rows = EncodeRunLengthRows(picture.pixels, picture.width, picture.height, kWizTransparentIndex);
  BlockWriter w;
  w.Begin(ID_AWIZ);
  w.Begin(ID_WIZH).U32(1).U32(static_cast<uint32_t>(picture.width)).U32(static_cast<uint32_t>(picture.height)).End();
  if (options.palette) w.Block(ID_RGBS, picture.palette);
  if (options.remap) {
    // Stamp 0 is never the engine's: the table is made at the first draw.
    w.Begin(ID_RMAP).U32(0);
    // An identity table, mapping each of the 256 indices to itself, stands until the engine makes
    // the real one.
    for (int i = 0; i < 256; ++i) w.U8(static_cast<uint32_t>(i));
    w.End();
  }
  // The hot spot's two coordinates are written as signed values, which is why negative ones are
  // allowed here.
  if (options.hotspot) w.Begin(ID_SPOT).I32(options.hotspot->first).I32(options.hotspot->second).End();
  w.Block(ID_WIZD, rows);
  w.End();
  return w.Take();
}

Bytes WizImageSource(const SourceContext& ctx, const toml::node& value) {
  const WizOptions options = ReadOptions(ctx);
  return BuildWizImage(LoadWizPicture(ctx, value, kMaxWizPicture), options);
}

// A cursor's hot spot must lie from 0 to kMaxCursorSide on each axis, inclusive. It is checked
// before the picture is loaded.
Bytes CursorImageSource(const SourceContext& ctx, const toml::node& value) {
  const WizOptions options = ReadOptions(ctx);
  if (options.hotspot && (options.hotspot->first < 0 || options.hotspot->first > kMaxCursorSide ||
                          options.hotspot->second < 0 || options.hotspot->second > kMaxCursorSide))
    throw PartError(PartPlace{-1, "hotspot"}, "a cursor's hot spot lies in 0..32 each way");
  return BuildWizImage(LoadWizPicture(ctx, value, kMaxCursorSide), options);
}

}  // namespace qm

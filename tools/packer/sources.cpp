/*
 * Implements the manifest sources that turn a key's value into a whole block (raw block files,
 * compiled scripts and room pictures) and the file-path and picture-loading helpers other sources
 * share. Every source resolves its file through GameFilePath and throws PackError on bad input;
 * the picture loader throws PartError naming the option and index at fault. The script source also
 * passes back what the compiler learned through the optional pointers in SourceContext, so the
 * caller sets those pointers before the call.
 */
#include "packer/sources.h"


#include "packer/assembler.h"
#include "packer/files.h"
#include "packer/game_builder.h"
#include "packer/png_image.h"
#include "packer/room_image.h"
#include "packer/room_source.h"

namespace qm {

namespace {

// The bytes of a file named relative to the game folder.
Bytes ReadGameFile(const SourceContext& ctx, const toml::node& value, std::filesystem::path& path) {
  // The path is returned through the argument so the caller can name the file in its own errors.
  path = GameFilePath(ctx, value);
  return ReadWholeFile(path);
}

}  // namespace

std::filesystem::path GameFilePath(const SourceContext& ctx, const toml::node& value) {
  const std::optional<std::string> name = value.value<std::string>();
  // A non-string, a value that yields no string, and an empty name are all refused.
  if (!value.is_string() || !name || name->empty()) throw PackError("expects a file name relative to the game folder");
  return ctx.gameDir / *name;
}

Bytes RawBlockFile(const SourceContext& ctx, const toml::node& value) {
  std::filesystem::path path;
  Bytes bytes = ReadGameFile(ctx, value, path);
  try {
    CheckGlobBlock(ctx.type, bytes);
  } catch (const PackError& e) {
    // Check errors get the file's path in front.
    throw PackError(path.string() + ": " + e.what());
  }
  return bytes;
}

Bytes AssemblySource(const SourceContext& ctx, const toml::node& value) {
  if (ctx.type.type != kGlobScript)
    throw PackError(std::string("assembly makes scripts only, not a ") + ctx.type.name +
                    " (a room's scripts come with the room's own source)");
  ScriptSourceInfo info;
  // The talkie setting goes into the compile and the filled info comes back; each out-pointer is
  // written only when it is set.
  if (ctx.assembly) info.assembly.talkie = ctx.assembly->talkie;
  Bytes code = CompileScriptFile(GameFilePath(ctx, value), ctx.quill, QuillTarget{}, &info);
  if (ctx.assembly) *ctx.assembly = std::move(info.assembly);
  if (ctx.lineFiles) *ctx.lineFiles = std::move(info.lineFiles);
  if (ctx.locals) *ctx.locals = std::move(info.locals);
  if (ctx.notes)
    for (std::string& w : info.warnings) ctx.notes->push_back(std::move(w));
  return ScriptBlock(code);
}

RoomPicture LoadRoomPicture(const SourceContext& ctx, const toml::node& value) {
  RoomPicture room;
  const std::filesystem::path picturePath = GameFilePath(ctx, value);
  PictureLimits limits;
  limits.roomPalette = true;
  room.picture = LoadPngImage(picturePath, limits);
  const Image& picture = room.picture;
  // A colour reduction that changed something becomes a note, not a failure.
  if (ctx.notes && picture.reduction && !picture.reduction->changes.empty())
    ctx.notes->push_back(picturePath.string() + ": " + DescribeReduction(*picture.reduction));
  if (const toml::node* z = ctx.entry.get("zplanes")) {
    const toml::array* files = z->as_array();
    if (!files) throw PartError(PartPlace{-1, "zplanes"}, "must be an array of file names");
    if (files->size() > static_cast<size_t>(kMaxZPlanes))
      throw PartError(PartPlace{-1, "zplanes", kMaxZPlanes},
                      std::to_string(files->size()) + " z-planes, at most " + std::to_string(kMaxZPlanes));
    for (size_t i = 0; i < files->size(); ++i) {
      // Errors about the i-th mask point at zplanes[i].
      const PartPlace place{-1, "zplanes", static_cast<int>(i)};
      try {
        const std::filesystem::path path = GameFilePath(ctx, (*files)[i]);
        room.zplanes.push_back(LoadPngMask(path));
        const Mask& m = room.zplanes.back();
        // Each mask must match the picture exactly, e.g. a 640 x 480 picture takes only 640 x 480
        // masks.
        if (m.width != picture.width || m.height != picture.height)
          throw PackError(path.string() + ": " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                          " pixels, the picture " + std::to_string(picture.width) + " x " +
                          std::to_string(picture.height));
      } catch (const PartError&) {
        // A PartError already names its place and passes through unchanged; a plain PackError gets
        // this mask's place.
        throw;
      } catch (const PackError& e) {
        throw PartError(place, e.what());
      }
    }
  }
  if (const toml::node* c = ctx.entry.get("codec")) {
    const std::optional<int64_t> v = c->is_integer() ? c->value<int64_t>() : std::nullopt;
    if (!v || *v < 0 || *v > 255) throw PartError(PartPlace{-1, "codec"}, "must be a code 0..255");
    room.codec = static_cast<int>(*v);
  }
  if (const toml::node* b = ctx.entry.get("bitmap")) {
    if (!b->is_boolean()) throw PartError(PartPlace{-1, "bitmap"}, "must be true or false");
    if (*b->value<bool>()) room.layout = PictureLayout::Bitmap;
  }
  return room;
}

Bytes RoomPictureSource(const SourceContext& ctx, const toml::node& value) {
  if (ctx.type.type != kGlobRoomImage)
    throw PackError(std::string("picture makes room images only, not a ") + ctx.type.name);
  const RoomPicture room = LoadRoomPicture(ctx, value);
  try {
    return BuildRoomImage(room.picture, room.zplanes, room.codec, room.layout);
  } catch (const PackError& e) {
    // Build errors point at the codec option when room.codec is nonzero, otherwise at the entry as
    // a whole.
    throw PartError(PartPlace{-1, room.codec ? "codec" : ""}, e.what());
  }
}

}  // namespace qm

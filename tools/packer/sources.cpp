#include "packer/sources.h"


#include "packer/assembler.h"
#include "packer/files.h"
#include "packer/game_builder.h"
#include "packer/png_image.h"
#include "packer/room_image.h"

namespace qm {

namespace {

// The bytes of a file named relative to the game folder.
Bytes ReadGameFile(const SourceContext& ctx, const toml::node& value, std::filesystem::path& path) {
  path = GameFilePath(ctx, value);
  return ReadWholeFile(path);
}

}  // namespace

std::filesystem::path GameFilePath(const SourceContext& ctx, const toml::node& value) {
  const std::optional<std::string> name = value.value<std::string>();
  if (!value.is_string() || !name || name->empty()) throw PackError("expects a file name relative to the game folder");
  return ctx.gameDir / *name;
}

Bytes RawBlockFile(const SourceContext& ctx, const toml::node& value) {
  std::filesystem::path path;
  Bytes bytes = ReadGameFile(ctx, value, path);
  try {
    CheckGlobBlock(ctx.type, bytes);
  } catch (const PackError& e) {
    throw PackError(path.string() + ": " + e.what());
  }
  return bytes;
}

Bytes AssemblySource(const SourceContext& ctx, const toml::node& value) {
  if (ctx.type.type != kGlobScript)
    throw PackError(std::string("assembly makes scripts only, not a ") + ctx.type.name +
                    " (a room's scripts come with the room's own source)");
  return ScriptBlock(AssembleFile(GameFilePath(ctx, value)));
}

RoomPicture LoadRoomPicture(const SourceContext& ctx, const toml::node& value) {
  RoomPicture room;
  room.picture = LoadPngImage(GameFilePath(ctx, value));
  const Image& picture = room.picture;
  if (const toml::node* z = ctx.entry.get("zplanes")) {
    const toml::array* files = z->as_array();
    if (!files) throw PackError("zplanes must be an array of file names");
    for (const toml::node& file : *files) {
      const std::filesystem::path path = GameFilePath(ctx, file);
      room.zplanes.push_back(LoadPngMask(path));
      const Mask& m = room.zplanes.back();
      if (m.width != picture.width || m.height != picture.height)
        throw PackError(path.string() + ": " + std::to_string(m.width) + " x " + std::to_string(m.height) +
                        " pixels, the picture " + std::to_string(picture.width) + " x " +
                        std::to_string(picture.height));
    }
  }
  if (const toml::node* c = ctx.entry.get("codec")) {
    const std::optional<int64_t> v = c->is_integer() ? c->value<int64_t>() : std::nullopt;
    if (!v || *v < 0 || *v > 255) throw PackError("codec must be a code 0..255");
    room.codec = static_cast<int>(*v);
  }
  if (const toml::node* b = ctx.entry.get("bitmap")) {
    if (!b->is_boolean()) throw PackError("bitmap must be true or false");
    if (*b->value<bool>()) room.layout = PictureLayout::Bitmap;
  }
  return room;
}

Bytes RoomPictureSource(const SourceContext& ctx, const toml::node& value) {
  if (ctx.type.type != kGlobRoomImage)
    throw PackError(std::string("picture makes room images only, not a ") + ctx.type.name);
  const RoomPicture room = LoadRoomPicture(ctx, value);
  return BuildRoomImage(room.picture, room.zplanes, room.codec, room.layout);
}

}  // namespace qm

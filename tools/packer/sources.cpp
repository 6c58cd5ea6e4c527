#include "packer/sources.h"

#include <fstream>
#include <limits>
#include <system_error>

#include "packer/assembler.h"
#include "packer/game_builder.h"

namespace qm {

namespace {

// The path of a file named relative to the game folder.
std::filesystem::path GameFilePath(const SourceContext& ctx, const toml::node& value) {
  const std::optional<std::string> name = value.value<std::string>();
  if (!value.is_string() || !name || name->empty()) throw PackError("expects a file name relative to the game folder");
  return ctx.gameDir / *name;
}

// The bytes of a file named relative to the game folder.
Bytes ReadGameFile(const SourceContext& ctx, const toml::node& value, std::filesystem::path& path) {
  path = GameFilePath(ctx, value);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw PackError(path.string() + ": no such file");
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw PackError(path.string() + ": " + ec.message());
  if (size > static_cast<uintmax_t>(std::numeric_limits<int32_t>::max()))
    throw PackError(path.string() + ": larger than 2 GiB");
  Bytes bytes(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw PackError(path.string() + ": cannot read");
  return bytes;
}

}  // namespace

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

}  // namespace qm

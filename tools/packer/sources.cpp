#include "packer/sources.h"

#include <fstream>
#include <limits>
#include <system_error>

#include "packer/game_builder.h"

namespace qm {

namespace {

// The bytes of a file named relative to the game folder.
Bytes ReadGameFile(const SourceContext& ctx, const toml::node& value, std::filesystem::path& path) {
  const std::optional<std::string> name = value.value<std::string>();
  if (!value.is_string() || !name || name->empty()) throw PackError("expects a file name relative to the game folder");
  path = ctx.gameDir / *name;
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

}  // namespace qm

#include "packer/manifest.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "packer/maxima.h"
#include "packer/sources.h"

namespace qm {

namespace {

// The manifest's tables of file-backed resources.
struct ResourceSection {
  const char* key;
  int32_t type;
};
constexpr ResourceSection kResourceSections[] = {
    {"rooms", kGlobRoom},   {"room_images", kGlobRoomImage}, {"scripts", kGlobScript}, {"costumes", kGlobCostume},
    {"sounds", kGlobSound}, {"charsets", kGlobCharset},      {"images", kGlobImages},
};

class Manifest {
 public:
  Manifest(std::filesystem::path gameDir) : dir_(std::move(gameDir)), file_(dir_ / kManifestName) {}

  GameBuilder Load() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) throw PackError(file_.string() + ": no such file");
    toml::table root;
    try {
      root = toml::parse_file(file_.string());
    } catch (const toml::parse_error& e) {
      throw PackError(file_.string() + ":" + std::to_string(e.source().begin.line) + ": " +
                      std::string(e.description()));
    }
    for (const auto& [key, node] : root) {
      const std::string_view k = key.str();
      if (k == "maxima") {
        Maxima(node, "maxima");
      } else if (k == "objects") {
        for (const auto& [entry, path] : Entries(node, "objects")) Object(*entry, path);
      } else if (k == "arrays") {
        for (const auto& [entry, path] : Entries(node, "arrays")) Array(*entry, path);
      } else if (const ResourceSection* s = Section(k)) {
        for (const auto& [entry, path] : Entries(node, s->key)) Resource(*s, *entry, path);
      } else {
        Fail(node, std::string(k), "unknown key");
      }
    }
    return std::move(game_);
  }

 private:
  static const ResourceSection* Section(std::string_view key) {
    for (const ResourceSection& s : kResourceSections)
      if (key == s.key) return &s;
    return nullptr;
  }

  std::string Where(const toml::node& node, const std::string& path) const {
    std::string w = file_.string();
    if (node.source().begin.line) w += ":" + std::to_string(node.source().begin.line);
    return w + ": " + path;
  }

  [[noreturn]] void Fail(const toml::node& node, const std::string& path, const std::string& what) const {
    throw PackError(Where(node, path) + ": " + what);
  }

  // The tables of an array of tables (`[[rooms]]`), each with its key path.
  std::vector<std::pair<const toml::table*, std::string>> Entries(const toml::node& node, const std::string& key) {
    const toml::array* a = node.as_array();
    if (!a) Fail(node, key, "must be an array of tables ([[" + key + "]])");
    std::vector<std::pair<const toml::table*, std::string>> out;
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string path = key + "[" + std::to_string(i) + "]";
      const toml::table* t = (*a)[i].as_table();
      if (!t) Fail((*a)[i], path, "must be a table");
      out.emplace_back(t, path);
    }
    return out;
  }

  void OnlyKeys(const toml::table& t, const std::string& path, std::initializer_list<std::string_view> allowed,
                bool sources = false) const {
    for (const auto& [key, node] : t) {
      bool ok = false;
      for (std::string_view a : allowed) ok = ok || key.str() == a;
      if (sources)
        for (const SourceInfo& s : kSources) {
          ok = ok || key.str() == s.key;
          if (t.contains(s.key))
            for (std::string_view option : s.options) ok = ok || key.str() == option;
        }
      if (!ok) Fail(node, path + "." + std::string(key.str()), "unknown key");
    }
  }

  int64_t Int(const toml::table& t, const std::string& path, std::string_view key, int64_t lo, int64_t hi,
              std::optional<int64_t> fallback = std::nullopt) const {
    const toml::node* node = t.get(key);
    const std::string at = path + "." + std::string(key);
    if (!node) {
      if (fallback) return *fallback;
      Fail(t, path, "missing '" + std::string(key) + "'");
    }
    const std::optional<int64_t> v = node->is_integer() ? node->value<int64_t>() : std::nullopt;
    if (!v) Fail(*node, at, "must be an integer");
    if (*v < lo || *v > hi)
      Fail(*node, at, std::to_string(*v) + " outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return *v;
  }

  void Maxima(const toml::node& node, const std::string& path) {
    const toml::table* t = node.as_table();
    if (!t) Fail(node, path, "must be a table ([maxima])");
    for (const auto& [key, value] : *t) {
      const MaxInfo* m = nullptr;
      for (const MaxInfo& i : kMaxInfo)
        if (key.str() == i.key) m = &i;
      if (!m) Fail(value, path + "." + std::string(key.str()), "unknown maximum");
      game_.SetMax(m->index, static_cast<uint16_t>(Int(*t, path, key.str(), 0, 0xFFFF)));
    }
  }

  void Object(const toml::table& t, const std::string& path) {
    OnlyKeys(t, path, {"number", "state", "owner", "room", "class_bits"});
    game_.SetObject(static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF)),
                    static_cast<uint8_t>(Int(t, path, "state", 0, 0xFF, 0)),
                    static_cast<uint8_t>(Int(t, path, "owner", 0, 0xFF, 0)),
                    static_cast<uint8_t>(Int(t, path, "room", 0, 0xFF, 0)),
                    static_cast<uint32_t>(Int(t, path, "class_bits", 0, 0xFFFFFFFFll, 0)));
  }

  void Array(const toml::table& t, const std::string& path) {
    OnlyKeys(t, path, {"variable", "bound1", "bound2", "kind"});
    game_.AddArray(static_cast<uint16_t>(Int(t, path, "variable", 1, 0xFFFF)),
                   static_cast<uint16_t>(Int(t, path, "bound1", 0, 0xFFFF)),
                   static_cast<uint16_t>(Int(t, path, "bound2", 0, 0xFFFF, 0)),
                   static_cast<uint16_t>(Int(t, path, "kind", 0, 0xFFFF)));
  }

  void Resource(const ResourceSection& s, const toml::table& t, const std::string& path) {
    const bool ownRoom = s.type == kGlobRoom || s.type == kGlobRoomImage;
    if (s.type == kGlobRoom)
      OnlyKeys(t, path, {"number", "name"}, true);
    else if (ownRoom)
      OnlyKeys(t, path, {"number"}, true);
    else
      OnlyKeys(t, path, {"number", "room"}, true);
    const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
    const int32_t room = ownRoom ? number : static_cast<int32_t>(Int(t, path, "room", 1, 0xFF));

    if (const toml::node* name = t.get("name")) {
      if (!name->is_string()) Fail(*name, path + ".name", "must be a string");
      try {
        game_.SetRoomName(number, *name->value<std::string>());
      } catch (const PackError& e) {
        Fail(*name, path + ".name", e.what());
      }
    }

    const SourceInfo* source = nullptr;
    const toml::node* value = nullptr;
    for (const SourceInfo& i : kSources) {
      const toml::node* v = t.get(i.key);
      if (!v) continue;
      if (source) Fail(*v, path, std::string("gives both '") + source->key + "' and '" + i.key + "'");
      source = &i;
      value = v;
    }
    if (!source) {
      if (s.type == kGlobRoom && t.contains("name")) return;  // a room with a name only
      std::string keys;
      for (const SourceInfo& i : kSources) keys += std::string(keys.empty() ? "'" : ", '") + i.key + "'";
      Fail(t, path, "names no source (" + keys + ")");
    }

    const std::string at = path + "." + source->key;
    const SourceContext ctx{dir_, *GlobTypeInfoFor(s.type), t, Where(*value, at)};
    try {
      game_.AddGlob(s.type, number, source->make(ctx, *value), room);
    } catch (const PackError& e) {
      Fail(*value, at, e.what());
    }
  }

  std::filesystem::path dir_;
  std::filesystem::path file_;
  GameBuilder game_;
};

}  // namespace

GameBuilder LoadManifest(const std::filesystem::path& gameDir) { return Manifest(gameDir).Load(); }

GameFiles PackGame(const std::filesystem::path& gameDir) {
  const GameBuilder game = LoadManifest(gameDir);
  try {
    return game.Build();
  } catch (const PackError& e) {
    throw PackError((gameDir / kManifestName).string() + ": " + e.what());
  }
}

}  // namespace qm

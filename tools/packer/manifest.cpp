#include "packer/manifest.h"

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "packer/assembler.h"
#include "packer/costume_source.h"
#include "packer/maxima.h"
#include "packer/room_source.h"
#include "packer/sources.h"
#include "room/room_state.h"
#include "script/script_state.h"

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

  // An object may be stated once: in [[objects]] or in its room.
  void DeclareObject(const toml::table& t, const std::string& path, int32_t number) {
    const auto [it, fresh] = objectsStated_.try_emplace(number, path);
    if (!fresh) Fail(t, path, "object " + std::to_string(number) + " is already stated by " + it->second);
  }

  void Object(const toml::table& t, const std::string& path) {
    OnlyKeys(t, path, {"number", "state", "owner", "room", "class_bits"});
    const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
    DeclareObject(t, path, number);
    game_.SetObject(number,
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

  // The code of an assembly file named by `key`.
  Bytes Code(const toml::table& t, const std::string& path, std::string_view key) {
    const toml::node* v = t.get(key);
    if (!v) Fail(t, path, "missing '" + std::string(key) + "'");
    const std::string at = path + "." + std::string(key);
    const SourceContext ctx{dir_, *GlobTypeInfoFor(kGlobRoom), t, Where(*v, at)};
    try {
      return AssembleFile(GameFilePath(ctx, *v));
    } catch (const PackError& e) {
      Fail(*v, at, e.what());
    }
  }

  bool Bool(const toml::table& t, const std::string& path, std::string_view key) const {
    const toml::node* v = t.get(key);
    if (!v) return false;
    if (!v->is_boolean()) Fail(*v, path + "." + std::string(key), "must be true or false");
    return *v->value<bool>();
  }

  // A table's array of tables (`[[rooms.objects]]`), none when the key is absent.
  std::vector<std::pair<const toml::table*, std::string>> Children(const toml::table& t, const std::string& path,
                                                                   std::string_view key) {
    const toml::node* v = t.get(key);
    if (!v) return {};
    return Entries(*v, path + "." + std::string(key));
  }

  RoomObjectParts RoomObject(const toml::table& t, const std::string& path, int32_t room) {
    OnlyKeys(t, path, {"number", "x", "y", "width", "height", "images", "walk_to", "parent", "parent_state",
                       "direction", "or_zplanes", "codec", "state", "class_bits", "verbs"});
    RoomObjectParts o;
    o.number = static_cast<uint16_t>(Int(t, path, "number", 1, 0xFFFF));
    DeclareObject(t, path, o.number);
    o.x = static_cast<int>(Int(t, path, "x", 0, kMaxRoomWidth));
    o.y = static_cast<int>(Int(t, path, "y", 0, kMaxRoomHeight));
    if (const toml::node* images = t.get("images")) {
      const toml::array* files = images->as_array();
      if (!files || files->empty()) Fail(*images, path + ".images", "must be an array of file names, one a state");
      if (t.contains("width") || t.contains("height"))
        Fail(t, path, "takes its size from its images; give no 'width' or 'height'");
      const SourceContext ctx{dir_, *GlobTypeInfoFor(kGlobRoom), t, Where(*images, path + ".images")};
      PictureLimits limits;
      limits.heightMultipleOf8 = true;
      for (size_t i = 0; i < files->size(); ++i) {
        try {
          o.states.push_back(LoadPngImage(GameFilePath(ctx, (*files)[i]), limits));
        } catch (const PackError& e) {
          Fail((*files)[i], path + ".images[" + std::to_string(i) + "]", e.what());
        }
      }
    } else {
      o.width = static_cast<int>(Int(t, path, "width", 0, kMaxRoomWidth));
      o.height = static_cast<int>(Int(t, path, "height", 0, kMaxRoomHeight));
    }
    if (const toml::node* w = t.get("walk_to")) {
      const toml::array* points = w->as_array();
      if (!points) Fail(*w, path + ".walk_to", "must be an array of [x, y] points, one a state");
      for (size_t i = 0; i < points->size(); ++i) {
        const toml::array* p = (*points)[i].as_array();
        const std::string at = path + ".walk_to[" + std::to_string(i) + "]";
        if (!p || p->size() != 2 || !(*p)[0].is_integer() || !(*p)[1].is_integer())
          Fail((*points)[i], at, "must be a point [x, y]");
        const int64_t x = *(*p)[0].value<int64_t>(), y = *(*p)[1].value<int64_t>();
        if (x < -32768 || x > 32767 || y < -32768 || y > 32767) Fail((*points)[i], at, "outside -32768..32767");
        o.walkTo.push_back(WalkToPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)});
      }
    }
    o.parent = static_cast<uint16_t>(Int(t, path, "parent", 0, 0xFFFF, 0));
    o.parentState = static_cast<int>(Int(t, path, "parent_state", 0, 240, 0));
    o.direction = static_cast<uint8_t>(Int(t, path, "direction", 0, 3, 0));
    o.imageFlags = Bool(t, path, "or_zplanes") ? 1 : 0;
    if (t.contains("codec")) o.codec = static_cast<int>(Int(t, path, "codec", 0, 255));
    for (const auto& [verb, at] : Children(t, path, "verbs")) {
      OnlyKeys(*verb, at, {"verb", "source"});
      o.verbs.push_back(VerbCode{static_cast<uint8_t>(Int(*verb, at, "verb", 1, 255)), Code(*verb, at, "source")});
    }
    game_.SetObject(o.number, static_cast<uint8_t>(Int(t, path, "state", 0, 255, 1)),
                    static_cast<uint8_t>(kObjectOwnerRoom), static_cast<uint8_t>(room),
                    static_cast<uint32_t>(Int(t, path, "class_bits", 0, 0xFFFFFFFFll, 0)));
    return o;
  }

  // A room from its parts: the picture (size, palette and image), objects,
  // code. Makes the room and its room image.
  void RoomFromParts(const toml::table& t, const std::string& path, int32_t number) {
    OnlyKeys(t, path, {"number", "name", "picture", "zplanes", "codec", "bitmap", "transparent", "entry", "exit",
                       "scripts", "objects"});
    if (number > 0xFF) Fail(t, path + ".number", "a room with objects is numbered 1..255");
    const toml::node& picture = *t.get("picture");
    RoomParts parts;
    {
      const std::string at = path + ".picture";
      const SourceContext ctx{dir_, *GlobTypeInfoFor(kGlobRoom), t, Where(picture, at)};
      try {
        static_cast<RoomPicture&>(parts) = LoadRoomPicture(ctx, picture);
      } catch (const PackError& e) {
        Fail(picture, at, e.what());
      }
    }
    if (t.contains("transparent")) parts.transparent = static_cast<uint8_t>(Int(t, path, "transparent", 0, 255));
    if (t.contains("entry")) parts.entry = Code(t, path, "entry");
    if (t.contains("exit")) parts.exit = Code(t, path, "exit");
    for (const auto& [script, at] : Children(t, path, "scripts")) {
      OnlyKeys(*script, at, {"number", "source"});
      parts.scripts.push_back(LocalScript{
          static_cast<uint8_t>(Int(*script, at, "number", kFirstGlobalLocalScript,
                                   kFirstGlobalLocalScript + kLocalScriptCount - 1)),
          Code(*script, at, "source")});
    }
    for (const auto& [object, at] : Children(t, path, "objects")) parts.objects.push_back(RoomObject(*object, at, number));
    try {
      BuiltRoom built = BuildRoom(parts);
      game_.AddGlob(kGlobRoom, number, std::move(built.room), number);
      game_.AddGlob(kGlobRoomImage, number, std::move(built.image), number);
    } catch (const PackError& e) {
      Fail(t, path, e.what());
    }
  }

  void SetRoomName(const toml::table& t, const std::string& path, int32_t number) {
    const toml::node* name = t.get("name");
    if (!name) return;
    if (!name->is_string()) Fail(*name, path + ".name", "must be a string");
    try {
      game_.SetRoomName(number, *name->value<std::string>());
    } catch (const PackError& e) {
      Fail(*name, path + ".name", e.what());
    }
  }

  void Resource(const ResourceSection& s, const toml::table& t, const std::string& path) {
    const bool ownRoom = s.type == kGlobRoom || s.type == kGlobRoomImage;
    if (s.type == kGlobRoom && t.contains("picture")) {
      const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
      SetRoomName(t, path, number);
      RoomFromParts(t, path, number);
      return;
    }
    if (s.type == kGlobCostume && IsCostumeFromParts(t)) {  // packer/costume_source.h
      const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
      const int32_t room = static_cast<int32_t>(Int(t, path, "room", 1, 0xFF));
      game_.AddGlob(kGlobCostume, number, LoadCostumeFromParts(dir_, file_, t, path), room);
      return;
    }
    if (s.type == kGlobRoom)
      OnlyKeys(t, path, {"number", "name"}, true);
    else if (ownRoom)
      OnlyKeys(t, path, {"number"}, true);
    else
      OnlyKeys(t, path, {"number", "room"}, true);
    const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
    const int32_t room = ownRoom ? number : static_cast<int32_t>(Int(t, path, "room", 1, 0xFF));
    SetRoomName(t, path, number);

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
  std::map<int32_t, std::string> objectsStated_;  // object number -> the entry that states it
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

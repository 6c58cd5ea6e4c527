/*
 * Turns a game folder's TOML manifest into a GameBuilder, and into the list of Quill sources for
 * tools. Manifest parses the file in Preamble, which loads talkie lines, sets up the Quill context
 * and fixes the names and global numbers every script sees. LoadAll then walks the top-level keys,
 * compiling code, building rooms and adding globs, and records where each number was stated.
 * Script compile errors are collected rather than thrown, so all of them are reported together.
 * Checks of the maxima and of room references, the game's name, the languages file and the
 * source-line map all wait until every key has been read.
 */
#include "packer/manifest.h"
#include "packer/translate_texts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <span>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "packer/assembler.h"
#include "packer/box_source.h"
#include "packer/costume_source.h"
#include "packer/disassembler.h"
#include "packer/files.h"
#include "packer/icon_image.h"
#include "packer/manifest_tests.h"
#include "packer/maxima.h"
#include "packer/name_map_builder.h"
#include "packer/png_image.h"
#include "packer/quill.h"
#include "packer/release_data.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "resources/blocks.h"
#include "packer/room_source.h"
#include "packer/sound_source.h"
#include "packer/source_lines_writer.h"
#include "packer/voice_files.h"
#include "packer/sources.h"
#include "room/room_state.h"
#include "script/script_constants.h"
#include "script/script_state.h"

namespace qm {

namespace {

// The longest room name: the debugger's room jump takes an answer of at most 127 characters.
constexpr size_t kMaxRoomNameLength = 127;

// The manifest's tables of file-backed resources.
struct ResourceSection {
  const char* key;
  int32_t type;
};
// Each manifest array of tables that yields one file-backed glob, paired with its glob type;
// Section looks a top-level key up here.
constexpr ResourceSection kResourceSections[] = {
    {"rooms", kGlobRoom},   {"room_images", kGlobRoomImage}, {"scripts", kGlobScript}, {"costumes", kGlobCostume},
    {"sounds", kGlobSound}, {"charsets", kGlobCharset},      {"images", kGlobImages},
};

// Reads one game's manifest. Load builds the game from it, while Project moves talkie_ and quill_
// out into its result.
class Manifest {
 public:
  // file_ is built from dir_, which works because dir_ is declared before file_ among the members.
  Manifest(std::filesystem::path gameDir, const PackOptions& options)
      : dir_(std::move(gameDir)), file_(dir_ / kManifestName), options_(options) {}

  const PackWarnings& warnings() const { return warnings_; }

  // Every script source is compiled, and the errors of all of them reported
  // together (up to kMaxQuillErrors); an error in another part of the game
  // comes after them.
  GameBuilder Load() {
    // An error raised after some script errors were collected, but before ThrowScriptErrors ran,
    // is appended as the last script error. The author then sees every compile error and the other
    // fault in one QuillErrors.
    try {
      GameBuilder game = LoadAll();
      return game;
    } catch (const PackError& e) {
      // The error is rethrown unchanged when no script failed, or when it is the QuillErrors that
      // ThrowScriptErrors itself threw.
      if (scriptErrors_.empty() || gathered_) throw;
      AddScriptError(e.what());
      ThrowScriptErrors();
    }
  }

  // What the game's Quill sources are compiled with, and which they are,
  // without reading the rest of the game.
  QuillProject Project() {
    const toml::table root = Preamble();
    QuillProject p;
    // The talkie index goes on the heap, so the pointer stored in p.game.talkie stays valid when
    // the QuillProject is moved.
    p.talkie = std::make_unique<TalkieIndex>(std::move(talkie_));
    p.game = std::move(quill_);
    p.game.talkie = p.talkie.get();
    p.game.texts = nullptr;  // the texts a pack collects live in this manifest, which ends here
    auto add = [&](const std::vector<std::filesystem::path>& files, int32_t room) {
      for (const std::filesystem::path& f : files) p.files.push_back(QuillProjectFile{f.lexically_normal(), room});
    };
    // Global scripts are listed with room 0 and a room's files with its number. A room without a
    // number in 1..65535 is skipped here.
    if (const toml::node* scripts = root.get("scripts"))
      if (const toml::array* a = scripts->as_array())
        for (const toml::node& n : *a) {
          std::vector<std::filesystem::path> files;
          QuillFilesOf(n, files);
          add(files, 0);
        }
    if (const toml::node* rooms = root.get("rooms"))
      if (const toml::array* a = rooms->as_array())
        for (const toml::node& room : *a) {
          const toml::table* t = room.as_table();
          const std::optional<int64_t> number = t && t->get("number") ? t->get("number")->value<int64_t>() : std::nullopt;
          if (!number || *number < 1 || *number > 0xFFFF) continue;
          std::vector<std::filesystem::path> files;
          QuillFilesOf(room, files);
          add(files, static_cast<int32_t>(*number));
        }
    return p;
  }

 private:
  // The manifest read, its talkie lines, the names of the game's parts and
  // the numbers of its globals: what every Quill script knows.
  toml::table Preamble() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) throw PackError(file_.string() + ": no such file");
    toml::table root;
    try {
      // A parse error is reported as file:line: description, in the form every other manifest
      // error takes.
      root = toml::parse_file(file_.string());
    } catch (const toml::parse_error& e) {
      throw PackError(file_.string() + ":" + std::to_string(e.source().begin.line) + ": " +
                      std::string(e.description()));
    }
    // Talkie lines first: scripts name them.
    if (const toml::node* lines = root.get("talkie"))
      for (const auto& [entry, path] : Entries(*lines, "talkie")) Talkie(*entry, path);
    // From here on every compile sees the talkie names, the whole game, and the texts collection
    // the options supply, or else the manifest's own.
    quill_.talkie = &talkie_;
    quill_.wholeGame = true;
    quill_.texts = options_.texts ? options_.texts : &texts_;
    // Names and global numbers are fixed before any script is compiled, so the order of compiling
    // cannot change the number a name gets.
    ScriptNames(root);
    NumberGlobals(root);
    return root;
  }

  GameBuilder LoadAll() {
    const toml::table root = Preamble();
    // Talkie was read in Preamble and is skipped. Each other key goes to its reader, and a key no
    // reader takes fails at its line.
    for (const auto& [key, node] : root) {
      const std::string_view k = key.str();
      if (k == "talkie") continue;
      if (k == "music") {
        for (const auto& [entry, path] : Entries(node, "music")) Music(*entry, path);
      } else if (k == "maxima") {
        Maxima(node, "maxima");
      } else if (k == "inf") {
        Inf(node);
      } else if (k == "objects") {
        for (const auto& [entry, path] : Entries(node, "objects")) Object(*entry, path);
      } else if (k == "tests") {
        // The game's own tests (packer/manifest_tests.h), which quillkit test runs: not part of the game.
      } else if (k == "translations") {
        // [translations] fallback_voices = true: a translated line without a voice in its language keeps the source language's.
        const toml::table* t = node.as_table();
        // Fail throws, so *t below is read only for a table.
        if (!t) Fail(node, "translations", "must be a table");
        OnlyKeys(*t, "translations", {"fallback_voices"});
        fallbackVoices_ = Bool(*t, "translations", "fallback_voices");
      } else if (k == "release") {
        // The game as players get it; its id, name and version go into the name map too.
        Release(node);
      } else if (k == "arrays") {
        for (const auto& [entry, path] : Entries(node, "arrays")) Array(*entry, path);
      } else if (const ResourceSection* s = Section(k)) {
        for (const auto& [entry, path] : Entries(node, s->key)) Resource(*s, *entry, path);
      } else {
        Fail(node, std::string(k), "unknown key");
      }
    }
    // Collected script errors are thrown here, before the game-wide checks run.
    if (!scriptErrors_.empty()) ThrowScriptErrors();
    // The release's name goes into the texts file only now, after both [release] and inf have been
    // read.
    if (!releaseName_.empty()) NameTheGame();
    // CheckGame may raise global_vars, so the languages file and the name map, which copies the
    // maxima, come after it.
    CheckGame();
    if (options_.languages)
      game_.SetLanguages(BuildLanguagesFile(dir_, GameTextsOf(dir_, *quill_.texts, inf_), quill_, fallbackVoices_, fontCharsets_,
                                            languageVoices_));
    // The source lines are written last because they carry the name map, which reads the code of
    // every glob already added.
    lines_.SetNameMap(MakeNameMap());
    game_.SetSourceLines(lines_.Text());
    return std::move(game_);
  }

  // The errors of a script source, kept while the others are compiled. A
  // file compiled twice (for two verbs, or imported by two scripts) says
  // each of its errors once.
  void ScriptErrors(const std::string& where, const PackError& e) {
    // A QuillErrors holds each error separately. Errors repeated because one file was compiled
    // more than once are dropped by their text, so the first place to report one is the place
    // shown, and the count of errors it had already left out is carried over.
    if (const auto* q = dynamic_cast<const QuillErrors*>(&e)) {
      for (const std::string& one : q->each)
        if (seenScriptErrors_.insert(one).second) AddScriptError(EveryLine(where, one));
      moreScriptErrors_ += q->more;
    } else {
      AddScriptError(EveryLine(where, e.what()));
    }
  }
  void AddScriptError(const std::string& text) {
    // Beyond kMaxQuillErrors, errors are only counted, for the closing count that QuillErrors
    // reports.
    if (scriptErrors_.size() < kMaxQuillErrors) scriptErrors_.push_back(text);
    else ++moreScriptErrors_;
  }
  [[noreturn]] void ThrowScriptErrors() {
    // gathered_ is set before the throw, so Load recognises this QuillErrors and passes it on
    // unchanged.
    gathered_ = true;
    throw QuillErrors(scriptErrors_, moreScriptErrors_);
  }
  // What stands for a script that did not compile while the others are: it ends at once.
  static Bytes EmptyScriptCode() { return Assemble("end-script\n", "(a script in error)"); }

  static const ResourceSection* Section(std::string_view key) {
    for (const ResourceSection& s : kResourceSections)
      if (key == s.key) return &s;
    return nullptr;
  }

  // Gives "file:line: path", or "file: path" when the node carries no line, such as "game.toml:7:
  // rooms[1].picture".
  std::string Where(const toml::node& node, const std::string& path) const {
    std::string w = file_.string();
    if (node.source().begin.line) w += ":" + std::to_string(node.source().begin.line);
    return w + ": " + path;
  }

  // Each line of `what` (an assembler gives one an error) gets the place.
  static std::string EveryLine(const std::string& where, const std::string& what) {
    std::string out;
    size_t at = 0;
    for (;;) {
      const size_t end = what.find('\n', at);
      out += where + ": " + what.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (end == std::string::npos) return out;
      out += "\n";
      at = end + 1;
    }
  }

  [[noreturn]] void Fail(const toml::node& node, const std::string& path, const std::string& what) const {
    throw PackError(EveryLine(Where(node, path), what));
  }

  [[noreturn]] void FailAt(const std::string& where, const std::string& what) const {
    throw PackError(EveryLine(where, what));
  }

  // Warnings get the same place prefix as failures but are only collected, in warnings_.
  void Warn(const toml::node& node, const std::string& path, const std::string& what) {
    warnings_.push_back(Where(node, path) + ": " + what);
  }

  // The node and key path of a place in a room's (or room image's) entry;
  // for a file name, the file's path too.
  struct Placed {
    const toml::node* node;
    std::string path;
    std::string file;  // "dir/rooms/door.png: " or empty
  };
  // Descends as far as the manifest holds the place: to the numbered object in the room's objects,
  // then its key, then an item of an array value and a subkey of that item. When a step is
  // missing, it stops at the deepest node found. With object 2, key "images" and item 1, the path
  // gains ".objects[2].images[1]".
  Placed Place(const toml::table& t, const std::string& path, const PartPlace& p) const {
    Placed out{&t, path, ""};
    const toml::table* table = &t;
    if (p.object >= 0) {
      const toml::node* objects = t.get("objects");
      const toml::array* a = objects ? objects->as_array() : nullptr;
      // An object index past the array, or one that is not a table, leaves the room's own table as
      // the place.
      if (!a || static_cast<size_t>(p.object) >= a->size() || !(*a)[static_cast<size_t>(p.object)].as_table())
        return out;
      table = (*a)[static_cast<size_t>(p.object)].as_table();
      out.node = table;
      out.path += ".objects[" + std::to_string(p.object) + "]";
    }
    if (p.key.empty()) return out;
    out.path += "." + p.key;
    const toml::node* v = table->get(p.key);
    if (!v) return out;
    out.node = v;
    const toml::array* items = v->as_array();
    if (p.item >= 0 && items && static_cast<size_t>(p.item) < items->size()) {
      out.node = &(*items)[static_cast<size_t>(p.item)];
      out.path += "[" + std::to_string(p.item) + "]";
      if (const toml::table* it = out.node->as_table(); it && !p.subkey.empty()) {
        out.path += "." + p.subkey;
        if (const toml::node* sv = it->get(p.subkey)) out.node = sv;
      }
    }
    // item is true only when the descent went past the key's value into one of its items.
    const bool item = out.node != v;
    // A file prefix is given only to an item of images or zplanes, or to picture itself, and only
    // when that node is a string file name.
    if (out.node->is_string() && (((p.key == "images" || p.key == "zplanes") && item) || p.key == "picture")) {
      const std::string name = *out.node->value<std::string>();
      out.file = (dir_ / name).string() + ": ";
    }
    return out;
  }

  [[noreturn]] void FailPart(const toml::table& t, const std::string& path, const PartError& e) const {
    const Placed p = Place(t, path, e.place);
    std::string what = e.what();
    // A file's own errors name it already.
    if (!p.file.empty() && what.rfind(p.file, 0) != 0) what = p.file + what;
    Fail(*p.node, p.path, what);
  }

  void WarnPart(const toml::table& t, const std::string& path, const PartNote& n) {
    const Placed p = Place(t, path, n.place);
    Warn(*p.node, p.path, p.file + n.text);
  }

  // A warning for a picture's colour reduction, with its colours listed when asked.
  void WarnReduction(const toml::node& node, const std::string& path, const std::filesystem::path& file,
                     const Image& picture) {
    // Nothing is said when the picture needed no colour reduction, or when the reduction changed
    // nothing.
    if (!picture.reduction || picture.reduction->changes.empty()) return;
    std::string what = file.string() + ": " + DescribeReduction(*picture.reduction);
    if (options_.listColours)
      for (const std::string& line : ListReduction(*picture.reduction)) what += "\n    " + line;
    else
      what += " (pack --list-colours lists them)";
    Warn(node, path, what);
  }

  // What code read whole from a block file uses: the globals that its instructions name.
  void UsesCode(std::span<const uint8_t> code, const std::filesystem::path& file, size_t start,
                const std::string& what, const std::string& where) {
    size_t at = 0;
    // HighestGlobalVariable also gives the offset, within code, of the instruction naming that
    // global. Adding start makes it the file's own offset, shown in hex.
    const int highest = HighestGlobalVariable(code, &at);
    // Only a strictly higher global replaces the record, so on ties the first place found is the
    // one CheckGame names.
    if (highest > highestGlobal_) {
      highestGlobal_ = highest;
      char offset[24];
      std::snprintf(offset, sizeof offset, "%#zx", start + at);
      highestGlobalAt_ = where + ": " + file.string() + " (" + what + " at offset " + offset + ")";
    }
  }

  // What the code of a manifest key uses, for the maxima.
  void Uses(const AssemblyInfo& info, const std::filesystem::path& file, const std::string& where) {
    // The same record for compiled code, with the source line in place of a byte offset.
    if (info.highestGlobal > highestGlobal_) {
      highestGlobal_ = info.highestGlobal;
      highestGlobalAt_ = where + ": " + file.string() + ":" + std::to_string(info.highestGlobalLine);
    }
  }

  // The tables of an array of tables (`[[rooms]]`), each with its key path.
  std::vector<std::pair<const toml::table*, std::string>> Entries(const toml::node& node, const std::string& key) {
    const toml::array* a = node.as_array();
    // Every element must be a table. Its path is the key with its index, such as "music[2]", and
    // every later message about it builds on that path.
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
      // With sources, each source's key is allowed, and a source's options are allowed only when
      // that source's key is in the same table, so an option given without its source is refused.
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
    // An absent key takes the fallback when there is one and fails at the table otherwise. A
    // present key must be an integer within lo..hi inclusive; the fallback itself is not
    // range-checked.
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
      // Each given maximum is set and its place kept, so messages about it point at the author's
      // line and CheckGame knows that global_vars was given.
      game_.SetMax(m->index, static_cast<uint16_t>(Int(*t, path, key.str(), 0, 0xFFFF)));
      maxWhere_[m->index] = Where(value, path + "." + std::string(key.str()));
    }
  }

  // An object may be stated once: in [[objects]] or in its room.
  void DeclareObject(const toml::table& t, const std::string& path, int32_t number) {
    // try_emplace keeps the first statement, so a second statement of the same number fails and
    // names the first one's path.
    const auto [it, fresh] = objectsStated_.try_emplace(number, path);
    if (!fresh) Fail(t, path, "object " + std::to_string(number) + " is already stated by " + it->second);
    const toml::node* n = t.get("number");
    // The number's own node is recorded when present, for CheckGame's message when the number is
    // beyond the objects maximum.
    objectWhere_[number] = Where(n ? *n : t, path + ".number");
  }

  void Object(const toml::table& t, const std::string& path) {
    OnlyKeys(t, path, {"number", "name", "state", "owner", "room", "class_bits"});
    const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
    DeclareObject(t, path, number);
    // Objects from [[objects]] default their state, owner, room and class bits to 0.
    game_.SetObject(number,
                    static_cast<uint8_t>(Int(t, path, "state", 0, 0xFF, 0)),
                    static_cast<uint8_t>(Int(t, path, "owner", 0, 0xFF, 0)),
                    static_cast<uint8_t>(Int(t, path, "room", 0, 0xFF, 0)),
                    static_cast<uint32_t>(Int(t, path, "class_bits", 0, 0xFFFFFFFFll, 0)));
  }

  void Array(const toml::table& t, const std::string& path) {
    OnlyKeys(t, path, {"variable", "bound1", "bound2", "kind"});
    // variable (1..65535), bound1 and kind are required, while bound2 defaults to 0; arrays reach
    // the builder in manifest order.
    game_.AddArray(static_cast<uint16_t>(Int(t, path, "variable", 1, 0xFFFF)),
                   static_cast<uint16_t>(Int(t, path, "bound1", 0, 0xFFFF)),
                   static_cast<uint16_t>(Int(t, path, "bound2", 0, 0xFFFF, 0)),
                   static_cast<uint16_t>(Int(t, path, "kind", 0, 0xFFFF)));
  }

  // The last code that Code() assembled, and the room code waiting for its
  // room to be built to learn where it lies.
  struct AssembledCode {
    std::string file;
    std::vector<std::pair<uint32_t, int>> lines;
    // The code's length in bytes, used to find the code as the tail of its piece in the built
    // room.
    uint32_t size = 0;
    std::vector<std::string> files;  // each line's file, when they differ (imports); else empty
    std::vector<SourceLocalName> locals;  // the names of its local places
  };
  struct PendingCode {
    // The piece's kind and numbers, matched against CodeOfRoom's pieces; -1 where the kind has
    // none, as for entry and exit code.
    RoomCode::Kind kind;
    int32_t number, verb;
    AssembledCode code;
  };

  // A source file as its author names it: relative to the game's folder.
  std::string SourceName(const std::filesystem::path& file) const {
    std::error_code ec;
    const std::filesystem::path rel = std::filesystem::relative(file, dir_, ec);
    // A path that relative cannot express, or whose relative form is empty, stays as given; every
    // name gets forward slashes.
    return (ec || rel.empty() ? file : rel).generic_string();
  }
  std::vector<std::string> SourceNames(const std::vector<std::string>& files) const {
    std::vector<std::string> out;
    for (const std::string& f : files) out.push_back(SourceName(f));
    return out;
  }
  std::vector<SourceLocalName> SourceLocals(const std::vector<SourceLocalName>& locals) const {
    std::vector<SourceLocalName> out;
    for (SourceLocalName l : locals) {
      l.file = SourceName(l.file);
      out.push_back(std::move(l));
    }
    return out;
  }

  // The names scripts give the game's parts: `name` of a room, object,
  // script, costume, sound, image, charset or music entry, as room.hall,
  // object.lamp, script.narrator and so on.
  void ScriptNames(const toml::table& root) {
    // Each kind of entry whose name scripts may use, with the prefix its names take.
    static constexpr std::pair<const char*, const char*> kKinds[] = {
        {"rooms", "room"},     {"scripts", "script"}, {"costumes", "costume"}, {"sounds", "sound"},
        {"images", "image"},   {"charsets", "charset"}, {"music", "music"},    {"objects", "object"}};
    auto add = [&](const toml::table& t, const std::string& path, const char* kind) {
      const toml::node* n = t.get("name");
      const toml::node* num = t.get("number");
      // Entries without a string name and an integer number are skipped here; the main pass
      // reports them.
      if (!n || !num || !n->is_string() || !num->is_integer()) return;
      const std::string name = *n->value<std::string>();
      if (!IsScriptName(name)) {
        // A room name that is not a valid script name is still allowed but not registered, so
        // scripts cannot refer to it.
        if (std::string_view(kind) == "room") return;  // a room's name is also the debugger's: any text
        Fail(*n, path + ".name", "must be a name of letters, digits and '_', not starting with a digit (scripts write " +
                                     std::string(kind) + "." + "NAME)");
      }
      const std::string key = std::string(kind) + "." + name;
      for (const ScriptConstantInfo& c : kScriptConstants)
        if (kind == std::string_view(c.set) && name == c.name)
          Fail(*n, path + ".name", "'" + key + "' is already a constant of the engine; choose another name");
      const int32_t number = static_cast<int32_t>(*num->value<int64_t>());
      // The same key met again with the same number passes; only a different number fails.
      const auto [it, fresh] = quill_.names.try_emplace(key, number);
      // Rooms that share a name are refused later, in the room's own words.
      if (!fresh && it->second != number && std::string_view(kind) != "room")
        Fail(*n, path + ".name", "'" + key + "' already names " + kind + " " + std::to_string(it->second));
    };
    for (const auto& [k, kind] : kKinds) {
      const toml::node* node = root.get(k);
      if (!node || !node->is_array()) continue;  // the main pass says what is wrong
      for (const auto& [entry, path] : Entries(*node, k)) {
        add(*entry, path, kind);
        // Only rooms nest objects and local scripts whose names count too.
        if (std::string_view(k) != "rooms") continue;
        if (const toml::node* objects = entry->get("objects"); objects && objects->is_array())
          for (const auto& [object, at] : Entries(*objects, path + ".objects")) add(*object, at, "object");
        if (const toml::node* scripts = entry->get("scripts"); scripts && scripts->is_array())
          for (const auto& [script, at] : Entries(*scripts, path + ".scripts")) add(*script, at, "script");
      }
    }
  }

  // Globals named by Quill sources get their numbers before any is compiled,
  // so that every script of the game agrees on them; so do the variables of
  // each room, among the room's code.
  // The Quill files a part of the manifest names (a script's source, a
  // room's entry and exit code, its local scripts and verbs), in order.
  void QuillFilesOf(const toml::node& node, std::vector<std::filesystem::path>& files) const {
    // Walks tables and arrays depth-first. The string values of source, entry and exit that are
    // Quill files present on disk are collected in manifest order; missing files are left for the
    // compile to report.
    if (const toml::table* t = node.as_table()) {
      for (const auto& [key, value] : *t) {
        const std::string_view k = key.str();
        if ((k == "source" || k == "entry" || k == "exit") && value.is_string()) {
          const std::filesystem::path p = dir_ / *value.value<std::string>();
          std::error_code ec;
          if (IsQuillFile(p) && std::filesystem::is_regular_file(p, ec)) files.push_back(p);
        } else {
          QuillFilesOf(value, files);
        }
      }
    } else if (const toml::array* a = node.as_array()) {
      for (const toml::node& n : *a) QuillFilesOf(n, files);
    }
  }

  void NumberGlobals(const toml::table& root) {
    auto walk = [&](const toml::node& node, std::vector<std::filesystem::path>& files) { QuillFilesOf(node, files); };
    std::vector<std::filesystem::path> files;
    walk(root, files);
    try {
      // All Quill files of the manifest are numbered together first, so every script shares one
      // set of globals; then each room's own files number its room variables.
      NumberQuillGlobals(files, quill_);
      if (const toml::array* rooms = root.get("rooms") ? root.get("rooms")->as_array() : nullptr)
        for (const toml::node& room : *rooms) {
          const toml::table* t = room.as_table();
          const std::optional<int64_t> number = t && t->get("number") ? t->get("number")->value<int64_t>() : std::nullopt;
          if (!number || *number < 1 || *number > 0xFFFF) continue;  // the room's own reading says what is wrong
          std::vector<std::filesystem::path> code;
          walk(room, code);
          NumberQuillRoomVars(static_cast<int32_t>(*number), code, quill_);
        }
    } catch (const PackError& e) {
      // Numbering errors get the manifest's path, since they belong to no single entry.
      throw PackError(file_.string() + ": " + e.what());
    }
  }

  void Pending(RoomCode::Kind kind, int32_t number, int32_t verb) {
    // Moves the code that Code() just compiled into the pending list and clears lastCode_, so each
    // piece is recorded once. It must directly follow its Code() call.
    roomCode_.push_back(PendingCode{kind, number, verb, std::move(lastCode_)});
    lastCode_ = {};
  }

  // Where the room's code landed in its block: each piece's lines go into the
  // room's unit (offsets in the room glob) and a verb's also into its
  // object's (offsets from its "OBCD", which inventory and flobjects run).
  // The builder may put code of its own before the author's (the entry
  // code's screen band): the author's code is the piece's tail.
  void MapRoomCode(std::span<const uint8_t> room, int32_t number) {
    std::vector<RoomCode> pieces;
    try {
      pieces = CodeOfRoom(room);
    } catch (const PackError&) {
      // A room whose pieces cannot be read gets no line mapping, and the pack goes on.
      return;
    }
    for (const PendingCode& p : roomCode_) {
      for (const RoomCode& c : pieces) {
        // The first piece with the same kind, number and verb that is at least as long as the
        // author's code is taken.
        if (c.kind != p.kind || c.number != p.number || c.verb != p.verb || c.code.size() < p.code.size) continue;
        // The author's code is the piece's tail: for a 40-byte piece at offset 100 and 30 bytes of
        // author code, the lines start at 110.
        const size_t start = c.start + (c.code.size() - p.code.size);
        lines_.Add(SourceUnitKind::Room, number, static_cast<uint32_t>(start), p.code.file, p.code.lines, p.code.size,
                   p.code.files, p.code.locals);
        // A verb's lines also go into its object's unit, offset from the start of the object's
        // block.
        if (c.kind == RoomCode::kVerb)
          lines_.Add(SourceUnitKind::Object, c.number, static_cast<uint32_t>(start - c.block), p.code.file,
                     p.code.lines, p.code.size, p.code.files, p.code.locals);
        break;
      }
    }
    // Cleared so that the next room starts with no leftover pieces.
    roomCode_.clear();
  }

  // The code of an assembly file named by `key`.
  Bytes Code(const toml::table& t, const std::string& path, std::string_view key) {
    const toml::node* v = t.get(key);
    if (!v) Fail(t, path, "missing '" + std::string(key) + "'");
    const std::string at = path + "." + std::string(key);
    const SourceContext ctx{dir_, *GlobTypeInfoFor(kGlobRoom), t, Where(*v, at)};
    try {
      const std::filesystem::path file = GameFilePath(ctx, *v);
      ScriptSourceInfo info;
      info.assembly.talkie = &talkie_;
      Bytes code;
      try {
        // Compiled for currentRoom_, so room variables and local scripts resolve to the room being
        // built, or to no room when it is 0.
        code = CompileScriptFile(file, &quill_, QuillTarget{currentRoom_}, &info);
      } catch (const PackError& e) {
        // A compile error is collected, and the code's record and restart count are cleared so no
        // stale lines or restart entry attach to this piece. End-script code is returned in its
        // place so the room still builds.
        ScriptErrors(Where(*v, at), e);
        lastCode_ = {};
        lastRestart_ = -1;
        return EmptyScriptCode();
      }
      // The restart count is read per file, for RoomFromParts to record against local scripts.
      lastRestart_ = RestartParams(file);
      Uses(info.assembly, file, Where(*v, at));
      for (const std::string& w : info.warnings) Warn(*v, at, w);
      lastCode_ = AssembledCode{SourceName(file), std::move(info.assembly.lines), static_cast<uint32_t>(code.size()),
                                SourceNames(info.lineFiles), SourceLocals(info.locals)};
      return code;
    } catch (const PackError& e) {
      // Other failures, such as a bad file name, stop the pack at this key.
      Fail(*v, at, e.what());
    }
  }

  bool Bool(const toml::table& t, const std::string& path, std::string_view key) const {
    const toml::node* v = t.get(key);
    // An absent boolean is false.
    if (!v) return false;
    if (!v->is_boolean()) Fail(*v, path + "." + std::string(key), "must be true or false");
    return *v->value<bool>();
  }

  // A table's array of tables (`[[rooms.objects]]`), none when the key is absent.
  std::vector<std::pair<const toml::table*, std::string>> Children(const toml::table& t, const std::string& path,
                                                                   std::string_view key) {
    const toml::node* v = t.get(key);
    // An absent key gives no children; a present one must be an array of tables.
    if (!v) return {};
    return Entries(*v, path + "." + std::string(key));
  }

  RoomObjectParts RoomObject(const toml::table& t, const std::string& path, int32_t room) {
    OnlyKeys(t, path, {"number", "name", "x", "y", "width", "height", "images", "walk_to", "parent", "parent_state",
                       "direction", "or_zplanes", "codec", "state", "class_bits", "verbs"});
    RoomObjectParts o;
    o.number = static_cast<uint16_t>(Int(t, path, "number", 1, 0xFFFF));
    DeclareObject(t, path, o.number);
    o.x = static_cast<int>(Int(t, path, "x", 0, kMaxRoomWidth));
    o.y = static_cast<int>(Int(t, path, "y", 0, kMaxRoomHeight));
    if (const toml::node* images = t.get("images")) {
      const toml::array* files = images->as_array();
      if (!files || files->empty()) Fail(*images, path + ".images", "must be an array of file names, one a state");
      // Images fix the object's size, so width and height are refused alongside them.
      if (t.contains("width") || t.contains("height"))
        Fail(t, path, "takes its size from its images; give no 'width' or 'height'");
      const SourceContext ctx{dir_, *GlobTypeInfoFor(kGlobRoom), t, Where(*images, path + ".images")};
      PictureLimits limits;
      // Object images must have heights that are multiples of 8.
      limits.heightMultipleOf8 = true;
      for (size_t i = 0; i < files->size(); ++i) {
        const std::string at = path + ".images[" + std::to_string(i) + "]";
        try {
          const std::filesystem::path file = GameFilePath(ctx, (*files)[i]);
          // Each image is one state, in order, so state N needs at least N images.
          o.states.push_back(LoadPngImage(file, limits));
          WarnReduction((*files)[i], at, file, o.states.back());
        } catch (const PackError& e) {
          Fail((*files)[i], at, e.what());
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
        // Each coordinate must fit the signed 16 bits of a WalkToPoint.
        if (x < -32768 || x > 32767 || y < -32768 || y > 32767) Fail((*points)[i], at, "outside -32768..32767");
        o.walkTo.push_back(WalkToPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)});
      }
    }
    o.parent = static_cast<uint16_t>(Int(t, path, "parent", 0, 0xFFFF, 0));
    o.parentState = static_cast<int>(Int(t, path, "parent_state", 0, 240, 0));
    o.direction = static_cast<uint8_t>(Int(t, path, "direction", 0, 3, 0));
    o.imageFlags = Bool(t, path, "or_zplanes") ? 1 : 0;
    // codec is set only when given; otherwise the object keeps its default.
    if (t.contains("codec")) o.codec = static_cast<int>(Int(t, path, "codec", 0, 255));
    for (const auto& [verb, at] : Children(t, path, "verbs")) {
      OnlyKeys(*verb, at, {"verb", "source"});
      o.verbs.push_back(VerbCode{static_cast<uint8_t>(Int(*verb, at, "verb", 1, 255)), Code(*verb, at, "source")});
      // Recorded right after each verb's Code call, so its lines can be placed once the room is
      // built.
      Pending(RoomCode::kVerb, o.number, o.verbs.back().verb);
    }
    // The state defaults to 1. Since images cannot be empty when given, the default always has an
    // image, so the failure below only arises from a given state and names its node.
    const int64_t state = Int(t, path, "state", 0, 255, 1);
    if (!o.states.empty() && state > static_cast<int64_t>(o.states.size()))
      Fail(*t.get("state"), path + ".state",
           "state " + std::to_string(state) + " has no image (the object has " + std::to_string(o.states.size()) +
               (o.states.size() == 1 ? " image" : " images") +
               "), so the object would not be drawn; state 0 is the one that draws nothing");
    // A room's object is owned by the room and placed in it, so it needs no [[objects]] entry;
    // DeclareObject has already refused a second statement of its number.
    game_.SetObject(o.number, static_cast<uint8_t>(state),
                    static_cast<uint8_t>(kObjectOwnerRoom), static_cast<uint8_t>(room),
                    static_cast<uint32_t>(Int(t, path, "class_bits", 0, 0xFFFFFFFFll, 0)));
    return o;
  }

  // A room polygon: its id and four corners [[x, y], ...] (BuildRoom checks them against the room).
  RoomPolygonParts RoomPolygon(const toml::table& t, const std::string& path) const {
    OnlyKeys(t, path, {"id", "corners"});
    RoomPolygonParts p;
    // The id must be 1..2147483647.
    p.id = static_cast<int32_t>(Int(t, path, "id", 1, 0x7FFFFFFF));
    const toml::node* corners = t.get("corners");
    if (!corners) Fail(t, path, "missing 'corners'");
    const std::string cp = path + ".corners";
    const toml::array* c = corners->as_array();
    if (!c || c->size() != 4) Fail(*corners, cp, "must be four corners [[x, y], ...], in order round the polygon");
    for (size_t k = 0; k < 4; ++k) {
      const std::string kp = cp + "[" + std::to_string(k) + "]";
      const toml::array* pair = (*c)[k].as_array();
      if (!pair || pair->size() != 2) Fail((*c)[k], kp, "must be a pair [x, y]");
      int32_t xy[2];
      for (size_t i = 0; i < 2; ++i) {
        const toml::node& v = (*pair)[i];
        const std::optional<int64_t> n = v.is_integer() ? v.value<int64_t>() : std::nullopt;
        if (!n) Fail(v, kp + "[" + std::to_string(i) + "]", "must be an integer");
        if (*n < 0 || *n > kMaxRoomWidth)
          Fail(v, kp + "[" + std::to_string(i) + "]", std::to_string(*n) + " outside 0.." + std::to_string(kMaxRoomWidth));
        xy[i] = static_cast<int32_t>(*n);
      }
      p.corners[k] = {xy[0], xy[1]};
    }
    return p;
  }

  // A room from its parts: the picture (size, palette and image), objects,
  // code. Makes the room and its room image.
  void RoomFromParts(const toml::table& t, const std::string& path, int32_t number) {
    // A room from parts may name no other source key, since the picture and a block file would
    // each make the whole room.
    for (const SourceInfo& s : kSources)
      if (std::string_view(s.key) != "picture" && t.contains(s.key))
        Fail(*t.get(s.key), path + "." + s.key,
             std::string("'picture' and '") + s.key +
                 "' exclude each other: a room is built from its picture or read whole from a block file");
    OnlyKeys(t, path, {"number", "name", "picture", "zplanes", "codec", "bitmap", "transparent", "entry", "exit",
                       "scripts", "objects", "screen_layout", "scales", "boxes", "box_matrix", "box_sets",
                       "polygons"});
    // Rooms from parts are limited to 1..255, while other rooms may be numbered up to 65535.
    if (number > 0xFF) Fail(t, path + ".number", "a room with objects is numbered 1..255");
    const toml::node& picture = *t.get("picture");
    RoomParts parts;
    {
      const std::string at = path + ".picture";
      const SourceContext ctx{dir_, *GlobTypeInfoFor(kGlobRoom), t, Where(picture, at)};
      try {
        // Assigns only the RoomPicture base of parts, leaving its other members at their defaults.
        static_cast<RoomPicture&>(parts) = LoadRoomPicture(ctx, picture);
      } catch (const PartError& e) {
        // A PartError carries a place within the entry, which FailPart turns into its node and
        // path.
        FailPart(t, path, e);
      } catch (const PackError& e) {
        Fail(picture, at, e.what());
      }
      WarnReduction(picture, at, GameFilePath(ctx, picture), parts.picture);
    }
    if (const toml::node* layout = t.get("screen_layout")) {
      const std::optional<std::string> v = layout->value<std::string>();
      // is_string is tested first, so *v is read only when it holds a string.
      if (!layout->is_string() || (*v != "entry" && *v != "script"))
        Fail(*layout, path + ".screen_layout",
             "must be \"entry\" (the room's entry code sets the screen band) or \"script\" (a script sets it)");
      parts.screenLayout = *v == "entry" ? ScreenLayout::Entry : ScreenLayout::Script;
    }
    if (t.contains("transparent")) parts.transparent = static_cast<uint8_t>(Int(t, path, "transparent", 0, 255));
    // Pending code starts empty for this room. currentRoom_ stays set only while the room's code
    // compiles and is back to 0 before BuildRoom.
    roomCode_.clear();
    currentRoom_ = number;
    if (t.contains("entry")) {
      parts.entry = Code(t, path, "entry");
      Pending(RoomCode::kEntry, -1, -1);
    }
    if (t.contains("exit")) {
      parts.exit = Code(t, path, "exit");
      Pending(RoomCode::kExit, -1, -1);
    }
    for (const auto& [script, at] : Children(t, path, "scripts")) {
      OnlyKeys(*script, at, {"number", "name", "source"});
      parts.scripts.push_back(LocalScript{
          static_cast<uint8_t>(Int(*script, at, "number", kFirstGlobalLocalScript,
                                   kFirstGlobalLocalScript + kLocalScriptCount - 1)),
          Code(*script, at, "source")});
      Pending(RoomCode::kLocal, parts.scripts.back().number, -1);
      // A restartable local script is keyed by (room, script). lastRestart_ is -1 after a failed
      // compile, so nothing is recorded then.
      if (lastRestart_ >= 0) restartable_[{number, parts.scripts.back().number}] = lastRestart_;
    }
    for (const auto& [object, at] : Children(t, path, "objects")) parts.objects.push_back(RoomObject(*object, at, number));
    {
      // Boxes are checked against the picture's size and zplane count, which is why they are read
      // after the picture.
      RoomBoxes boxes = LoadRoomBoxes(file_, t, path, parts.picture.width, parts.picture.height,
                                      static_cast<int>(parts.zplanes.size()), warnings_);
      parts.boxSets = std::move(boxes.sets);
      parts.scaleSlots = boxes.slots;
    }
    for (const auto& [polygon, at] : Children(t, path, "polygons")) parts.polygons.push_back(RoomPolygon(*polygon, at));
    currentRoom_ = 0;
    BuiltRoom built;
    try {
      built = BuildRoom(parts);
    } catch (const PartError& e) {
      FailPart(t, path, e);
    } catch (const PackError& e) {
      Fail(t, path, e.what());
    }
    for (const PartNote& n : built.notes) WarnPart(t, path, n);
    // Lines are mapped before the room block is moved into the builder below.
    MapRoomCode(built.room, number);
    try {
      // The room and its room image both use the room's number as their area.
      game_.AddGlob(kGlobRoom, number, std::move(built.room), number);
      game_.AddGlob(kGlobRoomImage, number, std::move(built.image), number);
    } catch (const PackError& e) {
      Fail(t, path, e.what());
    }
    const toml::node* n = t.get("number");
    const std::string where = Where(n ? *n : t, path + ".number");
    Stated(kGlobRoom, number, number, where);
    Stated(kGlobRoomImage, number, number, where);
    const int height = parts.picture.height;
    RoomLayout& l = layouts_[number];
    l.where = Where(t, path);
    l.height = height;
    // The layout feeds CheckGame's screen-band warnings.
    l.entry = parts.screenLayout == ScreenLayout::Entry;
  }

  void SetRoomName(const toml::table& t, const std::string& path, int32_t number) {
    const toml::node* name = t.get("name");
    if (!name) return;
    if (!name->is_string()) Fail(*name, path + ".name", "must be a string");
    const std::string text = *name->value<std::string>();
    // The length is counted in bytes of the text.
    if (text.size() > kMaxRoomNameLength)
      Fail(*name, path + ".name",
           "a room name has at most " + std::to_string(kMaxRoomNameLength) + " characters (the debugger's room "
           "jump reads no more), not " + std::to_string(text.size()));
    // A name given again for the same room passes; given to another room, it fails and names the
    // first room's place.
    const auto [it, fresh] = roomNames_.try_emplace(text, std::pair{number, Where(*name, path + ".name")});
    if (!fresh && it->second.first != number)
      Fail(*name, path + ".name",
           "room " + std::to_string(number) + " has the name \"" + text + "\" of room " +
               std::to_string(it->second.first) + " (" + it->second.second +
               "): the engine finds a room by its name, so each room needs its own");
    try {
      game_.SetRoomName(number, text);
    } catch (const PackError& e) {
      Fail(*name, path + ".name", e.what());
    }
  }

  void Resource(const ResourceSection& s, const toml::table& t, const std::string& path) {
    const bool ownRoom = s.type == kGlobRoom || s.type == kGlobRoomImage;
    // A room with a picture, and a costume made from parts, have their own builders and return
    // before the single-source path.
    if (s.type == kGlobRoom && t.contains("picture")) {
      const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
      SetRoomName(t, path, number);
      RoomFromParts(t, path, number);
      return;
    }
    if (s.type == kGlobCostume && IsCostumeFromParts(t)) {  // packer/costume_source.h
      const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
      // A costume from parts must name its room, 1..255.
      const int32_t room = static_cast<int32_t>(Int(t, path, "room", 1, 0xFF));
      game_.AddGlob(kGlobCostume, number, LoadCostumeFromParts(dir_, file_, t, path), room);
      return;
    }
    if (s.type == kGlobRoom)
      OnlyKeys(t, path, {"number", "name"}, true);
    else if (ownRoom)
      OnlyKeys(t, path, {"number"}, true);
    else
      OnlyKeys(t, path, {"number", "room", "name"}, true);
    const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0xFFFF));
    // Rooms and room images live in their own area, so their room is their number; other globs
    // name theirs, 1..255.
    const int32_t room = ownRoom ? number : static_cast<int32_t>(Int(t, path, "room", 1, 0xFF));
    if (s.type == kGlobRoom) SetRoomName(t, path, number);
    if (s.type == kGlobRoom) named_.insert(number);

    const SourceInfo* source = nullptr;
    const toml::node* value = nullptr;
    for (const SourceInfo& i : kSources) {
      const toml::node* v = t.get(i.key);
      if (!v) continue;
      if (source) Fail(*v, path, std::string("gives both '") + source->key + "' and '" + i.key + "'");
      source = &i;
      value = v;
    }
    // Exactly one source key must be present: two fail at the second, and none fails listing the
    // keys. The exception is a room with only a name, which adds no glob and states no number.
    if (!source) {
      if (s.type == kGlobRoom && t.contains("name")) return;  // a room with a name only
      std::string keys;
      for (const SourceInfo& i : kSources) keys += std::string(keys.empty() ? "'" : ", '") + i.key + "'";
      Fail(t, path, "names no source (" + keys + ")");
    }

    const std::string at = path + "." + source->key;
    AssemblyInfo info;
    info.talkie = &talkie_;
    std::vector<std::string> notes;
    SourceContext ctx{dir_, *GlobTypeInfoFor(s.type), t, Where(*value, at)};
    std::vector<std::string> lineFiles;
    std::vector<QuillLocal> locals;
    ctx.assembly = &info;
    ctx.lineFiles = &lineFiles;
    ctx.locals = &locals;
    ctx.quill = &quill_;
    ctx.notes = &notes;
    FontCharsetRecipe font;
    if (s.type == kGlobCharset) ctx.font = &font;
    Bytes block;
    try {
      // A charset source may fill font with the font it was made from; the recipe is kept for the
      // languages file only when it did.
      block = source->make(ctx, *value);
      game_.AddGlob(s.type, number, block, room);
      if (!font.file.empty()) fontCharsets_[number] = font;
    } catch (const PartError& e) {
      FailPart(t, path, e);
    } catch (const QuillErrors& e) {
      // A script in Quill: its errors are reported with every other script's.
      ScriptErrors(Where(*value, at), e);
      // The script's errors join the others, and a script that ends at once is added in its place,
      // with its records cleared so nothing of the failed compile is mapped.
      info = {};
      lineFiles.clear();
      locals.clear();
      block = ScriptBlock(EmptyScriptCode());
      game_.AddGlob(s.type, number, block, room);
    } catch (const PackError& e) {
      Fail(*value, at, e.what());
    }
    for (const std::string& n : notes) Warn(*value, at, n);
    // Only sources compiled here carry assembly info. Their lines are mapped from byte 8, past the
    // block header, over the rest of the block.
    if (s.type == kGlobScript && std::string_view(source->key) == "source") {
      Uses(info, GameFilePath(ctx, *value), Where(*value, at));
      if (const int32_t params = RestartParams(GameFilePath(ctx, *value)); params >= 0)
        restartable_[{0, number}] = params;
      if (block.size() >= 8)
        lines_.Add(SourceUnitKind::Script, number, 8, SourceName(GameFilePath(ctx, *value)), info.lines,
                   static_cast<uint32_t>(block.size() - 8), SourceNames(lineFiles), SourceLocals(locals));
    }
    if (std::string_view(source->key) == "file") {
      const std::filesystem::path file = GameFilePath(ctx, *value);
      // Code read whole from a file is scanned for its globals instead: a script past its 8-byte
      // header, and a room piece by piece, each at its own offset.
      if (s.type == kGlobScript) UsesCode(std::span<const uint8_t>(block).subspan(8), file, 8, "script", Where(*value, at));
      if (s.type == kGlobRoom) {
        try {
          for (const RoomCode& c : CodeOfRoom(block)) UsesCode(c.code, file, c.start, RoomCodeName(c), Where(*value, at));
        } catch (const PackError&) {
          // A room whose blocks do not hold together is the engine's to refuse when it loads them.
        }
      }
    }
    const toml::node* n = t.get("number");
    const std::string numberWhere = Where(n ? *n : t, path + ".number");
    Stated(s.type, number, room, numberWhere);
    // Globs kept in another room's area are listed for the warning about rooms the game lacks.
    if (!ownRoom) {
      const toml::node* r = t.get("room");
      roomUses_.push_back(RoomUse{room, Where(r ? *r : t, path + ".room"), GlobName(s.type, number)});
    }
    if (s.type == kGlobRoom) {
      RoomLayout& l = layouts_[number];
      l.where = Where(t, path);
      // A raw room's height comes from its RMHD, or is 0 when none can be found; a height of 0 is
      // skipped by the layout checks.
      l.height = RawRoomHeight(block);
      l.raw = true;
    }
  }

  // The audio file an entry names under `audio`.
  std::filesystem::path AudioFile(const toml::table& t, const std::string& path) {
    const toml::node* v = t.get("audio");
    if (!v) Fail(t, path, "missing 'audio' (an audio file: WAV, FLAC or Ogg)");
    const SourceContext ctx{dir_, *GlobTypeInfoFor(kGlobSound), t, Where(*v, path + ".audio")};
    try {
      return GameFilePath(ctx, *v);
    } catch (const PackError& e) {
      Fail(*v, path + ".audio", e.what());
    }
  }

  // A spoken line: [[talkie]] name = "greeting", audio = "voices/greeting.wav", lipsync = true.
  void Talkie(const toml::table& t, const std::string& path) {
    OnlyKeys(t, path, {"name", "audio", "lipsync", "priority"});
    const toml::node* n = t.get("name");
    if (!n) Fail(t, path, "missing 'name' (the name scripts speak the line by: line=NAME)");
    const std::optional<std::string> name = n->value<std::string>();
    if (!n->is_string() || !IsScriptName(*name))
      Fail(*n, path + ".name", "must be a name of letters, digits and '_', not starting with a digit");
    // Names must be unique, since scripts speak a line by its name.
    if (talkie_.count(*name)) Fail(*n, path + ".name", "talkie line \"" + *name + "\" is given twice");
    const std::filesystem::path file = AudioFile(t, path);
    const uint8_t priority = static_cast<uint8_t>(Int(t, path, "priority", 0, 255, 0));
    try {
      // The audio becomes a whole sound block, and its inner block goes into the talkie file; the
      // place returned is stored under the name for scripts.
      const Bytes soun = SoundBlock(SoundFromAudioFile(file, priority, Bool(t, path, "lipsync"), true));
      talkie_[*name] = game_.AddTalkieLine(InnerSoundBlock(soun));
    } catch (const PackError& e) {
      Fail(*t.get("audio"), path + ".audio", e.what());
    }
    // The line in each language of po/ that has a voice for it: voices/LANG/ beside voices/, the same name.
    if (!options_.languages) return;
    std::error_code ec;
    // A missing po folder sets the error code and gives no entries, so the loop does nothing.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "po", ec)) {
      if (entry.path().extension() != ".po") continue;
      const std::string code = entry.path().stem().string();
      // For audio voices/greeting.wav and po/fr.po the voice is voices/fr/greeting.wav; a language
      // without that file gets no voice for the line.
      const std::filesystem::path voice = file.parent_path() / code / file.filename();
      if (!IsLanguageCode(code) || !std::filesystem::is_regular_file(voice, ec)) continue;
      try {
        const Bytes soun = SoundBlock(SoundFromAudioFile(voice, priority, Bool(t, path, "lipsync"), true));
        languageVoices_[code][*name] = game_.AddTalkieLine(InnerSoundBlock(soun));
      } catch (const PackError& e) {
        Fail(*t.get("audio"), path + ".audio", voice.generic_string() + ": " + e.what());
      }
    }
  }

  // The game's texts file: inf = "texts.inf", copied beside the packed game as OUT.inf.
  void Inf(const toml::node& node) {
    const std::optional<std::string> name = node.value<std::string>();
    // A non-string or empty value fails.
    if (!name || name->empty()) Fail(node, "inf", "a file name is expected");
    try {
      inf_ = ReadWholeFile(dir_ / *name);
      // The bytes are also kept in inf_, for NameTheGame and the languages file.
      game_.SetInfFile(inf_);
    } catch (const PackError& e) {
      Fail(node, "inf", e.what());
    }
  }

  // The game as players get it (packer/release_data.h): its name goes into
  // its texts file (NameTheGame, once that file is read) and its icon beside
  // it, for the window.
  void Release(const toml::node& node) {
    const ReleaseData r = ParseReleaseTable(node, file_, dir_, ReadManifestTests(dir_));
    // Kept for NameTheGame, once every key is read, and for the name map's identity.
    releaseName_ = r.nameInCodePage;
    releaseId_ = r.id;
    releaseTitle_ = r.name;
    releaseVersion_ = r.version;
    const toml::node* name = node.as_table()->get("name");
    releaseNameWhere_ = Where(*name, "release.name");
    try {
      // The icon is scaled to the window icon's square side and stored as a PNG.
      game_.SetIcon(EncodeRgbaPng(ScaleRgba(r.iconImage, kWindowIconSide, kWindowIconSide)));
    } catch (const PackError& e) {
      Fail(*node.as_table()->get("icon"), "release.icon", r.icon.string() + ": " + e.what());
    }
  }

  // The release's name is the game's name ([GameOptions] GameName of its
  // texts file), in place of one the author's file gives, every other line kept.
  void NameTheGame() {
    IniFile ini;
    // Without an inf key inf_ is empty, and the texts file is made from the name alone.
    ini.Parse(std::string_view(reinterpret_cast<const char*>(inf_.data()), inf_.size()));
    const std::optional<std::string> given = ini.Get("GameOptions", "GameName");
    // A different GameName is replaced, with a warning at the release's name.
    if (given && *given != releaseName_)
      warnings_.push_back(releaseNameWhere_ + ": the game's texts file names the game '" + *given +
                          "' (GameName); the release's name takes its place");
    ini.Put("GameOptions", "GameName", releaseName_);
    const std::string text = ini.Text();
    inf_ = Bytes(text.begin(), text.end());
    game_.SetInfFile(inf_);
  }

  // Streamed music: [[music]] number = 500, audio = "music/hall.ogg"; numbered at or above the sound count.
  void Music(const toml::table& t, const std::string& path) {
    OnlyKeys(t, path, {"number", "audio", "name"});
    // The number is compared with the sound count only in CheckGame, against the final maxima.
    const int32_t number = static_cast<int32_t>(Int(t, path, "number", 1, 0x7FFFFFFF));
    const std::filesystem::path file = AudioFile(t, path);
    try {
      SoundParts parts;
      parts.samples = StreamAudioFileTo8Bit(file);
      game_.AddSpooledSound(number, InnerSoundBlock(SoundBlock(parts)));
    } catch (const PackError& e) {
      Fail(*t.get("audio"), path + ".audio", e.what());
    }
    const toml::node* n = t.get("number");
    musicWhere_[number] = Where(n ? *n : t, path + ".number");
  }

  static std::string GlobName(int32_t type, int32_t number) {
    return std::string(GlobTypeInfoFor(type)->name) + " " + std::to_string(number);
  }

  // The height in a raw room block's "RMHD", 0 when it has none.
  static int RawRoomHeight(const Bytes& block) {
    // Scans the sub-blocks after the outer 8-byte header. A size that would not advance the scan,
    // or would overrun the block, ends it with 0. The value returned is the 16-bit one at byte 10
    // of RMHD, two bytes into its payload.
    for (size_t at = 8; at + 8 <= block.size();) {
      const uint32_t size = BlockSize(block.data() + at);
      if (size < 8 || size > block.size() - at) return 0;
      if (BlockId(block.data() + at) == ID_RMHD && size >= 12) return ReadLE16(block.data() + at + 10);
      at += size;
    }
    return 0;
  }

  void Stated(int32_t type, int32_t number, int32_t room, const std::string& where) {
    // A later statement of the same type and number replaces the earlier place.
    globWhere_[{type, number}] = GlobPlace{where, room};
  }

  // Where a number does not fit its maximum: the message names the maximum's own line when the manifest gives it.
  std::string Allows(MaxIndex which, int32_t count, const char* what) const {
    const auto it = maxWhere_.find(which);
    // A count of 3 allows numbers 1..2, and a count of 0 or 1 allows none. The message names the
    // manifest's line when the maximum was given, and the key with its default otherwise.
    const std::string range = count <= 1 ? "allows no " + std::string(what) + "s"
                                         : "allows " + std::string(what) + "s 1.." + std::to_string(count - 1);
    if (it == maxWhere_.end())
      return "(the count " + std::string(kMaxInfo[which].key) + " = " + std::to_string(count) + " " + range + ")";
    return "(" + it->second + " = " + std::to_string(count) + " " + range + ")";
  }

  // The parameters a script is restarted with when its Quill file declares `restartable`, else -1.
  int32_t RestartParams(const std::filesystem::path& file) const {
    // Looked up by the file's normalised path with forward slashes.
    const auto it = quill_.restartable.find(file.lexically_normal().generic_string());
    return it == quill_.restartable.end() ? -1 : it->second;
  }

  // The [release] table's id, name and version (checked with the table),
  // which saves are checked against; a game without one is its folder's
  // name in capitals, version 0.
  void Identity(NameMap& m) const {
    m.game = releaseId_.empty() ? GameNameOf(dir_) : releaseId_;
    m.title = releaseTitle_;
    m.version = releaseVersion_.empty() ? "0" : releaseVersion_;
  }

  // The game's name map (core/name_map.h): its identity, the numbers the
  // manifest and the scripts name, and a fingerprint of every piece of code.
  NameMap MakeNameMap() const {
    NameMap m;
    Identity(m);
    for (int i = 0; i < kMapMaxima; ++i) m.maxima.push_back(game_.Max(static_cast<MaxIndex>(i)));
    m.globals = quill_.globals;
    m.roomVars = quill_.roomVars;
    // Rooms take their names from roomNames_, which also holds names that are not valid script
    // names; the room kind in quill_.names is skipped for that reason.
    for (const auto& [name, numbered] : roomNames_) m.names[static_cast<int>(NameKind::Room)][numbered.first] = name;
    for (const auto& [key, number] : quill_.names) {
      const size_t dot = key.find('.');
      const std::string kind = key.substr(0, dot), name = key.substr(dot + 1);
      for (int k = 0; k < kNameKinds; ++k) {
        if (kind != NameKindWord(static_cast<NameKind>(k)) || k == static_cast<int>(NameKind::Room)) continue;
        // A room's local scripts are known by their room's code, not by number.
        if (k == static_cast<int>(NameKind::Script) && number >= kFirstGlobalLocalScript) continue;
        m.names[k][number] = name;
      }
    }
    for (const auto& [name, value] : quill_.constants)
      if (value) m.constants[name] = *value;
    // The on_load_older hook is recorded only when it is a global script.
    if (const auto hook = quill_.names.find("script.on_load_older");
        hook != quill_.names.end() && hook->second < kFirstGlobalLocalScript)
      m.onLoadOlder = hook->second;
    for (const auto& [key, place] : globWhere_) {
      if (key.first != kGlobScript && key.first != kGlobRoom) continue;
      // Only scripts and rooms stated in the manifest contribute code, each from the block the
      // builder holds.
      if (const Bytes* block = game_.GlobBlock(key.first, key.second))
        AddCodeToNameMap(m, key.first == kGlobRoom, key.second, *block, restartable_);
    }
    // The fingerprint is taken last, over the filled map.
    m.numbering = NumberingFingerprint(m);
    return m;
  }

  // The whole game against its maxima and the engine's needs, with the line of everything at fault.
  void CheckGame() {
    // Globals: the default covers what the scripts use; a maximum given must.
    if (highestGlobal_ >= 0) {
      const auto given = maxWhere_.find(kMaxGlobalVars);
      if (given == maxWhere_.end()) {
        // Without a given global_vars, the maximum grows to cover the highest global: a script
        // naming g130 over a smaller default makes it 131.
        if (highestGlobal_ >= game_.Max(kMaxGlobalVars))
          game_.SetMax(kMaxGlobalVars, static_cast<uint16_t>(highestGlobal_ + 1));
      } else if (highestGlobal_ >= game_.Max(kMaxGlobalVars)) {
        // A given global_vars too small for the scripts fails at its line and names the code that
        // uses the highest global.
        FailAt(given->second, std::to_string(game_.Max(kMaxGlobalVars)) + " global variables (g0..g" +
                                  std::to_string(game_.Max(kMaxGlobalVars) - 1) + "), but " + highestGlobalAt_ +
                                  " names g" + std::to_string(highestGlobal_) +
                                  ", which the engine would refuse; raise global_vars or leave it out");
      }
    }
    const int32_t rooms = game_.Max(kMaxRooms);
    // Streamed music must be numbered at or above the final sound count.
    for (const auto& [number, where] : musicWhere_)
      if (number < game_.Max(kMaxSounds))
        FailAt(where, "music " + std::to_string(number) + " is streamed, so it is numbered at or above the sound " +
                          "count " + Allows(kMaxSounds, game_.Max(kMaxSounds), "sound") + "; sounds " +
                          std::to_string(game_.Max(kMaxSounds)) + " and above are streamed");
    for (const auto& [key, place] : globWhere_) {
      const GlobTypeInfo& info = *GlobTypeInfoFor(key.first);
      const int32_t count = game_.Max(static_cast<MaxIndex>(info.maxIndex));
      // Each glob must be below its type's count, and its room below the room count.
      if (key.second >= count)
        FailAt(place.where, GlobName(key.first, key.second) + " does not fit its maximum " +
                                Allows(static_cast<MaxIndex>(info.maxIndex), count, info.name));
      if (place.room >= rooms)
        FailAt(place.where, GlobName(key.first, key.second) + " is kept in room " + std::to_string(place.room) +
                                ", which does not fit the maximum " + Allows(kMaxRooms, rooms, "room"));
    }
    // Named rooms, including rooms that have only a name, must also fit the room count.
    for (const auto& [name, numbered] : roomNames_)
      if (numbered.first >= rooms)
        FailAt(numbered.second, "room " + std::to_string(numbered.first) + " (\"" + name +
                                    "\") does not fit its maximum " + Allows(kMaxRooms, rooms, "room"));
    for (const auto& [number, where] : objectWhere_)
      if (number >= game_.Max(kMaxObjects))
        FailAt(where, "object " + std::to_string(number) + " does not fit its maximum " +
                          Allows(kMaxObjects, game_.Max(kMaxObjects), "object"));
    // Rooms the engine needs.
    for (const auto& [key, place] : globWhere_) {
      // A room image without a room of the same number is refused.
      if (key.first == kGlobRoomImage && !globWhere_.count({kGlobRoom, key.second}))
        FailAt(place.where, "room image " + std::to_string(key.second) + " has no room " +
                                std::to_string(key.second) + " ([[rooms]] with its RMDA block): the engine loads "
                                "a room's image only with its room");
    }
    for (const RoomUse& u : roomUses_)
      if (!globWhere_.count({kGlobRoom, u.room}))
        warnings_.push_back(u.where + ": " + u.what + " is kept in room " + std::to_string(u.room) +
                            ", which is not a room of the game (no [[rooms]] entry gives its data)");
    if (!globWhere_.count({kGlobScript, 1}))
      warnings_.push_back(file_.string() + ": the game has no script 1, the script the engine starts");
    // Screen bands: a room shorter than the screen is shown in a band its entry code or a script sets.
    const RoomLayout* shortEntry = nullptr;
    int32_t shortNumber = 0;
    // layouts_ is ordered by number, so the lowest-numbered short room whose entry code sets a
    // band is the one named below.
    for (const auto& [number, l] : layouts_)
      if (l.entry && l.height > 0 && l.height < kMaxRoomHeight && !shortEntry) {
        shortEntry = &l;
        shortNumber = number;
      }
    for (const auto& [number, l] : layouts_) {
      if (l.height <= 0 || l.entry) continue;
      // A raw room shorter than the screen gets a warning telling how a script sets its band.
      if (l.raw && l.height < kMaxRoomHeight)
        warnings_.push_back(
            l.where + ": room " + std::to_string(number) + " is " + std::to_string(l.height) +
            " rows tall: the engine draws it only in a screen band of that height, which a script sets before the "
            "room is drawn (push-word " + std::to_string(ScreenTopFor(l.height)) +
            ", push-byte 0, room-command screen-layout); with the band it starts with it stops with \"Screen Y size "
            "480 > Room height " + std::to_string(l.height) + "\"");
      // A full-height room built from parts without an entry band is warned about whenever some
      // short room's entry code sets a band.
      if (!l.raw && l.height == kMaxRoomHeight && shortEntry)
        warnings_.push_back(l.where + ": room " + std::to_string(number) +
                            " is 480 rows tall, but room " + std::to_string(shortNumber) +
                            "'s entry code sets a screen band of " + std::to_string(shortEntry->height) +
                            " rows; entered after it, this room shows only its top " +
                            std::to_string(shortEntry->height) + " rows: give it screen_layout = \"entry\" too");
    }
  }

  struct GlobPlace {
    std::string where;  // "game.toml:12: scripts[0].number"
    int32_t room = 0;
  };
  struct RoomUse {
    int32_t room;
    std::string where;
    std::string what;
  };
  // A room's height and whether its entry code sets the screen band.
  struct RoomLayout {
    std::string where;
    int height = 0;
    bool entry = false;
    bool raw = false;  // read whole from a block file
  };

  std::filesystem::path dir_;
  std::filesystem::path file_;
  PackOptions options_;
  std::vector<QuillText> texts_;  // the texts the scripts show, for the languages file
  bool fallbackVoices_ = false;   // [translations] fallback_voices
  std::map<int32_t, FontCharsetRecipe> fontCharsets_;  // the charsets made from a font, by number
  std::map<std::string, TalkieIndex> languageVoices_;  // each language's talkie lines (voices/LANG/), by name
  // Built up through the load and moved out at the end of LoadAll.
  GameBuilder game_;
  PackWarnings warnings_;
  std::map<int32_t, std::string> objectsStated_;  // object number -> the entry that states it
  std::map<int32_t, std::string> objectWhere_;    // object number -> where its number is
  std::map<MaxIndex, std::string> maxWhere_;      // the maxima the manifest gives
  std::map<std::pair<int32_t, int32_t>, GlobPlace> globWhere_;  // (type, number)
  std::vector<RoomUse> roomUses_;
  std::map<std::string, std::pair<int32_t, std::string>> roomNames_;  // name -> room and where
  std::set<int32_t> named_;
  // Each room's height and band source, from RoomFromParts and from raw rooms, for CheckGame.
  std::map<int32_t, RoomLayout> layouts_;
  // -1 until code naming a global is seen.
  int highestGlobal_ = -1;
  std::string highestGlobalAt_;
  TalkieIndex talkie_;
  // Music number -> where it is stated, checked in CheckGame.
  std::map<int32_t, std::string> musicWhere_;
  Bytes inf_;                     // the author's texts file
  std::string releaseName_;       // the game's name from [release], in its code page
  std::string releaseId_, releaseTitle_, releaseVersion_;  // and its identity, as written (UTF-8)
  std::string releaseNameWhere_;
  SourceLinesWriter lines_;
  // Filled by Code and moved out by Pending.
  AssembledCode lastCode_;
  std::vector<std::string> scriptErrors_;
  size_t moreScriptErrors_ = 0;
  // The texts of errors already reported, to drop repeats.
  std::set<std::string> seenScriptErrors_;
  bool gathered_ = false;  // the script errors are thrown
  QuillGame quill_;
  int32_t lastRestart_ = -1;  // the last code compiled: its parameters when it declares `restartable`
  // The code marked restartable: (0, script) and (room, local script), with its parameter count.
  std::map<std::pair<int32_t, int32_t>, int32_t> restartable_;
  int32_t currentRoom_ = 0;  // the room whose code is being compiled
  // The pieces of the room being built, waiting for MapRoomCode.
  std::vector<PendingCode> roomCode_;
};

}  // namespace

// Keeps the letters and digits of the folder's name in capitals: "games/my-quest/" gives
// "MYQUEST", and a name with none gives "GAME".
std::string GameNameOf(const std::filesystem::path& gameDir) {
  std::string name;
  std::filesystem::path dir = std::filesystem::absolute(gameDir).lexically_normal();
  // A trailing separator leaves an empty filename, so the parent's name is used.
  if (dir.filename().empty()) dir = dir.parent_path();
  for (char c : dir.filename().string())
    if (std::isalnum(static_cast<unsigned char>(c))) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.empty() ? "GAME" : name;
}

GameBuilder LoadManifest(const std::filesystem::path& gameDir, PackWarnings* warnings, const PackOptions& options) {
  Manifest m(gameDir, options);
  GameBuilder game = m.Load();
  // Warnings are copied out only once Load has returned.
  if (warnings) warnings->insert(warnings->end(), m.warnings().begin(), m.warnings().end());
  return game;
}

QuillProject LoadQuillProject(const std::filesystem::path& gameDir) {
  // Default options: no languages file, so no translated voices are read.
  Manifest m(gameDir, PackOptions{});
  return m.Project();
}

GameFiles PackGame(const std::filesystem::path& gameDir, PackWarnings* warnings, const PackOptions& options) {
  const GameBuilder game = LoadManifest(gameDir, warnings, options);
  try {
    return game.Build();
  } catch (const PackError& e) {
    // Build's errors, such as parts that do not fit the maxima, are prefixed with the manifest's
    // path.
    throw PackError((gameDir / kManifestName).string() + ": " + e.what());
  }
}

}  // namespace qm

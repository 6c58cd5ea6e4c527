/*
 * Gathers the game's translatable texts and turns translations into the packed languages file.
 * GameTextsOf and ExtractGameTexts collect script texts and the texts file's box texts. KeepIds
 * gives each one the id it had before, using the ids that KnownIdsOf reads from the po directory.
 * TemplateOf, MergeCatalog and PseudoCatalog build and update catalogs from those texts.
 * BuildLanguagesFile encodes each .po file's finished entries with a per-language code page and
 * voices. CheckTranslation reports what a translator must still do.
 */
#include "packer/translate_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <toml++/toml.h>

#include "packer/files.h"
#include "packer/manifest.h"
#include "platform/box.h"

namespace qm {

namespace {

// Makes file relative to dir after resolving both as far as they exist; when no relative form
// comes out, the file's path is kept as given, in generic form.
std::string Relative(const std::filesystem::path& file, const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path f = std::filesystem::weakly_canonical(file, ec);
  const std::filesystem::path d = std::filesystem::weakly_canonical(dir, ec);
  const std::filesystem::path r = f.lexically_relative(d);
  return (r.empty() ? file : r).generic_string();
}

// The separator goes only between items, so {"a","b"} with " " gives "a b" and an empty list gives
// "".
std::string Join(const std::vector<std::string>& items, const char* between) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : between) + s;
  return out;
}

// The keys of the texts file whose values the boxes show.
bool ShownBoxKey(const std::string& section, const std::string& key) {
  // The option keys are "Option" plus exactly one digit, such as "Option3"; "Option12" does not
  // qualify.
  if (section == "GameOptions")
    return key == "GameName" || key == "PauseCaption" || key == "PauseMsg" || key == "OptionCaption" ||
           key == "QuitMsg" || key == "RestartMsg" || (key.size() == 7 && key.rfind("Option", 0) == 0 && key[6] >= '0' && key[6] <= '9');
  if (section == "SoundCardWindowInfo") return key == "Title" || key == "Message";
  if (section.rfind("SoundCardOption", 0) == 0) return key == "Text";
  return false;
}

// Trailing spaces, tabs and carriage returns go, so CRLF lines come out clean; only spaces and
// tabs are stripped from the front.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// Scans an INI-style texts file line by line, with lines numbered from 1 for the references. It
// skips blank lines and lines starting with ';', tracks the current [section], and adds one box
// text for each non-empty value that ShownBoxKey accepts. The id is "box:SECTION.KEY", bytes keeps
// the raw value, and source holds its decoded form.
void AddInfTexts(const std::string& infName, const Bytes& inf, std::vector<GameText>& out) {
  std::string section;
  size_t at = 0;
  int line = 0;
  const std::string text(inf.begin(), inf.end());
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string l = Trim(text.substr(at, end - at));
    at = end + 1;
    ++line;
    if (l.empty() || l[0] == ';') continue;
    if (l[0] == '[') {
      // The section name is everything between '[' and the first ']', or the rest of the line when
      // no ']' is present.
      section = Trim(l.substr(1, l.find(']') == std::string::npos ? std::string::npos : l.find(']') - 1));
      continue;
    }
    const size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(l.substr(0, eq)), value = Trim(l.substr(eq + 1));
    if (value.empty() || !ShownBoxKey(section, key)) continue;
    GameText t;
    t.id = "box:" + section + "." + key;
    t.source = DecodeGameText(value);
    t.file = infName;
    t.line = line;
    t.notes = "A text of the engine's boxes.";
    t.box = true;
    t.bytes = value;
    out.push_back(std::move(t));
  }
}

// These are Unicode code-point ranges of right-to-left scripts, in the main and supplementary
// planes.
bool IsRightToLeft(uint32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
         (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
}

// BuildLanguagesFile looks codes up by the part before the first '_' or '-', so "he_IL" matches
// "he".
const std::set<std::string> kRightToLeftLanguages = {"ar", "arc", "ckb", "dv", "fa", "he", "ks", "ku_IQ",
                                                     "ps", "sd", "syr", "ug", "ur", "yi"};

// Message bytes with their spoken lines (127 'T' ... 127 and 127 't' ... 127)
// in the language's voice, the source's when `fallback` and the language has
// none, else none.
std::string InLanguageVoices(const std::string& bytes, const TalkieIndex& source, const TalkieIndex* language,
                             bool fallback) {
  // A voice token runs from 127 'T' or 't' through the next 127 inclusive, or to the end when
  // unclosed. It starts as the token itself when falling back, else as nothing. It becomes the
  // language's token when a source entry with the same token has a same-named line in the
  // language.
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] == '\x7f' && i + 1 < bytes.size() && (bytes[i + 1] == 'T' || bytes[i + 1] == 't')) {
      const size_t end = bytes.find('\x7f', i + 2);
      const std::string token = bytes.substr(i, end == std::string::npos ? std::string::npos : end + 1 - i);
      std::string voice = fallback ? token : "";
      for (const auto& [name, line] : source)
        if (TalkieToken(line) == token && language)
          if (const auto it = language->find(name); it != language->end()) voice = TalkieToken(it->second);
      out += voice;
      i = end == std::string::npos ? bytes.size() : end + 1;
    } else if (bytes[i] == '\x7f' && i + 1 < bytes.size()) {
      // Any other 127-prefixed code is copied as two bytes, so its second byte is never taken for
      // a voice marker.
      out += bytes.substr(i, 2);  // another code: {wait}, {keep}
      i += 2;
    } else {
      out += bytes[i++];
    }
  }
  return out;
}

// Both writers are little-endian and keep only the low 16 or 32 bits; the callers check lengths
// before writing.
void PutU16(Bytes& b, size_t v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void PutU32(Bytes& b, size_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

// Whether a text has a letter outside its placeholders: "%s" and "?" are no one's to translate.
bool HasLetters(const std::string& text) {
  // Each placeholder removes one occurrence, so "%s ?" is left as " ?" and has no letters. Bytes
  // of 0x80 and above count as letters, which covers any UTF-8 character.
  std::string rest = text;
  for (const std::string& p : PlaceholdersOf(text))
    if (const size_t at = rest.find(p); at != std::string::npos) rest.erase(at, p.size());
  for (char c : rest)
    if (std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The file and number of an id "FILE#N"; false for a pinned or box id.
bool SplitId(const std::string& id, std::string& file, uint64_t& number) {
  // The number must be 1 to 9 digits after the last '#', and the file part must be non-empty.
  // "room.qs#12" gives "room.qs" and 12; "box:X.Y" and "intro" give false.
  const size_t hash = id.rfind('#');
  if (hash == std::string::npos || hash == 0 || hash + 1 >= id.size() || id.size() - hash > 10) return false;
  number = 0;
  for (size_t i = hash + 1; i < id.size(); ++i) {
    if (id[i] < '0' || id[i] > '9') return false;
    number = number * 10 + static_cast<uint64_t>(id[i] - '0');
  }
  file = id.substr(0, hash);
  return true;
}

}  // namespace

// Every entry with a FILE#N context raises the file's highest number, obsolete ones included, so a
// number once given is never reused. Texts are recorded only when describes is set, skipping
// obsolete entries and ids already recorded.
void AddKnownIds(KnownIds& known, const PoCatalog& po, bool describes) {
  std::set<std::string> seen;
  for (const KnownIds::Text& t : known.texts) seen.insert(t.id);
  for (const PoEntry& e : po.entries) {
    std::string file;
    uint64_t number = 0;
    if (!SplitId(e.context, file, number)) continue;
    uint64_t& highest = known.highest[file];
    highest = std::max(highest, number);
    if (describes && !e.obsolete && seen.insert(e.context).second) known.texts.push_back({e.context, file, e.source});
  }
}

// A missing po directory leaves ec set and the loop empty, so the result has no ids.
KnownIds KnownIdsOf(const std::filesystem::path& gameDir) {
  KnownIds known;
  std::error_code ec;
  std::vector<std::filesystem::path> templates, languages;
  for (const auto& entry : std::filesystem::directory_iterator(gameDir / "po", ec)) {
    if (entry.path().extension() == ".pot") templates.push_back(entry.path());
    if (entry.path().extension() == ".po") languages.push_back(entry.path());
  }
  std::sort(templates.begin(), templates.end());
  std::sort(languages.begin(), languages.end());
  // The template says which text each id stands for; without one, the translations do.
  for (const auto* files : {&templates, &languages})
    for (const std::filesystem::path& f : *files) {
      try {
        // Templates always describe; translations describe only when no template exists. Every
        // file still contributes its highest numbers.
        AddKnownIds(known, ReadPoFile(f), files == &templates || templates.empty());
      } catch (const PackError&) {
        // a damaged file is the pack's and the check's to report
      }
    }
  return known;
}

// Matching is done per file, over texts whose id is FILE#N of their own file; other ids count as
// pinned and are left alone.
void KeepIds(std::vector<GameText>& texts, const KnownIds& known) {
  // Each file's texts that take an id of the file ("FILE#N"), in order, and the ids known for it.
  std::map<std::string, std::vector<GameText*>> byFile;
  std::set<std::string> pinned;  // the ids an author pinned with @id, and the boxes'
  for (GameText& t : texts) {
    std::string file;
    uint64_t number = 0;
    if (!t.box && SplitId(t.id, file, number) && file == t.file) byFile[t.file].push_back(&t);
    else pinned.insert(t.id);
  }
  std::map<std::string, std::vector<const KnownIds::Text*>> knownByFile;
  for (const KnownIds::Text& k : known.texts) knownByFile[k.file].push_back(&k);
  for (auto& [file, now] : byFile) {
    std::vector<const KnownIds::Text*>& was = knownByFile[file];
    // match[i] is the index in was whose id now[i] takes, or -1; taken keeps any old id from going
    // to two texts.
    std::vector<int> match(now.size(), -1);
    std::vector<bool> taken(was.size(), false);
    // The same text in the same order keeps its id; a text moved within the file keeps it too.
    size_t from = 0;
    // The first pass tries sources equal from just after the last match onward, then from the
    // start. For was=[A,B] and now=[B,A], B finds index 1, and then A finds index 0 in the second
    // search.
    for (size_t i = 0; i < now.size(); ++i) {
      int found = -1;
      for (size_t j = from; j < was.size() && found < 0; ++j)
        if (!taken[j] && was[j]->source == now[i]->source) found = static_cast<int>(j);
      for (size_t j = 0; j < was.size() && found < 0; ++j)
        if (!taken[j] && was[j]->source == now[i]->source) found = static_cast<int>(j);
      if (found < 0) continue;
      match[i] = found;
      taken[static_cast<size_t>(found)] = true;
      if (static_cast<size_t>(found) >= from) from = static_cast<size_t>(found) + 1;
    }
    // A text changed in place (a typo fixed) keeps the id of the text that stood there.
    for (size_t i = 0; i < now.size(); ++i) {
      if (match[i] >= 0) continue;
      // An unmatched text takes the first free old id between its matched neighbours. With
      // was=[A,B,C] and now=[A,X,C], X lies between matches 0 and 2 and takes B's id.
      int before = -1, after = static_cast<int>(was.size());
      for (size_t k = i; k-- > 0;)
        if (match[k] >= 0) {
          before = match[k];
          break;
        }
      for (size_t k = i + 1; k < now.size(); ++k)
        if (match[k] >= 0) {
          after = match[k];
          break;
        }
      for (int j = before + 1; j < after; ++j)
        if (!taken[static_cast<size_t>(j)]) {
          match[i] = j;
          taken[static_cast<size_t>(j)] = true;
          break;
        }
    }
    // A new text is numbered after the highest the file ever gave.
    const auto h = known.highest.find(file);
    // With highest 5, new texts become FILE#6, FILE#7 and so on. A file with no known highest
    // leaves its unmatched texts with the ordinal ids they already have.
    uint64_t next = h == known.highest.end() ? 0 : h->second;
    std::set<std::string> given;
    for (size_t i = 0; i < now.size(); ++i)
      if (match[i] >= 0) given.insert(was[static_cast<size_t>(match[i])]->id);
    for (size_t i = 0; i < now.size(); ++i) {
      if (match[i] >= 0) {
        now[i]->id = was[static_cast<size_t>(match[i])]->id;
      } else if (h != known.highest.end()) {
        // Not an id another text keeps, nor one pinned with @id.
        do now[i]->id = file + "#" + std::to_string(++next);
        while (given.count(now[i]->id) || pinned.count(now[i]->id));
      }
    }
  }
}

std::vector<GameText> GameTextsOf(const std::filesystem::path& gameDir, const std::vector<QuillText>& scripts,
                                  const Bytes& inf) {
  // Scripts may report the same text twice; (file, begin) keeps one copy, and texts without
  // letters are dropped.
  std::vector<GameText> out;
  std::set<std::pair<std::string, uint32_t>> seen;
  std::vector<std::pair<std::string, const QuillText*>> named;
  for (const QuillText& q : scripts) {
    std::string file = Relative(q.file, gameDir);
    if (!HasLetters(q.text) || !seen.insert({file, q.begin}).second) continue;
    named.emplace_back(std::move(file), &q);
  }
  // The order is by file, then by position within it, so ids and catalogs come out in reading
  // order whatever order the scripts were given in.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second->begin) < std::tie(b.first, b.second->begin);
  });
  std::set<std::string> ids;
  for (const auto& [file, q] : named) {
    GameText t;
    // A text's own id, set with @id, wins over the generated FILE#ordinal form.
    t.id = q->id.empty() ? file + "#" + std::to_string(q->ordinal) : q->id;
    t.source = q->text;
    t.file = file;
    t.line = q->line;
    std::vector<std::string> notes;
    if (!q->comment.empty()) notes.push_back(q->comment);
    if (!q->speaker.empty()) notes.push_back("Said by " + q->speaker + ".");
    else if (q->kind == QuillTextKind::kChoice) notes.push_back("A line the player may choose.");
    else if (q->kind == QuillTextKind::kName) notes.push_back("A name or a word shown on the screen.");
    const std::vector<std::string> keep = PlaceholdersOf(t.source);
    if (!keep.empty()) notes.push_back("Keep: " + Join(keep, " "));
    t.notes = Join(notes, "\n");
    t.message = q->message;
    t.wraps = q->kind == QuillTextKind::kTalk;
    t.bytes = q->bytes;
    // Two texts with one id, pinned or generated, stop the pack, because each catalog entry is
    // keyed by its id.
    if (!ids.insert(t.id).second) throw PackError(file + ":" + std::to_string(q->line) + ": the id '" + t.id + "' is pinned twice");
    out.push_back(std::move(t));
  }
  // The ids are settled before the box texts are added, so box texts never take part in the
  // matching.
  KeepIds(out, KnownIdsOf(gameDir));
  if (!inf.empty()) AddInfTexts("texts file", inf, out);
  return out;
}

std::vector<GameText> ExtractGameTexts(const std::filesystem::path& gameDir) {
  std::vector<QuillText> texts;
  // The manifest is loaded only to collect the script texts; languages stay off, so no .po file is
  // read into the pack.
  PackOptions options;
  options.texts = &texts;
  options.languages = false;
  PackWarnings warnings;
  GameBuilder game = LoadManifest(gameDir, &warnings, options);
  Bytes inf;
  std::string infName;
  try {
    // The manifest is parsed a second time just to find its "inf" file; a parse error leaves the
    // game without box texts.
    const toml::table root = toml::parse_file((gameDir / kManifestName).string());
    if (const std::optional<std::string> name = root["inf"].value<std::string>()) {
      inf = ReadWholeFile(gameDir / *name);
      infName = *name;
    }
  } catch (const toml::parse_error&) {
  }
  // Boxes are added here with the file's real name for references, rather than the "texts file"
  // name that GameTextsOf would give them.
  std::vector<GameText> out = GameTextsOf(gameDir, texts, {});
  std::vector<GameText> boxes;
  if (!inf.empty()) AddInfTexts(infName, inf, boxes);
  out.insert(out.end(), boxes.begin(), boxes.end());
  return out;
}

// Each text becomes one untranslated entry keyed by its id, with its file and line as the
// reference and its notes as extracted comments.
PoCatalog TemplateOf(const std::vector<GameText>& texts, const std::string& game) {
  PoCatalog po;
  po.header = PoHeader(game, "");
  for (const GameText& t : texts) {
    PoEntry e;
    e.context = t.id;
    e.source = t.source;
    e.references.emplace_back(t.file, t.line);
    e.notes = t.notes;
    po.entries.push_back(std::move(e));
  }
  return po;
}

// The template's entries, in its order, come first; each takes the old translation and comments
// for its id. A translated entry whose source changed becomes fuzzy and remembers the earliest
// source it was translated from. An unchanged one keeps its fuzzy state and its previous source.
PoCatalog MergeCatalog(const PoCatalog& po, const PoCatalog& pot) {
  PoCatalog out;
  out.header = po.header.empty() ? pot.header : po.header;
  std::map<std::string, size_t> byId;
  for (size_t i = 0; i < po.entries.size(); ++i) byId.emplace(po.entries[i].context, i);
  std::set<std::string> potIds;
  for (const PoEntry& p : pot.entries) potIds.insert(p.context);
  std::vector<bool> used(po.entries.size(), false);
  for (const PoEntry& p : pot.entries) {
    PoEntry e = p;
    e.fuzzy = false;
    e.obsolete = false;
    e.previous.clear();
    auto it = byId.find(p.context);
    if (it != byId.end()) {
      const PoEntry& old = po.entries[it->second];
      used[it->second] = true;
      e.translation = old.translation;
      e.comments = old.comments;
      // An empty old translation has nothing to mark, so the entry stays non-fuzzy with no
      // previous source.
      if (old.translation.empty()) {
      } else if (old.source != p.source) {
        e.fuzzy = true;
        e.previous = old.fuzzy && !old.previous.empty() ? old.previous : old.source;
      } else {
        e.fuzzy = old.fuzzy;
        e.previous = old.fuzzy ? old.previous : "";
      }
    } else {
      // A text that moved to a new id: the translation of the same source whose id went.
      for (size_t i = 0; i < po.entries.size(); ++i) {
        const PoEntry& old = po.entries[i];
        // Only an old entry whose id left the template, with the same source and a translation, is
        // taken; it is marked fuzzy so that a person confirms it.
        if (used[i] || potIds.count(old.context) || old.source != p.source || old.translation.empty()) continue;
        used[i] = true;
        e.translation = old.translation;
        e.comments = old.comments;
        e.fuzzy = true;
        break;
      }
    }
    out.entries.push_back(std::move(e));
  }
  // Old translated entries that nothing took stay as obsolete entries without references;
  // untranslated leftovers are dropped.
  for (size_t i = 0; i < po.entries.size(); ++i) {
    const PoEntry& old = po.entries[i];
    if (used[i] || old.translation.empty()) continue;
    PoEntry e = old;
    e.obsolete = true;
    e.references.clear();
    out.entries.push_back(std::move(e));
  }
  return out;
}

// "{wait}Hi %s\n" gives "{wait}", "%s" and "\n". A "\x" escape takes four characters, and other
// backslash escapes are skipped without being listed. An unclosed '{' ends the scan.
std::vector<std::string> PlaceholdersOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char k = text[i + 1];
      if (k == 'x' && i + 3 < text.size()) {
        out.push_back(text.substr(i, 4));
        i += 4;
      } else {
        if (k == 'n' || k == 't' || k == 'r') out.push_back(text.substr(i, 2));
        i += 2;
      }
    } else if (c == '{') {
      const size_t close = text.find('}', i);
      if (close == std::string::npos) break;
      out.push_back(text.substr(i, close - i + 1));
      i = close + 1;
    } else if (c == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd')) {
      out.push_back(text.substr(i, 2));
      i += 2;
    } else {
      ++i;
    }
  }
  return out;
}

// Builds a pseudo-translation that keeps every placeholder, accents common Latin letters and pads
// by about 40 percent. Leading codes stay outside the brackets, where the engine still reads them
// as leading.
std::string PseudoText(const std::string& source) {
  static const std::map<char, const char*> kAccent = {
      {'a', "\u00e1"}, {'e', "\u00e9"}, {'i', "\u00ee"}, {'o', "\u00f6"}, {'u', "\u00fc"}, {'y', "\u00fd"},
      {'n', "\u00f1"}, {'c', "\u00e7"}, {'A', "\u00c5"}, {'E', "\u00c9"}, {'I', "\u00ce"}, {'O', "\u00d6"},
      {'U', "\u00dc"}, {'Y', "\u00dd"}, {'N', "\u00d1"}, {'C', "\u00c7"}};
  std::string out, lead;
  size_t i = 0;
  // Codes that lead the text ({voice NAME}) stay before the bracket.
  while (i < source.size() && source[i] == '{') {
    const size_t close = source.find('}', i);
    if (close == std::string::npos) break;
    lead += source.substr(i, close - i + 1);
    i = close + 1;
  }
  size_t letters = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      const size_t n = source[i + 1] == 'x' ? 4 : 2;
      out += source.substr(i, n);
      i += n;
      continue;
    }
    if (c == '{') {
      const size_t close = source.find('}', i);
      const size_t n = close == std::string::npos ? source.size() - i : close - i + 1;
      out += source.substr(i, n);
      i += n;
      continue;
    }
    if (c == '%' && i + 1 < source.size() && (source[i + 1] == 's' || source[i + 1] == 'd')) {
      out += source.substr(i, 2);
      i += 2;
      continue;
    }
    const auto it = kAccent.find(c);
    out += it != kAccent.end() ? std::string(it->second) : std::string(1, c);
    // ASCII bytes and UTF-8 lead bytes are counted, so each character counts once and continuation
    // bytes do not.
    if (static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xC0) == 0xC0) ++letters;
    ++i;
  }
  // The padding breaks into words, so that a longer line wraps as a longer translation would.
  std::string pad;
  // Padding is 40 percent of the count, rounded up. Ten characters give 49/10 = 4, "~~~~". Twenty
  // give 8, "~~~~~~ ~", with a space after every six tildes.
  for (size_t k = 0, more = (letters * 4 + 9) / 10; k < more; ++k) pad += k > 0 && k % 6 == 0 ? ' ' : '~';
  return lead + "[" + out + pad + "]";
}

PoCatalog PseudoCatalog(const PoCatalog& pot) {
  PoCatalog po = pot;
  // The copy keeps the template's project name and sets the language to "xx"; every entry's
  // translation is replaced.
  po.header = PoHeader(PoHeaderField(pot.header, "Project-Id-Version"), "xx");
  for (PoEntry& e : po.entries) e.translation = PseudoText(e.source);
  return po;
}

// A code is two or three lowercase letters, optionally followed by '_' or '-' and 2 to 8 letters
// or digits. "de" and "pt_BR" pass; "eng_" and "english" fail.
bool IsLanguageCode(const std::string& code) {
  size_t i = 0;
  while (i < code.size() && std::islower(static_cast<unsigned char>(code[i]))) ++i;
  if (i < 2 || i > 3) return false;
  if (i == code.size()) return true;
  if (code[i] != '_' && code[i] != '-') return false;
  size_t rest = 0;
  for (++i; i < code.size(); ++i, ++rest)
    if (!std::isalnum(static_cast<unsigned char>(code[i]))) return false;
  return rest >= 2 && rest <= 8;
}

namespace {

// The code page of a language: the game's own (Latin-1) while its letters are
// Latin-1's; else the game's with each further character of the translation
// given a code of 128..255 that it leaves free: the codes no letter stands for
// first, then those of Latin-1 letters that neither the translation nor the
// game's own texts use (so that a text shown untranslated keeps its letters
// wherever it can), then the rest. ASCII keeps its codes. Throws PackError
// naming the entry whose letter finds no code.
struct PackedEntry {
  // Pairs a finished catalog entry with the game text of its id. Both are pointers, so the catalog
  // and the texts must outlive the list.
  const PoEntry* entry;
  const GameText* text;
};

// "U+0142".
std::string CodePointText(uint32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", cp);
  return hex;
}

CodePage LanguageCodePage(const std::string& name, const std::vector<PackedEntry>& entries,
                          const std::vector<GameText>& texts, bool& own) {
  CodePage page = GameCodePage();
  own = false;
  std::set<uint32_t> used;
  std::vector<std::pair<uint32_t, const PoEntry*>> further;  // in the order the translation first uses them
  for (const PackedEntry& p : entries) {
    const std::string& t = p.entry->translation;
    for (size_t at = 0; at < t.size();) {
      uint32_t cp = 0;
      // A character that is invalid UTF-8, a C0 control, DEL or a C1 control cannot stand in a
      // game text, so the pack stops and names the entry.
      if (!NextCodePoint(t, at, cp) || cp < 32 || cp == 127 || (cp >= 0x80 && cp < 0xA0)) {
        throw PackError(name + ": '" + p.entry->context + "': the character " + CodePointText(cp) +
                        " cannot be packed (a control character, or UTF-8 that does not hold together)");
      }
      // Characters already seen, and those the game's page already holds, need no code; further
      // keeps each new one once, tagged with its first entry.
      if (!used.insert(cp).second || GameCodePageHas(cp)) continue;
      further.emplace_back(cp, p.entry);
    }
  }
  if (further.empty()) return page;
  own = true;
  std::set<uint8_t> sourceCodes;
  for (const GameText& t : texts)
    for (char c : t.bytes) sourceCodes.insert(static_cast<uint8_t>(c));
  std::vector<uint8_t> free;
  // The free list holds at most 128 codes: the 32 from 128 to 159 first, then the codes 160 to 255
  // the translation does not use. Codes the source texts do not use come before those they do.
  for (uint32_t c = 128; c < 160; ++c) free.push_back(static_cast<uint8_t>(c));
  for (bool bySource : {false, true})
    for (uint32_t c = 160; c < 256; ++c)
      if (!used.count(c) && sourceCodes.count(static_cast<uint8_t>(c)) == bySource) free.push_back(static_cast<uint8_t>(c));
  for (size_t i = 0; i < further.size(); ++i) {
    if (i >= free.size()) {
      throw PackError(name + ": '" + further[i].second->context + "': the character " + CodePointText(further[i].first) +
                      " is one more than the language's code page holds (ASCII and 128 more, " +
                      std::to_string(95 + 128) + " characters)");
    }
    page[free[i]] = further[i].first;
  }
  return page;
}

}  // namespace

// Writes "LNGS", a u32 of 2, and a u32 file count, then one "LANG" block with a u32 length for
// each .po file in name order. Any bad file throws, so no partial output comes back. With no po
// directory or no .po files the result is empty.
Bytes BuildLanguagesFile(const std::filesystem::path& gameDir, const std::vector<GameText>& texts, QuillGame& quill,
                         bool fallbackVoices, const std::map<int32_t, FontCharsetRecipe>& fonts,
                         const std::map<std::string, TalkieIndex>& voices) {
  const std::filesystem::path dir = gameDir / "po";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return {};
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".po") files.push_back(entry.path());
  if (files.empty()) return {};
  std::sort(files.begin(), files.end());
  std::map<std::string, const GameText*> byId;
  for (const GameText& t : texts) byId.emplace(t.id, &t);
  Bytes out = {'L', 'N', 'G', 'S'};
  PutU32(out, 2);
  PutU32(out, files.size());
  for (const std::filesystem::path& file : files) {
    const std::string code = file.stem().string();
    const std::string name = "po/" + file.filename().string();
    if (!IsLanguageCode(code) || code.size() > 15)
      throw PackError(name + ": the file's name is not a language's code (de, fr, pt_BR)");
    if (kRightToLeftLanguages.count(code.substr(0, code.find_first_of("_-"))))
      throw PackError(name + ": right-to-left languages cannot be packed: the engine writes left to right only");
    const PoCatalog po = ReadPoFile(file);
    std::vector<PackedEntry> packed;
    for (const PoEntry& e : po.entries) {
      // Only finished translations are packed; fuzzy, obsolete and empty entries fall back to the
      // source text.
      if (e.obsolete || e.fuzzy || e.translation.empty()) continue;
      const auto it = byId.find(e.context);
      if (it == byId.end()) continue;  // its text has gone from the game: `translate check` says so
      size_t at = 0;
      // Every code point of the translation is checked, so one right-to-left character anywhere
      // stops the pack.
      for (uint32_t cp; at < e.translation.size();)
        if (NextCodePoint(e.translation, at, cp) && IsRightToLeft(cp))
          throw PackError(name + ": '" + e.context +
                          "': right-to-left text cannot be packed: the engine writes left to right only");
      packed.push_back({&e, it->second});
    }
    bool own = false;
    // The page must be built from all packed entries before any is encoded, because encoding uses
    // the codes the page hands out.
    const CodePage page = LanguageCodePage(name, packed, texts, own);
    std::map<std::string, std::string> entries;
    std::vector<std::string> order;
    for (const PackedEntry& p : packed) {
      const PoEntry& e = *p.entry;
      const GameText& t = *p.text;
      const std::string where = name + ": '" + e.context + "'";
      std::string encoded;
      if (!EncodeText(e.translation, page, encoded)) throw PackError(where + ": the text cannot be encoded");
      std::string bytes;
      if (t.box) {
        bytes = encoded;
      } else {
        try {
          // A script text is rebuilt from the encoded translation for the message it belongs to,
          // and errors are prefixed with the entry's location.
          bytes = QuillTextBytes(encoded, t.message, quill);
        } catch (const PackError& err) {
          throw PackError(where + ": " + err.what());
        }
        // A translated line speaks in its language's voice, else (unless the game falls back
        // to the source language's) it is subtitled only.
        if (t.message) {
          const auto lang = voices.find(code);
          bytes = InLanguageVoices(bytes, quill.talkie ? *quill.talkie : TalkieIndex{},
                                   lang == voices.end() ? nullptr : &lang->second, fallbackVoices);
        }
      }
      if (bytes.size() > 0xFFFF || t.bytes.size() > 0xFFFF) throw PackError(where + ": the text is too long");
      // Entries are keyed by the source bytes the engine will look up; when two ids share those
      // bytes, only the first translation is kept.
      if (entries.emplace(t.bytes, bytes).second) order.push_back(t.bytes);
    }
    Bytes block;
    // A block holds the code's length byte and the code, a u32 pair count, then a u16 length and
    // the bytes for each key and each value.
    block.push_back(static_cast<uint8_t>(code.size()));
    block.insert(block.end(), code.begin(), code.end());
    PutU32(block, order.size());
    for (const std::string& key : order) {
      const std::string& value = entries[key];
      PutU16(block, key.size());
      block.insert(block.end(), key.begin(), key.end());
      PutU16(block, value.size());
      block.insert(block.end(), value.begin(), value.end());
    }
    // The codes whose character differs from the game's, and the charsets drawn with them.
    const CodePage& game = GameCodePage();
    size_t changed = 0;
    // At most 256 codes can differ, so the count fits its u16.
    for (size_t c = 0; c < 256; ++c) changed += page[c] != game[c];
    PutU16(block, changed);
    for (size_t c = 0; c < 256; ++c)
      if (page[c] != game[c]) {
        block.push_back(static_cast<uint8_t>(c));
        PutU32(block, page[c]);
      }
    std::vector<std::pair<int32_t, const FontCharsetRecipe*>> charsets;
    // Charsets are redrawn only when the language has its own code page, for font numbers 1 to
    // 255, and at most 255 of them fit the count byte.
    if (own)
      for (const auto& [number, recipe] : fonts)
        if (number >= 1 && number <= 255 && charsets.size() < 255) charsets.emplace_back(number, &recipe);
    block.push_back(static_cast<uint8_t>(charsets.size()));
    for (const auto& [number, recipe] : charsets) {
      block.push_back(static_cast<uint8_t>(number));
      const Bytes charset = FontCharsetBlock(*recipe, page);
      block.insert(block.end(), charset.begin(), charset.end());
    }
    out.insert(out.end(), {'L', 'A', 'N', 'G'});
    PutU32(out, block.size());
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

CheckReport CheckTranslation(const std::filesystem::path& poFile, const std::vector<GameText>& texts,
                             int (*widthOf)(const std::string& codePageText, void* ctx), void* ctx, int screenWidth,
                             const CodePage* page) {
  // An unreadable catalog gives a single error and nothing else, since none of its entries can be
  // checked.
  CheckReport r;
  const std::string name = "po/" + poFile.filename().string();
  PoCatalog po;
  try {
    po = ReadPoFile(poFile);
  } catch (const PackError& e) {
    r.lines.push_back(std::string("error: ") + e.what());
    ++r.errors;
    return r;
  }
  std::map<std::string, const GameText*> byId;
  for (const GameText& t : texts) byId.emplace(t.id, &t);
  std::set<std::string> present;
  // Prints one report line and counts errors only; warnings do not change the count.
  auto say = [&](bool error, const PoEntry& e, const std::string& what) {
    r.lines.push_back(std::string(error ? "error: " : "warning: ") + name + ": '" + e.context + "': " + what);
    if (error) ++r.errors;
  };
  for (const PoEntry& e : po.entries) {
    if (e.obsolete) continue;
    // Obsolete entries are skipped before this point, so they do not count as present, and a text
    // kept only as obsolete is reported missing below.
    present.insert(e.context);
    const auto it = byId.find(e.context);
    if (it == byId.end()) {
      say(true, e, "its id is no longer in the game (run `quillkit translate update`)");
      continue;
    }
    if (e.translation.empty()) {
      say(false, e, "untranslated");
      continue;
    }
    if (e.fuzzy) say(false, e, "fuzzy: its source changed since it was translated");
    std::vector<std::string> want = PlaceholdersOf(it->second->source), have = PlaceholdersOf(e.translation);
    // Placeholders are compared as multisets, so their order may change but not their number. For
    // source "{wait}%s %s" and translation "%s {wait}", "%s" is reported as left out.
    std::multiset<std::string> w(want.begin(), want.end()), h(have.begin(), have.end());
    std::vector<std::string> missing, added;
    std::set_difference(w.begin(), w.end(), h.begin(), h.end(), std::back_inserter(missing));
    std::set_difference(h.begin(), h.end(), w.begin(), w.end(), std::back_inserter(added));
    if (!missing.empty()) say(true, e, "the translation leaves out " + Join(missing, " "));
    if (!added.empty()) say(true, e, "the translation adds " + Join(added, " "));
    std::string encoded;
    // Width is measured only for texts that neither wrap nor sit in a box, with the page given,
    // else the game's, and only when the translation encodes. Measuring is skipped when no widthOf
    // is given.
    if (widthOf && !it->second->wraps && !it->second->box &&
        EncodeText(e.translation, page ? *page : GameCodePage(), encoded)) {
      const int width = widthOf(encoded, ctx);
      if (width > screenWidth)
        say(false, e, "too wide: " + std::to_string(width) + " pixels, the screen has " + std::to_string(screenWidth));
    }
  }
  for (const GameText& t : texts)
    if (!present.count(t.id))
      r.lines.push_back("warning: " + name + ": '" + t.id + "': missing from the file (run `quillkit translate update`)");
  return r;
}

}  // namespace qm

/*
 * Reads and writes the name map's text and answers lookups in it. ReadMapLines splits text into
 * lines. ParseNameMapText checks the header, skips blank lines and passes every other line to
 * ParseNameMapLine, which validates the fields and fills the NameMap. NameMapLines writes the same
 * format back in a fixed order. Lookups scan the maps or the code list, and the version helpers
 * compare and encode versions by their leading numbers.
 */
#include "core/name_map.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/engine_vars.h"

namespace qm {

namespace {

// Indexed by NameKind; a word's index becomes the kind when parsing, so the order must match the
// enum.
constexpr const char* kKindWords[kNameKinds] = {"room",  "object", "script",  "costume",
                                                "sound", "image",  "charset", "music"};
// Indexed by CodeKind, in the enum's order.
constexpr const char* kCodeWords[] = {"script", "entry", "exit", "local", "verb"};
constexpr size_t kMaxText = 255;

// Only a whole decimal text of at most 12 characters in 0..max passes. Trailing characters fail,
// so "0x10" stops at "x", and negative values fail the range test.
bool Number(std::string_view text, int64_t max, int64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= max;
}

// Exactly 16 hex digits of either case, read as 64 bits.
bool Fingerprint(std::string_view text, uint64_t& out) {
  if (text.size() != 16) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// Writes all 16 nibbles, lowest last, so the result is always 16 lower-case digits that
// Fingerprint reads back; 255 gives "00000000000000ff".
std::string Hex(uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kDigits[v & 15];
  return s;
}

// A text field: not empty, of printable characters, not too long.
bool Text(std::string_view t) {
  // Only bytes below 0x20 fail, so bytes of 0x80 and up, as in UTF-8 names, pass.
  if (t.empty() || t.size() > kMaxText) return false;
  return std::none_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

int KindOf(std::string_view word, const char* const* words, int count) {
  for (int i = 0; i < count; ++i)
    if (word == words[i]) return i;
  return -1;
}

// The numbers of a version: "1.10.2b" is {1, 10, 2} with "b" after them.
std::vector<int64_t> VersionParts(std::string_view v, std::string_view& rest) {
  std::vector<int64_t> parts;
  size_t at = 0;
  // A part stops growing at 1000000000, keeping n in range for any number of digits. A dot
  // continues only before a digit, so "1.2." leaves "." as rest.
  while (at < v.size() && v[at] >= '0' && v[at] <= '9') {
    int64_t n = 0;
    while (at < v.size() && v[at] >= '0' && v[at] <= '9') {
      if (n < 1000000000) n = n * 10 + (v[at] - '0');
      ++at;
    }
    parts.push_back(n);
    if (at + 1 < v.size() && v[at] == '.' && v[at + 1] >= '0' && v[at + 1] <= '9') ++at;
    else break;
  }
  rest = v.substr(at);
  return parts;
}

}  // namespace

const char* NameKindWord(NameKind kind) { return kKindWords[static_cast<int>(kind)]; }
const char* CodeKindWord(CodeKind kind) { return kCodeWords[static_cast<int>(kind)]; }

// A linear scan in number order, so with a duplicated name the lowest number wins.
int32_t NumberOfName(const NameMap& m, NameKind kind, std::string_view name) {
  for (const auto& [number, n] : m.names[static_cast<int>(kind)])
    if (n == name) return number;
  return -1;
}

const std::string* NameOfNumber(const NameMap& m, NameKind kind, int32_t number) {
  const auto& names = m.names[static_cast<int>(kind)];
  const auto it = names.find(number);
  return it == names.end() ? nullptr : &it->second;
}

// Globals are keyed by name, so finding a number needs a scan; if names share a number, the
// alphabetically first is returned.
const std::string* GlobalName(const NameMap& m, int32_t number) {
  for (const auto& [name, n] : m.globals)
    if (n == number) return &name;
  return nullptr;
}

// Matches the kind, then the script number for scripts or the room otherwise, plus the number for
// local and verb. The first piece whose [start, start + size) holds offset is returned, with the
// end computed in 64 bits; a size-0 piece never matches.
const CodePiece* FindCodePiece(const NameMap& m, CodeKind kind, int32_t room, int32_t number, int64_t offset) {
  for (const CodePiece& p : m.code) {
    if (p.kind != kind) continue;
    if (kind == CodeKind::Script ? p.number != number : p.room != room) continue;
    if ((kind == CodeKind::Local || kind == CodeKind::Verb) && p.number != number) continue;
    if (offset >= p.start && offset < int64_t{p.start} + p.size) return &p;
  }
  return nullptr;
}

// Identity ignores start and size; for verbs the room, object and verb must all match. The first
// match in file order is returned.
const CodePiece* SameCodePiece(const NameMap& m, CodeKind kind, int32_t room, int32_t number, int32_t verb) {
  for (const CodePiece& p : m.code) {
    if (p.kind != kind) continue;
    switch (kind) {
      case CodeKind::Script:
        if (p.number == number) return &p;
        break;
      case CodeKind::Entry:
      case CodeKind::Exit:
        if (p.room == room) return &p;
        break;
      case CodeKind::Local:
        if (p.room == room && p.number == number) return &p;
        break;
      case CodeKind::Verb:
        if (p.room == room && p.number == number && p.verb == verb) return &p;
        break;
    }
  }
  return nullptr;
}

std::string GameTitle(const NameMap& m) { return m.title.empty() ? m.game : m.title; }

// Runs of spaces and tabs separate fields. With keepRest 2, "title  The Lamp " gives {"title",
// "The Lamp "}, so the last field keeps its inner and trailing spaces.
std::vector<std::string_view> MapFields(std::string_view line, size_t keepRest) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    if (keepRest && out.size() + 1 == keepRest) {
      out.push_back(line.substr(at));
      break;
    }
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// Each known word returns true even for a bad line, so callers can tell a line not of the map from
// a wrong one.
bool ParseNameMapLine(std::string_view line, NameMap& m, std::string& why) {
  why.clear();
  const std::vector<std::string_view> head = MapFields(line);
  if (head.empty()) return false;
  const std::string_view word = head[0];
  constexpr int64_t kU32 = std::numeric_limits<uint32_t>::max();
  constexpr int64_t kI32 = std::numeric_limits<int32_t>::max();
  if (word == "game" || word == "title" || word == "version") {
    const std::vector<std::string_view> f = MapFields(line, 2);
    if (f.size() != 2 || !Text(f[1])) {
      why = "expected \"" + std::string(word) + " TEXT\"";
      return true;
    }
    (word == "game" ? m.game : word == "title" ? m.title : m.version) = std::string(f[1]);
  } else if (word == "maxima") {
    // The count is checked before parsing, and the maxima replace the old ones only when all
    // sixteen are valid.
    if (head.size() != kMapMaxima + 1) {
      why = "expected \"maxima\" and 16 numbers";
      return true;
    }
    std::vector<int32_t> maxima;
    for (size_t i = 1; i < head.size(); ++i) {
      int64_t v = 0;
      if (!Number(head[i], 0xFFFF, v)) {
        why = "a maximum is a number 0..65535";
        return true;
      }
      maxima.push_back(static_cast<int32_t>(v));
    }
    m.maxima = std::move(maxima);
  } else if (word == "numbering") {
    // Here a bad line sets why and falls through to the final true instead of returning early.
    if (head.size() != 2 || !Fingerprint(head[1], m.numbering)) why = "expected \"numbering\" and 16 hex digits";
  } else if (word == "global") {
    int64_t n = 0;
    if (head.size() != 3 || !IsScriptName(head[1]) || !Number(head[2], 0x0FFF, n)) {
      why = "expected \"global NAME NUMBER\" (0..4095)";
      return true;
    }
    m.globals[std::string(head[1])] = static_cast<int32_t>(n);
  } else if (word == "room_var") {
    int64_t room = 0, n = 0;
    if (head.size() != 4 || !Number(head[1], 0xFFFF, room) || !Number(head[2], 0x0FFF, n) || !IsScriptName(head[3])) {
      why = "expected \"room_var ROOM NUMBER NAME\"";
      return true;
    }
    m.roomVars[static_cast<int32_t>(room)][std::string(head[3])] = static_cast<int32_t>(n);
  } else if (word == "const") {
    int32_t value = 0;
    // Parsed straight into int32, so negative values pass and a value beyond 32 bits fails as out
    // of range.
    const auto [end, ec] = head.size() == 3 ? std::from_chars(head[2].data(), head[2].data() + head[2].size(), value)
                                            : std::from_chars_result{nullptr, std::errc::invalid_argument};
    if (head.size() != 3 || !IsScriptName(head[1]) || ec != std::errc() || end != head[2].data() + head[2].size()) {
      why = "expected \"const NAME VALUE\" (a whole number of 32 bits)";
      return true;
    }
    m.constants[std::string(head[1])] = value;
  } else if (word == "name") {
    const std::vector<std::string_view> f = MapFields(line, 4);
    // NAME takes the rest of the line, so it may hold spaces. f[2] and f[3] are read only when
    // there are four fields, since kind is -1 otherwise and short-circuits.
    const int kind = f.size() == 4 ? KindOf(f[1], kKindWords, kNameKinds) : -1;
    int64_t n = 0;
    if (kind < 0 || !Number(f[2], kI32, n) || !Text(f[3])) {
      why = "expected \"name KIND NUMBER NAME\" (room, object, script, costume, sound, image, charset or music)";
      return true;
    }
    m.names[kind][static_cast<int32_t>(n)] = std::string(f[3]);
  } else if (word == "hook") {
    int64_t n = 0;
    // Script 0 is refused, because an onLoadOlder of 0 means no hook.
    if (head.size() != 3 || head[1] != "on_load_older" || !Number(head[2], 0xFFFF, n) || n == 0) {
      why = "expected \"hook on_load_older SCRIPT\"";
      return true;
    }
    m.onLoadOlder = static_cast<int32_t>(n);
  } else if (word == "code") {
    const int kind = head.size() >= 2 ? KindOf(head[1], kCodeWords, 5) : -1;
    // The fields before the fingerprint, after the kind: which code, start, size.
    static constexpr size_t kBefore[] = {3, 3, 3, 4, 5};
    CodePiece p;
    bool ok = kind >= 0;
    size_t at = 2;
    int64_t v[5] = {};
    if (ok) {
      p.kind = static_cast<CodeKind>(kind);
      const size_t n = kBefore[kind];
      ok = head.size() >= at + n + 1;
      // The last two fields, start and size, may use 32 bits, and the others are 0..65535. For
      // local, n is 4, so fields 0 and 1 take 0xFFFF and fields 2 and 3 take kU32.
      for (size_t i = 0; ok && i < n; ++i) ok = Number(head[at + i], i + 2 >= n ? kU32 : 0xFFFF, v[i]);
      if (ok) {
        at += n;
        ok = Fingerprint(head[at++], p.fingerprint);
      }
      if (ok) {
        size_t i = 0;
        if (p.kind != CodeKind::Script) p.room = static_cast<int32_t>(v[i++]);
        if (p.kind == CodeKind::Script || p.kind == CodeKind::Local || p.kind == CodeKind::Verb)
          p.number = static_cast<int32_t>(v[i++]);
        if (p.kind == CodeKind::Verb) p.verb = static_cast<int32_t>(v[i++]);
        p.start = static_cast<uint32_t>(v[i++]);
        p.size = static_cast<uint32_t>(v[i]);
        // The code must end within 32 bits: start 4294967295 with size 1 fails.
        ok = int64_t{p.start} + p.size <= kU32;
      }
      if (ok && p.kind == CodeKind::Verb) {
        int64_t block = 0;
        // A verb line ends with exactly one more field, the OBCD block, which must not lie after
        // the code's start.
        ok = head.size() == at + 1 && Number(head[at], kU32, block) && block <= p.start;
        p.block = static_cast<uint32_t>(block);
      } else if (ok && head.size() != at) {
        // Extra fields can only be "restartable N" with N in 0..24, and only for scripts and
        // locals.
        int64_t params = 0;
        ok = (p.kind == CodeKind::Script || p.kind == CodeKind::Local) && head.size() == at + 2 &&
             head[at] == "restartable" && Number(head[at + 1], 24, params);
        p.restartParams = static_cast<int32_t>(params);
      }
    }
    if (!ok) {
      why = "expected \"code script N START SIZE FINGERPRINT\", \"code entry|exit ROOM START SIZE FINGERPRINT\", "
            "\"code local ROOM N START SIZE FINGERPRINT\" (each may end in \"restartable PARAMS\" but entry and "
            "exit) or \"code verb ROOM OBJECT VERB START SIZE FINGERPRINT BLOCK\"";
      return true;
    }
    m.code.push_back(p);
  } else {
    return false;
  }
  return true;
}

// A fixed order with each map in key order, so equal maps give equal text. numbering is written
// only with a game, maxima only when all sixteen are present, and a zero hook not at all.
std::string NameMapLines(const NameMap& m, bool constants) {
  std::string out;
  if (!m.game.empty()) out += "game " + m.game + "\n";
  if (!m.title.empty()) out += "title " + m.title + "\n";
  if (!m.version.empty()) out += "version " + m.version + "\n";
  if (m.maxima.size() == kMapMaxima) {
    out += "maxima";
    for (int32_t v : m.maxima) out += " " + std::to_string(v);
    out += "\n";
  }
  if (!m.game.empty()) out += "numbering " + Hex(m.numbering) + "\n";
  for (const auto& [name, number] : m.globals) out += "global " + name + " " + std::to_string(number) + "\n";
  for (const auto& [room, vars] : m.roomVars)
    for (const auto& [name, number] : vars)
      out += "room_var " + std::to_string(room) + " " + std::to_string(number) + " " + name + "\n";
  for (int k = 0; k < kNameKinds; ++k)
    for (const auto& [number, name] : m.names[k])
      out += std::string("name ") + kKindWords[k] + " " + std::to_string(number) + " " + name + "\n";
  if (constants)
    for (const auto& [name, value] : m.constants) out += "const " + name + " " + std::to_string(value) + "\n";
  if (m.onLoadOlder) out += "hook on_load_older " + std::to_string(m.onLoadOlder) + "\n";
  for (const CodePiece& p : m.code) {
    out += std::string("code ") + CodeKindWord(p.kind);
    if (p.kind != CodeKind::Script) out += " " + std::to_string(p.room);
    if (p.kind == CodeKind::Script || p.kind == CodeKind::Local || p.kind == CodeKind::Verb)
      out += " " + std::to_string(p.number);
    if (p.kind == CodeKind::Verb) out += " " + std::to_string(p.verb);
    out += " " + std::to_string(p.start) + " " + std::to_string(p.size) + " " + Hex(p.fingerprint);
    if (p.kind == CodeKind::Verb) out += " " + std::to_string(p.block);
    if (p.restartParams >= 0 && (p.kind == CodeKind::Script || p.kind == CodeKind::Local))
      out += " restartable " + std::to_string(p.restartParams);
    out += "\n";
  }
  return out;
}

std::string ReadMapLines(std::string_view text, std::string_view header,
                         const std::function<std::string(std::string_view line, int64_t number)>& each) {
  // The last line is passed even without a newline. A text ending in "\n" yields no empty extra
  // line, since the loop stops once at passes the end.
  if (text.empty()) return "line 1: expected \"" + std::string(header) + "\"";
  int64_t number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::string problem = each(line, number); !problem.empty())
      return "line " + std::to_string(number) + ": " + problem;
  }
  return {};
}

std::string ParseNameMapText(std::string_view text, NameMap& out) {
  // Reset first, so on failure out holds the lines read before the bad one.
  out = NameMap{};
  return ReadMapLines(text, kNameMapHeader, [&](std::string_view line, int64_t number) -> std::string {
    if (number == 1) return line == kNameMapHeader ? "" : "expected \"" + std::string(kNameMapHeader) + "\"";
    if (MapFields(line).empty()) return {};
    std::string why;
    // A map alone has no lines of its own, so any unknown first word is an error.
    if (!ParseNameMapLine(line, out, why)) return "not a line of a name map";
    return why;
  });
}

std::string NameMapText(const NameMap& m, bool constants) {
  return std::string(kNameMapHeader) + "\n" + NameMapLines(m, constants);
}

int CompareVersions(std::string_view a, std::string_view b) {
  std::string_view restA, restB;
  const std::vector<int64_t> pa = VersionParts(a, restA), pb = VersionParts(b, restB);
  // Missing parts count as 0, so "1.2" equals "1.2.0". Only when all numbers match are the
  // trailing texts compared byte by byte, so "1.2" is older than "1.2b".
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const int64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (restA != restB) return restA < restB ? -1 : 1;
  return 0;
}

int32_t VersionNumber(std::string_view v) {
  std::string_view rest;
  const std::vector<int64_t> p = VersionParts(v, rest);
  int32_t n = 0;
  // The first three parts are each capped at 999, missing ones are 0: "2.5" gives 2005000 and
  // "1.1000.3" gives 1999003.
  for (size_t i = 0; i < 3; ++i) n = n * 1000 + static_cast<int32_t>(i < p.size() ? std::min<int64_t>(p[i], 999) : 0);
  return n;
}

}  // namespace qm

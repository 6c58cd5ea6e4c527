/*
 * Reads the map from script code offsets to source lines, plus the names of locals and the game's
 * name map, and uses it to describe a fatal script error in source terms. ParseSourceLines fills a
 * SourceLinesState line by line through ReadMapLines and then sorts each unit's lines by offset.
 * FindSourceLine relies on that sort. LoadSourceLines reads "<prefix>.lines" at start-up and
 * installs DescribeFaultSource as the error hook. That hook goes from the running slot through
 * SlotUnit to a unit and offset, then to a line, the source file's text, and the call written
 * there.
 */
#include "game/source_lines.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/engine.h"
#include "core/vars.h"
#include "resources/globs.h"
#include "resources/index_format.h"
#include "room/objects.h"
#include "script/opcodes.h"

namespace qm {

namespace {

// The first version of the format holds source lines and the names of globals only.
constexpr std::string_view kFirstHeader = "quillmoor source lines 1";
// Caps both the map's text and the bytes read from a source file at 64 MiB.
constexpr size_t kMaxFileSize = size_t{64} << 20;
// At most this many of the values an instruction popped are shown: the last ones.
constexpr int kMaxPopped = 16;

// Accepts only a whole non-negative decimal in 0..max. "12x" fails because `end` stops short, and
// "-1" fails the range check. The 12-character limit keeps any accepted text inside int64.
bool Number(std::string_view text, int64_t max, int64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= max;
}

}  // namespace

// On failure `out` keeps what was parsed before the bad line; ReadSourceLinesFile resets it.
std::string ParseSourceLines(std::string_view text, SourceLinesState& out) {
  out = SourceLinesState{};
  bool named = false;  // the second version: the whole name map
  // Points into the std::map `out.units`, whose elements do not move when later units are
  // inserted, so it stays valid across lines.
  std::vector<SourceLine>* unit = nullptr;
  std::pair<SourceUnitKind, int32_t> unitKey{};
  const std::string problem = ReadMapLines(text, kNameMapHeader, [&](std::string_view line, int64_t lineNo) -> std::string {
    if (lineNo == 1) {
      // Only the version-2 header sends every non-keyword line to the name map; version 1 sends
      // only "global" lines there.
      named = line == kNameMapHeader;
      if (line != kFirstHeader && !named)
        return "expected \"" + std::string(kNameMapHeader) + "\" (or \"" + std::string(kFirstHeader) + "\")";
      return {};
    }
    const std::vector<std::string_view> f = MapFields(line, line.substr(0, 5) == "file " ? 3 : 0);
    // A line with no fields is skipped.
    if (f.empty()) return {};
    int64_t a = 0, b = 0, c = 0;
    if (f[0] == "global" ||
        (named && f[0] != "file" && f[0] != "script" && f[0] != "room" && f[0] != "object" && f[0] != "local")) {
      std::string why;
      // When ParseNameMapLine takes the line, its `why` (empty when the line was fine) is the
      // line's result. Otherwise the line falls through to the other forms and, as an offset line,
      // fails unless it is three numbers.
      if (ParseNameMapLine(line, out.names, why)) return why;
    }
    if (f[0] == "file") {
      if (f.size() != 3 || !Number(f[1], std::numeric_limits<int32_t>::max(), a))
        return "expected \"file NUMBER PATH\"";
      // Files must be numbered 1, 2, 3... in order: a second "file" line reading "file 3 x" gives
      // "file 3 should be file 2".
      if (a != static_cast<int64_t>(out.files.size()) + 1)
        return "file " + std::string(f[1]) + " should be file " + std::to_string(out.files.size() + 1);
      out.files.emplace_back(f[2]);
    } else if (f[0] == "local") {
      // local SLOT FILE FROM TO NAME: the unit's code names a local place on those lines.
      int64_t from = 0, to = 0;
      if (f.size() != 6 || !Number(f[1], kLocalCount - 1, a) || !Number(f[2], std::numeric_limits<int32_t>::max(), b) ||
          !Number(f[3], std::numeric_limits<int32_t>::max(), from) || !Number(f[4], std::numeric_limits<int32_t>::max(), to))
        return "expected \"local SLOT FILE FROM TO NAME\" (SLOT 0 to " + std::to_string(kLocalCount - 1) + ")";
      // Locals belong to the unit opened last, so one must be open.
      if (!unit) return "a local before any \"script\", \"room\" or \"object\"";
      if (b < 1 || b > static_cast<int64_t>(out.files.size()))
        return "file " + std::to_string(b) + " is not named by a \"file\" line";
      if (from < 1 || to < from) return "a local's lines run from FROM (1 or more) to TO, not back";
      // Only the file number is kept here; `file` is left empty.
      out.locals[unitKey].push_back(SourceLocalName{.slot = static_cast<int32_t>(a), .name = std::string(f[5]), .file = {},
                                                    .fileNumber = static_cast<int32_t>(b),
                                                    .from = static_cast<int32_t>(from), .to = static_cast<int32_t>(to)});
    } else if (f[0] == "script" || f[0] == "room" || f[0] == "object") {
      if (f.size() != 2 || !Number(f[1], std::numeric_limits<int32_t>::max(), a))
        return "expected \"" + std::string(f[0]) + " NUMBER\"";
      const SourceUnitKind kind = f[0] == "script" ? SourceUnitKind::Script
                                  : f[0] == "room" ? SourceUnitKind::Room
                                                   : SourceUnitKind::Object;
      unitKey = {kind, static_cast<int32_t>(a)};
      // operator[] reopens a unit already seen, so a repeated "room 4" appends to the same list.
      unit = &out.units[unitKey];
    } else {
      if (f.size() != 3 || !Number(f[0], std::numeric_limits<uint32_t>::max(), a) ||
          !Number(f[1], std::numeric_limits<int32_t>::max(), b) ||
          !Number(f[2], std::numeric_limits<int32_t>::max(), c))
        return "expected \"OFFSET FILE LINE\", \"file\", \"script\", \"room\" or \"object\"";
      if (!unit) return "an offset before any \"script\", \"room\" or \"object\"";
      if (b > static_cast<int64_t>(out.files.size()))
        return "file " + std::to_string(b) + " is not named by a \"file\" line";
      if ((b == 0) != (c == 0)) return "file 0 (no source) goes with line 0";
      unit->push_back(SourceLine{static_cast<uint32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c)});
    }
    return {};
  });
  if (!problem.empty()) return problem;
  for (auto& [key, lines] : out.units)
    std::stable_sort(lines.begin(), lines.end(), [](const SourceLine& x, const SourceLine& y) { return x.offset < y.offset; });
  return {};
}

// Returns the last entry whose offset is at or before `offset`. With offsets 0, 6 and 10, offset 8
// gives the entry at 6, and offset 12 gives the one at 10. Any offset below the first entry gives
// null.
const SourceLine* FindSourceLine(const SourceLinesState& s, SourceUnitKind kind, int32_t number, int64_t offset) {
  const auto unit = s.units.find({kind, number});
  if (unit == s.units.end() || offset < 0) return nullptr;
  const std::vector<SourceLine>& lines = unit->second;
  const auto next = std::upper_bound(lines.begin(), lines.end(), offset,
                                     [](int64_t v, const SourceLine& l) { return v < int64_t{l.offset}; });
  if (next == lines.begin()) return nullptr;
  const SourceLine& l = *std::prev(next);
  // An entry with file 0 yields null rather than the line before it, so code marked as having no
  // source names no line.
  if (l.file < 1 || l.file > static_cast<int32_t>(s.files.size())) return nullptr;
  return &l;
}

// Returns false only when the file cannot be opened. A file over 64 MiB returns true with
// `problem` set.
bool ReadSourceLinesFile(const std::string& path, SourceLinesState& out, std::string& problem) {
  out = SourceLinesState{};
  problem.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text;
  char buffer[65536];
  // The `gcount() > 0` test keeps the last partial block, read when `read` fails at end of file.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileSize) {
      problem = "larger than 64 MB";
      return true;
    }
  }
  problem = ParseSourceLines(text, out);
  // A map with an error leaves nothing behind, so no half-read map is used.
  if (!problem.empty()) out = SourceLinesState{};
  return true;
}

void LoadSourceLines(Engine& e) {
  SourceLinesState& s = e.sourceLines;
  const std::string path = e.settings.filePrefix + ".lines";
  std::string problem;
  // A missing map is not an error: the game runs without source naming.
  if (!ReadSourceLinesFile(path, s, problem)) return;
  if (!problem.empty()) ReportError(e, "Source lines file %s, %s", path.c_str(), problem.c_str());
  // The hook is installed even when the map has no units; DescribeFaultSource then returns empty.
  e.errors.describeFault = [](Engine& engine, const std::string& message) {
    return DescribeFaultSource(engine, message);
  };
}

namespace {

// The unit of the map that holds the code of script slot `slotIndex`, and
// `pc` as an offset in it; false when none does.
bool SlotUnit(Engine& e, int32_t slotIndex, int64_t pc, std::pair<SourceUnitKind, int32_t>& key, int64_t& at) {
  // Global scripts map to their script unit. Local and room-object scripts map to the current
  // room's unit at `pc` unchanged. Inventory and flobject scripts map to their object's unit, with
  // `pc` made relative to the object's code. Any other `where` gives false.
  if (slotIndex < 0 || slotIndex >= kScriptSlots) return false;
  const ScriptSlot& slot = e.script.slots[slotIndex];
  at = pc;
  switch (slot.where) {
    case kWhereGlobal: key = {SourceUnitKind::Script, slot.number}; return true;
    case kWhereLocal:
    case kWhereRoomObject: key = {SourceUnitKind::Room, e.room.roomResource}; return true;
    case kWhereInventory:
    case kWhereFlobject: {
      int32_t type = 0, number = 0, offset = 0;
      if (!GetObjectCodeLocation(e, slot.number, type, number, offset)) return false;
      key = {SourceUnitKind::Object, slot.number};
      // For example, pc 340 in code that GetObjectCodeLocation places at offset 300 becomes 40 in
      // the object's unit.
      at -= offset;
      return true;
    }
    default: return false;
  }
}

}  // namespace

const SourceLine* FindSlotSourceLine(Engine& e, int32_t slotIndex, int64_t pc) {
  const SourceLinesState& s = e.sourceLines;
  std::pair<SourceUnitKind, int32_t> key;
  int64_t at = 0;
  // An empty map stops the lookup before the slot is examined.
  if (s.units.empty() || !SlotUnit(e, slotIndex, pc, key, at)) return nullptr;
  return FindSourceLine(s, key.first, key.second, at);
}

// Always returns kLocalCount strings, so callers can index by slot.
std::vector<std::string> SlotLocalNames(Engine& e, int32_t slotIndex, int64_t pc) {
  std::vector<std::string> names(kLocalCount);
  const SourceLinesState& s = e.sourceLines;
  std::pair<SourceUnitKind, int32_t> key;
  int64_t at = 0;
  if (s.locals.empty() || !SlotUnit(e, slotIndex, pc, key, at)) return names;
  const SourceLine* line = FindSourceLine(s, key.first, key.second, at);
  const auto unit = s.locals.find(key);
  if (!line || unit == s.locals.end()) return names;
  // The innermost name of each place whose lines hold the line the code is on.
  std::vector<int32_t> from(kLocalCount, 0);
  for (const SourceLocalName& l : unit->second)
    if (l.slot >= 0 && l.slot < kLocalCount && l.fileNumber == line->file && l.from <= line->line &&
        line->line <= l.to && l.from >= from[static_cast<size_t>(l.slot)]) {
      names[static_cast<size_t>(l.slot)] = l.name;
      from[static_cast<size_t>(l.slot)] = l.from;
    }
  return names;
}

std::string SourceLineText(const SourceLinesState& s, const SourceLine& l) {
  // `l.file` must be 1..files.size(); lines returned by FindSourceLine always are.
  return s.files[static_cast<size_t>(l.file - 1)] + ":" + std::to_string(l.line);
}

namespace {

// Line `number` of a source file (at most 64 MB read, the line cut at 400 characters), empty when it cannot be read.
std::string SourceFileLine(const std::string& path, int32_t number) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string line;
  size_t read = 0;
  // Counts each line plus its newline toward the 64 MiB cap. A `number` below 1 reads nothing and
  // returns empty.
  for (int32_t n = 1; n <= number && std::getline(in, line); ++n) {
    read += line.size() + 1;
    if (read > kMaxFileSize) return {};
    if (n == number) {
      // Drops the carriage return of CRLF files.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > 400) line.resize(400);
      return line;
    }
  }
  return {};
}

// The call of `name` as the source line writes it: from the name to its closing parenthesis.
std::string CallText(const std::string& line, const std::string& name) {
  // Skips matches preceded by a letter, digit, '_' or '.', so "pick_up(" is not found inside
  // "xpick_up(" or "obj.pick_up(".
  for (size_t at = line.find(name + "("); at != std::string::npos; at = line.find(name + "(", at + 1)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '_' || line[at - 1] == '.'))
      continue;
    int depth = 0;
    bool quoted = false;
    // Starts at the call's '(' (depth becomes 1) and ignores parentheses inside string literals,
    // skipping escaped characters. On "if (x) pick_up(mug, f(2));" it returns "pick_up(mug,
    // f(2))". An unclosed call tries the next match.
    for (size_t i = at + name.size(); i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        if (c == '\\') ++i;
        else if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return line.substr(at, i + 1 - at);
      }
    }
  }
  return {};
}

struct ThingKind {
  const char* word;
  NameKind kind;
  // Used to choose between GlobCount and ObjectCount.
  int32_t globType;  // 0: an object
  const char* plural;
};
constexpr ThingKind kThingKinds[] = {
    {"room", NameKind::Room, kGlobRoom, "rooms"},         {"object", NameKind::Object, 0, "objects"},
    {"script", NameKind::Script, kGlobScript, "scripts"}, {"costume", NameKind::Costume, kGlobCostume, "costumes"},
    {"sound", NameKind::Sound, kGlobSound, "sounds"},     {"image", NameKind::Image, kGlobImages, "images"},
    {"charset", NameKind::Charset, kGlobCharset, "charsets"},
};

// What a stack input named like a kind of thing (room, object2, ...) holds, by the game's names; empty when the
// input is no such thing.
std::string DescribeThing(Engine& e, std::string_view input, int32_t number) {
  const ThingKind* kind = nullptr;
  for (const ThingKind& k : kThingKinds) {
    const std::string_view w = k.word;
    // A kind matches when its word starts the input and no letter follows: "object2" and "room"
    // match, "roomy" does not. The loop does not stop, so the last match in the table wins.
    if (input.substr(0, w.size()) == w &&
        (input.size() == w.size() || !std::isalpha(static_cast<unsigned char>(input[w.size()]))))
      kind = &k;
  }
  if (!kind) return {};
  const NameMap& m = e.sourceLines.names;
  const std::string what = std::string(kind->word) + " " + std::to_string(number);
  if (const std::string* name = NameOfNumber(m, kind->kind, number)) return what + " is " + *name;
  const std::map<int32_t, std::string>& named = m.names[static_cast<int>(kind->kind)];
  int32_t count = 0;
  try {
    count = kind->globType ? GlobCount(e, kind->globType) : ObjectCount(e);
  } catch (...) {
    count = 0;
  }
  std::string list;
  int listed = 0;
  // Lists at most 12 names, in ascending number order, then ", ...".
  for (const auto& [n, name] : named) {
    if (listed++ == 12) {
      list += ", ...";
      break;
    }
    list += (list.empty() ? "" : ", ") + name + " (" + std::to_string(n) + ")";
  }
  // Number 0 never exists.
  const bool exists = number > 0 && number < count;
  // With no names for this kind, an existing number adds nothing and a missing one is reported
  // bare.
  if (list.empty()) return exists ? std::string() : what + " does not exist";
  return what + (exists ? " has no name: the game's named " : " does not exist: the game's ") + kind->plural +
         " are " + list;
}

}  // namespace

std::string DescribeFaultSource(Engine& e, const std::string& message) {
  const SourceLinesState& s = e.sourceLines;
  const ScriptState& sc = e.script;
  // Empty also when the current slot is not below kScriptSlots.
  if (s.units.empty() || sc.currentSlot >= kScriptSlots) return {};
  const SourceLine* found = FindSlotSourceLine(e, sc.currentSlot, sc.opPc);
  if (!found) return {};
  const SourceLine& l = *found;
  const std::string& file = s.files[static_cast<size_t>(l.file - 1)];

  std::string instruction = "?", quillName;
  const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(sc.opcode));
  uint8_t sub = 0;
  if (op.name) {
    instruction = quillName = op.name;
    // For an opcode whose code string starts with 'o', the byte after the opcode is read as its
    // sub-opcode, but only when it lies inside the code.
    if (op.code && op.code[0] == 'o' && sc.base && sc.opPc + 1 < sc.codeSize && sc.opPc >= 0) {
      sub = sc.base[sc.opPc + 1];
      const SubOpInfo* row = SubOpcodeFor(op, sub);
      // A sub-opcode without a table row is shown by its number.
      instruction += " " + (row ? std::string(row->name) : std::to_string(sub));
      quillName += "." + (row ? std::string(row->name) : std::to_string(sub));
    }
    // Quill calls an instruction by its name with '_' for '-'.
    std::replace(quillName.begin(), quillName.end(), '-', '_');
  }
  std::string popped, arguments, things;
  // The values from `sp` up to `opSp` are what the instruction popped. They are shown only when
  // that range lies within the operand stack.
  if (sc.sp >= 0 && sc.sp < sc.opSp && sc.opSp <= kOperandStack) {
    // For example, sp 2 and opSp 30 show only entries 14 to 29.
    const int32_t first = std::max(sc.sp, sc.opSp - kMaxPopped);
    // The values are named when the instruction's inputs are plain numbers and all were popped.
    std::vector<StackInput> inputs;
    if (op.name) inputs = StackInputsOf(op, sub);
    // Inputs are named only when none were cut off, their count matches the values popped, and
    // every one is a plain number. This lets inputs[i - first] line up with stack[i].
    const bool named = first == sc.sp && static_cast<int32_t>(inputs.size()) == sc.opSp - sc.sp &&
                       std::all_of(inputs.begin(), inputs.end(),
                                   [](const StackInput& i) { return i.kind == StackInputKind::kNumber; });
    for (int32_t i = first; i < sc.opSp; ++i) {
      popped += popped.empty() ? " (popped " : ", ";
      arguments += arguments.empty() ? "" : ", ";
      if (named) {
        const std::string_view input = inputs[static_cast<size_t>(i - first)].name;
        popped += std::string(input) + " ";
        arguments += std::string(input) + " ";
        const std::string thing = DescribeThing(e, input, sc.stack[i]);
        if (!thing.empty()) things += (things.empty() ? "" : "; ") + thing;
      }
      popped += std::to_string(sc.stack[i]);
      arguments += std::to_string(sc.stack[i]);
    }
    popped += ")";
  }
  // The instruction as the author wrote it: the call on its source line, else its name and arguments.
  std::string written;
  if (!quillName.empty()) {
    std::string text = SourceFileLine(file, l.line);
    // If the source path as written cannot be read, tries it relative to the folder of the game's
    // file prefix.
    if (text.empty() && !e.settings.filePrefix.empty())
      text = SourceFileLine((std::filesystem::path(e.settings.filePrefix).parent_path() / file).string(), l.line);
    written = CallText(text, quillName);
    // Without a matching call on the line, the call is rebuilt from the Quill name and the popped
    // values.
    if (written.empty()) written = quillName + "(" + arguments + ")";
  } else {
    written = instruction;
  }
  // When any inputs named game things, their descriptions replace the engine's message in the
  // first line; the second line always keeps it.
  return file + ":" + std::to_string(l.line) + ": " + written + ": " + (things.empty() ? message : things) +
         "\n    the engine: " + instruction + ": " + message + popped;
}

}  // namespace qm

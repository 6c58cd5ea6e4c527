#include "game/source_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>

#include "core/engine.h"
#include "room/objects.h"
#include "script/opcodes.h"

namespace qm {

namespace {

// The first version of the format holds source lines and the names of globals only.
constexpr std::string_view kFirstHeader = "quillmoor source lines 1";
constexpr size_t kMaxFileSize = size_t{64} << 20;
constexpr int kMaxPopped = 16;

bool Number(std::string_view text, int64_t max, int64_t& out) {
  if (text.empty() || text.size() > 12) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0 && out <= max;
}

}  // namespace

std::string ParseSourceLines(std::string_view text, SourceLinesState& out) {
  out = SourceLinesState{};
  bool named = false;  // the second version: the whole name map
  std::vector<SourceLine>* unit = nullptr;
  const std::string problem = ReadMapLines(text, kNameMapHeader, [&](std::string_view line, int64_t lineNo) -> std::string {
    if (lineNo == 1) {
      named = line == kNameMapHeader;
      if (line != kFirstHeader && !named)
        return "expected \"" + std::string(kNameMapHeader) + "\" (or \"" + std::string(kFirstHeader) + "\")";
      return {};
    }
    const std::vector<std::string_view> f = MapFields(line, line.substr(0, 5) == "file " ? 3 : 0);
    if (f.empty()) return {};
    int64_t a = 0, b = 0, c = 0;
    if (f[0] == "global" || (named && f[0] != "file" && f[0] != "script" && f[0] != "room" && f[0] != "object")) {
      std::string why;
      if (ParseNameMapLine(line, out.names, why)) return why;
    }
    if (f[0] == "file") {
      if (f.size() != 3 || !Number(f[1], std::numeric_limits<int32_t>::max(), a))
        return "expected \"file NUMBER PATH\"";
      if (a != static_cast<int64_t>(out.files.size()) + 1)
        return "file " + std::string(f[1]) + " should be file " + std::to_string(out.files.size() + 1);
      out.files.emplace_back(f[2]);
    } else if (f[0] == "script" || f[0] == "room" || f[0] == "object") {
      if (f.size() != 2 || !Number(f[1], std::numeric_limits<int32_t>::max(), a))
        return "expected \"" + std::string(f[0]) + " NUMBER\"";
      const SourceUnitKind kind = f[0] == "script" ? SourceUnitKind::Script
                                  : f[0] == "room" ? SourceUnitKind::Room
                                                   : SourceUnitKind::Object;
      unit = &out.units[{kind, static_cast<int32_t>(a)}];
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

const SourceLine* FindSourceLine(const SourceLinesState& s, SourceUnitKind kind, int32_t number, int64_t offset) {
  const auto unit = s.units.find({kind, number});
  if (unit == s.units.end() || offset < 0) return nullptr;
  const std::vector<SourceLine>& lines = unit->second;
  const auto next = std::upper_bound(lines.begin(), lines.end(), offset,
                                     [](int64_t v, const SourceLine& l) { return v < int64_t{l.offset}; });
  if (next == lines.begin()) return nullptr;
  const SourceLine& l = *std::prev(next);
  if (l.file < 1 || l.file > static_cast<int32_t>(s.files.size())) return nullptr;
  return &l;
}

bool ReadSourceLinesFile(const std::string& path, SourceLinesState& out, std::string& problem) {
  out = SourceLinesState{};
  problem.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileSize) {
      problem = "larger than 64 MB";
      return true;
    }
  }
  problem = ParseSourceLines(text, out);
  if (!problem.empty()) out = SourceLinesState{};
  return true;
}

void LoadSourceLines(Engine& e) {
  SourceLinesState& s = e.sourceLines;
  const std::string path = e.settings.filePrefix + ".lines";
  std::string problem;
  if (!ReadSourceLinesFile(path, s, problem)) return;
  if (!problem.empty()) ReportError(e, "Source lines file %s, %s", path.c_str(), problem.c_str());
  e.errors.describeFault = [](Engine& engine, const std::string& message) {
    return DescribeFaultSource(engine, message);
  };
}

const SourceLine* FindSlotSourceLine(Engine& e, int32_t slotIndex, int64_t pc) {
  const SourceLinesState& s = e.sourceLines;
  if (s.units.empty() || slotIndex < 0 || slotIndex >= kScriptSlots) return nullptr;
  const ScriptSlot& slot = e.script.slots[slotIndex];
  std::pair<SourceUnitKind, int32_t> key;
  int64_t at = pc;
  switch (slot.where) {
    case kWhereGlobal: key = {SourceUnitKind::Script, slot.number}; break;
    case kWhereLocal:
    case kWhereRoomObject: key = {SourceUnitKind::Room, e.room.roomResource}; break;
    case kWhereInventory:
    case kWhereFlobject: {
      int32_t type = 0, number = 0, offset = 0;
      if (!GetObjectCodeLocation(e, slot.number, type, number, offset)) return nullptr;
      key = {SourceUnitKind::Object, slot.number};
      at -= offset;
      break;
    }
    default: return nullptr;
  }
  return FindSourceLine(s, key.first, key.second, at);
}

std::string SourceLineText(const SourceLinesState& s, const SourceLine& l) {
  return s.files[static_cast<size_t>(l.file - 1)] + ":" + std::to_string(l.line);
}

std::string DescribeFaultSource(Engine& e, const std::string& message) {
  const SourceLinesState& s = e.sourceLines;
  const ScriptState& sc = e.script;
  if (s.units.empty() || sc.currentSlot >= kScriptSlots) return {};
  const SourceLine* found = FindSlotSourceLine(e, sc.currentSlot, sc.opPc);
  if (!found) return {};
  const SourceLine& l = *found;

  std::string instruction = "?";
  const OpcodeInfo& op = OpcodeFor(static_cast<uint8_t>(sc.opcode));
  uint8_t sub = 0;
  if (op.name) {
    instruction = op.name;
    if (op.code && op.code[0] == 'o' && sc.base && sc.opPc + 1 < sc.codeSize && sc.opPc >= 0) {
      sub = sc.base[sc.opPc + 1];
      const SubOpInfo* row = SubOpcodeFor(op, sub);
      instruction += " " + (row ? std::string(row->name) : std::to_string(sub));
    }
  }
  std::string popped;
  if (sc.sp >= 0 && sc.sp < sc.opSp && sc.opSp <= kOperandStack) {
    const int32_t first = std::max(sc.sp, sc.opSp - kMaxPopped);
    // The values are named when the instruction's inputs are plain numbers and all were popped.
    std::vector<StackInput> inputs;
    if (op.name) inputs = StackInputsOf(op, sub);
    const bool named = first == sc.sp && static_cast<int32_t>(inputs.size()) == sc.opSp - sc.sp &&
                       std::all_of(inputs.begin(), inputs.end(),
                                   [](const StackInput& i) { return i.kind == StackInputKind::kNumber; });
    for (int32_t i = first; i < sc.opSp; ++i) {
      popped += popped.empty() ? " (popped " : ", ";
      if (named) popped += std::string(inputs[static_cast<size_t>(i - first)].name) + " ";
      popped += std::to_string(sc.stack[i]);
    }
    popped += ")";
  }
  return s.files[static_cast<size_t>(l.file - 1)] + ":" + std::to_string(l.line) + ": " + instruction + ": " +
         message + popped;
}

}  // namespace qm

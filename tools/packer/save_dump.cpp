/*
 * Turns the payloads of save-game blocks into readable lines, with DescribeSaveBlock choosing a
 * reader by block id. The snapshot reader walks the engine's item layout in order, sizing each
 * item from table counts derived from the game's maxima. The value formatters shorten long items
 * to their non-zero entries. MaximaOfIndex supplies those maxima from an index file, so a caller
 * reads the index first and passes its result in. Without it the snapshot is only split where item
 * sizes are fixed.
 */
#include "packer/save_dump.h"

#include <cstdio>

#include "core/name_map.h"
#include "packer/dump.h"
#include "platform/files.h"
#include "save/save_layout.h"

namespace qm {

namespace {

// Beyond this many non-zero values an item's list is cut off with a count of the rest.
constexpr size_t kShownValues = 1024;

std::string Int32Values(std::span<const uint8_t> p) {
  // Trailing bytes that do not make a whole 32-bit value are not shown.
  const size_t n = p.size() / 4;
  std::string s;
  // Short items are listed in full, zeros included; longer ones show only non-zero entries as
  // [index]=value.
  if (n <= 16) {
    for (size_t i = 0; i < n; ++i)
      s += (i ? " " : "") + std::to_string(static_cast<int32_t>(ReadLE32(&p[4 * i])));
    return s;
  }
  size_t shown = 0, nonZero = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = static_cast<int32_t>(ReadLE32(&p[4 * i]));
    if (v == 0) continue;
    ++nonZero;
    if (shown++ < kShownValues) s += (s.empty() ? "" : " ") + std::string("[") + std::to_string(i) + "]=" + std::to_string(v);
  }
  if (nonZero == 0) return "all 0";
  if (nonZero > kShownValues) s += " ... (" + std::to_string(nonZero - kShownValues) + " more not 0)";
  return s;
}

std::string ByteValues(std::span<const uint8_t> p) {
  std::string s;
  if (p.size() <= 16) {
    for (size_t i = 0; i < p.size(); ++i) s += (i ? " " : "") + std::to_string(p[i]);
    return s;
  }
  size_t nonZero = 0;
  for (uint8_t b : p) nonZero += b != 0;
  return std::to_string(nonZero) + " of " + std::to_string(p.size()) + " bytes not 0";
}

// Text up to its first NUL.
std::string TextValue(std::span<const uint8_t> p) {
  size_t n = 0;
  while (n < p.size() && p[n]) ++n;
  return Quoted(p.data(), n);
}

std::string Item(const SnapshotItem& i, std::span<const uint8_t> bytes, size_t at) {
  std::string head = std::to_string(i.number) + " " + i.name + " (" + std::to_string(bytes.size()) + " bytes at +" +
                     std::to_string(at) + "): ";
  switch (i.form) {
    case DumpForm::Int32s: return head + Int32Values(bytes);
    case DumpForm::Text: return head + TextValue(bytes);
    case DumpForm::Bytes:
    case DumpForm::Records: return head + ByteValues(bytes);
  }
  return head;
}

std::vector<std::string> Snapshot(std::span<const uint8_t> p, const std::optional<Maxima>& maxima) {
  std::vector<std::string> lines;
  const std::span<const SnapshotItem> items = SnapshotItems();
  // The maxima are used only when they hold exactly kMaxCount entries; otherwise the fallback
  // below is taken.
  if (maxima && maxima->size() == static_cast<size_t>(kMaxCount)) {
    const TableCounts counts = TableCountsFromMaxima(maxima->data());
    const size_t total = static_cast<size_t>(SnapshotSize(counts));
    // A size mismatch is reported, but the walk still goes on so the items that fit are shown.
    if (total != p.size())
      lines.push_back("the snapshot holds " + std::to_string(p.size()) + " bytes, this game's " +
                      std::to_string(total));
    size_t at = 0;
    for (const SnapshotItem& i : items) {
      const size_t size = static_cast<size_t>(ItemSize(i, counts));
      // Subtracting first keeps the test from overflowing; at never exceeds p.size() here because
      // each earlier item fitted.
      if (size > p.size() - at) {
        lines.push_back(std::to_string(i.number) + " " + i.name + ": cut short");
        break;
      }
      lines.push_back(Item(i, p.subspan(at, size), at));
      at += size;
    }
    return lines;
  }
  // Without the maxima: the items before the first engine table and after the last.
  size_t front = 0, first = 0;
  // Leading items not tied to an engine table have fixed sizes, so they are read from the front
  // until the first table-sized item.
  for (; first < items.size() && items[first].table == SavedTable::None; ++first) {
    if (static_cast<size_t>(items[first].fixedSize) > p.size() - front) return {"the snapshot is cut short"};
    lines.push_back(Item(items[first], p.subspan(front, items[first].fixedSize), front));
    front += items[first].fixedSize;
  }
  size_t last = items.size(), back = p.size();
  std::vector<std::string> tail;
  // Trailing fixed items are read backwards from the end and put at the front of tail so they
  // print in layout order; last > first keeps this from reaching the leading items.
  while (last > first && items[last - 1].table == SavedTable::None) {
    const size_t size = static_cast<size_t>(items[last - 1].fixedSize);
    if (size > back - front) return {"the snapshot is cut short"};
    back -= size;
    tail.insert(tail.begin(), Item(items[last - 1], p.subspan(back, size), back));
    --last;
  }
  if (first < last)
    lines.push_back("items " + std::to_string(items[first].number) + " to " + std::to_string(items[last - 1].number) +
                    " (" + std::to_string(back - front) +
                    " bytes, sized by the game's maxima): give the game's index file to see them");
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

const char* TypeName(uint32_t type) {
  const GlobTypeInfo* t = GlobTypeInfoFor(static_cast<int32_t>(type));
  return t ? t->name : "unknown type";
}

}  // namespace

std::vector<std::string> DescribeSaveBlock(uint32_t id, std::span<const uint8_t> p,
                                           const std::optional<Maxima>& maxima) {
  if (id == ID_VARS) return Snapshot(p, maxima);
  if (id == ID_HBGL) {
    // The header is a 32-bit size, a 16-bit type, a 16-bit number and a modified byte, all
    // little-endian, followed by size bytes of data; an inventory glob adds a 16-bit object number
    // after them.
    if (p.size() < 9) return {"glob record cut short"};
    const uint32_t size = ReadLE32(&p[0]), type = ReadLE16(&p[4]), number = ReadLE16(&p[6]);
    std::string line = std::string(TypeName(type)) + " " + std::to_string(number) + ", " + std::to_string(size) +
                       " bytes, " + (p[8] ? "modified" : "not modified");
    if (type == kGlobInventory && p.size() >= 9 + size + 2)
      line += ", object " + std::to_string(ReadLE16(&p[9 + size]));
    const size_t expected = 9 + size + (type == kGlobInventory ? 2 : 0);
    if (expected != p.size()) line += " (the record holds " + std::to_string(p.size() - 9) + " bytes after its header)";
    return {line};
  }
  if (id == ID_DBGL) {
    // The last byte holds the age in its low seven bits and the locked flag in its top bit, so
    // 0x83 reads age 3, locked.
    if (p.size() != 5) return {"DBGL record of " + std::to_string(p.size()) + " bytes, not 5"};
    const uint32_t type = ReadLE16(&p[0]), number = ReadLE16(&p[2]);
    return {std::string(TypeName(type)) + " " + std::to_string(number) + ", age " + std::to_string(p[4] & 0x7F) +
            (p[4] & 0x80 ? ", locked" : "")};
  }
  if (id == ID_PLAY) {
    // Each 8-byte record is a 32-bit sound number, a 16-bit channel and 16 bits of flags whose bit
    // 0 means looping.
    if (p.size() % 8 != 0) return {"PLAY block of " + std::to_string(p.size()) + " bytes, not a multiple of 8"};
    std::vector<std::string> lines;
    for (size_t at = 0; at < p.size(); at += 8)
      lines.push_back("sound " + std::to_string(static_cast<int32_t>(ReadLE32(&p[at]))) + " on channel " +
                      std::to_string(ReadLE16(&p[at + 4])) + (ReadLE16(&p[at + 6]) & 1 ? ", looping" : "") +
                      ", started again by a load");
    return lines;
  }
  if (id == ID_NMAP) {
    NameMap m;
    const std::string problem =
        ParseNameMapText(std::string_view(reinterpret_cast<const char*>(p.data()), p.size()), m);
    if (!problem.empty()) return {"name map, " + problem};
    size_t named = 0;
    for (const auto& kind : m.names) named += kind.size();
    return {"the name map of " + m.game + " version " + m.version + ": " + std::to_string(m.globals.size()) +
            " named globals, " + std::to_string(named) + " other named numbers, " + std::to_string(m.code.size()) +
            " pieces of code (quillkit save-info says what a load into another version carries)"};
  }
  return {};
}

std::optional<Maxima> MaximaOfIndex(std::span<const uint8_t> index) {
  // The index is tried plain first and then with every byte XORed with kDataFileKey.
  for (uint8_t key : {uint8_t{0}, kDataFileKey}) {
    size_t at = 0;
    while (index.size() - at >= 8) {
      uint8_t h[8];
      for (int i = 0; i < 8; ++i) h[i] = index[at + i] ^ key;
      const uint32_t size = ReadBE32(h + 4);
      // A block header is an id read as a little-endian word and a big-endian 32-bit size that
      // counts the header itself, so a size under 8 or past the end ends the scan for this key.
      if (size < 8 || size > index.size() - at) break;
      if (ReadLE32(h) == ID_MAXS && size - 8 == 2 * kMaxCount) {
        Maxima m(kMaxCount);
        for (int i = 0; i < kMaxCount; ++i)
          m[i] = static_cast<int32_t>((index[at + 8 + 2 * i] ^ key) | ((index[at + 9 + 2 * i] ^ key) << 8));
        return m;
      }
      at += size;
    }
  }
  return std::nullopt;
}

}  // namespace qm

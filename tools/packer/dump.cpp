/*
 * Prints a readable listing of a game file's blocks and returns whether it found no problems.
 * DumpGameFile works out whether the file is keyed, undoes the key on a copy and passes the copy
 * to Dumper. Dumper lists the top-level blocks. If any of them is an index block, it decodes each
 * block as an index and checks counts against the file's own MAXS. Otherwise it prints a nested
 * tree, with decoded fields for the leaf kinds it knows. Problems are printed inline as error
 * lines and clear ok_, but the listing goes on.
 */
#include "packer/dump.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "packer/box_dump.h"
#include "packer/polygon_block.h"
#include "packer/charset_source.h"
#include "packer/costume_dump.h"
#include "packer/maxima.h"
#include "packer/sound_source.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/index_format.h"

namespace qm {

// Only quote and backslash get short escapes. Newline, tab and every other byte outside printable
// ASCII print as \xNN, so 0x0a prints as \x0a.
std::string Quoted(const uint8_t* p, size_t n) {
  std::string s = "\"";
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    }
  }
  return s + "\"";
}

namespace {

// Each block starts with an 8-byte header read by BlockId and BlockSize, and its payload follows
// it.
constexpr size_t kHeader = 8;
// Tree stops descending at this depth, which bounds the recursion on deeply nested input.
constexpr int kMaxDepth = 32;


// Any one of these kinds at the top level makes Run treat the whole file as an index.
bool IsIndexBlock(uint32_t id) {
  return id == ID_RNAM || id == ID_MAXS || id == ID_DLFL || id == ID_DOBJ || id == ID_AARY || GlobTypeByDirectory(id);
}

// A width of 0 means no padding: Hex(26) gives 0x1a and Hex(1, 8) gives 0x00000001.
std::string Hex(uint64_t v, int width = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llx", width, static_cast<unsigned long long>(v));
  return buf;
}


// Little-endian fields of one payload; every read is checked.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t left() const { return n_ - at_; }
  size_t at() const { return at_; }
  // A read that does not fit returns false and leaves both the position and the value untouched.
  // Callers can then report a cut field at the place where it starts.
  bool U8(uint32_t& v) {
    if (left() < 1) return false;
    v = p_[at_++];
    return true;
  }
  bool U16(uint32_t& v) {
    if (left() < 2) return false;
    v = ReadLE16(p_ + at_);
    at_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (left() < 4) return false;
    v = ReadLE32(p_ + at_);
    at_ += 4;
    return true;
  }
  const uint8_t* here() const { return p_ + at_; }
  // Skipping past the end stops at the end, so left() never wraps.
  void Skip(size_t n) { at_ += n <= left() ? n : left(); }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

class Dumper {
 public:
  Dumper(const std::vector<uint8_t>& bytes, std::ostream& out, const std::optional<Maxima>& gameMaxima)
      : b_(bytes), out_(out), gameMaxima_(gameMaxima) {}

  bool Run() {
    std::vector<Child> top;
    Walk(0, b_.size(), top);
    bool index = false;
    for (const Child& c : top) {
      const uint32_t id = BlockId(&b_[c.at]);
      if (IsIndexBlock(id)) index = true;
    }
    // MAXS is found before any index block is printed, so DLFL, DOBJ and the directories can be
    // checked against it wherever it lies. A MAXS of the wrong size leaves maxima_ empty, which
    // turns those checks off.
    if (index) {
      for (const Child& c : top)
        if (BlockId(&b_[c.at]) == ID_MAXS && c.size - kHeader == 2 * kMaxCount) {
          maxima_.emplace();
          for (int i = 0; i < kMaxCount; ++i) (*maxima_)[i] = ReadLE16(&b_[c.at + kHeader + 2 * i]);
        }
      out_ << "index file: " << top.size() << " blocks\n";
      // A wrong block count and a first block other than RNAM are both reported, but neither stops
      // the listing.
      if (top.size() != static_cast<size_t>(kIndexBlockCount))
        Problem(0, "an index holds " + std::to_string(kIndexBlockCount) + " blocks");
      if (!top.empty() && BlockId(&b_[top[0].at]) != ID_RNAM) Problem(0, "the first block is not RNAM");
      for (const Child& c : top) IndexBlock(c);
    } else {
      for (const Child& c : top) Tree(c, 0);
    }
    return ok_;
  }

 private:
  struct Child {
    size_t at;
    size_t size;
  };

  // Lists the blocks laid back to back in [begin, end) and returns where
  // they stop. What does not fit is reported unless `loose`, where the bytes
  // left over are the caller's to note.
  size_t Walk(size_t begin, size_t end, std::vector<Child>& out, bool loose = false) {
    size_t at = begin;
    while (at < end) {
      const size_t room = end - at;
      std::string why;
      // A block that does not fit ends the walk at its offset, and the bytes after it are not
      // listed as blocks.
      if (room < kHeader) {
        why = std::to_string(room) + " bytes too few for a block header";
      } else {
        const uint32_t size = BlockSize(&b_[at]);
        if (size < kHeader)
          why = "block '" + BlockIdString(BlockId(&b_[at])) + "' size " + std::to_string(size) + " below 8";
        else if (size > room)
          why = "block '" + BlockIdString(BlockId(&b_[at])) + "' size " + std::to_string(size) +
                " runs past its container (" + std::to_string(room) + " bytes left)";
        else {
          out.push_back({at, size});
          at += size;
          continue;
        }
      }
      if (!loose) Problem(at, why);
      return at;
    }
    return at;
  }

  // True when [begin, end) is one or more whole blocks with readable identifiers.
  bool AllBlocks(size_t begin, size_t end) const {
    if (begin >= end) return false;
    for (size_t at = begin; at < end;) {
      // Requiring identifier text in each header keeps arbitrary payload bytes from passing as
      // nested blocks just because their size values happen to fit.
      if (end - at < kHeader || !IsIdentifierText(&b_[at])) return false;
      const uint32_t size = BlockSize(&b_[at]);
      if (size < kHeader || size > end - at) return false;
      at += size;
    }
    return true;
  }

  void Heading(const Child& c, int depth) {
    const uint32_t id = BlockId(&b_[c.at]);
    std::string text = BlockIdString(id) + "  offset " + Hex(c.at) + "  size " + std::to_string(c.size);
    // BlockIdHolds names what a block kind holds. A kind that BlockIdInfoFor knows but that has no
    // such text is labelled an object state image.
    if (const char* holds = BlockIdHolds(id)) text += std::string("  ") + holds;
    else if (BlockIdInfoFor(id)) text += "  object state image";
    Line(depth, text);
  }

  void Tree(const Child& c, int depth) {
    Heading(c, depth);
    const uint32_t id = BlockId(&b_[c.at]);
    for (const std::string& line : DescribeSoundBlock(id, std::span(&b_[c.at + kHeader], c.size - kHeader)))
      Line(depth + 1, line);
    for (const std::string& line : DescribeSaveBlock(id, std::span(&b_[c.at + kHeader], c.size - kHeader), gameMaxima_))
      Line(depth + 1, line);
    const BlockIdInfo* info = BlockIdInfoFor(id);
    const bool container = info && info->payload != kLeaf;
    const size_t begin = c.at + kHeader, end = c.at + c.size;
    // Leaves get their fields decoded by RoomBlock. A leaf ends here unless its kind is unknown
    // and its payload parses as whole blocks; in that case it is listed as a container.
    if (!container) RoomBlock(c, depth + 1);
    if (!container && !(info == nullptr && AllBlocks(begin, end))) return;
    if (depth + 1 >= kMaxDepth) {
      Line(depth + 1, "(deeper blocks not shown)");
      return;
    }
    std::vector<Child> children;
    // Kinds whose payload is blocks followed by raw bytes are walked loosely, so their trailing
    // bytes are counted by the line below instead of being reported as an error.
    const size_t stop = Walk(begin, end, children, info && info->payload == kChildrenThenBytes);
    for (const Child& k : children) {
      // A line of the talkie file: the token a message speaks it with.
      if (id == ID_TLKB)
        Line(depth + 1, "talkie line: token \\x7fT" + std::to_string(k.at) + "," + std::to_string(k.size) + "\\x7f");
      Tree(k, depth + 1);
    }
    // Also counts the bytes left after a block that did not fit, which Walk has already reported.
    if (stop < end) Line(depth + 1, std::to_string(end - stop) + " more bytes at " + Hex(stop));
    if (id == ID_AKOS)  // packer/costume_dump.h
      for (const std::string& line : DescribeCostume(std::span<const uint8_t>(&b_[c.at], c.size))) Line(depth + 1, line);
  }

  // What an author sets in a room's blocks, decoded: header, transparent
  // colour, z-plane count, object headers with walk-to points, verb tables,
  // palettes.
  void RoomBlock(const Child& c, int depth) {
    const uint32_t id = BlockId(&b_[c.at]);
    const size_t payload = c.at + kHeader;
    Reader r(&b_[payload], c.size - kHeader);
    // Reports the field cut at the reader's position. Returning its void result ends the decoding
    // of this block.
    auto cut = [&](const char* what) { Problem(payload + r.at(), std::string(what) + " cut short"); };
    uint32_t a = 0, b = 0, d = 0, e = 0, f = 0;
    if (id == ID_RMHD) {
      if (!r.U16(a) || !r.U16(b) || !r.U16(d)) return cut("room header");
      Line(depth, "width " + std::to_string(a) + ", height " + std::to_string(b) + ", " + std::to_string(d) +
                      " objects");
    } else if (id == ID_SGHD) {
      if (!r.U32(a)) return cut("music file header");
      Line(depth, std::to_string(a) + " spooled sounds");
    } else if (id == ID_SGEN) {
      if (!r.U32(a) || !r.U32(b) || !r.U32(d)) return cut("spooled sound entry");
      // The name runs to a 0 byte within the payload. A second field of 0 means the sound is in
      // its own file; otherwise that field is the offset of its DIGI. Samples are shown in seconds
      // at 11025 per second, so 22050 samples read as 2.0 s.
      size_t n = 0;
      while (n < r.left() && r.here()[n] != 0) ++n;
      if (n == r.left()) return cut("spooled sound entry's file name");
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f s", d / 11025.0);
      Line(depth, "spooled sound " + std::to_string(a) + ": " +
                      (b == 0 ? "in its own file " + Quoted(r.here(), n) : "DIGI at " + Hex(b)) + ", " +
                      std::to_string(d) + " samples (" + seconds + ")");
      r.Skip(n + 1);
      if (r.left() != 0) Problem(payload + r.at(), std::to_string(r.left()) + " bytes after the file name");
    } else if (id == ID_TRNS) {
      if (!r.U8(a)) return cut("transparent colour");
      Line(depth, "transparent colour " + std::to_string(a));
    } else if (id == ID_RMIH) {
      if (!r.U16(a)) return cut("room image header");
      Line(depth, std::to_string(a) + " z-planes");
    } else if (id == ID_CDHD) {
      // The fields, in order: five 16-bit fields (object number, x, y, width and height), then
      // parent state, parent row, four spare bytes and direction. The parent state prints
      // multiplied by 16, so a stored 2 reads as state 32. A parent row of 0 means no parent.
      uint32_t parentState = 0, parentRow = 0, spare = 0, direction = 0;
      if (!r.U16(a) || !r.U16(b) || !r.U16(d) || !r.U16(e) || !r.U16(f) || !r.U8(parentState) || !r.U8(parentRow) ||
          !r.U32(spare) || !r.U8(direction))
        return cut("object code header");
      Line(depth, "object " + std::to_string(a) + " at " + std::to_string(b) + ", " + std::to_string(d) + ", " +
                      std::to_string(e) + " x " + std::to_string(f) + ", direction " + std::to_string(direction) +
                      (parentRow ? ", drawn while the room's object " + std::to_string(parentRow) + " is in state " +
                                       std::to_string(16 * parentState)
                                 : std::string(", no parent")));
    } else if (id == ID_IMHD) {
      uint32_t flags = 0;
      // After three 16-bit fields and a flags byte, 11 bytes are skipped. Each remaining 4-byte
      // pair is then a signed walk-to point, numbered from state 1. Bit 0 of the flags chooses
      // between adding to the room's z-planes and replacing them.
      if (!r.U16(a) || !r.U16(b) || !r.U16(d) || !r.U8(flags) || r.left() < 11) return cut("object image header");
      r.Skip(11);
      std::string points;
      for (int state = 1; r.left() >= 4; ++state) {
        uint32_t x = 0, y = 0;
        r.U16(x);
        r.U16(y);
        points += (points.empty() ? "" : "; ") + std::to_string(state) + ": " +
                  std::to_string(static_cast<int16_t>(x)) + ", " + std::to_string(static_cast<int16_t>(y));
      }
      Line(depth, "object " + std::to_string(a) + ", z-planes " + (flags & 1 ? "added to" : "replacing") +
                      " the room's, walk-to points " + (points.empty() ? "none" : points));
      if (r.left() != 0) Problem(payload + r.at(), std::to_string(r.left()) + " bytes left over");
    } else if (id == ID_VERB) {
      std::vector<std::pair<uint32_t, uint32_t>> verbs;  // verb, offset from the block's first byte
      for (;;) {
        if (!r.U8(a)) return cut("verb table");
        if (a == 0) break;
        if (!r.U16(b)) return cut("verb table");
        verbs.emplace_back(a, b);
      }
      // Offsets count from the block's first byte, so the code starts after the header and after
      // the table with its 0. An offset before that point, or at or past the block's end, is
      // reported and skipped.
      const size_t codeStart = kHeader + r.at();
      for (const auto& [verb, offset] : verbs) {
        if (offset < codeStart || offset >= c.size) {
          Problem(c.at, "the code of verb " + std::to_string(verb) + " at " + Hex(offset) + " is outside the block's code");
          continue;
        }
        size_t next = c.size;  // the code runs to the next verb's code or the block's end
        for (const auto& [other, start] : verbs)
          if (start > offset && start < next) next = start;
        Line(depth, "verb " + std::to_string(verb) + ": code at " + Hex(offset) + ", " +
                        std::to_string(next - offset) + " bytes");
      }
      if (verbs.empty()) Line(depth, "no verbs");
    } else if (id == ID_BOXD || id == ID_BOXM || id == ID_SCAL) {  // packer/box_dump.h
      const BoxBlockText t = DescribeBoxBlock(std::span<const uint8_t>(&b_[c.at], c.size));
      for (const std::string& line : t.lines) Line(depth, line);
      if (!t.problem.empty()) Problem(c.at + t.problemAt, t.problem);
    } else if (id == ID_POLD) {  // packer/polygon_block.h
      const PolygonBlockText t = DescribePolygonBlock(std::span<const uint8_t>(&b_[c.at], c.size));
      for (const std::string& line : t.lines) Line(depth, line);
      if (!t.problem.empty()) Problem(c.at + t.problemAt, t.problem);
    } else if (id == ID_CHAR) {
      for (const std::string& line : DescribeCharset(std::span<const uint8_t>(&b_[c.at], c.size))) Line(depth, line);
    } else if (id == ID_WIZH) {
      if (!r.U32(a) || !r.U32(b) || !r.U32(d)) return cut("Wiz image header");
      Line(depth, "compression " + std::to_string(a) + (a == 1 ? " (run-length rows)" : " (unknown to the engine)") +
                      ", " + std::to_string(static_cast<int32_t>(b)) + " x " + std::to_string(static_cast<int32_t>(d)) +
                      " pixels");
    } else if (id == ID_SPOT) {
      if (!r.U32(a) || !r.U32(b)) return cut("hot spot");
      Line(depth, "hot spot " + std::to_string(static_cast<int32_t>(a)) + ", " + std::to_string(static_cast<int32_t>(b)));
    } else if (id == ID_RMAP) {
      // Needs the 32-bit stamp and at least 256 bytes after it; the table bytes themselves are not
      // printed.
      if (!r.U32(a) || r.left() < 256) return cut("remap table");
      Line(depth, "remap table made for palette stamp " + std::to_string(static_cast<int32_t>(a)));
    } else if (id == ID_OFFS) {
      // Lists every whole 32-bit value. One to three trailing bytes are neither shown nor
      // reported.
      std::string list;
      while (r.U32(a)) list += (list.empty() ? "" : ", ") + Hex(a);
      Line(depth, "palette offsets " + (list.empty() ? std::string("none") : list));
    } else if (id == ID_APAL && c.size - kHeader == 768) {
      const uint8_t* p = &b_[payload];
      std::string nearWhite;
      for (int row = 0; row < 16; ++row) {
        std::string text = "colours " + std::to_string(16 * row) + "-" + std::to_string(16 * row + 15) + ":";
        for (int i = 16 * row; i < 16 * row + 16; ++i) {
          char rgb[8];
          std::snprintf(rgb, sizeof rgb, " %02x%02x%02x", p[3 * i], p[3 * i + 1], p[3 * i + 2]);
          text += rgb;
          if (i != 15 && p[3 * i] >= 252 && p[3 * i + 1] >= 252 && p[3 * i + 2] >= 252)
            nearWhite += (nearWhite.empty() ? "" : ", ") + std::to_string(i);
        }
        Line(depth, text);
      }
      if (!nearWhite.empty())
        Line(depth, "near-white entries that keep the engine's colour when loaded: " + nearWhite);
    }
  }

  // Each index kind is read field by field from the payload. Whatever the reader has not consumed
  // at the end is reported as left over.
  void IndexBlock(const Child& c) {
    Heading(c, 0);
    const uint32_t id = BlockId(&b_[c.at]);
    Reader r(&b_[c.at + kHeader], c.size - kHeader);
    const size_t payload = c.at + kHeader;
    if (id == ID_RNAM) {
      // Records are a 16-bit room number and a zero-terminated name, ended by room 0. An early end
      // is reported where the reader stopped.
      for (;;) {
        uint32_t room = 0;
        if (!r.U16(room)) return Problem(payload + r.at(), "room names end without a room number 0");
        if (room == 0) break;
        size_t n = 0;
        while (n < r.left() && r.here()[n] != 0) ++n;
        if (n == r.left()) return Problem(payload + r.at(), "name of room " + std::to_string(room) + " runs past the block");
        Line(1, "room " + std::to_string(room) + " " + Quoted(r.here(), n));
        r.Skip(n + 1);
      }
    } else if (id == ID_MAXS) {
      if (r.left() != 2 * kMaxCount) return Problem(payload, "MAXS holds " + std::to_string(kMaxCount) + " 16-bit maxima");
      // Values print in the order of kMaxInfo, each under its key. The size check above guarantees
      // that every read succeeds.
      for (const MaxInfo& m : kMaxInfo) {
        uint32_t v = 0;
        r.U16(v);
        Line(1, std::string(m.key) + " " + std::to_string(v));
      }
    } else if (const GlobTypeInfo* t = GlobTypeByDirectory(id)) {
      Directory(*t, r, payload);
    } else if (id == ID_DLFL) {
      uint32_t count = 0;
      // The 16-bit count is read but never compared. The rest of the payload holds the area
      // starts, one 32-bit value per room, and starts of zero are not listed.
      if (!r.U16(count) || r.left() % 4 != 0) return Problem(payload, "DLFL is a count and 32-bit area starts");
      const size_t rooms = r.left() / 4;
      if (maxima_ && rooms != (*maxima_)[kMaxRooms])
        Problem(payload, std::to_string(rooms) + " area starts for " + std::to_string((*maxima_)[kMaxRooms]) + " rooms");
      for (size_t room = 0; room < rooms; ++room) {
        uint32_t start = 0;
        r.U32(start);
        if (start != 0) Line(1, "room " + std::to_string(room) + ": area at " + Hex(start));
      }
    } else if (id == ID_DOBJ) {
      uint32_t count = 0;
      if (!r.U16(count)) return Problem(payload, "DOBJ has no count");
      // Without MAXS the object count is inferred from the payload size. The payload is laid out
      // in columns: a state byte per object, then owners, then rooms, then 32-bit class bits. With
      // 10 objects, object 2's bits start at 30 + 8 = 38. Objects whose fields are all zero are
      // skipped.
      const size_t objects = maxima_ ? (*maxima_)[kMaxObjects] : r.left() / kObjectRecordSize;
      if (r.left() != objects * kObjectRecordSize)
        return Problem(payload, std::to_string(r.left()) + " bytes do not hold " + std::to_string(objects) + " objects");
      const uint8_t* p = r.here();
      for (size_t n = 0; n < objects; ++n) {
        const uint32_t bits = ReadLE32(p + 3 * objects + 4 * n);
        if (p[n] == 0 && p[objects + n] == 0 && p[2 * objects + n] == 0 && bits == 0) continue;
        Line(1, "object " + std::to_string(n) + ": state " + std::to_string(p[n]) + ", owner " +
                    std::to_string(p[objects + n]) + ", room " + std::to_string(p[2 * objects + n]) + ", class bits " +
                    Hex(bits, 8));
      }
      r.Skip(objects * kObjectRecordSize);
    } else if (id == ID_AARY) {
      // Records are four 16-bit fields (variable, two bounds and kind), ended by variable 0.
      for (;;) {
        uint32_t variable = 0, b1 = 0, b2 = 0, kind = 0;
        if (!r.U16(variable)) return Problem(payload + r.at(), "arrays end without a variable 0");
        if (variable == 0) break;
        if (!r.U16(b1) || !r.U16(b2) || !r.U16(kind)) return Problem(payload + r.at(), "array record cut short");
        Line(1, "array in variable " + std::to_string(variable) + ": bounds " + std::to_string(b1) + ", " +
                    std::to_string(b2) + ", kind " + std::to_string(kind));
      }
    } else {
      Problem(c.at, "'" + BlockIdString(id) + "' is no index block");
    }
    if (r.left() != 0) Problem(payload + r.at(), std::to_string(r.left()) + " bytes left over");
  }

  // The payload is a 16-bit count followed by columns of that many entries: a room byte each, then
  // 32-bit offsets, then 32-bit sizes. With count 3 the offsets start at byte 3 and the sizes at
  // byte 15. An entry with room 0, offset -1 and size -1 is unused and not listed.
  void Directory(const GlobTypeInfo& t, Reader& r, size_t payload) {
    uint32_t count = 0;
    if (!r.U16(count) || r.left() < static_cast<size_t>(kDirectoryEntrySize) * count)
      return Problem(payload, "directory too short for its count");
    // A count above the matching maximum is reported, but every entry is still listed.
    if (maxima_ && count > (*maxima_)[t.maxIndex])
      Problem(payload, "count " + std::to_string(count) + " above " + kMaxInfo[t.maxIndex].key + " " +
                           std::to_string((*maxima_)[t.maxIndex]));
    const uint8_t* p = r.here();
    size_t present = 0;
    for (uint32_t n = 0; n < count; ++n) {
      const uint32_t room = p[n];
      const int32_t offset = static_cast<int32_t>(ReadLE32(p + count + 4 * n));
      const int32_t size = static_cast<int32_t>(ReadLE32(p + 5 * count + 4 * n));
      if (room == 0 && offset == -1 && size == -1) continue;
      ++present;
      Line(1, std::string(t.name) + " " + std::to_string(n) + ": room " + std::to_string(room) + ", offset " +
                  (offset == -1 ? std::string("-1") : Hex(static_cast<uint32_t>(offset))) + ", size " +
                  std::to_string(size));
    }
    Line(1, std::to_string(present) + " of " + std::to_string(count) + " entries in use");
    // Consumes 9 bytes per entry, so the left-over check in IndexBlock sees only the bytes beyond
    // them.
    r.Skip(9ull * count);
  }

  // Indents two spaces per level of depth.
  void Line(int depth, const std::string& text) { out_ << std::string(2 * static_cast<size_t>(depth), ' ') << text << '\n'; }

  // Marks the dump as failed but lets the caller go on listing.
  void Problem(size_t at, const std::string& what) {
    ok_ = false;
    out_ << "error at " << Hex(at) << ": " << what << '\n';
  }

  const std::vector<uint8_t>& b_;
  std::ostream& out_;
  bool ok_ = true;
  // Filled by Run from the index's own MAXS; empty for files that are not an index.
  std::optional<std::array<uint32_t, kMaxCount>> maxima_;
  std::optional<Maxima> gameMaxima_;  // for the snapshot of a save game
};

}  // namespace

bool DumpGameFile(std::span<const uint8_t> file, std::ostream& out, const std::optional<Maxima>& gameMaxima) {
  // Fewer than 8 bytes cannot hold even one header.
  if (file.size() < kHeader) {
    out << "error: " << file.size() << " bytes are too few for a block\n";
    return false;
  }
  uint8_t key;
  // The key is judged from the first four bytes alone. Plain identifier text means no key;
  // otherwise XOR with kDataFileKey must give identifier text. The whole copy is then XORed, so
  // the Dumper always sees plain bytes.
  if (IsIdentifierText(file.data())) {
    key = 0;
  } else {
    const uint8_t keyed[4] = {static_cast<uint8_t>(file[0] ^ kDataFileKey), static_cast<uint8_t>(file[1] ^ kDataFileKey),
                              static_cast<uint8_t>(file[2] ^ kDataFileKey), static_cast<uint8_t>(file[3] ^ kDataFileKey)};
    if (!IsIdentifierText(keyed)) {
      out << "error: the file starts with no block identifier, neither plain nor keyed with " << Hex(kDataFileKey, 2)
          << '\n';
      return false;
    }
    key = kDataFileKey;
  }
  std::vector<uint8_t> bytes(file.begin(), file.end());
  if (key != 0)
    for (uint8_t& b : bytes) b ^= key;
  // The key is printed first, as 0x00 for a plain file.
  out << "key " << Hex(key, 2) << '\n';
  return Dumper(bytes, out, gameMaxima).Run();
}

}  // namespace qm

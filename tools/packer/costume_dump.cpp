/*
 * Turns a costume block into text lines without trusting any of its bytes. Span wraps a pointer
 * and a length, and its readers return -1 (0 for signed words) instead of reading past the end, so
 * every later step can test for a sentinel rather than crash. Children splits a payload into child
 * blocks by identifier. DescribeCostume reads the header, colour list, cel offsets and cel
 * headers, and the auxiliary frames. It then walks each sequence's per-limb records, and Item
 * turns the stream bytes those records point at into words, one item at a time.
 */
#include "packer/costume_dump.h"

#include <map>
#include <string_view>

#include "packer/costume_tokens.h"
#include "resources/blocks.h"

namespace qm {

namespace {

// Also caps the auxiliary frames listed, so a looping or enormous stream cannot make the output
// grow without end.
constexpr size_t kMaxItems = 2000;  // items shown a stream
constexpr const char* kDirections[] = {"left", "right", "down", "up"};
constexpr const char* kChoreNames[] = {"", "init", "walk", "stand", "talk", "talk_stop"};

struct Span {
  const uint8_t* p = nullptr;
  size_t n = 0;
  // Tests width against n - at rather than at + width against n, so a huge offset cannot wrap
  // around and pass; at <= n keeps the subtraction from underflowing.
  bool Has(size_t at, size_t width) const { return at <= n && width <= n - at; }
  int U8(size_t at) const { return Has(at, 1) ? p[at] : -1; }
  // Little-endian; -1 marks a read past the end, which no 16-bit value can equal.
  int U16(size_t at) const { return Has(at, 2) ? p[at] | (p[at + 1] << 8) : -1; }
  // Every signed 16-bit value is a real value, so there is no sentinel: a read past the end gives
  // 0, and callers that must tell the difference test Has first.
  int S16(size_t at) const { return Has(at, 2) ? static_cast<int16_t>(p[at] | (p[at + 1] << 8)) : 0; }
  long U32(size_t at) const { return Has(at, 4) ? static_cast<long>(p[at] | (p[at + 1] << 8) | (p[at + 2] << 16) | (static_cast<uint32_t>(p[at + 3]) << 24)) : -1; }
};

// The children of a block's payload by identifier (the first of each).
std::map<uint32_t, Span> Children(Span payload) {
  // Each child is an eight-byte header, whose size as BlockSize reads it counts the header too,
  // followed by its payload. A size under 8 or one that runs past the payload ends the walk.
  // emplace keeps the first child of a repeated identifier.
  std::map<uint32_t, Span> out;
  for (size_t at = 0; payload.Has(at, 8);) {
    const uint32_t size = BlockSize(payload.p + at);
    if (size < 8 || size > payload.n - at) break;
    out.emplace(BlockId(payload.p + at), Span{payload.p + at + 8, size - 8});
    at += size;
  }
  return out;
}

// Four signed 16-bit words from `at`, joined by commas; callers check Has(at, 8) first, since a
// short read would print 0.
std::string Rect(const Span& s, size_t at) {
  return std::to_string(s.S16(at)) + "," + std::to_string(s.S16(at + 2)) + "," + std::to_string(s.S16(at + 4)) + "," +
         std::to_string(s.S16(at + 6));
}

// The auxiliary frames of an "AKAX" payload: a "WRAP" with "OFFS" and the frames.
void AuxFrames(const Span& akax, std::vector<std::string>& out) {
  const std::map<uint32_t, Span> children = Children(akax);
  const auto wrap = children.find(ID_WRAP);
  if (wrap == children.end()) {
    out.push_back("auxiliary frames: no WRAP");
    return;
  }
  const Span w = wrap->second;
  // OFFS must be the first child of the WRAP, whole and inside it; its payload is a table of
  // 32-bit offsets, one per frame.
  if (!w.Has(0, 8) || BlockId(w.p) != ID_OFFS || BlockSize(w.p) < 8 || BlockSize(w.p) > w.n) {
    out.push_back("auxiliary frames: no OFFS first in the WRAP");
    return;
  }
  const size_t count = (BlockSize(w.p) - 8) / 4;
  for (size_t n = 0; n < count && n < kMaxItems; ++n) {
    // Each offset counts from the start of the WRAP payload, and it must land on a whole block
    // inside the WRAP. U32's -1 for a short table falls into the same test.
    const long offset = w.U32(8 + 4 * n);
    std::string line = "aux frame " + std::to_string(n) + ": ";
    if (offset < 0 || !w.Has(static_cast<size_t>(offset), 8) || BlockSize(w.p + offset) < 8 ||
        BlockSize(w.p + offset) > w.n - static_cast<size_t>(offset)) {
      out.push_back(line + "outside the WRAP");
      continue;
    }
    const std::map<uint32_t, Span> k = Children(Span{w.p + offset + 8, BlockSize(w.p + offset) - 8});
    const auto fd = k.find(ID_AXFD), ur = k.find(ID_AXUR), er = k.find(ID_AXER);
    // AXFD holds type at 0, x and y at 2 and 4, and width and height at 6 and 8, so ten bytes are
    // needed.
    if (fd == k.end() || !fd->second.Has(0, 10)) {
      line += "no picture";
    } else {
      const Span& d = fd->second;
      line += "type " + std::to_string(d.U16(0)) + ", " + std::to_string(d.U16(6)) + " x " + std::to_string(d.U16(8)) +
              " at " + std::to_string(d.S16(2)) + "," + std::to_string(d.S16(4));
    }
    if (ur != k.end()) {
      // AXUR is a count word followed by that many eight-byte rectangles. max turns an unreadable
      // count (-1) into none, and the listing stops at the first rectangle that does not fit.
      const int rects = std::max(ur->second.U16(0), 0);
      line += ", update";
      for (int r = 0; r < rects && ur->second.Has(2 + 8 * static_cast<size_t>(r), 8); ++r)
        line += " " + Rect(ur->second, 2 + 8 * static_cast<size_t>(r));
    }
    if (er != k.end() && er->second.Has(0, 8)) line += ", erase " + Rect(er->second, 0);
    out.push_back(line);
  }
}

std::string Pos(int v) { return "@" + std::to_string(v); }

// One item at `at`: its words and its length (0 when it cannot be read).
size_t Item(const Span& s, size_t at, std::string& text) {
  const int first = s.U8(at);
  if (first < 0) return 0;
  // A first byte below 0x80 is a whole one-byte cel item.
  if (first < 0x80) {
    text = "cel " + std::to_string(first);
    return 1;
  }
  const int second = s.U8(at + 1);
  if (second < 0) return 0;
  // Otherwise the item is a big-endian word. For example, bytes 0x81 0x05 give 0x8105, which is
  // below 0xC000, so the item is cel 0x105 = 261 from its low 12 bits; 0xC000 and above are
  // tokens.
  const int item = first << 8 | second;
  if (item < 0xC000) {
    text = "cel " + std::to_string(item & 0xFFF);
    return 2;
  }
  const TokenInfo* info = CostumeTokenInfo(static_cast<uint16_t>(item));
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", item);
  // An unknown token sets its text but returns 0: the caller prints it and then stops the stream,
  // since the item's length cannot be known.
  if (!info) {
    text = std::string("unknown token ") + hex;
    return 0;
  }
  switch (info->layout) {
    case TokenLayout::Frame:
    case TokenLayout::MovedFrame: {
      const bool moved = info->layout == TokenLayout::MovedFrame;
      // Frame layout: the token word, then for MovedFrame four bytes of move x and y, then a count
      // byte, then per cel a 16-bit x, a 16-bit y and a cel item.
      size_t p = at + 2 + (moved ? 4 : 0);
      const int n = s.U8(p++);
      if (n < 0) return 0;
      text = "[";
      for (int e = 0; e < n; ++e) {
        // Five bytes: the four of the offsets and at least the first byte of the cel item.
        if (!s.Has(p, 5)) return 0;
        const int x = s.S16(p), y = s.S16(p + 2);
        std::string cel;
        const size_t len = Item(s, p + 4, cel);
        // Only cel items may stand inside a frame; anything else makes the whole frame unreadable.
        if (len == 0 || cel.rfind("cel ", 0) != 0) return 0;
        text += (e ? ", " : "") + cel + " at " + std::to_string(x) + "," + std::to_string(y);
        p += 4 + len;
      }
      text += "]";
      if (moved) text += " move " + std::to_string(s.S16(at + 2)) + "," + std::to_string(s.S16(at + 4));
      return p - at;
    }
    case TokenLayout::RandomJump: {
      // Byte 2 is the item's whole length, byte 3 the target count, word 4 the else target, and
      // targets start at byte 6. For example, three targets need a length of at least 6 + 2 x 3 =
      // 12.
      const int length = s.U8(at + 2), count = s.U8(at + 3);
      if (length < 6 || count < 0 || !s.Has(at, static_cast<size_t>(length)) || 6 + 2 * count > length) return 0;
      text = std::string("when ") + (item == kTokenRandomSilent ? "silent" : "talking") + " random (";
      for (int k = 0; k < count; ++k) text += (k ? " " : "") + Pos(s.U16(at + 6 + 2 * static_cast<size_t>(k)));
      text += ") else goto " + Pos(s.U16(at + 4));
      return static_cast<size_t>(length);
    }
    case TokenLayout::Fixed:
    case TokenLayout::LengthByte: break;
  }
  // Other tokens take a fixed length from the table or, for LengthByte, byte 2 of the item. A
  // length under 2 cannot even hold the token word.
  const size_t length = info->layout == TokenLayout::LengthByte ? static_cast<size_t>(std::max(s.U8(at + 2), 0)) : info->length;
  if (length < 2 || !s.Has(at, length)) return 0;
  if (!*info->text) {
    text = std::string("token ") + hex;
    return length;
  }
  text.clear();
  // Fills in the row's text template. Each '{c}' is three characters naming operand c, replaced by
  // its value read at the operand's offset, and 't' operands are stream positions printed with
  // '@'. Text outside braces is copied as it stands.
  for (std::string_view t = info->text; !t.empty();) {
    const size_t open = t.find('{');
    text += t.substr(0, open);
    if (open == std::string_view::npos) break;
    const char name = t[open + 1];
    for (const TokenOperand& o : info->operands) {
      if (o.name != name) continue;
      if (o.offset + o.width > length) return 0;
      const int v = o.width == 1 ? s.U8(at + o.offset) : o.isSigned ? s.S16(at + o.offset) : s.U16(at + o.offset);
      text += name == 't' ? Pos(v) : std::to_string(v);
    }
    t = t.substr(open + 3);
  }
  return length;
}

}  // namespace

std::vector<std::string> DescribeCostume(std::span<const uint8_t> akos) {
  std::vector<std::string> out;
  if (akos.size() < 8) return out;
  const std::map<uint32_t, Span> b = Children(Span{akos.data() + 8, akos.size() - 8});
  // A missing block becomes an empty Span, so reads on it fail through Has instead of touching a
  // null pointer.
  const auto find = [&](uint32_t id) { const auto it = b.find(id); return it == b.end() ? Span{} : it->second; };
  const Span hd = find(ID_AKHD), pl = find(ID_AKPL), ch = find(ID_AKCH), sq = find(ID_AKSQ), of = find(ID_AKOF),
             ci = find(ID_AKCI), cd = find(ID_AKCD);
  if (!hd.p) {
    out.push_back("costume: no AKHD header");
    return out;
  }
  // Header words: flags at 2 (bit 0 tested below), the sequence count at 4 and the codec at 8.
  const int flags = hd.U16(2), sequences = hd.U16(4), codec = hd.U16(8);
  const char* codecName = codec == 1 ? "column run-length" : codec == 16 ? "bit stream" : codec == 32 ? "run-length rows" : "unknown";
  out.push_back("costume: codec " + std::to_string(codec) + " (" + codecName + "), " + std::to_string(std::max(sequences, 0)) +
                " sequences, " + (flags >= 0 && (flags & 1) ? "cels drawn as stored in every direction" : "left-facing cels flipped by the engine"));
  std::string colours = "colours (" + std::to_string(pl.n) + "):";
  for (size_t i = 0; i < pl.n; ++i) colours += " " + std::to_string(pl.p[i]);
  out.push_back(colours);
  // AKOF gives six bytes per cel: a 32-bit offset into AKCD, then a 16-bit offset into AKCI of the
  // cel's 12-byte header (width, height, x, y, move x, move y). The loop ends at the first
  // incomplete entry.
  for (size_t k = 0; of.Has(6 * k, 6); ++k) {
    const long data = of.U32(6 * k);
    const size_t h = static_cast<size_t>(of.U16(6 * k + 4));
    std::string line = "cel " + std::to_string(k) + ": ";
    if (!ci.Has(h, 12)) {
      line += "header outside AKCI";
    } else {
      line += std::to_string(ci.U16(h)) + " x " + std::to_string(ci.U16(h + 2)) + " at " + std::to_string(ci.S16(h + 4)) + "," +
              std::to_string(ci.S16(h + 6)) + ", move " + std::to_string(ci.S16(h + 8)) + "," + std::to_string(ci.S16(h + 10)) +
              ", data at " + std::to_string(data) + (static_cast<unsigned long>(data) < cd.n ? "" : " (outside AKCD)");
    }
    out.push_back(line);
  }
  if (const Span ax = find(ID_AKAX); ax.p) AuxFrames(ax, out);
  for (int seq = 0; seq < sequences; ++seq) {
    // AKCH begins with one 16-bit offset per sequence; 0, or -1 when unreadable, means the
    // sequence is absent.
    const int at = ch.U16(2 * static_cast<size_t>(seq));
    if (at <= 0) continue;
    // The sequence number is chore x 4 + direction, so sequence 9 is chore 2 (walk) facing right.
    const int chore = seq / 4;
    std::string head = "chore " + std::to_string(chore);
    if (chore >= 1 && chore <= 5) head += std::string(" (") + kChoreNames[chore] + ")";
    head += std::string(" ") + kDirections[seq % 4] + ": ";
    // A record is a 16-bit limb mask, then one command byte for each set bit, with 0x8000 for limb
    // 0. For example, mask 0xC000 gives limbs 0 and 1.
    const int mask = ch.U16(static_cast<size_t>(at));
    if (mask < 0) {
      out.push_back(head + "record outside AKCH");
      continue;
    }
    size_t p = static_cast<size_t>(at) + 2;
    for (int limb = 0; limb < 16; ++limb) {
      if (!(mask & (0x8000 >> limb))) continue;
      const int command = ch.U8(p++);
      std::string line = head + "limb " + std::to_string(limb) + " ";
      if (command < 0) {
        out.push_back(line + "record outside AKCH");
        // Once a read in the record fails, the positions of later limbs are unknown, so the rest
        // of this record is dropped.
        break;
      }
      // Commands 1, 4 and 5 carry no operands; every other command is followed by a 16-bit start
      // and length in AKSQ.
      if (command == 1 || command == 4 || command == 5) {
        out.push_back(line + (command == 1 ? "off" : command == 4 ? "hide" : "show"));
        continue;
      }
      const int start = ch.U16(p), length = ch.U16(p + 2);
      p += 4;
      if (start < 0 || length < 0) {
        out.push_back(line + "record outside AKCH");
        break;
      }
      const char* kind = command == 2 ? "loop" : command == 3 ? "hold" : command == 6 ? "stream" : command == 8 ? "stream, not drawn" : "stays";
      line += std::string("(") + kind + ") at " + std::to_string(start) + ":";
      size_t q = static_cast<size_t>(start);
      const size_t end = static_cast<size_t>(start) + static_cast<size_t>(length);
      // Items are read while their first byte lies between start and start + length inclusive, at
      // most kMaxItems of them; an item of length 0 ends the walk.
      for (size_t n = 0; q <= end && n < kMaxItems; ++n) {
        std::string text;
        const size_t len = Item(sq, q, text);
        // Empty text means Item could read nothing at q, so the position is printed instead.
        line += (n ? ", " : " ") + (text.empty() ? std::string("(unreadable at ") + Pos(static_cast<int>(q)) + ")" : text);
        if (!len) break;
        q += len;
      }
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace qm

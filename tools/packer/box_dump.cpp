/*
 * Turns the payloads of "BOXD", "BOXM" and "SCAL" blocks into readable lines, checking every read
 * against the payload's size. DescribeBoxBlock reads the block identifier, strips the header and
 * hands the payload to the matching describer. On malformed data a describer sets `problem` and
 * `problemAt` and stops, keeping the lines it has already written. Because the describers see only
 * the payload, they add kBlockHeaderSize so that `problemAt` is an offset in the whole block.
 */
#include "packer/box_dump.h"

#include "packer/box_builder.h"
#include "resources/blocks.h"

namespace qm {

namespace {

// Each box record holds four corners of two 16-bit values (bytes 0..15), then the z-plane at 16,
// the flags at 17 and the 16-bit scale at 18..19.
constexpr size_t kBoxRecord = 20;

// Both read little-endian; S16 sign-extends, so corner coordinates can come out negative.
int S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
int U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Indexed by the low three bits of the box flags; index 7 has no name of its own.
const char* const kFacingLocks[] = {"any", "left-right", "down-up", "left", "right", "up", "down", "lock 7"};

void DescribeBoxList(std::span<const uint8_t> p, BoxBlockText& out) {
  if (p.size() < 2) {
    out.problem = "box count cut short";
    out.problemAt = kBlockHeaderSize;
    return;
  }
  const size_t count = p[0];  // the engine reads the low byte only
  out.lines.push_back(std::to_string(count) + (count == 1 ? " box" : " boxes") + " (box 0 is never entered)");
  for (size_t b = 0; b < count; ++b) {
    // Records follow the two count bytes, so box b starts at 2 + 20b; box 3, for example, starts
    // at byte 62.
    const size_t at = 2 + b * kBoxRecord;
    if (at + kBoxRecord > p.size()) {
      out.problem = "box " + std::to_string(b) + " cut short";
      out.problemAt = kBlockHeaderSize + at;
      return;
    }
    const uint8_t* r = p.data() + at;
    std::string text = "box " + std::to_string(b) + ":";
    for (int k = 0; k < 4; ++k) text += " " + std::to_string(S16(r + 4 * k)) + "," + std::to_string(S16(r + 4 * k + 2));
    const int scale = U16(r + 18);
    const int flags = r[17];
    text += "; z-plane " + std::to_string(r[16]) + "; ";
    // With the slot bit set, the low 15 bits plus one give the slot number, so 0x8001 reads as
    // scale slot 2.
    text += scale & kBoxScaleSlotBit ? "scale slot " + std::to_string((scale & 0x7FFF) + 1)
                                     : "scale " + std::to_string(scale);
    text += std::string("; facing ") + kFacingLocks[flags & 7];
    if (flags & kWalkBoxMirrorX) text += ", mirror left-right";
    if (flags & kWalkBoxMirrorY) text += ", mirror down-up";
    if (flags & kWalkBoxLocked) text += ", locked";
    if (flags & kWalkBoxOpenToAll) text += ", open to all";
    // Bit 0x40 has no named constant, so it is shown raw.
    if (flags & 0x40) text += ", flag 0x40";
    out.lines.push_back(text);
  }
  // Extra bytes after the last record are reported as a line, not as a problem.
  if (2 + count * kBoxRecord < p.size())
    out.lines.push_back(std::to_string(p.size() - 2 - count * kBoxRecord) + " bytes after the boxes");
}

// Box numbering starts at 0 because the first list belongs to the unused box 0.
void DescribeBoxMatrix(std::span<const uint8_t> p, BoxBlockText& out) {
  size_t at = 0;
  if (at < p.size() && p[at] == 255) ++at;
  for (int box = 0; at < p.size(); ++box) {
    std::string text;
    // A 255 ends the list only where an entry would begin; a 255 inside an entry is read as an
    // entry value.
    for (; at < p.size() && p[at] != 255; at += 3) {
      // The partial line is still pushed, so the dump shows the entries that were read before the
      // break.
      if (at + 3 > p.size()) {
        out.lines.push_back("box " + std::to_string(box) + ":" + text);
        out.problem = "the entries of box " + std::to_string(box) + " cut short";
        out.problemAt = kBlockHeaderSize + at;
        return;
      }
      const int first = p[at], last = p[at + 1], next = p[at + 2];
      text += std::string(text.empty() ? " " : "; ") + "to " + std::to_string(first) +
              (last != first ? "-" + std::to_string(last) : std::string()) + " enter " + std::to_string(next);
    }
    // The payload ran out before a closing 255.
    if (at >= p.size()) {
      out.lines.push_back("box " + std::to_string(box) + ":" + text);
      out.problem = "the entries of box " + std::to_string(box) + " have no closing 255";
      out.problemAt = kBlockHeaderSize + at;
      return;
    }
    // Steps over the closing 255 so that the next box's list starts at the following byte.
    ++at;
    out.lines.push_back("box " + std::to_string(box) + ":" + (text.empty() ? std::string(" no entries") : text));
  }
}

void DescribeScaleSlots(std::span<const uint8_t> p, BoxBlockText& out) {
  // Only whole 8-byte slots are read, and at most four; each slot holds scale1, row1, scale2, row2
  // as 16-bit values.
  for (size_t slot = 1; slot <= 4 && slot * 8 <= p.size(); ++slot) {
    const uint8_t* s = p.data() + (slot - 1) * 8;
    const int s1 = U16(s), y1 = U16(s + 2), s2 = U16(s + 4), y2 = U16(s + 6);
    // All four values zero is how an absent slot is written.
    if (!s1 && !y1 && !s2 && !y2)
      out.lines.push_back("slot " + std::to_string(slot) + ": none");
    else
      out.lines.push_back("slot " + std::to_string(slot) + ": scale " + std::to_string(s1) + " at row " +
                          std::to_string(y1) + ", scale " + std::to_string(s2) + " at row " + std::to_string(y2));
  }
  if (p.size() % 8 || p.size() > 32) out.lines.push_back(std::to_string(p.size()) + " bytes: the engine reads 8 a slot, 4 slots");
}

}  // namespace

BoxBlockText DescribeBoxBlock(std::span<const uint8_t> block) {
  BoxBlockText out;
  // A block shorter than its header gives no lines and no problem.
  if (block.size() < kBlockHeaderSize) return out;
  const uint32_t id = BlockId(block.data());
  const std::span<const uint8_t> payload = block.subspan(kBlockHeaderSize);
  if (id == ID_BOXD) DescribeBoxList(payload, out);
  if (id == ID_BOXM) DescribeBoxMatrix(payload, out);
  if (id == ID_SCAL) DescribeScaleSlots(payload, out);
  return out;
}

}  // namespace qm

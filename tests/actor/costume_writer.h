// A small writer of "AKOS" costume blocks for tests, written apart from the
// engine's reader: header, colour list, sequence records, token streams,
// frame and support tables, and cels in the column run-length code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "packer/block_writer.h"
#include "resources/blocks.h"

namespace qm::test {

// A cel: width x height colour indices, row by row (index 0 transparent), or raw data.
struct TestCel {
  int width = 0, height = 0;
  int xOffset = 0, yOffset = 0, xMove = 0, yMove = 0;
  std::vector<uint8_t> pixels;
  Bytes raw;  // used instead of encoding `pixels` when not empty
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A limb of a sequence record: the command and, for commands other than 1, 4 and 5, a stretch of stream.
struct TestLimb {
  int limb = 0;
  uint8_t command = 6;
  uint16_t start = 0, length = 0;
};

// The column run-length code: column by column, top to bottom, runs continuing into the next column.
inline Bytes EncodeColumnRuns(const TestCel& cel, int colours) {
  const int shift = colours == 32 ? 3 : colours == 64 ? 2 : 4;
  const int maxShort = (1 << shift) - 1;
  std::vector<uint8_t> order;
  for (int x = 0; x < cel.width; ++x)
    for (int y = 0; y < cel.height; ++y) order.push_back(cel.At(x, y));
  Bytes out;
  for (size_t i = 0; i < order.size();) {
    size_t n = 1;
    while (i + n < order.size() && order[i + n] == order[i] && n < 255) ++n;
    const uint8_t index = order[i];
    if (static_cast<int>(n) <= maxShort) {
      out.push_back(static_cast<uint8_t>(index << shift | n));
    } else {
      out.push_back(static_cast<uint8_t>(index << shift));
      out.push_back(static_cast<uint8_t>(n));
    }
    i += n;
  }
  return out;
}

// Stream items: cels and tokens (high byte first) with little-endian operands.
class Stream {
 public:
  Stream& Cel(int n) {
    if (n < 128) {
      b_.push_back(static_cast<uint8_t>(n));
    } else {
      b_.push_back(static_cast<uint8_t>(0x80 | (n >> 8)));
      b_.push_back(static_cast<uint8_t>(n));
    }
    return *this;
  }
  Stream& Token(int t) {
    b_.push_back(static_cast<uint8_t>(t >> 8));
    b_.push_back(static_cast<uint8_t>(t));
    return *this;
  }
  Stream& U8(int v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Stream& U16(int v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  size_t size() const { return b_.size(); }
  const Bytes& bytes() const { return b_; }

 private:
  Bytes b_;
};

struct CostumeSource {
  uint16_t flags = 0;
  uint16_t codec = 1;
  Bytes palette{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150};
  // Sequence number -> limbs.
  std::vector<std::pair<int, std::vector<TestLimb>>> sequences;
  int sequenceCount = 0;  // 0: one past the highest sequence
  Bytes stream;
  std::vector<TestCel> cels;
  // Frame tables: (stream start, positions); support tables: (stream start, condition words).
  std::vector<std::pair<int, std::vector<uint16_t>>> frameTables;
  std::vector<std::pair<int, std::vector<uint32_t>>> supportTables;
  bool withHeader = true;
  // Auxiliary frames: each a block holding "AXFD", "AXUR", "AXER" as the test builds them.
  std::vector<Bytes> auxFrames;
};

// The same limbs for chore `chore` in all four directions.
inline void AddChore(CostumeSource& c, int chore, std::vector<TestLimb> limbs) {
  for (int d = 0; d < 4; ++d) c.sequences.push_back({chore * 4 + d, limbs});
}

inline Bytes BuildCostume(const CostumeSource& c) {
  int count = c.sequenceCount;
  if (count == 0)
    for (const auto& [n, limbs] : c.sequences) count = std::max(count, n + 1);
  BlockWriter w;
  w.Begin(ID_AKOS);
  if (c.withHeader) w.Begin(ID_AKHD).U16(0).U16(c.flags).U16(static_cast<uint32_t>(count)).U16(0).U16(c.codec).End();
  w.Block(ID_AKPL, c.palette);
  // Sequence table, then the records.
  BlockWriter records;
  std::vector<uint32_t> offsets(static_cast<size_t>(count), 0);
  for (const auto& [n, limbs] : c.sequences) {
    offsets[static_cast<size_t>(n)] = static_cast<uint32_t>(2 * count + records.size());
    uint32_t mask = 0;
    for (const TestLimb& l : limbs) mask |= 0x8000u >> l.limb;
    records.U16(mask);
    std::vector<TestLimb> sorted = limbs;
    std::sort(sorted.begin(), sorted.end(), [](const TestLimb& a, const TestLimb& b) { return a.limb < b.limb; });
    for (const TestLimb& l : sorted) {
      records.U8(l.command);
      if (l.command != 1 && l.command != 4 && l.command != 5) records.U16(l.start).U16(l.length);
    }
  }
  w.Begin(ID_AKCH);
  for (uint32_t o : offsets) w.U16(o);
  w.Raw(records.bytes());
  w.End();
  w.Block(ID_AKSQ, c.stream);
  if (!c.frameTables.empty()) {
    BlockWriter sf, fo;
    for (const auto& [start, positions] : c.frameTables) {
      sf.U16(static_cast<uint32_t>(start)).U16(static_cast<uint32_t>(fo.size())).U16(static_cast<uint32_t>(positions.size()));
      for (uint16_t p : positions) fo.U16(p);
    }
    w.Block(ID_AKSF, sf.bytes()).Block(ID_AKFO, fo.bytes());
  }
  if (!c.supportTables.empty()) {
    BlockWriter st, ct;
    for (const auto& [start, words] : c.supportTables) {
      st.U32(static_cast<uint32_t>(start)).U32(static_cast<uint32_t>(ct.size()));
      for (uint32_t word : words) ct.U32(word);
    }
    w.Block(ID_AKST, st.bytes()).Block(ID_AKCT, ct.bytes());
  }
  if (!c.cels.empty()) {
    BlockWriter of, ci, cd;
    for (const TestCel& cel : c.cels) {
      of.U32(static_cast<uint32_t>(cd.size())).U16(static_cast<uint32_t>(ci.size()));
      ci.U16(static_cast<uint32_t>(cel.width)).U16(static_cast<uint32_t>(cel.height));
      ci.U16(static_cast<uint32_t>(cel.xOffset)).U16(static_cast<uint32_t>(cel.yOffset));
      ci.U16(static_cast<uint32_t>(cel.xMove)).U16(static_cast<uint32_t>(cel.yMove));
      cd.Raw(cel.raw.empty() ? EncodeColumnRuns(cel, static_cast<int>(c.palette.size())) : cel.raw);
    }
    w.Block(ID_AKOF, of.bytes()).Block(ID_AKCI, ci.bytes()).Block(ID_AKCD, cd.bytes());
  }
  if (!c.auxFrames.empty()) {
    // A "WRAP" of an "OFFS" table (offsets from the table's first byte) and the frames.
    const uint32_t table = 8 + 4 * static_cast<uint32_t>(c.auxFrames.size());
    BlockWriter offs;
    uint32_t at = table;
    for (const Bytes& f : c.auxFrames) {
      offs.U32(at);
      at += static_cast<uint32_t>(f.size());
    }
    w.Begin(ID_AKAX).Begin(ID_WRAP).Block(ID_OFFS, offs.bytes());
    for (const Bytes& f : c.auxFrames) w.Raw(f);
    w.End().End();
  }
  w.End();
  return w.Take();
}

}  // namespace qm::test

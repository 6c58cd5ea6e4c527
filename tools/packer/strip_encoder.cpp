#include "packer/strip_encoder.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "packer/bit_writer.h"
#include "room/strip_codecs.h"

namespace qm {

namespace {


// The pixels in the codec's order.
std::vector<uint8_t> InOrder(std::span<const uint8_t> pixels, int height, StripOrder order) {
  if (order == StripOrder::Rows) return {pixels.begin(), pixels.end()};
  std::vector<uint8_t> out;
  out.reserve(pixels.size());
  for (int x = 0; x < kStripWidth; ++x)
    for (int y = 0; y < height; ++y) out.push_back(pixels[static_cast<size_t>(y) * kStripWidth + x]);
  return out;
}

Bytes Uncompressed(uint8_t code, std::span<const uint8_t> px) {
  Bytes out{code};
  out.insert(out.end(), px.begin(), px.end());
  return out;
}

// A sliding-window minimum over j of key[j] as the window's low end moves
// down one index at a time: the lowest key, the lowest j among equal keys.
class WindowMin {
 public:
  explicit WindowMin(size_t capacity) : ring_(capacity + 2) {}
  void Clear() { head_ = tail_ = 0; }
  // j is lower than every index pushed since the last Clear.
  void Push(size_t j, size_t key) {
    while (head_ != tail_ && ring_[Prev(tail_)].key >= key) tail_ = Prev(tail_);
    ring_[tail_] = {j, key};
    tail_ = Next(tail_);
  }
  // Drops the indices above `last`.
  void DropAbove(size_t last) {
    while (head_ != tail_ && ring_[head_].j > last) head_ = Next(head_);
  }
  size_t MinIndex() const { return ring_[head_].j; }
  size_t MinKey() const { return ring_[head_].key; }

 private:
  struct Entry {
    size_t j = 0, key = 0;
  };
  size_t Next(size_t k) const { return k + 1 == ring_.size() ? 0 : k + 1; }
  size_t Prev(size_t k) const { return k == 0 ? ring_.size() - 1 : k - 1; }
  std::vector<Entry> ring_;
  size_t head_ = 0, tail_ = 0;
};

// The packets from item i of a run-length stream read backwards, ending at
// j = i + 1 .. i + maxLength: a repeat (while the items stay equal) costs
// 2 + cost[j], a literal 1 + (j - i) + cost[j]. The cheapest of each kind,
// the shortest among equal costs.
class PacketWindows {
 public:
  explicit PacketWindows(size_t maxLength) : max_(maxLength), repeats_(maxLength), literals_(maxLength) {}
  // Item i, which equals item i + 1 when `sameAsNext`; cost[j] known for j > i.
  void Add(size_t i, bool sameAsNext, const std::vector<size_t>& cost) {
    const size_t j = i + 1;
    if (!sameAsNext) repeats_.Clear();
    repeats_.DropAbove(i + max_);
    repeats_.Push(j, cost[j]);
    literals_.DropAbove(i + max_);
    literals_.Push(j, j + cost[j]);
  }
  size_t RepeatCost() const { return 2 + repeats_.MinKey(); }
  size_t RepeatLength(size_t i) const { return repeats_.MinIndex() - i; }
  size_t LiteralCost(size_t i) const { return 1 + literals_.MinKey() - i; }
  size_t LiteralLength(size_t i) const { return literals_.MinIndex() - i; }

 private:
  size_t max_;
  WindowMin repeats_, literals_;  // keys cost[j] and j + cost[j]
};

// Shortest packet sequence: a repeat packet costs 2 bytes for up to 128
// equal pixels, a literal packet 1 + m bytes for up to 128. From pixel i, a
// repeat of m costs 2 + cost[i + m] and a literal 1 + m + cost[i + m]; the
// cheapest of each kind comes from a window minimum (repeats win ties, then
// the shorter packet).
struct ByteRunPlan {
  std::vector<size_t> cost, take;  // bytes from pixel i on; pixels of the packet at i
  std::vector<uint8_t> repeat;     // whether the packet at i repeats
};

ByteRunPlan PlanByteRun(std::span<const uint8_t> px) {
  const size_t n = px.size();
  constexpr size_t kMax = 128;
  ByteRunPlan plan{std::vector<size_t>(n + 1, 0), std::vector<size_t>(n, 0), std::vector<uint8_t>(n, 0)};
  std::vector<size_t>& cost = plan.cost;
  std::vector<size_t>& take = plan.take;
  std::vector<uint8_t>& repeat = plan.repeat;
  PacketWindows packets(kMax);
  for (size_t i = n; i-- > 0;) {
    packets.Add(i, i + 1 >= n || px[i + 1] == px[i], cost);
    const size_t viaRepeat = packets.RepeatCost();
    const size_t viaLiteral = packets.LiteralCost(i);
    if (viaRepeat <= viaLiteral) {
      cost[i] = viaRepeat;
      take[i] = packets.RepeatLength(i);
      repeat[i] = 1;
    } else {
      cost[i] = viaLiteral;
      take[i] = packets.LiteralLength(i);
    }
  }
  return plan;
}

Bytes ByteRun(uint8_t code, std::span<const uint8_t> px, const ByteRunPlan& plan) {
  const size_t n = px.size();
  const std::vector<size_t>& take = plan.take;
  const std::vector<uint8_t>& repeat = plan.repeat;
  Bytes out{code};
  for (size_t i = 0; i < n; i += take[i]) {
    const size_t m = take[i];
    if (repeat[i]) {
      out.push_back(static_cast<uint8_t>(((m - 1) << 1) | 1));
      out.push_back(px[i]);
    } else {
      out.push_back(static_cast<uint8_t>((m - 1) << 1));
      out.insert(out.end(), px.begin() + static_cast<ptrdiff_t>(i), px.begin() + static_cast<ptrdiff_t>(i + m));
    }
  }
  return out;
}

// What the bit codecs write after their first pixel: fixed-width fields,
// and new colours in the codec's colour bits. One encoder body serves both
// writing a strip and measuring what each colour width would cost.
class FieldWriter {
 public:
  FieldWriter(std::vector<uint8_t>& out, int bits) : w_(out), bits_(bits) {}
  void Put(uint32_t value, int width) { w_.Put(value, width); }
  // False when the colour does not fit the codec's colour bits.
  bool Colour(uint8_t c) {
    if (c >= (1u << bits_)) return false;
    w_.Put(c, bits_);
    return true;
  }
  void Flush() { w_.Flush(); }

 private:
  BitWriter w_;
  int bits_;
};

// Counts the fields instead: the codec's choices do not depend on its colour
// bits, so one pass gives the size for every width.
class FieldCounter {
 public:
  void Put(uint32_t, int width) { fixedBits_ += static_cast<size_t>(width); }
  bool Colour(uint8_t c) {
    ++colours_;
    widest_ = std::max(widest_, c);
    return true;
  }
  void Flush() {}
  // The encoded size with `bits` colour bits (the code and first pixel
  // included); nullopt when some new colour does not fit.
  std::optional<size_t> Size(int bits) const {
    if (colours_ != 0 && widest_ >= (1u << bits)) return std::nullopt;
    return 2 + (fixedBits_ + colours_ * static_cast<size_t>(bits) + 7) / 8;
  }

 private:
  size_t fixedBits_ = 0, colours_ = 0;
  uint8_t widest_ = 0;
};

// Per pixel after the first: "0" keeps the colour, "110" steps against the
// direction d (col - d), "111" turns d round and steps, "10" + field sets a
// new colour and d = 1. Both steps cost the same, so the choice is greedy.
template <class Fields>
bool StepFields(std::span<const uint8_t> seq, Fields& w) {
  uint8_t col = seq[0];
  int d = 1;
  for (size_t i = 1; i < seq.size(); ++i) {
    const uint8_t cur = seq[i];
    if (cur == col) {
      w.Put(0, 1);
    } else if (cur == static_cast<uint8_t>(col - d)) {
      w.Put(0b011, 3);
    } else if (cur == static_cast<uint8_t>(col + d)) {
      w.Put(0b111, 3);
      d = -d;
    } else {
      w.Put(0b01, 2);
      if (!w.Colour(cur)) return false;
      d = 1;
    }
    col = cur;
  }
  w.Flush();
  return true;
}

// The delta-run codec (runs) and the delta codec over pixels in rows order.
// Per pixel after the first: "0" keeps, "11" + 3 bits adds a small delta,
// "10" + field sets a new colour; with runs, "11" + 4 + an 8-bit count
// repeats the colour for up to 255 pixels, cheaper than "0"s from 14 on.
template <class Fields>
bool DeltaFields(std::span<const uint8_t> seq, bool runs, Fields& w) {
  uint8_t col = seq[0];
  size_t i = 1;
  const size_t n = seq.size();
  while (i < n) {
    const uint8_t cur = seq[i];
    if (cur == col) {
      if (runs) {
        size_t same = 1;
        while (i + same < n && same < 255 && seq[i + same] == col) ++same;
        if (same >= 14) {
          w.Put(0b11, 2);
          w.Put(4, 3);
          w.Put(static_cast<uint32_t>(same), 8);
          i += same;
          continue;
        }
      }
      w.Put(0, 1);
      ++i;
      continue;
    }
    const int diff = static_cast<int8_t>(static_cast<uint8_t>(cur - col));
    if (runs && diff >= -4 && diff <= 3) {
      w.Put(0b11, 2);
      w.Put(static_cast<uint32_t>(diff + 4), 3);
    } else if (!runs && diff >= -4 && diff <= 4) {
      w.Put(0b11, 2);
      w.Put(static_cast<uint32_t>(diff < 0 ? diff + 4 : diff + 3), 3);
    } else {
      w.Put(0b01, 2);
      if (!w.Colour(cur)) return false;
    }
    col = cur;
    ++i;
  }
  w.Flush();
  return true;
}

std::optional<Bytes> Step(uint8_t code, std::span<const uint8_t> seq, int bits) {
  Bytes out{code, seq[0]};
  FieldWriter w(out, bits);
  if (!StepFields(seq, w)) return std::nullopt;
  return out;
}

std::optional<Bytes> Delta(uint8_t code, std::span<const uint8_t> seq, int bits, bool runs) {
  Bytes out{code, seq[0]};
  FieldWriter w(out, bits);
  if (!DeltaFields(seq, runs, w)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Bytes> EncodeStrip(uint8_t code, std::span<const uint8_t> pixels, int height) {
  if (height <= 0 || pixels.size() != static_cast<size_t>(height) * kStripWidth)
    throw PackError("strip of height " + std::to_string(height) + " given " + std::to_string(pixels.size()) +
                    " pixels, not 8 per row");
  const std::optional<StripCodec> c = StripCodecFor(code);
  if (!c) return std::nullopt;
  switch (c->kind) {
    case StripCodecKind::Uncompressed: return Uncompressed(code, pixels);
    case StripCodecKind::ByteRun: return ByteRun(code, pixels, PlanByteRun(pixels));
    case StripCodecKind::Step: return Step(code, InOrder(pixels, height, c->order), c->colourBits);
    case StripCodecKind::DeltaRun: return Delta(code, pixels, c->colourBits, true);
    case StripCodecKind::Delta: return Delta(code, pixels, c->colourBits, false);
  }
  return std::nullopt;
}

Bytes EncodeStripSmallest(std::span<const uint8_t> pixels, int height, std::optional<uint8_t> transparentColour) {
  if (height <= 0 || pixels.size() != static_cast<size_t>(height) * kStripWidth)
    return *EncodeStrip(1, pixels, height);  // throws the size error
  const bool holes =
      transparentColour && std::find(pixels.begin(), pixels.end(), *transparentColour) != pixels.end();
  // Each codec's size is measured without writing it; the first code of
  // the smallest size (in this order) is then written.
  std::optional<FieldCounter> stepRows, stepColumns, deltaRuns, delta;
  std::optional<ByteRunPlan> byteRun;  // kept for writing when it is the smallest
  auto sizeOf = [&](uint8_t code) -> std::optional<size_t> {
    const StripCodec c = *StripCodecFor(code);
    switch (c.kind) {
      case StripCodecKind::Uncompressed: return 1 + pixels.size();
      case StripCodecKind::ByteRun:
        if (!byteRun) byteRun = PlanByteRun(pixels);
        return 1 + byteRun->cost[0];
      case StripCodecKind::Step: {
        std::optional<FieldCounter>& f = c.order == StripOrder::Rows ? stepRows : stepColumns;
        if (!f) StepFields(std::span<const uint8_t>(InOrder(pixels, height, c.order)), f.emplace());
        return f->Size(c.colourBits);
      }
      case StripCodecKind::DeltaRun:
      case StripCodecKind::Delta: {
        const bool runs = c.kind == StripCodecKind::DeltaRun;
        std::optional<FieldCounter>& f = runs ? deltaRuns : delta;
        if (!f) DeltaFields(pixels, runs, f.emplace());
        return f->Size(c.colourBits);
      }
    }
    return std::nullopt;
  };
  // Families by their code for 0 colour bits; uncompressed and byte
  // run-length have no colour bits.
  std::vector<uint8_t> codes = holes ? std::vector<uint8_t>{8} : std::vector<uint8_t>{1, 9};
  for (int family : holes ? std::vector<int>{30, 40, 80, 140} : std::vector<int>{10, 20, 60, 130})
    for (int bits = 4; bits <= 8; ++bits) codes.push_back(static_cast<uint8_t>(family + bits));
  std::optional<uint8_t> bestCode;
  size_t bestSize = 0;
  for (uint8_t code : codes) {
    const std::optional<size_t> size = sizeOf(code);
    if (size && (!bestCode || *size < bestSize)) {
      bestCode = code;
      bestSize = *size;
    }
  }
  // Uncompressed or transparent byte run-length always apply.
  if (byteRun && StripCodecFor(*bestCode)->kind == StripCodecKind::ByteRun) return ByteRun(*bestCode, pixels, *byteRun);
  return *EncodeStrip(*bestCode, pixels, height);
}

// Packets: k >= 128 repeats the next byte for k - 128 rows, k < 128 takes
// the next k bytes; a count of 0 (k = 0 or 128) runs to the end.
Bytes EncodeZPlaneStrip(std::span<const uint8_t> rows) {
  const size_t n = rows.size();
  constexpr size_t kMax = 127;
  std::vector<size_t> run(n + 1, 0);  // equal rows from i, uncapped
  for (size_t i = n; i-- > 0;) run[i] = (i + 1 < n && rows[i + 1] == rows[i]) ? run[i + 1] + 1 : 1;
  std::vector<size_t> cost(n + 1, 0), take(n, 0);
  std::vector<bool> repeat(n, false);
  // Ties go to the packet to the end, then a repeat, then the shorter packet.
  PacketWindows packets(kMax);
  for (size_t i = n; i-- > 0;) {
    const size_t left = n - i;
    packets.Add(i, i + 1 >= n || rows[i + 1] == rows[i], cost);
    // To the end: a repeat when every row left is equal, else a literal.
    size_t best = run[i] == left ? 2 : 1 + left;
    take[i] = 0;
    repeat[i] = run[i] == left;
    if (packets.RepeatCost() < best) {
      best = packets.RepeatCost();
      take[i] = packets.RepeatLength(i);
      repeat[i] = true;
    }
    if (packets.LiteralCost(i) < best) {
      best = packets.LiteralCost(i);
      take[i] = packets.LiteralLength(i);
      repeat[i] = false;
    }
    cost[i] = best;
  }
  Bytes out;
  for (size_t i = 0; i < n;) {
    const size_t m = take[i];
    const size_t rowsTaken = m != 0 ? m : n - i;
    if (repeat[i]) {
      out.push_back(static_cast<uint8_t>(128 + m));
      out.push_back(rows[i]);
    } else {
      out.push_back(static_cast<uint8_t>(m));
      out.insert(out.end(), rows.begin() + static_cast<ptrdiff_t>(i),
                 rows.begin() + static_cast<ptrdiff_t>(i + rowsTaken));
    }
    i += rowsTaken;
  }
  return out;
}

std::optional<Bytes> EncodeDeltaPicture(uint8_t code, std::span<const uint8_t> pixels, int width, int height) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    throw PackError("picture of " + std::to_string(width) + " x " + std::to_string(height) + " given " +
                    std::to_string(pixels.size()) + " pixels");
  int bits = 0;
  if (code >= 134 && code <= 138) bits = code - 130;
  else if (code >= 144 && code <= 148) bits = code - 140;
  else return std::nullopt;
  return Delta(code, pixels, bits, false);
}

}  // namespace qm

/*
 * Turns costume parts (colours, cels, per-sequence limb animations and auxiliary frames) into one
 * AKOS block of nested sub-blocks. Build checks the parts and decides whether the engine flips
 * sequences 0, 4, 8 and so on. It then encodes each sequence's chore record. Writing streams
 * appends to the shared stream bytes and may add flipped cel copies, so records are built before
 * any cel is written. Identical streams and identical chore records are stored once and shared by
 * offset. BuildCostume either uses the parts' codec or builds with 1, 16 and 32 and keeps the
 * smallest result.
 */
#include "packer/costume_builder.h"

#include <algorithm>
#include <set>
#include <string>

#include "packer/costume_encoders.h"
#include "packer/costume_tokens.h"
#include "packer/runlength_encoder.h"
#include "resources/blocks.h"

namespace qm {

namespace {

// True for items that put something on screen: a cel, a frame or the 'empty' token. Stream uses it
// to check the first item and to track the last shown offset that Hold and the closing jump return
// to.
bool Drawable(const AnimOp& op) {
  return op.kind == AnimOp::Kind::Cel || op.kind == AnimOp::Kind::Frame ||
         (op.kind == AnimOp::Kind::Token && op.token == kTokenEmpty);
}

// Plain streams hold cels only: the limb loops (command 2) or stays on its
// last cel (command 3) by itself.
bool Plain(const LimbAnim& a, int codec) {
  // Codec 32 never qualifies, because its cels must be wrapped in frames. Example: cels 3, 4 then
  // Loop is plain; a lone Loop is not, since a loop or hold must follow at least one cel.
  if (codec == 32 || !a.drawn || !a.frames.empty() || a.ops.empty()) return false;
  for (size_t i = 0; i < a.ops.size(); ++i) {
    const AnimOp::Kind k = a.ops[i].kind;
    const bool last = i + 1 == a.ops.size();
    if (k != AnimOp::Kind::Cel && !(last && i > 0 && (k == AnimOp::Kind::Loop || k == AnimOp::Kind::Hold))) return false;
  }
  return true;
}

// Builds one costume with one codec. It holds the running AKSQ and AKFO bytes, the cel list with
// flipped copies added as streams need them, and the streams already written. Build appends to
// this state, so a second call on the same Builder would not start from empty.
class Builder {
 public:
  Builder(const CostumeParts& parts, int codec) : p_(parts), codec_(codec), cels_(parts.cels) {}

  Bytes Build() {
    const size_t n = p_.colours.size();
    if (n != 16 && n != 32 && n != 64)
      throw PackError("a costume's colour list holds 16, 32 or 64 colours, not " + std::to_string(n));
    if (cels_.empty()) throw PackError("a costume needs at least one cel");
    if (codec_ != 1 && codec_ != 16 && codec_ != 32) throw PackError("cel codec " + std::to_string(codec_) + " (1, 16 or 32)");
    ChooseFlip();
    // Streams first: they decide which flipped cels exist.
    std::map<int, Bytes> records;
    for (const auto& [sequence, limbs] : p_.sequences) records[sequence] = Record(sequence, limbs);
    BlockWriter w;
    w.Begin(ID_AKOS);
    // The sequence count is the highest sequence number plus one, so gaps count and Chores leaves
    // their table entries at 0. Example: sequences 0, 1 and 8 give a count of 9.
    const int sequences = p_.sequences.empty() ? 0 : p_.sequences.rbegin()->first + 1;
    // Header words: 0, the flip flag (0 when the engine flips, 1 when the packer does), the
    // sequence count, 0, and the codec.
    w.Begin(ID_AKHD).U16(0).U16(autoFlip_ ? 0 : 1).U16(static_cast<uint32_t>(sequences)).U16(0).U16(static_cast<uint32_t>(codec_)).End();
    w.Block(ID_AKPL, p_.colours);
    w.Block(ID_AKCH, Chores(records, sequences));
    // Stream starts and lengths are stored as 16-bit values, so the whole stream area must fit in
    // 65535 bytes.
    if (aksq_.size() > 0xFFFF) throw PackError("the animation streams take " + std::to_string(aksq_.size()) + " bytes (at most 65535)");
    w.Block(ID_AKSQ, aksq_);
    // AKSF and AKFO are written only when some stream lists frames. Each AKSF entry gives a
    // stream's start, its byte offset into AKFO and its frame count, in the order streams were
    // first built.
    if (anyFrames_) {
      w.Begin(ID_AKSF);
      for (const StreamInfo& s : streams_) w.U16(s.start).U16(s.frameOffset).U16(s.frameCount);
      w.End();
      w.Block(ID_AKFO, akfo_);
    }
    // Cels come after the records because Stream may have appended flipped copies to cels_.
    Cels(w);
    if (!p_.auxFrames.empty()) AuxFrames(w);
    w.End();
    return w.Take();
  }

 private:
  // length is the distance from start to the stream's last item, not its byte size. command is the
  // byte a chore record gives the limb (2, 3, 6 or 8).
  struct StreamInfo {
    uint32_t start = 0, length = 0, frameOffset = 0, frameCount = 0;
    uint8_t command = 0;
  };

  // Bit 0 of the header clear: the engine flips every cel of an actor facing
  // left. Chosen when that leaves fewer streams for the packer to flip.
  void ChooseFlip() {
    // Counts the streams the packer would have to flip itself, with engine flipping on and with it
    // off. With it off, every mirrored stream is flipped. With it on, streams of sequences 0, 4,
    // 8, ... are flipped unless mirrored, and the rest are flipped when mirrored. Example:
    // sequence 0 unmirrored and sequence 1 mirrored give 2 with and 1 without, so engine flipping
    // stays off.
    int flipsWith = 0, flipsWithout = 0;
    for (const auto& [sequence, limbs] : p_.sequences)
      for (const auto& [limb, a] : limbs) {
        if (a.command != LimbAnim::Command::Stream) continue;
        flipsWithout += a.mirrored;
        flipsWith += (sequence % 4 == 0) ? !a.mirrored : a.mirrored;
      }
    // Codec 32 always leaves flipping to the packer; a tie favours engine flipping.
    autoFlip_ = codec_ != 32 && flipsWith <= flipsWithout;
  }

  // Must agree with the count in ChooseFlip: true when the packer must write this stream with
  // flipped cels.
  bool Flipped(int sequence, const LimbAnim& a) const {
    return (autoFlip_ && sequence % 4 == 0) ? !a.mirrored : a.mirrored;
  }

  // The cel drawn for `cel` in a flipped stream: a copy flipped left to right.
  int CelFor(int cel, bool flip) {
    // Checked against the given cels only; flipped copies live past them in cels_.
    if (cel < 0 || cel >= static_cast<int>(p_.cels.size())) throw PackError("cel " + std::to_string(cel) + " does not exist");
    if (!flip) return cel;
    // Each cel is flipped at most once; later requests reuse the copy's index.
    const auto it = flippedCels_.find(cel);
    if (it != flippedCels_.end()) return it->second;
    CostumeCel c = p_.cels[static_cast<size_t>(cel)];
    for (int y = 0; y < c.height; ++y)
      std::reverse(c.indices.begin() + static_cast<ptrdiff_t>(y) * c.width,
                   c.indices.begin() + static_cast<ptrdiff_t>(y + 1) * c.width);
    // Mirrors the origin about the cel's columns. Example: x 2 and width 10 become -11, so columns
    // 2..11 map to -11..-2.
    c.x = static_cast<int16_t>(-(c.x + c.width - 1));
    c.moveX = static_cast<int16_t>(-c.moveX);
    c.name += " (flipped)";
    cels_.push_back(std::move(c));
    const int n = static_cast<int>(cels_.size()) - 1;
    flippedCels_[cel] = n;
    return n;
  }

  void CelItem(Bytes& out, int cel) {
    // Cel numbers below 128 take one byte. Larger ones take two: the high bits ORed with 0x80,
    // then the low byte. Example: cel 300 (0x12C) is written 0x81 0x2C.
    if (cel >= kMaxCels) throw PackError("more than " + std::to_string(kMaxCels) + " cels");
    if (cel < 128) {
      out.push_back(static_cast<uint8_t>(cel));
    } else {
      out.push_back(static_cast<uint8_t>(0x80 | (cel >> 8)));
      out.push_back(static_cast<uint8_t>(cel));
    }
  }

  // Put16 overwrites two existing bytes and Push16 appends two, both low byte first. Values are
  // cut to 16 bits, so negative offsets are stored as two's complement.
  static void Put16(Bytes& out, size_t at, int32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void Push16(Bytes& out, int32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }

  // A frame of cels, each at its own offset plus its shift.
  void Frame(Bytes& out, const std::vector<FrameCel>& cels, bool moved, int16_t mx, int16_t my, bool flip) {
    if (cels.empty() || cels.size() > 255) throw PackError("a frame holds 1..255 cels");
    out.push_back(0xC0);
    out.push_back(moved ? 0x25 : 0x20);
    if (moved) {
      Push16(out, flip ? -mx : mx);
      Push16(out, my);
    }
    out.push_back(static_cast<uint8_t>(cels.size()));
    for (const FrameCel& f : cels) {
      const int cel = CelFor(f.cel, flip);
      const CostumeCel& c = cels_[static_cast<size_t>(cel)];
      Push16(out, c.x + (flip ? -f.dx : f.dx));
      Push16(out, c.y + f.dy);
      CelItem(out, cel);
    }
  }

  // Appends one limb stream to aksq_ and returns where it starts. Plain streams become bare cel
  // items; the others become command streams whose jumps use absolute aksq_ offsets.
  StreamInfo Stream(const LimbAnim& a, bool flip) {
    StreamInfo s;
    s.start = static_cast<uint32_t>(aksq_.size());
    // Labels are local to this stream and map to absolute aksq_ offsets. Fixups record two-byte
    // slots that are filled once every label is known, so a branch may name a later label.
    std::map<std::string, uint32_t> labels;
    std::vector<std::pair<size_t, std::string>> fixups;
    // last tracks the offset of the latest non-label item, and lastShown that of the latest
    // drawable one.
    uint32_t lastShown = s.start, last = s.start;
    if (Plain(a, codec_)) {
      for (const AnimOp& op : a.ops) {
        if (op.kind != AnimOp::Kind::Cel) continue;
        last = static_cast<uint32_t>(aksq_.size());
        CelItem(aksq_, CelFor(op.cel, flip));
      }
      // Command 2 replays the cels in a loop and 3 stops on the last one; length points at the
      // last cel item. Example: two one-byte cels give length 1.
      s.command = a.ops.back().kind == AnimOp::Kind::Loop ? 2 : 3;
      s.length = last - s.start;
      return s;
    }
    const auto first = std::find_if(a.ops.begin(), a.ops.end(), [](const AnimOp& op) { return op.kind != AnimOp::Kind::Label; });
    if (first == a.ops.end() || !Drawable(*first))
      throw PackError(a.where + ": the first item is shown, not performed: start with a cel, a frame or 'empty'");
    s.command = a.drawn ? 6 : 8;
    for (const AnimOp& op : a.ops) {
      const uint32_t here = static_cast<uint32_t>(aksq_.size());
      if (op.kind != AnimOp::Kind::Label) last = here;
      // Set before the item is written, so a Hold jumps back to the last drawable item ahead of
      // it, never to itself.
      if (Drawable(op)) lastShown = here;
      switch (op.kind) {
        case AnimOp::Kind::Label: labels[op.label] = here; break;
        case AnimOp::Kind::Cel: {
          if (codec_ == 32) {
            // Codec 32 cels are drawn only in frames.
            const CostumeCel& c = p_.cels.at(static_cast<size_t>(op.cel));
            // The single cel becomes a one-cel frame that carries the cel's own move and no shift.
            Frame(aksq_, {FrameCel{op.cel, 0, 0}}, c.moveX || c.moveY, c.moveX, c.moveY, flip);
          } else {
            CelItem(aksq_, CelFor(op.cel, flip));
          }
          break;
        }
        case AnimOp::Kind::Frame: Frame(aksq_, op.cels, op.moved, op.moveX, op.moveY, flip); break;
        case AnimOp::Kind::Loop:
        case AnimOp::Kind::Hold:
          aksq_.push_back(0xC0);
          aksq_.push_back(0x30);
          // C0 30 is a jump: Loop goes back to the stream's start, and Hold goes to the last shown
          // item so that item repeats.
          Push16(aksq_, static_cast<int32_t>(op.kind == AnimOp::Kind::Loop ? s.start : lastShown));
          break;
        case AnimOp::Kind::Random: {
          if (op.targets.empty() || op.targets.size() > 120) throw PackError(a.where + ": a random branch takes 1..120 labels");
          aksq_.push_back(0xC0);
          aksq_.push_back(static_cast<uint8_t>(op.token));
          // The length byte counts the whole item: four head bytes, the default target and one
          // 16-bit target per label. Example: three labels give 6 + 2 × 3 = 12.
          aksq_.push_back(static_cast<uint8_t>(6 + 2 * op.targets.size()));
          aksq_.push_back(static_cast<uint8_t>(op.targets.size()));
          fixups.emplace_back(aksq_.size(), op.target);
          Push16(aksq_, 0);
          for (const std::string& t : op.targets) {
            fixups.emplace_back(aksq_.size(), t);
            Push16(aksq_, 0);
          }
          break;
        }
        case AnimOp::Kind::Token: {
          const TokenInfo* info = CostumeTokenInfo(op.token);
          if (!info || !info->length || !*info->text) throw PackError(a.where + ": no such command");
          const size_t at = aksq_.size();
          // The item is zero-filled to the command's length. Its first two bytes hold the token,
          // high byte first, and LengthByte commands also store that length in their third byte.
          aksq_.resize(at + info->length, 0);
          aksq_[at] = static_cast<uint8_t>(op.token >> 8);
          aksq_[at + 1] = static_cast<uint8_t>(op.token);
          if (info->layout == TokenLayout::LengthByte) aksq_[at + 2] = info->length;
          int value = 0;
          for (const TokenOperand& o : info->operands) {
            if (!o.name) continue;
            // A 't' operand is a label and is filled in with the other fixups. Every other named
            // operand takes the next of the item's values, in order.
            if (o.name == 't') {
              fixups.emplace_back(at + o.offset, op.target);
              continue;
            }
            int32_t v = op.values[value++];
            // The engine moves the figure by the offset on the screen, never
            // mirrored: a side that mirrors the other moves it the other way.
            if (op.token == kTokenOffset && o.name == 'x' && a.mirrored) v = -v;
            // An aux operand must index one of the costume's auxiliary frames.
            if (op.token == kTokenAux && (v < 0 || static_cast<size_t>(v) >= p_.auxFrames.size()))
              throw PackError(a.where + ": aux " + std::to_string(v) + ": the costume has " +
                              std::to_string(p_.auxFrames.size()) + " auxiliary frames");
            aksq_[at + o.offset] = static_cast<uint8_t>(v);
            if (o.width == 2) aksq_[at + o.offset + 1] = static_cast<uint8_t>(v >> 8);
          }
          break;
        }
      }
    }
    // A plain text made a command stream (codec 32) stays on its last item.
    const AnimOp::Kind lastKind = a.ops.back().kind;
    // A stream that ends on a cel or frame gets a closing jump to its last shown item, so it does
    // not run past its end. That jump becomes the stream's last item.
    if (lastKind == AnimOp::Kind::Cel || lastKind == AnimOp::Kind::Frame) {
      last = static_cast<uint32_t>(aksq_.size());
      aksq_.push_back(0xC0);
      aksq_.push_back(0x30);
      Push16(aksq_, static_cast<int32_t>(lastShown));
    }
    // A fixup whose label this stream never defined is an error.
    for (const auto& [at, label] : fixups) {
      const auto it = labels.find(label);
      if (it == labels.end()) throw PackError(a.where + ": no label '" + label + "'");
      Put16(aksq_, at, static_cast<int32_t>(it->second));
    }
    // Frame labels go to AKFO as absolute aksq_ offsets; frameOffset is the byte position of this
    // stream's first entry.
    if (!a.frames.empty()) {
      anyFrames_ = true;
      s.frameOffset = static_cast<uint32_t>(akfo_.size());
      s.frameCount = static_cast<uint32_t>(a.frames.size());
      for (const std::string& f : a.frames) {
        const auto it = labels.find(f);
        if (it == labels.end()) throw PackError(a.where + ": frames: no label '" + f + "'");
        Push16(akfo_, static_cast<int32_t>(it->second));
      }
    }
    s.length = last - s.start;
    return s;
  }

  // Builds one sequence's chore record: a 16-bit mask of the limbs it names, then one command per
  // limb in ascending limb order, which matches the mask bits from the high bit down.
  Bytes Record(int sequence, const std::map<int, LimbAnim>& limbs) {
    if (sequence < 0 || sequence >= kCostumeChores * kCostumeDirections)
      throw PackError("sequence " + std::to_string(sequence) + " outside 0.." + std::to_string(kCostumeChores * 4 - 1));
    uint32_t mask = 0;
    Bytes body;
    for (const auto& [limb, a] : limbs) {
      if (limb < 0 || limb >= kCostumeLimbs) throw PackError("limb " + std::to_string(limb) + " outside 0..15");
      // Limb 0 is bit 15 (0x8000), and limb 15 is bit 0.
      mask |= 0x8000u >> limb;
      switch (a.command) {
        // Hide, show and off are one-byte commands with no stream.
        case LimbAnim::Command::Hide: body.push_back(4); continue;
        case LimbAnim::Command::Show: body.push_back(5); continue;
        case LimbAnim::Command::Off: body.push_back(1); continue;
        case LimbAnim::Command::Stream: break;
      }
      const bool flip = Flipped(sequence, a);
      // A mirrored stream shares the bytes of the one it mirrors unless its offsets differ.
      const bool offsets = std::any_of(a.ops.begin(), a.ops.end(), [](const AnimOp& op) {
        return op.kind == AnimOp::Kind::Token && op.token == kTokenOffset && op.values[0] != 0;
      });
      // The key is the stream's source position plus markers for flipping and for mirrored
      // offsets. The same key from another sequence reuses the stream already in aksq_.
      const std::string key = a.where + (flip ? "\n(flipped)" : "") + (a.mirrored && offsets ? "\n(mirrored)" : "");
      auto it = streamByKey_.find(key);
      if (it == streamByKey_.end()) {
        streams_.push_back(Stream(a, flip));
        it = streamByKey_.emplace(key, streams_.size() - 1).first;
      }
      const StreamInfo& s = streams_[it->second];
      // Each stream entry is five bytes: the command, then the stream's start and length.
      body.push_back(s.command);
      Push16(body, static_cast<int32_t>(s.start));
      Push16(body, static_cast<int32_t>(s.length));
    }
    Bytes record;
    Push16(record, static_cast<int32_t>(mask));
    record.insert(record.end(), body.begin(), body.end());
    return record;
  }

  // Builds AKCH: one 16-bit offset per sequence, then the distinct records. Offsets count from the
  // start of AKCH's data, and identical records share one copy. Example: with 8 sequences the
  // first record lands at offset 16.
  Bytes Chores(const std::map<int, Bytes>& records, int sequences) {
    Bytes out(2 * static_cast<size_t>(sequences), 0);
    std::map<Bytes, size_t> shared;
    for (const auto& [sequence, record] : records) {
      auto it = shared.find(record);
      if (it == shared.end()) {
        it = shared.emplace(record, out.size()).first;
        out.insert(out.end(), record.begin(), record.end());
      }
      // Checked after the record is placed, since an offset past 65535 would not fit its slot.
      if (it->second > 0xFFFF) throw PackError("the chore table takes more than 65535 bytes");
      Put16(out, 2 * static_cast<size_t>(sequence), static_cast<int32_t>(it->second));
    }
    return out;
  }

  // Encodes every cel, flipped copies included, into AKCD. Each cel also gets a 12-byte header in
  // AKCI and a 6-byte AKOF entry: the 32-bit offset of its data in AKCD, then the 16-bit offset of
  // its header in AKCI.
  void Cels(BlockWriter& w) {
    if (cels_.size() > static_cast<size_t>(kMaxCels)) throw PackError("more than " + std::to_string(kMaxCels) + " cels");
    Bytes akcd, akci, akof;
    for (const CostumeCel& c : cels_) {
      Bytes data;
      try {
        if (c.indices.size() != static_cast<size_t>(c.width) * static_cast<size_t>(c.height))
          throw PackError("its pixels do not match its size");
        // Codec 1 encodes palette indices by column; codecs 16 and 32 first map each index to its
        // engine colour.
        if (codec_ == 1) {
          data = EncodeCelColumns(c.indices, c.width, c.height, static_cast<int>(p_.colours.size()));
        } else {
          std::vector<uint8_t> colours(c.indices.size());
          for (size_t i = 0; i < colours.size(); ++i) {
            const uint8_t k = c.indices[i];
            if (k >= p_.colours.size()) throw PackError("colour index " + std::to_string(k) + " outside the colour list");
            // A visible pixel whose engine colour equals colour 0's would read as transparent, so
            // it is rejected.
            if (k && p_.colours[k] == p_.colours[0])
              throw PackError("colour " + std::to_string(k) + " is the transparent engine colour " + std::to_string(p_.colours[0]));
            colours[i] = p_.colours[k];
          }
          data = codec_ == 16 ? EncodeCelBits(colours, c.width, c.height) : EncodeCelRows(colours, c.width, c.height, p_.colours[0]);
        }
      } catch (const PackError& e) {
        throw PackError("cel '" + c.name + "': " + e.what());
      }
      const size_t ci = akci.size();
      if (ci > 0xFFFF) throw PackError("the cel headers take more than 65535 bytes");
      for (int32_t v : {c.width, c.height, static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.moveX),
                        static_cast<int>(c.moveY)})
        Push16(akci, v);
      const uint32_t cd = static_cast<uint32_t>(akcd.size());
      akof.push_back(static_cast<uint8_t>(cd));
      akof.push_back(static_cast<uint8_t>(cd >> 8));
      akof.push_back(static_cast<uint8_t>(cd >> 16));
      akof.push_back(static_cast<uint8_t>(cd >> 24));
      Push16(akof, static_cast<int32_t>(ci));
      akcd.insert(akcd.end(), data.begin(), data.end());
    }
    w.Block(ID_AKOF, akof);
    w.Block(ID_AKCI, akci);
    w.Block(ID_AKCD, akcd);
  }

  // Writes each auxiliary frame as an AUXD block holding its run-length pixels (AXFD), its extent
  // (AXUR) and, when erase is set, an erase area (AXER). It then gathers them under AKAX after a
  // table of their offsets.
  void AuxFrames(BlockWriter& w) {
    std::vector<Bytes> frames;
    for (size_t n = 0; n < p_.auxFrames.size(); ++n) {
      const CostumeAuxFrame& f = p_.auxFrames[n];
      Bytes rows;
      try {
        if (f.width < 1 || f.height < 1 || f.width > 0xFFFF || f.height > 0xFFFF)
          throw PackError(std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels");
        rows = EncodeRunLengthRows(f.colours, f.width, f.height, f.transparent, f.copy);
      } catch (const PackError& e) {
        throw PackError("auxiliary frame " + std::to_string(n) + ": " + e.what());
      }
      BlockWriter a;
      a.Begin(MakeId("AUXD"));
      a.Begin(ID_AXFD).U16(1).U16(static_cast<uint16_t>(f.x)).U16(static_cast<uint16_t>(f.y)).U16(static_cast<uint32_t>(f.width));
      a.U16(static_cast<uint32_t>(f.height)).Raw(rows).End();
      // right is the last column, and bottom is one past the last row; AXER gets the last row
      // itself. Example: x 10, width 20, y 5 and height 8 give right 29, AXUR bottom 13 and AXER
      // bottom 12.
      const int32_t right = f.x + f.width - 1, bottom = f.y + f.height;
      a.Begin(ID_AXUR).U16(1).U16(static_cast<uint16_t>(f.x)).U16(static_cast<uint16_t>(f.y));
      a.U16(static_cast<uint16_t>(right)).U16(static_cast<uint16_t>(bottom)).End();
      if (f.erase)
        a.Begin(ID_AXER).U16(static_cast<uint16_t>(f.x)).U16(static_cast<uint16_t>(f.y)).U16(static_cast<uint16_t>(right))
            .U16(static_cast<uint16_t>(bottom - 1)).End();
      frames.push_back(a.End().Take());
    }
    w.Begin(ID_AKAX).Begin(ID_WRAP).Begin(ID_OFFS);
    // The table holds one 32-bit offset per frame. The first is 8 + 4 × count, which is just past
    // the table when counted from 8 bytes before its first entry; each later one adds the sizes of
    // the frames before it.
    uint32_t at = 8 + 4 * static_cast<uint32_t>(frames.size());
    for (const Bytes& f : frames) {
      w.U32(at);
      at += static_cast<uint32_t>(f.size());
    }
    w.End();
    for (const Bytes& f : frames) w.Raw(f);
    w.End().End();
  }

  // A reference, so the parts must outlive the Builder.
  const CostumeParts& p_;
  int codec_;
  bool autoFlip_ = true;
  // Starts as the costume's cels; flipped copies are appended, so their indices follow the
  // originals.
  std::vector<CostumeCel> cels_;
  std::map<int, int> flippedCels_;
  Bytes aksq_, akfo_;
  bool anyFrames_ = false;
  std::vector<StreamInfo> streams_;
  // Maps a stream key from Record to its index in streams_.
  std::map<std::string, size_t> streamByKey_;
};

}  // namespace

Bytes BuildCostumeWithCodec(const CostumeParts& parts, int codec) { return Builder(parts, codec).Build(); }

// With no codec in the parts, builds with 1, 16 and 32 and keeps the smallest. A tie keeps the
// earlier codec, and a PackError from any build propagates.
Bytes BuildCostume(const CostumeParts& parts) {
  if (parts.codec) return BuildCostumeWithCodec(parts, *parts.codec);
  Bytes best;
  for (int codec : {1, 16, 32}) {
    Bytes b = BuildCostumeWithCodec(parts, codec);
    if (best.empty() || b.size() < best.size()) best = std::move(b);
  }
  return best;
}

}  // namespace qm

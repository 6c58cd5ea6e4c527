/*
 * Turns audio files into the engine's unsigned 8-bit sound data and reads sound blocks back as
 * text. Short sounds take a whole-file path: ReadAudioBytes pulls every frame through libsndfile's
 * virtual I/O over a byte span, ResampleTo11025 converts the mono clip in one libsoxr call,
 * ToUnsigned8 dithers it to bytes, and LipSyncCode may add a mouth-shape track before
 * AudioSoundSource hands the parts to SoundBlock. Music goes through StreamAudioFileTo8Bit
 * instead, which reads, resamples and dithers chunk by chunk so the whole float clip is never
 * held. Both paths share AudioReader's channel mixing and the same xorshift dither, and
 * DescribeSoundBlock decodes headers, sample counts and sound code without leaving its payload.
 */
#include "packer/sound_source.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "packer/files.h"
#include "packer/sources.h"
#include "resources/blocks.h"
#include "resources/index_format.h"

namespace qm {

namespace {

// The single output rate of every path here; DescribeSoundBlock also divides sample counts and due
// positions by it to get seconds.
constexpr int32_t kRate = 11025;
// Longer input is refused: a sound glob of more than about ten minutes is no sound effect.
constexpr sf_count_t kMaxFrames = sf_count_t{1} << 25;
// 11025 / 15 = 735 samples, so each mouth-shape decision covers one fifteenth of a second.
constexpr int32_t kLipSyncWindow = kRate / 15;

// The read position over a borrowed byte span for libsndfile's virtual I/O; the span must outlive
// the SNDFILE opened on it, which ReadAudioBytes ensures by keeping both on its stack.
struct MemoryFile {
  std::span<const uint8_t> bytes;
  sf_count_t at = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
// Resolves SEEK_SET, SEEK_CUR and otherwise the end, and refuses any target before 0 or past the
// end with -1 without moving; e.g. size 100, at 40, SEEK_CUR -50 gives -10 and fails.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  MemoryFile& f = *static_cast<MemoryFile*>(user);
  const sf_count_t size = static_cast<sf_count_t>(f.bytes.size());
  sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.at + offset : size + offset;
  if (to < 0 || to > size) return -1;
  f.at = to;
  return f.at;
}
// Copies at most what is left, so a request past the end returns fewer bytes and, once at the end,
// 0, which libsndfile takes as the end of the file.
sf_count_t Read(void* out, sf_count_t count, void* user) {
  MemoryFile& f = *static_cast<MemoryFile*>(user);
  const sf_count_t left = static_cast<sf_count_t>(f.bytes.size()) - f.at;
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, left));
  if (n > 0) std::memcpy(out, f.bytes.data() + f.at, static_cast<size_t>(n));
  f.at += n;
  return n;
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// An audio file open for reading, closed when it goes; refused unless
// libsndfile reads it, with 1 to 64 channels at a sane rate.
class AudioReader {
 public:
  // Takes over the handle from sf_open or sf_open_virtual; a null handle throws with libsndfile's
  // last error text, and a bad channel count or rate closes the handle here, because the
  // destructor does not run when the constructor throws.
  AudioReader(SNDFILE* f, const SF_INFO& info, const std::string& name) : f_(f), info_(info) {
    if (!f_) throw PackError(name + ": not an audio file libsndfile reads (" + sf_strerror(nullptr) + ")");
    std::string bad;
    if (info.channels < 1 || info.channels > 64)
      bad = std::to_string(info.channels) + " channels (1 to 64 are read)";
    else if (info.samplerate < 1 || info.samplerate > 768000)
      bad = "a sample rate of " + std::to_string(info.samplerate) + " Hz";
    if (!bad.empty()) {
      sf_close(f_);
      throw PackError(name + ": " + bad);
    }
  }
  ~AudioReader() { sf_close(f_); }
  // Not copyable, so the one handle is closed by one destructor.
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  int32_t rate() const { return info_.samplerate; }
  // Up to `frames` frames, their channels mixed into `mono` (a sample that is
  // not a number becomes silence); the count read, 0 at the end.
  size_t ReadMono(float* mono, size_t frames) {
    // Averages the channels of each frame, e.g. stereo 0.5 and 0.3 give 0.4; the interleaved
    // buffer is kept between calls.
    const size_t channels = static_cast<size_t>(info_.channels);
    chunk_.resize(frames * channels);
    const sf_count_t got = sf_readf_float(f_, chunk_.data(), static_cast<sf_count_t>(frames));
    // An error and the end both come back as 0, which ends the callers' loops.
    if (got <= 0) return 0;
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
      float sum = 0;
      for (size_t c = 0; c < channels; ++c) sum += chunk_[i * channels + c];
      mono[i] = std::isfinite(sum) ? sum / static_cast<float>(channels) : 0.0f;
    }
    return static_cast<size_t>(got);
  }

 private:
  SNDFILE* f_;
  SF_INFO info_;
  std::vector<float> chunk_;
};

// Xorshift step with shifts 13, 17 and 5; a zero state stays zero forever, so callers start from a
// nonzero seed.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Writes '+' and the decimal value, e.g. 300 gives "+300", for record offsets in the dump.
std::string Hex(size_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "+%zu", v);
  return buf;
}

uint32_t LE16(const uint8_t* p) { return p[0] | (static_cast<uint32_t>(p[1]) << 8); }

}  // namespace

AudioClip ReadAudioBytes(std::span<const uint8_t> bytes, const std::string& name) {
  MemoryFile file{bytes};
  // Callbacks in SF_VIRTUAL_IO's field order: length, seek, read, write, tell.
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  // info is filled by sf_open_virtual before AudioReader checks it, since the arguments are
  // evaluated before the constructor runs.
  AudioReader reader(sf_open_virtual(&io, SFM_READ, &info, &file), info, name);
  AudioClip clip;
  clip.rate = reader.rate();
  std::vector<float> mono(4096);
  sf_count_t total = 0;
  while (const size_t got = reader.ReadMono(mono.data(), mono.size())) {
    total += static_cast<sf_count_t>(got);
    // The total is checked before the chunk is appended, so a clip never holds more than
    // kMaxFrames (33554432) samples.
    if (total > kMaxFrames) throw PackError(name + ": longer than " + std::to_string(kMaxFrames) + " frames");
    // Averages of in-range channels stay in -1..1; float input outside that range is clamped here.
    for (size_t i = 0; i < got; ++i) clip.samples.push_back(std::clamp(mono[i], -1.0f, 1.0f));
  }
  // A readable file with zero frames is refused.
  if (clip.samples.empty()) throw PackError(name + ": no samples");
  return clip;
}

// Streams in chunks of 16384 frames; each chunk goes through libsoxr and its output is dithered
// straight into out.
std::vector<uint8_t> StreamAudioFileTo8Bit(const std::filesystem::path& path) {
  const std::string name = path.string();
  SF_INFO info{};
  AudioReader reader(sf_open(name.c_str(), SFM_READ, &info), info, name);
  soxr_error_t err = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t soxr = soxr_create(info.samplerate, kRate, 1, &err, &io, &quality, nullptr);
  if (!soxr) throw PackError(name + ": resampling failed: " + (err ? err : "?"));
  // Frees the resampler on every exit, including each throw below.
  struct SoxrCloser {
    soxr_t s;
    ~SoxrCloser() { soxr_delete(s); }
  } soxrCloser{soxr};
  constexpr size_t kFrames = 16384;
  std::vector<float> mono(kFrames);
  // Room for one chunk's output with a margin: at 44100 Hz, ceil(16384 × 11025 / 44100) + 64 =
  // 4160 frames; the inner loop drains more if the resampler fills it.
  const size_t outFrames = static_cast<size_t>(std::ceil(kFrames * static_cast<double>(kRate) / info.samplerate)) + 64;
  std::vector<float> resampled(outFrames);
  std::vector<uint8_t> out;
  uint32_t dither = 1;
  // The cap on the total, 2147418112 samples, checked before each batch is appended.
  constexpr size_t kMaxSamples = 0x7FFF0000u;
  // The same conversion as ToUnsigned8 with seed 1: non-finite becomes 0, the value is clamped,
  // then scaled around 128 with triangular dither.
  auto emit = [&](size_t n) {
    if (out.size() + n > kMaxSamples) throw PackError(name + ": too long for the music file");
    for (size_t i = 0; i < n; ++i) {
      float v = resampled[i];
      if (!std::isfinite(v)) v = 0;
      v = std::clamp(v, -1.0f, 1.0f);
      const double a = NextRandom(dither) / 4294967296.0, b = NextRandom(dither) / 4294967296.0;
      out.push_back(static_cast<uint8_t>(std::clamp(std::floor(v * 127.0 + 128.0 + (a - b) + 0.5), 0.0, 255.0)));
    }
  };
  for (;;) {
    const size_t n = reader.ReadMono(mono.data(), kFrames);
    // A zero count is the end of the file or a read error; both start the flush.
    const bool end = n == 0;
    // The end flushes what the resampler holds back; further calls then give nothing.
    for (bool first = true;; first = false) {
      size_t done = 0;
      // A null input says the input has ended; more output of the same input is asked with 0 samples.
      err = soxr_process(soxr, end ? nullptr : mono.data(), end ? 0 : (first ? n : 0), nullptr, resampled.data(),
                         resampled.size(), &done);
      if (err) throw PackError(name + ": resampling failed: " + err);
      emit(done);
      // A buffer left short means the resampler has nothing more for now; a full one may hide more
      // output, so it is asked again with no new input.
      if (done < resampled.size()) break;
    }
    if (end) break;
  }
  if (out.empty()) throw PackError(name + ": no samples");
  return out;
}

AudioClip ReadAudioFile(const std::filesystem::path& path) {
  const Bytes bytes = ReadWholeFile(path);
  return ReadAudioBytes(bytes, path.string());
}

// A clip already at 11025 Hz is returned as it is, without the clean-up below.
std::vector<float> ResampleTo11025(const AudioClip& clip) {
  if (clip.rate == kRate) return clip.samples;
  const size_t in = clip.samples.size();
  // Output room with a margin of 16: 44100 samples at 44100 Hz give 11025 + 16 = 11041 slots,
  // trimmed afterwards to the count libsoxr reports.
  const size_t out = static_cast<size_t>(std::ceil(static_cast<double>(in) * kRate / clip.rate)) + 16;
  std::vector<float> result(out);
  size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_error_t err =
      soxr_oneshot(clip.rate, kRate, 1, clip.samples.data(), in, nullptr, result.data(), out, &done, &io, &quality,
                   nullptr);
  if (err) throw PackError(std::string("resampling failed: ") + err);
  result.resize(done);
  // The resampler's output can leave -1..1; values are clamped and non-finite ones silenced.
  for (float& v : result) v = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
  return result;
}

std::vector<uint8_t> ToUnsigned8(std::span<const float> samples, uint32_t seed) {
  // A seed of 0 would keep the generator at 0, so it becomes 1.
  uint32_t state = seed ? seed : 1;
  std::vector<uint8_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // Triangular dither of one step: the difference of two uniform values in 0..1.
    const double a = NextRandom(state) / 4294967296.0, b = NextRandom(state) / 4294967296.0;
    // v × 127 + 128 centres silence on 128; with the dither a − b inside -1..1 and +0.5 for
    // rounding, 0.5 lands on 191 or 192, and 1.0 on 254 or 255 after the clamp.
    const double v = std::floor(samples[i] * 127.0 + 128.0 + (a - b) + 0.5);
    out[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return out;
}

// Measures each 735-sample window as the RMS distance from 128 and buckets it: below 3 is shape 0,
// below 12 is 1, below 30 is 2, else 3; a window of RMS 20 gives shape 2.
Bytes LipSyncCode(std::span<const uint8_t> samples) {
  SoundCodeWriter w;
  // -1 matches no shape, so the first window always writes a record, even for a closed mouth.
  int last = -1;
  for (size_t start = 0; start < samples.size(); start += kLipSyncWindow) {
    const size_t end = std::min(samples.size(), start + kLipSyncWindow);
    double sum = 0;
    for (size_t i = start; i < end; ++i) sum += (samples[i] - 128.0) * (samples[i] - 128.0);
    // end − start is at least 1 because start stays below the size; the last window may be shorter
    // than 735.
    const double rms = std::sqrt(sum / static_cast<double>(end - start));
    const int shape = rms < 3 ? 0 : rms < 12 ? 1 : rms < 30 ? 2 : 3;
    if (shape == last) continue;
    // Operation 16 with the shape as its one operand, which DescribeSoundBlock shows as setting
    // v19; the record is due at the window's first sample.
    w.Record(static_cast<int32_t>(start)).Op(16, {static_cast<uint16_t>(shape)});
    last = shape;
  }
  // The mouth closes when the sound is over.
  if (last > 0) w.Record(static_cast<int32_t>(samples.size())).Op(16, {0});
  return w.End();
}

// Runs the whole-file path in order (read, resample, dither with seed 1), then builds the lip-sync
// code from the final bytes so it follows what is played; rate keeps its default of 11025.
SoundParts SoundFromAudioFile(const std::filesystem::path& path, uint8_t priority, bool lipsync, bool talk) {
  SoundParts p;
  p.samples = ToUnsigned8(ResampleTo11025(ReadAudioFile(path)));
  p.priority = priority;
  p.talk = talk;
  if (lipsync) p.code = LipSyncCode(p.samples);
  return p;
}

Bytes AudioSoundSource(const SourceContext& ctx, const toml::node& value) {
  if (ctx.type.type != kGlobSound) throw PackError(std::string("audio makes sounds only, not a ") + ctx.type.name);
  uint8_t priority = 0;
  bool lipsync = false, talk = false;
  if (const toml::node* n = ctx.entry.get("priority")) {
    // A non-integer value, such as a float or a string, is refused the same as one out of range.
    const std::optional<int64_t> v = n->is_integer() ? n->value<int64_t>() : std::nullopt;
    if (!v || *v < 0 || *v > 255) throw PackError("priority must be a number 0..255");
    priority = static_cast<uint8_t>(*v);
  }
  // Each option name is paired with the flag it sets so both share one check; an absent key leaves
  // its flag false.
  for (const auto& [key, flag] : {std::pair<const char*, bool*>{"lipsync", &lipsync}, {"talk", &talk}}) {
    if (const toml::node* n = ctx.entry.get(key)) {
      if (!n->is_boolean()) throw PackError(std::string(key) + " must be true or false");
      *flag = *n->value<bool>();
    }
  }
  return SoundBlock(SoundFromAudioFile(GameFilePath(ctx, value), priority, lipsync, talk));
}

// Block ids other than HSHD, SDAT and SBNG give no lines.
std::vector<std::string> DescribeSoundBlock(uint32_t id, std::span<const uint8_t> p) {
  std::vector<std::string> lines;
  if (id == ID_HSHD) {
    // Priority at byte 2 and the rate as a little-endian word at byte 6.
    if (p.size() < 8) return {"header of " + std::to_string(p.size()) + " bytes, 8 are read"};
    return {"priority " + std::to_string(p[2]) + ", rate " + std::to_string(LE16(p.data() + 6)) + " Hz"};
  }
  if (id == ID_SDAT) {
    char buf[64];
    // e.g. 22050 bytes give "22050 samples, 2.000 s".
    std::snprintf(buf, sizeof buf, "%zu samples, %.3f s", p.size(), static_cast<double>(p.size()) / kRate);
    return {buf};
  }
  if (id != ID_SBNG) return lines;
  size_t at = 0;
  // Walks the records: a 16-bit size that counts its own six header bytes, a 32-bit due sample,
  // then instructions; size 0 ends the chain, and the count bound caps the lines.
  for (int records = 0; records < 100000; ++records) {
    // at never passes the end, as each record's size was checked to fit, so this subtraction
    // cannot wrap.
    if (p.size() - at < 2) {
      lines.push_back("record " + Hex(at) + ": runs past the block (no size 0 ends the records)");
      return lines;
    }
    const uint32_t size = LE16(p.data() + at);
    if (size == 0) {
      lines.push_back("end " + Hex(at));
      return lines;
    }
    if (size < 6 || size > p.size() - at) {
      lines.push_back("record " + Hex(at) + ": size " + std::to_string(size) + " does not fit the block");
      return lines;
    }
    // Low word first: words 0x0010 then 0x0000 give due 16.
    const int32_t due = static_cast<int32_t>(LE16(p.data() + at + 2) | (LE16(p.data() + at + 4) << 16));
    char head[96];
    std::snprintf(head, sizeof head, "record %s: at sample %d (%.3f s):", Hex(at).c_str(), due,
                  static_cast<double>(due) / kRate);
    std::string text = head;
    size_t i = at + 6;
    const size_t end = at + size;
    // Takes the next word only while two bytes remain inside this record.
    auto word = [&](uint32_t& w) {
      if (end - i < 2) return false;
      w = LE16(p.data() + i);
      i += 2;
      return true;
    };
    for (;;) {
      uint32_t lead, op;
      if (!word(lead)) {
        text += " (runs past its record)";
        break;
      }
      if (lead == 0) break;
      if (!word(op)) {
        text += " (runs past its record)";
        break;
      }
      // The operation sits in bits 4 to 11 of the word with its low two bits cleared; bit 1 marks
      // the value as a variable. E.g. 0x0220 gives v 34, operation 32, indirect, printed as "vA =
      // vB".
      const uint32_t v = (op & 0x0FFF) >> 4, operation = v & 0xFC;
      const bool indirect = (v & 2) != 0;
      uint32_t a = 0, b = 0;
      auto value = [&](uint32_t x) { return indirect ? "v" + std::to_string(x) : std::to_string(x); };
      std::string ins;
      const char* sign = nullptr;
      switch (operation) {
        case 0: ins = "nothing"; break;
        case 16: ins = word(a) ? "v19 = " + std::to_string(a) : ""; break;
        case 32: sign = "="; break;
        case 48: sign = "+="; break;
        case 56: sign = "-="; break;
        case 64: sign = "*="; break;
        case 80: sign = "/="; break;
        case 96: ins = word(a) ? "v" + std::to_string(a) + "++" : ""; break;
        case 104: ins = word(a) ? "v" + std::to_string(a) + "--" : ""; break;
        default: ins = "illegal operation " + std::to_string(operation); break;
      }
      if (sign) ins = word(a) && word(b) ? "v" + std::to_string(a) + " " + sign + " " + value(b) : "";
      // Empty text here means an operand word was missing.
      if (ins.empty()) {
        text += " (runs past its record)";
        break;
      }
      text += " " + ins + ";";
      // An unknown operation's operand count is unknown, so the rest of the record is not decoded.
      if (operation != 0 && operation != 16 && operation != 32 && operation != 48 && operation != 56 &&
          operation != 64 && operation != 80 && operation != 96 && operation != 104)
        break;
    }
    lines.push_back(text);
    at += size;
  }
  return lines;
}

}  // namespace qm

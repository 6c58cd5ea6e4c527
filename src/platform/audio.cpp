/*
 * Records the played timeline as a WAVE file and plays a queue of mixer buffers on the platform
 * clock for headless runs. Every device call first runs CatchUp, which turns the milliseconds
 * since construction into a sample position and spends the samples due since the last call. Queued
 * buffers go in order to both the recorder and the listener, and silence goes to both when paused
 * or when nothing is queued. The recorder writes a header with zero sizes on Open and rewrites it
 * with the true sizes on Flush.
 */
#include "platform/audio.h"

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/platform.h"

namespace qm {

namespace {

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte header of a PCM WAVE file of `samples` bytes of 8-bit mono at 11025 Hz.
void WaveHeader(uint8_t (&h)[44], uint64_t samples) {
  // Clamped so that the RIFF size, 36 + data, still fits in 32 bits.
  const uint32_t data = samples > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<uint32_t>(samples);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts the 36 header bytes after this field plus the data.
  PutLE32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLE32(h + 16, 16);
  h[20] = 1, h[21] = 0;  // PCM
  h[22] = 1, h[23] = 0;  // mono
  PutLE32(h + 24, kAudioRate);
  // One byte per sample, so the byte rate equals the sample rate.
  PutLE32(h + 28, kAudioRate);  // bytes per second
  h[32] = 1, h[33] = 0;         // block align
  h[34] = 8, h[35] = 0;         // bits per sample
  std::memcpy(h + 36, "data", 4);
  PutLE32(h + 40, data);
}

}  // namespace

WavRecorder::~WavRecorder() { Close(); }

bool WavRecorder::Open(const std::string& path, std::string& error) {
  // Closing first flushes, so reopening finishes any earlier recording with correct sizes.
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  samples_ = 0;
  // Equal to samples_, so a Flush before any append skips the header rewrite; the zero-size header
  // is already correct.
  flushed_ = 0;
  uint8_t h[44];
  WaveHeader(h, 0);
  std::fwrite(h, 1, sizeof h, file_);
  std::fflush(file_);
  return true;
}

void WavRecorder::Append(const uint8_t* bytes, size_t count) {
  if (!file_ || count == 0) return;
  std::fwrite(bytes, 1, count, file_);
  // Counts the bytes asked for, not what fwrite reports.
  samples_ += count;
}

void WavRecorder::AppendSilence(size_t count) {
  if (!file_) return;
  uint8_t quiet[1024];
  std::memset(quiet, kAudioSilence, sizeof quiet);
  while (count > 0) {
    const size_t n = count < sizeof quiet ? count : sizeof quiet;
    Append(quiet, n);
    count -= n;
  }
}

void WavRecorder::Flush() {
  if (!file_ || flushed_ == samples_) return;
  flushed_ = samples_;
  uint8_t h[44];
  WaveHeader(h, samples_);
  // The write position is kept so that later appends continue after the header rewrite.
  const long end = std::ftell(file_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  std::fseek(file_, end, SEEK_SET);
  std::fflush(file_);
}

void WavRecorder::Close() {
  if (!file_) return;
  Flush();
  std::fclose(file_);
  file_ = nullptr;
}

// --- the virtual device ---

namespace {

class VirtualAudioDevice final : public AudioDevice {
 public:
  explicit VirtualAudioDevice(Platform& clock) : clock_(clock), opened_(clock.Milliseconds()) {}
  ~VirtualAudioDevice() override {
    // Spends the samples due up to now, so the recording ends at the moment of destruction.
    CatchUp();
    recorder.Close();
  }

  bool Write(AudioBuffer& b) override {
    // Catching up first makes the new buffer start at the present instead of filling time that
    // already passed as silence.
    CatchUp();
    b.played = 0;
    b.done.store(0);
    queue_.push_back(&b);
    return true;
  }
  void Pause() override {
    CatchUp();
    paused_ = true;
  }
  void Restart() override {
    CatchUp();
    paused_ = false;
  }
  void Reset() override {
    CatchUp();
    for (AudioBuffer* b : queue_) b->done.store(1);
    queue_.clear();
  }
  // The device plays only inside its own calls on the caller's thread, so there is nothing to
  // exclude.
  void Lock() override {}
  void Unlock() override {}
  void Poll() override {
    CatchUp();
    recorder.Flush();
  }
  std::string ErrorText() const override { return "no error"; }

  WavRecorder recorder;
  AudioListener listen;

 private:
  // Plays every sample that the clock has made due since the last call.
  void CatchUp() {
    // The difference is taken modulo 2^32, so a wrapped 32-bit millisecond count still gives the
    // elapsed time.
    const uint64_t elapsed = static_cast<uint32_t>(clock_.Milliseconds() - opened_);
    // Floor of ms x 11025 / 1000: for example, 1 ms gives 11, 3 ms gives 33 and 1000 ms gives
    // 11025.
    const uint64_t due = elapsed * kAudioRate / 1000;
    while (position_ < due) {
      const uint64_t need = due - position_;
      // Silence covers all the remaining due time at once; nothing more can play until a later
      // call changes the queue or the pause.
      if (paused_ || queue_.empty()) {
        recorder.AppendSilence(need);
        if (listen) {
          uint8_t quiet[512];
          std::memset(quiet, kAudioSilence, sizeof quiet);
          for (uint64_t left = need; left > 0;) {
            const size_t n = left < sizeof quiet ? static_cast<size_t>(left) : sizeof quiet;
            listen(quiet, n);
            left -= n;
          }
        }
        position_ = due;
        break;
      }
      AudioBuffer* b = queue_.front();
      // A buffer whose length is at most what has been played gives 0. With n = 0 it is marked
      // done and dropped below.
      const uint64_t left = b->length > b->played ? static_cast<uint64_t>(b->length - b->played) : 0;
      const uint64_t n = left < need ? left : need;
      recorder.Append(b->data + b->played, n);
      if (listen) listen(b->data + b->played, static_cast<size_t>(n));
      b->played += static_cast<int32_t>(n);
      position_ += n;
      if (b->played >= b->length) {
        b->done.store(1);
        queue_.pop_front();
      }
    }
  }

  Platform& clock_;
  uint32_t opened_;
  uint64_t position_ = 0;  // samples of the timeline played so far
  bool paused_ = false;
  std::deque<AudioBuffer*> queue_;
};

}  // namespace

AudioCaps VirtualAudioCaps() {
  AudioCaps caps;
  caps.name = "Quillmoor virtual audio";
  caps.formats = 0x001;  // 8-bit mono at 11.025 kHz, nothing else
  caps.channels = 1;
  return caps;
}

std::unique_ptr<AudioDevice> MakeVirtualAudioDevice(Platform& clock, const std::string& recordPath,
                                                    std::string& error, AudioListener listen) {
  auto d = std::make_unique<VirtualAudioDevice>(clock);
  d->listen = std::move(listen);
  // When the recording cannot be opened, the device is destroyed and null is returned with `error`
  // set.
  if (!recordPath.empty() && !d->recorder.Open(recordPath, error)) return nullptr;
  return d;
}

bool VirtualAudioCapsOf(int32_t device, AudioCaps& caps) {
  if (device < -1 || device > 0) return false;
  caps = VirtualAudioCaps();
  return true;
}

std::unique_ptr<AudioDevice> OpenVirtualAudio(Platform& clock, int32_t device, const std::string& recordPath,
                                              std::string& error, AudioListener listen) {
  if (device < -1 || device > 0) {
    error = "no such device";
    return nullptr;
  }
  return MakeVirtualAudioDevice(clock, recordPath, error, std::move(listen));
}

}  // namespace qm

// The SDL audio device. SDL's audio thread calls the callback whenever the
// sound card wants samples; the callback takes them straight from the
// mixer's queued buffers (so a rewrite of a queued buffer is heard), sets a
// buffer's done mark when its last byte has gone out, and plays silence when
// the queue is dry. It never waits: SDL holds the device lock around it, and
// the engine takes the same lock only briefly to queue, reset or rewrite.
// What the callback played goes through a lock-free ring to the engine's
// thread, which writes the --audio-out recording.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include "platform/audio_clear.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace qm {

namespace {

bool AudioUp() {
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

class SdlAudioDevice final : public AudioDevice {
 public:
  ~SdlAudioDevice() override {
    if (dev_) SDL_CloseAudioDevice(dev_);  // waits for a running callback to end
    Drain();
    recorder_.Close();
  }

  bool Open(int32_t device, const std::string& recordPath, std::string& error) {
    if (!recordPath.empty()) {
      if (!recorder_.Open(recordPath, error)) return false;
      ring_.assign(kRingSize, kAudioSilence);
    }
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = 512;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const char* name = device >= 0 ? SDL_GetAudioDeviceName(device, 0) : nullptr;
    // SDL converts our format to whatever the card takes.
    dev_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (!dev_) {
      error = SDL_GetError();
      lastError_ = error;
      return false;
    }
    SDL_PauseAudioDevice(dev_, 0);  // always running: a paused device plays silence from the callback
    return true;
  }

  // The clear output: 16-bit samples at the card's own rate (44.1 or 48 kHz as a
  // rule), resampled from the mixer's 16-bit mix; never recorded.
  bool OpenClear(int32_t device, bool mono, std::string& error) {
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = mono ? 1 : 2;
    want.samples = 1024;
    want.callback = &SdlAudioDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const char* name = device >= 0 ? SDL_GetAudioDeviceName(device, 0) : nullptr;
    dev_ = SDL_OpenAudioDevice(name, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!dev_) {
      error = SDL_GetError();
      lastError_ = error;
      return false;
    }
    channels_ = have.channels > 0 ? have.channels : 1;
    if (!resampler_.Open(have.freq, error)) {
      SDL_CloseAudioDevice(dev_);
      dev_ = 0;
      lastError_ = error;
      return false;
    }
    clear_ = true;
    SDL_PauseAudioDevice(dev_, 0);
    return true;
  }
  bool TakesWideSamples() const override { return clear_; }

  bool Write(AudioBuffer& b) override {
    SDL_LockAudioDevice(dev_);
    const bool ok = count_ < kQueueSize;
    if (ok) {
      b.played = 0;
      b.done.store(0);
      queue_[(head_ + count_) % kQueueSize] = &b;
      ++count_;
    } else {
      lastError_ = "the device's queue is full";
    }
    SDL_UnlockAudioDevice(dev_);
    return ok;
  }
  void Pause() override {
    SDL_LockAudioDevice(dev_);
    paused_ = true;
    SDL_UnlockAudioDevice(dev_);
  }
  void Restart() override {
    SDL_LockAudioDevice(dev_);
    paused_ = false;
    SDL_UnlockAudioDevice(dev_);
  }
  void Reset() override {
    SDL_LockAudioDevice(dev_);
    for (int i = 0; i < count_; ++i) queue_[(head_ + i) % kQueueSize]->done.store(1);
    head_ = count_ = 0;
    SDL_UnlockAudioDevice(dev_);
  }
  void Lock() override { SDL_LockAudioDevice(dev_); }
  void Unlock() override { SDL_UnlockAudioDevice(dev_); }
  void Poll() override {
    Drain();
    recorder_.Flush();
  }
  std::string ErrorText() const override { return lastError_.empty() ? "no error" : lastError_; }

 private:
  static constexpr int kQueueSize = 128;
  static constexpr size_t kRingSize = 1u << 20;  // about 95 seconds of played samples

  static void SDLCALL Callback(void* self, Uint8* out, int len) {
    auto* d = static_cast<SdlAudioDevice*>(self);
    if (d->clear_) d->FillClear(reinterpret_cast<int16_t*>(out), len / static_cast<int>(sizeof(int16_t)));
    else d->Fill(out, len);
  }

  // Up to `n` samples of the queue as 16-bit ones (the buffers' own 16-bit mix
  // when they have it), silence where the queue is dry or paused.
  void Pull(int16_t* in, int n) {
    int at = 0;
    while (at < n && !paused_ && count_ > 0) {
      AudioBuffer* b = queue_[head_];
      const int left = b->length - b->played;
      const int k = left < n - at ? left : n - at;
      for (int i = 0; i < k; ++i)
        in[at + i] = b->wide ? b->wide[b->played + i] : WidenSample(b->data[b->played + i]);
      b->played += k > 0 ? k : 0;
      at += k > 0 ? k : 0;
      if (b->played >= b->length) {
        b->done.store(1);
        head_ = (head_ + 1) % kQueueSize;
        --count_;
      }
    }
    for (; at < n; ++at) in[at] = 0;
  }

  // `samples` 16-bit values for the card: each frame the same on every channel.
  void FillClear(int16_t* out, int samples) {
    const int frames = samples / channels_;
    int done = 0;
    while (done < frames) {
      if (resampledAt_ < resampledCount_) {
        const int16_t v = resampled_[resampledAt_++];
        for (int c = 0; c < channels_; ++c) out[done * channels_ + c] = v;
        ++done;
        continue;
      }
      int16_t in[kClearChunk];
      Pull(in, kClearChunk);
      resampledCount_ = resampler_.Process(in, kClearChunk, resampled_, kResampledRoom);
      resampledAt_ = 0;
    }
    for (int i = frames * channels_; i < samples; ++i) out[i] = 0;
  }

  void Fill(uint8_t* out, int len) {
    int at = 0;
    while (at < len && !paused_ && count_ > 0) {
      AudioBuffer* b = queue_[head_];
      const int left = b->length - b->played;
      const int n = left < len - at ? left : len - at;
      if (n > 0) std::memcpy(out + at, b->data + b->played, static_cast<size_t>(n));
      b->played += n > 0 ? n : 0;
      at += n > 0 ? n : 0;
      if (b->played >= b->length) {
        b->done.store(1);
        head_ = (head_ + 1) % kQueueSize;
        --count_;
      }
    }
    if (at < len) std::memset(out + at, kAudioSilence, static_cast<size_t>(len - at));
    if (!ring_.empty()) {
      // One producer (this thread), one consumer (Drain); a full ring drops the newest samples.
      const uint64_t w = written_.load(std::memory_order_relaxed);
      const uint64_t r = read_.load(std::memory_order_acquire);
      const uint64_t room = kRingSize - (w - r);
      const uint64_t n = static_cast<uint64_t>(len) < room ? static_cast<uint64_t>(len) : room;
      for (uint64_t i = 0; i < n; ++i) ring_[(w + i) % kRingSize] = out[i];
      written_.store(w + n, std::memory_order_release);
    }
  }

  void Drain() {
    if (ring_.empty()) return;
    const uint64_t w = written_.load(std::memory_order_acquire);
    uint64_t r = read_.load(std::memory_order_relaxed);
    while (r < w) {
      const size_t at = static_cast<size_t>(r % kRingSize);
      size_t n = static_cast<size_t>(w - r);
      if (n > kRingSize - at) n = kRingSize - at;
      recorder_.Append(ring_.data() + at, n);
      r += n;
    }
    read_.store(r, std::memory_order_release);
  }

  SDL_AudioDeviceID dev_ = 0;
  // The clear output.
  static constexpr int kClearChunk = 128;
  static constexpr size_t kResampledRoom = 4096;
  bool clear_ = false;
  int channels_ = 1;
  ClearResampler resampler_;
  int16_t resampled_[kResampledRoom] = {};
  size_t resampledAt_ = 0, resampledCount_ = 0;
  // Guarded by the device lock.
  AudioBuffer* queue_[kQueueSize] = {};
  int head_ = 0, count_ = 0;
  bool paused_ = false;
  std::string lastError_;
  // The recording.
  std::vector<uint8_t> ring_;
  std::atomic<uint64_t> written_{0}, read_{0};
  WavRecorder recorder_;
};

// The sound card of a steady clock: the virtual device plays on that clock,
// and what it played is queued to the card for the player to hear.
struct QueuedCard {
  SDL_AudioDeviceID dev = 0;
  const bool* quiet = nullptr;  // nothing is heard while it is true (a replay running fast)
  ~QueuedCard() {
    if (dev) SDL_CloseAudioDevice(dev);
  }
  void Hear(const uint8_t* samples, size_t count) {
    if (!dev || (quiet && *quiet)) return;
    // After a stall the clock catches up at once: what is late by half a second is dropped, not heard late.
    if (SDL_GetQueuedAudioSize(dev) > kAudioRate / 2) SDL_ClearQueuedAudio(dev);
    SDL_QueueAudio(dev, samples, static_cast<Uint32>(count));
  }
};

}  // namespace

std::unique_ptr<AudioDevice> OpenSteadySdlAudio(Platform& clock, const std::string& recordPath, std::string& error,
                                                const bool* quiet) {
  auto card = std::make_shared<QueuedCard>();
  card->quiet = quiet;
  if (AudioUp()) {
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = 512;
    SDL_AudioSpec have{};
    card->dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (card->dev) SDL_PauseAudioDevice(card->dev, 0);
  }
  if (!card->dev) std::fprintf(stderr, "quillmoor: no sound card to hear the game with: %s\n", SDL_GetError());
  return MakeVirtualAudioDevice(clock, recordPath, error,
                                [card](const uint8_t* samples, size_t count) { card->Hear(samples, count); });
}

int32_t SdlAudioDeviceCount() {
  if (!AudioUp()) return 0;
  const int n = SDL_GetNumAudioDevices(0);
  // -1: the driver cannot list its devices, but it has its default one.
  return n < 0 ? 1 : n;
}

bool SdlAudioCaps(int32_t device, AudioCaps& caps) {
  if (!AudioUp()) return false;
  caps = AudioCaps{};
  if (device >= 0) {
    const char* name = SDL_GetAudioDeviceName(device, 0);
    if (!name) return false;
    caps.name = name;
  } else {
    caps.name = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "default";
  }
  caps.formats = 0xFFF;  // SDL converts every one of the twelve formats to what the card takes
  caps.channels = 2;
  return true;
}

std::unique_ptr<AudioDevice> OpenSdlAudio(int32_t device, const std::string& recordPath, std::string& error) {
  if (!AudioUp()) {
    error = SDL_GetError();
    return nullptr;
  }
  auto d = std::make_unique<SdlAudioDevice>();
  if (!d->Open(device, recordPath, error)) return nullptr;
  return d;
}

std::unique_ptr<AudioDevice> OpenClearSdlAudio(int32_t device, bool mono, std::string& error) {
  if (!AudioUp()) {
    error = SDL_GetError();
    return nullptr;
  }
  auto d = std::make_unique<SdlAudioDevice>();
  if (!d->OpenClear(device, mono, error)) return nullptr;
  return d;
}

}  // namespace qm

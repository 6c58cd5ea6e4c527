// The audio output device: unsigned 8-bit mono samples at 11025 per second
// (128 is silence), played from buffers that the engine's mixer owns.
//
// The mixer queues its buffers with Write; the device plays them in order,
// without gaps, reading each buffer's bytes in place while it is queued, and
// sets the buffer's done mark once its last byte has been played (or when a
// reset drops it). The mixer may rewrite buffers that are still queued (soft
// starts, volume changes, remixes): it does so between Lock and Unlock, so the
// device never plays a half-written buffer, and a rewrite that comes in time
// is heard. Done marks are atomics: the device may set them from its own
// thread at any moment, the mixer only polls them.
//
// Two devices implement it: the SDL one (a real sound card, pulled by SDL's
// audio thread) and the virtual one of headless runs, which plays its queue
// on the virtual clock, 11025 samples per virtual second.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace qm {

inline constexpr int32_t kAudioRate = 11025;
inline constexpr uint8_t kAudioSilence = 128;

struct AudioBuffer {
  uint8_t* data = nullptr;
  int32_t length = 0;
  // The same samples mixed to signed 16 bits (null unless the device asked for them).
  const int16_t* wide = nullptr;
  std::atomic<uint32_t> done{0};
  int32_t played = 0;  // the device's own: bytes of this buffer already played
};

// What a device can do, for the sound-card reports of the settings file.
struct AudioCaps {
  std::string name;
  uint32_t formats = 0;  // bit 0: 8-bit mono at 11.025 kHz (see the mixer's format table)
  int32_t channels = 1;
  uint32_t support = 0;
  int32_t makerId = 0, productId = 0, driverVersion = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // Queues a buffer (its done mark cleared); false when the device refuses it.
  virtual bool Write(AudioBuffer& buffer) = 0;
  // Output stops (silence plays) and resumes without losing queued buffers.
  virtual void Pause() = 0;
  virtual void Restart() = 0;
  // Output stops at once; every queued buffer is dropped and marked done.
  virtual void Reset() = 0;
  // Held while queued buffers are rewritten; brief, never across a wait.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Brings the device up to the present: the virtual device plays what the
  // clock has let it play; both write what was played to the recording.
  virtual void Poll() = 0;
  // The text of the device's last failure.
  virtual std::string ErrorText() const = 0;
  // Whether the device plays each buffer's 16-bit mix (AudioBuffer::wide) rather than its 8-bit bytes.
  virtual bool TakesWideSamples() const { return false; }
};

// Holds the device lock for a scope.
class AudioLock {
 public:
  explicit AudioLock(AudioDevice* d) : d_(d) {
    if (d_) d_->Lock();
  }
  ~AudioLock() {
    if (d_) d_->Unlock();
  }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  AudioDevice* d_;
};

// The played timeline as a RIFF WAVE file (PCM, mono, 11025 Hz, 8-bit
// unsigned). The header's sizes are brought up to date at every Flush, so the
// file is complete whenever the program stops writing it.
class WavRecorder {
 public:
  WavRecorder() = default;
  ~WavRecorder();
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;
  // Creates the file (a relative path is taken from the current folder).
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return file_ != nullptr; }
  void Append(const uint8_t* bytes, size_t count);
  void AppendSilence(size_t count);
  void Flush();
  void Close();
  uint64_t samples() const { return samples_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t samples_ = 0;
  uint64_t flushed_ = UINT64_MAX;  // samples_ at the last Flush
};

// What the virtual device reports: one device, 8-bit mono at 11.025 kHz.
AudioCaps VirtualAudioCaps();
// The caps of `device` on a machine whose one sound card is the virtual
// device (-1, the default, or 0); false for any other number.
bool VirtualAudioCapsOf(int32_t device, AudioCaps& caps);

// The virtual device of headless runs: `clock` gives the platform's
// milliseconds; the device plays floor(elapsed ms x 11025 / 1000) samples
// from its opening. `recordPath` empty: nothing is recorded.
// `listen`, when given, hears every sample of the timeline as it is played
// (a window's steady clock passes them on to the sound card).
class Platform;
using AudioListener = std::function<void(const uint8_t* samples, size_t count)>;
std::unique_ptr<AudioDevice> MakeVirtualAudioDevice(Platform& clock, const std::string& recordPath,
                                                    std::string& error, AudioListener listen = {});
// The same opened as `device` of that machine: "no such device" for a
// number other than -1 or 0.
std::unique_ptr<AudioDevice> OpenVirtualAudio(Platform& clock, int32_t device, const std::string& recordPath,
                                              std::string& error, AudioListener listen = {});

}  // namespace qm

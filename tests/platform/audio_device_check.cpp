// qmaudiodevice: the SDL audio device against the virtual one. Both get the
// same buffers (one of them rewritten while it is queued, as a remix does)
// and record what they played; after the leading silence (the SDL device
// plays from its opening, before the buffers arrive) the recordings must be
// the same bytes, and SDL's disk driver must have written those bytes too.
// Every buffer must end with its done mark set. Then the clear output: a
// tone given as the buffers' 16-bit mix comes out of the disk driver as
// 16-bit samples at the card's rate (48 kHz), the same on both sides (one
// channel when mono), with the tone's pitch and loudness.
//
//   qmaudiodevice FOLDER     exit 0 passed, 1 failed, 77 skipped (no SDL audio)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cmath>
#include <cstring>

#include "platform/audio.h"
#include "platform/platform.h"

using namespace qm;

namespace {

constexpr int kBuffers = 6;
constexpr int kSize = 2048;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The samples of a recording after its header and its leading silence.
std::string Sound(const std::string& wav) {
  if (wav.size() < 44) return {};
  size_t at = 44;
  while (at < wav.size() && static_cast<uint8_t>(wav[at]) == kAudioSilence) ++at;
  return wav.substr(at);
}

struct Buffers {
  std::vector<std::vector<uint8_t>> data;
  std::vector<AudioBuffer> headers{kBuffers};
  Buffers() {
    for (int b = 0; b < kBuffers; ++b) {
      std::vector<uint8_t> d(kSize);
      for (int i = 0; i < kSize; ++i) d[i] = static_cast<uint8_t>(128 + ((i * (b + 3)) % 97) - 48);
      data.push_back(d);
    }
    for (int b = 0; b < kBuffers; ++b) {
      headers[b].data = data[b].data();
      headers[b].length = kSize;
    }
  }
  // Queues every buffer, then rewrites the last one under the device lock.
  bool Play(AudioDevice& d) {
    for (AudioBuffer& h : headers)
      if (!d.Write(h)) return false;
    AudioLock lock(&d);
    for (int i = 0; i < kSize; ++i) data[kBuffers - 1][i] = static_cast<uint8_t>(255 - data[kBuffers - 1][i]);
    return true;
  }
  bool AllDone() const {
    for (const AudioBuffer& h : headers)
      if (!h.done.load()) return false;
    return true;
  }
};

// The clear output through the disk driver: 0 passed, 1 failed, 77 skipped.
int CheckClear(const std::string& raw, bool mono) {
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  std::unique_ptr<Platform> sdl = MakeSdlPlatform();
  std::string error;
  std::unique_ptr<AudioDevice> d = sdl ? sdl->OpenClearAudio(-1, mono, error) : nullptr;
  if (!d) {
    std::printf("SKIP: the clear output: %s\n", error.c_str());
    return 77;
  }
  if (!d->TakesWideSamples()) {
    std::fprintf(stderr, "FAILED: the clear output takes no 16-bit mix\n");
    return 1;
  }
  // 441 Hz at 8000 in the buffers' 16-bit mix; their 8-bit bytes are silence, which must not be heard.
  std::vector<std::vector<int16_t>> wide(kBuffers, std::vector<int16_t>(kSize));
  std::vector<uint8_t> narrow(kSize, kAudioSilence);
  std::vector<AudioBuffer> headers(kBuffers);
  for (int b = 0; b < kBuffers; ++b) {
    for (int i = 0; i < kSize; ++i)
      wide[b][i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 441 * (b * kSize + i) / kAudioRate)));
    headers[b].data = narrow.data();
    headers[b].wide = wide[b].data();
    headers[b].length = kSize;
  }
  for (AudioBuffer& h : headers)
    if (!d->Write(h)) {
      std::fprintf(stderr, "FAILED: the clear output refused a buffer\n");
      return 1;
    }
  bool done = false;
  for (int i = 0; i < 400 && !done; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    d->Poll();
    done = true;
    for (const AudioBuffer& h : headers) done &= h.done.load() != 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  d.reset();
  sdl.reset();
  if (!done) {
    std::fprintf(stderr, "FAILED: the clear output left buffers without their done mark\n");
    return 1;
  }
  const std::string bytes = ReadFile(raw);
  const int channels = mono ? 1 : 2;
  std::vector<int16_t> frames;
  for (size_t at = 0; at + 2 * channels <= bytes.size(); at += 2 * channels) {
    int16_t side[2] = {};
    std::memcpy(side, bytes.data() + at, 2 * channels);
    if (channels == 2 && side[0] != side[1]) {
      std::fprintf(stderr, "FAILED: the clear output's two sides differ at frame %zu\n", at / 4);
      return 1;
    }
    frames.push_back(side[0]);
  }
  // From the first sound on, a second's worth of the tone's middle: 441 periods a second at 48 kHz.
  size_t first = 0;
  while (first < frames.size() && std::abs(frames[first]) < 100) ++first;
  const size_t from = first + 4800, count = 48000;
  if (frames.size() < from + count) {
    std::fprintf(stderr, "FAILED: the clear output played %zu frames, not 48 kHz\n", frames.size());
    return 1;
  }
  int crossings = 0, peak = 0;
  for (size_t i = from + 1; i < from + count; ++i) {
    crossings += (frames[i - 1] < 0) != (frames[i] < 0);
    peak = std::max(peak, std::abs(static_cast<int>(frames[i])));
  }
  if (std::abs(crossings - 882) > 3 || std::abs(peak - 8000) > 200) {
    std::fprintf(stderr, "FAILED: the clear output's tone: %d crossings in a second (882), peak %d (8000)\n",
                 crossings, peak);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qmaudiodevice FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string virtualWav = dir + "/virtual.wav", sdlWav = dir + "/sdl.wav", raw = dir + "/disk.raw";
  std::string error;

  // The virtual device: the headless platform's clock moved by hand.
  {
    std::unique_ptr<Platform> headless = MakeHeadlessPlatform();
    Buffers b;
    std::unique_ptr<AudioDevice> d = headless->OpenAudio(-1, virtualWav, error);
    if (!d || !b.Play(*d)) {
      std::fprintf(stderr, "FAILED: the virtual device: %s\n", error.c_str());
      return 1;
    }
    headless->WaitUntil(headless->Milliseconds() + 2000);
    d->Poll();
    if (!b.AllDone()) {
      std::fprintf(stderr, "FAILED: the virtual device left buffers without their done mark\n");
      return 1;
    }
  }

  // The SDL device through the disk driver, which writes what it plays into a file at the real rate.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::unique_ptr<Platform> sdl = MakeSdlPlatform();
  if (!sdl || sdl->AudioDeviceCount() <= 0) {
    std::printf("SKIP: no SDL audio driver\n");
    return 77;
  }
  {
    Buffers b;
    std::unique_ptr<AudioDevice> d = sdl->OpenAudio(-1, sdlWav, error);
    if (!d) {
      std::printf("SKIP: SDL's disk audio driver: %s\n", error.c_str());
      return 77;
    }
    if (!b.Play(*d)) {
      std::fprintf(stderr, "FAILED: the SDL device refused a buffer: %s\n", d->ErrorText().c_str());
      return 1;
    }
    for (int i = 0; i < 400 && !b.AllDone(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      d->Poll();
    }
    if (!b.AllDone()) {
      std::fprintf(stderr, "FAILED: the SDL device left buffers without their done mark\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a little silence after the sound
  }
  sdl.reset();

  const std::string want = Sound(ReadFile(virtualWav)).substr(0, kBuffers * kSize);
  const std::string got = Sound(ReadFile(sdlWav)).substr(0, kBuffers * kSize);
  std::string disk = ReadFile(raw);
  size_t at = 0;
  while (at < disk.size() && static_cast<uint8_t>(disk[at]) == kAudioSilence) ++at;
  disk = disk.substr(at, kBuffers * kSize);
  int failed = 0;
  if (want.size() != static_cast<size_t>(kBuffers * kSize)) {
    std::fprintf(stderr, "FAILED: the virtual device recorded %zu bytes of sound\n", want.size());
    ++failed;
  }
  if (got != want) {
    std::fprintf(stderr, "FAILED: the SDL device's recording differs from the virtual device's\n");
    ++failed;
  }
  if (disk != want) {
    std::fprintf(stderr, "FAILED: SDL's disk driver played other bytes than the virtual device (%zu bytes)\n",
                 disk.size());
    ++failed;
  }
  if (failed) return 1;
  std::printf("ok: the SDL device delivers the virtual device's %d bytes, the rewrite of a queued buffer included\n",
              kBuffers * kSize);
  for (const bool mono : {false, true}) {
    const int clear = CheckClear(dir + (mono ? "/clear_mono.raw" : "/clear.raw"), mono);
    if (clear != 0) return clear;
  }
  std::printf("ok: the clear output plays the 16-bit mix at 48 kHz, both sides alike\n");
  return 0;
}

// qmaudiodevice: the SDL audio device against the virtual one. Both get the
// same buffers (one of them rewritten while it is queued, as a remix does)
// and record what they played; after the leading silence (the SDL device
// plays from its opening, before the buffers arrive) the recordings must be
// the same bytes, and SDL's disk driver must have written those bytes too.
// Every buffer must end with its done mark set.
//
//   qmaudiodevice FOLDER     exit 0 passed, 1 failed, 77 skipped (no SDL audio)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  return 0;
}

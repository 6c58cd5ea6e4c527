// The mixer: four looping channels mixed into one second of output (11025
// samples, six buffers of 2048), next to a memcpy of the samples it reads;
// the same with the player's volumes applied and the 16-bit mix of the clear
// output beside the 8-bit one; the clear output's resampling of one second
// to 48 kHz with libsoxr, next to a memcpy of the second it makes;
// and the device's side: one buffer of 2048 samples played by the virtual
// device (the same queue walk and copy as the SDL callback), against the
// 186 ms that the buffer lasts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "platform/audio_clear.h"
#include "sound/mixer.h"

namespace {

using namespace qm;

constexpr int32_t kSecond = 11025;
constexpr int32_t kSamples = 30000;

struct MixerBench {
  std::unique_ptr<Engine> engine = bench::MakeEngine();
  std::vector<std::vector<uint8_t>> globs;
  SampleNode node;
  MixerBench() {
    Engine& e = *engine;
    RegisterGlobType(e, kGlobSound, ID_SOUN, 8, "sound", true, true);
    InitMyMixer(e);
    for (int32_t ch = 0; ch < 4; ++ch) {
      std::vector<uint8_t> g(static_cast<size_t>(kSamples));
      for (int32_t i = 0; i < kSamples; ++i) g[static_cast<size_t>(i)] = static_cast<uint8_t>(128 + ((i * (ch + 5)) % 151) - 75);
      globs.push_back(std::move(g));
      AllocateRedirectGlob(e, kGlobSound, ch + 1, kSamples, globs.back().data());
      // Two channels at full volume, two scaled: both adding loops run.
      StartChannel(e, ch, kGlobSound, ch + 1, 0, kSamples, 11025, ch < 2 ? 255 : 40, ch, 0x05, 0);
    }
    node.data.assign(static_cast<size_t>(e.mixer.sampleSize), 128);
  }
};

void BM_MixFourChannelsOneSecond(benchmark::State& state) {
  MixerBench b;
  Engine& e = *b.engine;
  for (auto _ : state) {
    for (int32_t done = 0; done < kSecond; done += e.mixer.sampleSize) MixSample(e, b.node, false);
    benchmark::DoNotOptimize(b.node.data.data());
  }
  state.SetBytesProcessed(state.iterations() * 4 * kSecond);
}
BENCHMARK(BM_MixFourChannelsOneSecond);

void BM_MixFourChannelsOneSecondWithVolumesIn16Bits(benchmark::State& state) {
  MixerBench b;
  Engine& e = *b.engine;
  MixerState& m = e.mixer;
  m.player.master = 90;
  m.player.effects = 70;
  m.wide = true;
  m.wideWork.assign(static_cast<size_t>(m.sampleSize), 0);
  b.node.wide.assign(static_cast<size_t>(m.sampleSize), 0);
  for (auto _ : state) {
    for (int32_t done = 0; done < kSecond; done += m.sampleSize) MixSample(e, b.node, false);
    benchmark::DoNotOptimize(b.node.data.data());
    benchmark::DoNotOptimize(b.node.wide.data());
  }
  state.SetBytesProcessed(state.iterations() * 4 * kSecond);
}
BENCHMARK(BM_MixFourChannelsOneSecondWithVolumesIn16Bits);

void BM_ResampleOneSecondTo48kHz(benchmark::State& state) {
  ClearResampler r;
  std::string error;
  if (!r.Open(48000, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<int16_t> in(kSecond), out(4096);
  for (int32_t i = 0; i < kSecond; ++i) in[static_cast<size_t>(i)] = static_cast<int16_t>(((i * 37) % 2001 - 1000) * 16);
  for (auto _ : state) {
    // In the callback's pieces of 128 samples.
    for (int32_t at = 0; at < kSecond; at += 128) {
      const size_t n = static_cast<size_t>(std::min(128, kSecond - at));
      benchmark::DoNotOptimize(r.Process(in.data() + at, n, out.data(), out.size()));
    }
  }
  state.SetBytesProcessed(state.iterations() * 2 * 48000);
}
BENCHMARK(BM_ResampleOneSecondTo48kHz);

void BM_MemcpyOneSecondAt48kHz(benchmark::State& state) {
  std::vector<int16_t> from(48000, 100), to(48000);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size() * sizeof(int16_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * 48000);
}
BENCHMARK(BM_MemcpyOneSecondAt48kHz);

void BM_MemcpyFourChannelsOneSecond(benchmark::State& state) {
  std::vector<uint8_t> from(4 * kSecond, 100), to(4 * kSecond);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 4 * kSecond);
}
BENCHMARK(BM_MemcpyFourChannelsOneSecond);

void BM_DevicePlaysOneBuffer(benchmark::State& state) {
  std::unique_ptr<Platform> platform = MakeHeadlessPlatform();
  std::string error;
  std::unique_ptr<AudioDevice> device = platform->OpenAudio(-1, "", error);
  std::vector<uint8_t> data(2048, 100);
  AudioBuffer buffer;
  buffer.data = data.data();
  buffer.length = 2048;
  for (auto _ : state) {
    device->Write(buffer);
    platform->WaitUntil(platform->Milliseconds() + 186);
    device->Poll();
    benchmark::DoNotOptimize(buffer.done.load());
  }
  state.SetBytesProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_DevicePlaysOneBuffer);

}  // namespace

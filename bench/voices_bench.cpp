// Streamed music and the queued loader on the virtual clock.
//
// BM_StreamOneMinuteOfMusic: one minute of a spooled sound played through
// the ring, frame by frame (20 ms frames, 10 ms of idle time each for the
// spooler, then the mixer serviced as the frame loop does). Its time against
// the minute it plays is the CPU share of the spooler and the mixer; beside it
// a memcpy of the same minute of samples.
//
// BM_QueuedLoaderIdleSlice: one idle slice of 10 ms of the queued loader
// reading a large script glob at the headless drive speed (1536 bytes a
// slice), against a memcpy of those bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "game/frame.h"
#include "packer/game_builder.h"
#include "packer/sound_block.h"
#include "packer/voice_files.h"
#include "resources/globs.h"
#include "resources/queued_loader.h"
#include "sound/mixer.h"
#include "sound/spool.h"
#include "sound/talkie.h"

namespace {

using namespace qm;

constexpr int32_t kMinute = 11025 * 60;

std::string BenchFolder() {
  const std::string folder = (std::filesystem::temp_directory_path() / "qmbench-voices").string();
  std::filesystem::create_directories(folder);
  return folder;
}

// A game with a minute of music and a large script, loaded into a fresh engine with the mixer open.
std::unique_ptr<Engine> VoicesEngine() {
  const std::string folder = BenchFolder();
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxRooms, 2).SetMax(kMaxScripts, 4).SetMax(kMaxSounds, 4);
  g.SetRoomName(1, "bench");
  g.AddGlob(kGlobRoom, 1, MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})}));
  g.AddGlob(kGlobScript, 2, MakeBlock(ID_SCRP, Bytes(1 << 20, 101)), 1);
  SoundParts music;
  music.samples.resize(kMinute);
  for (int32_t i = 0; i < kMinute; ++i) music.samples[static_cast<size_t>(i)] = static_cast<uint8_t>(128 + (i * 13) % 90 - 45);
  g.AddSpooledSound(100, InnerSoundBlock(SoundBlock(music)));
  g.Write(folder, "GAME");
  auto owned = bench::MakeEngine();
  Engine& e = *owned;
  SettingsState& s = e.settings;
  s.programFolder = folder + "/";
  s.paths.gameFolder = s.programFolder;
  for (int n = 0; n < kDataFileCount; ++n) s.dataFiles[n] = folder + "/GAME.KZ" + std::to_string(n);
  LoadGameTables(e, 3 << 20);
  InitMyMixer(e);
  InitSpoolingMusic(e);
  InitQueuedLoader(e);
  return owned;
}

void BM_StreamOneMinuteOfMusic(benchmark::State& state) {
  auto owned = VoicesEngine();
  Engine& e = *owned;
  for (auto _ : state) {
    if (StartSpoolingSound(e, 100, 0, 0) != 0) {
      state.SkipWithError("the music did not start");
      break;
    }
    for (int32_t ms = 0; ms < 60500; ms += 20) {  // the minute, and the last buffer retired
      e.platform->WaitUntil(e.platform->Milliseconds() + 20);
      SpoolMusic(e, 10);
      ServiceMixer(e);
    }
    if (e.sound.callbackCount != 1 || e.sound.callbacks[0].sound != 100) {
      state.SkipWithError("the music did not play to its end");
      break;
    }
    e.sound.callbackCount = 0;
    for (SoundCallback& c : e.sound.callbacks) c = SoundCallback{};
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kMinute});
}
BENCHMARK(BM_StreamOneMinuteOfMusic)->Unit(benchmark::kMillisecond);

void BM_MemcpyOneMinuteOfMusic(benchmark::State& state) {
  std::vector<uint8_t> from(kMinute, 100), to(kMinute);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kMinute});
}
BENCHMARK(BM_MemcpyOneMinuteOfMusic)->Unit(benchmark::kMillisecond);

void BM_QueuedLoaderIdleSlice(benchmark::State& state) {
  auto owned = VoicesEngine();
  Engine& e = *owned;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!QL_IsQueued(e, kGlobScript, 2)) {
      state.PauseTiming();
      NukeGlob(e, kGlobScript, 2);
      QL_QueueGlob(e, kGlobScript, 2);
      QL_Service(e, 10);  // chooses and primes
      state.ResumeTiming();
    }
    const int32_t before = e.loader.current >= 0 ? e.loader.entries[e.loader.current].bytesLeft : 0;
    QL_Service(e, 10);
    const int32_t after = e.loader.current >= 0 ? e.loader.entries[e.loader.current].bytesLeft : 0;
    bytes += before - after;
  }
  state.SetBytesProcessed(bytes);
  state.counters["bytes_per_slice"] = static_cast<double>(DriveReadRate(e) * 10);
}
BENCHMARK(BM_QueuedLoaderIdleSlice);

void BM_MemcpyOneIdleSlice(benchmark::State& state) {
  const size_t n = static_cast<size_t>(kHeadlessDriveSpeed * 1024 / 1000 * 10);
  std::vector<uint8_t> from(n, 7), to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_MemcpyOneIdleSlice);

}  // namespace

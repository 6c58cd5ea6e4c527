// Saving and loading the sample game's state, beside copying the same bytes
// in memory: the snapshot written field by field and the glob records
// gathered (build), the file checked and applied (load, including the screen
// and flobject re-creation), and the whole save to disk with its flush.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "save/savegame.h"
#include "tests/save/sample_session.h"

namespace {

struct SampleState {
  SampleState() {
    folder = (std::filesystem::temp_directory_path() / ("qmbench-save-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    qm::sample::PackSample(folder);
    engine = qm::sample::PlaySample(folder, 300);
    image = qm::BuildSaveImage(*engine);
  }
  ~SampleState() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder;
  std::unique_ptr<qm::Engine> engine;
  std::vector<uint8_t> image;
};

SampleState& Sample() {
  static SampleState s;
  return s;
}

void BM_SaveImageBuild(benchmark::State& state) {
  SampleState& s = Sample();
  for (auto _ : state) {
    std::vector<uint8_t> image = qm::BuildSaveImage(*s.engine);
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.image.size()));
}
BENCHMARK(BM_SaveImageBuild);

void BM_SaveImageLoad(benchmark::State& state) {
  SampleState& s = Sample();
  std::string why;
  for (auto _ : state) {
    if (!qm::LoadSaveImage(*s.engine, s.image, 1, why)) state.SkipWithError(why.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.image.size()));
}
BENCHMARK(BM_SaveImageLoad);

void BM_SaveGameToDisk(benchmark::State& state) {
  SampleState& s = Sample();
  for (auto _ : state) {
    if (!qm::SaveGame(*s.engine, 1, "")) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.image.size()));
}
BENCHMARK(BM_SaveGameToDisk)->Unit(benchmark::kMicrosecond);

void BM_SaveImageMemcpy(benchmark::State& state) {
  SampleState& s = Sample();
  std::vector<uint8_t> copy(s.image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), s.image.data(), s.image.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.image.size()));
}
BENCHMARK(BM_SaveImageMemcpy);

}  // namespace

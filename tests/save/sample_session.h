// The sample game packed into a folder and played headless in this process
// to a given frame, with its save folder in the same folder. Shared by the
// save tests, the save benchmark and the load fuzz target.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/engine.h"
#include "game/frame.h"
#include "packer/manifest.h"
#include "platform/platform.h"

namespace qm::sample {

inline std::string SampleSource() {
#ifdef QM_SOURCE_DIR
  return std::string(QM_SOURCE_DIR) + "/tests/games/hall";
#else
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string() + "/tests/games/hall";
#endif
}

// The sample as it was written in assembly before its scripts became Quill:
// a copy of its folder made in `folder`, with the assembly sources kept in
// tests/tools/sample_asm in place of the .quill ones. Returns the copy's path.
inline std::string AssemblySample(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path to = fs::path(folder) / "sample_asm";
  fs::copy(SampleSource(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& f : fs::recursive_directory_iterator(to))
    if (f.path().extension() == ".quill") fs::remove(f.path());
  fs::copy(fs::path(SampleSource()).parent_path() / "../tools/sample_asm", to,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string toml;
  {
    std::ifstream in(to / "game.toml", std::ios::binary);
    toml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (size_t at; (at = toml.find(".quill\"")) != std::string::npos;) toml.replace(at, 7, ".asm\"");
  std::ofstream(to / "game.toml", std::ios::binary) << toml;
  return to.string();
}

// Packs the sample into `folder` as SAMPLE.KZ0 and the rest.
inline void PackSample(const std::string& folder) { WriteGameFiles(PackGame(SampleSource()), folder, "SAMPLE"); }

// Starts the packed sample in `folder` and plays `frames` frames; saves go to
// `folder`/saves. Settings come from `folder`/k.ini.
inline std::unique_ptr<Engine> PlaySample(const std::string& folder, int64_t frames) {
  LaunchOptions launch;
  launch.headless = true;
  launch.gamePath = folder + "/SAMPLE.KZ0";
  launch.iniPath = folder + "/k.ini";
  launch.frames = frames;
  launch.seed = 1;
  auto e = std::make_unique<Engine>(MakeHeadlessPlatform(), launch);
  try {
    RunProgram(*e);
  } catch (const ProgramExit&) {
  }
  e->launch.frames = -1;
  e->settings.paths.saveFolder = folder + "/saves/";
  return e;
}

// More frames of a game that PlaySample started.
inline void PlayOn(Engine& e, int frames) {
  for (int i = 0; i < frames; ++i) RunFrame(e);
}

}  // namespace qm::sample

// Fresh engines and scratch folders for tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/engine.h"
#include "resources/tables.h"

namespace qm::test {

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// A headless engine whose settings file and game folder live in a scratch
// folder, with the platform layer up (memory, files, clock) and a global
// variable table of `globals` entries.
struct TestEngine {
  explicit TestEngine(int32_t globals = 256, LaunchOptions launch = {});
  Engine& operator*() { return *engine; }
  Engine* operator->() { return engine.get(); }
  TempDir dir;
  std::unique_ptr<Engine> engine;
};

// Runs `fn` and returns the message of the fatal error it raised ("" when none).
template <class F>
std::string FatalMessage(F&& fn) {
  try {
    fn();
  } catch (const FatalError& err) {
    return err.what();
  }
  return {};
}

}  // namespace qm::test

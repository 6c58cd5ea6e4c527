// The sample game, packed from its manifest and assembly sources, played
// headless by the built program: its scripts leave their results in global
// variables that --dump-vars writes out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "packer/manifest.h"
#include "support/test_engine.h"

namespace qm {
namespace {

TEST(SampleGame, BootScriptsLeaveTheirResultsInGlobals) {
  test::TempDir dir;
  WriteGameFiles(PackGame(std::string(QM_SOURCE_DIR) + "/games/sample"), dir.path(), "SAMPLE");
  const std::string& d = dir.path();
  const std::string command = "cd '" + d + "' && HOME='" + d + "' XDG_CONFIG_HOME='" + d + "/config' XDG_DATA_HOME='" +
                              d + "/data' XDG_RUNTIME_DIR='" + d + "' '" + QM_BINARY_DIR +
                              "/quillmoor' --headless --game SAMPLE.KZ0 --ini k.ini --frames 20 --dump-vars vars.txt";
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(output, "");

  std::map<int, int> vars;
  std::istringstream in(dir.read("vars.txt"));
  for (int n, v; in >> n >> v;) vars[n] = v;
  const std::map<int, int> expected = {
      {100, 10},     {101, 55}, {102, 79}, {103, -142}, {104, 300005}, {105, 5},
      {106, 1},      {107, 84}, {108, 3},  {109, 125},  {110, 1234},
  };
  for (const auto& [n, v] : expected) EXPECT_EQ(vars[n], v) << "global " << n;
}

}  // namespace
}  // namespace qm

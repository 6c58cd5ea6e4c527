// The built program, run as a player would run it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/ini.h"
#include "support/game_fixture.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

// status stays -1 when the program could not be started or did not exit normally.
struct Outcome {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs the program in `folder` with `args`; HOME and the XDG folders point into it.
Outcome RunProgramIn(const std::string& folder, const std::string& args) {
  // HOME and the XDG variables point into the folder, so whatever settings and data the program
  // writes stay inside the test's folder.
  const std::string command = "cd '" + folder + "' && HOME='" + folder + "' XDG_CONFIG_HOME='" + folder +
                              "/config' XDG_DATA_HOME='" + folder + "/data' XDG_RUNTIME_DIR='" + folder + "' '" +
                              QM_BINARY_DIR + "/quillmoor' " + args + " 2>&1";
  Outcome r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = ::pclose(p);
  // pclose gives a wait status; only a normal exit yields a code, and a death by signal counts as
  // -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(ProgramRun, DebugModeWithoutAProjectSaysWhereItLooked) {
  test::TempDir dir;
  dir.write("EMPTY.ini", "");
  // -d is debug mode; with an empty settings file it must exit 0 after saying where it looked for
  // the project.
  const Outcome r = RunProgramIn(dir.path(), "--headless -d --ini EMPTY.ini");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Message: Can't find [General], Project= in 'EMPTY.ini'\n");
}

TEST(ProgramRun, HelpListsTheOptions) {
  test::TempDir dir;
  const Outcome r = RunProgramIn(dir.path(), "--help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--game", "--ini", "--headless", "--frames", "--seed", "--dump-vars", "--screenshot",
                             "--help", "--version", "-B<n>", "-d", "-i<name>"})
    EXPECT_THAT(r.output, HasSubstr(option));
}

TEST(ProgramRun, ABadOptionIsRefusedWithTheHelp) {
  test::TempDir dir;
  const Outcome r = RunProgramIn(dir.path(), "--frames many");
  // A bad option value exits with status 2, printing the reason, a blank line and then the usage.
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.output, testing::StartsWith("quillmoor: --frames needs a number of frames, not 'many'\n\nUsage:"));
}

TEST(ProgramRun, AHeadlessRunStopsAfterItsFrames) {
  test::TempDir dir;
  test::SmallGame().Write(dir.path(), "GAME");
  // SmallGame is written as GAME files and run headless for 3 frames, with its settings in k.ini
  // and its variables dumped to vars.txt.
  const Outcome r = RunProgramIn(dir.path(), "--headless --frames 3 --game GAME.KZ0 --ini k.ini --dump-vars vars.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  // A finished run leaves PCount at 1 in the [GAME] section of the settings file.
  EXPECT_EQ(IniFile::Load(dir.file("k.ini")).Get("GAME", "PCount"), "1");
  EXPECT_THAT(dir.read("vars.txt"), HasSubstr("\n58 100\n"));  // the video test's result
}

}  // namespace
}  // namespace qm

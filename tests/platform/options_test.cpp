/*
 * Tests ParseLaunchOptions, which takes the program's own long options into LaunchOptions fields,
 * in either the "--name value" or the "--name=value" form, and passes every other argument on in
 * order in engineArgs, program name first. Malformed options make it return false with a one-line
 * reason in error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/options.h"

namespace qm {
namespace {

// Taking argv by value lets the program name be put in front as argv[0], as on a real command
// line, without changing the caller's list.
bool Parse(std::vector<const char*> argv, LaunchOptions& out, std::string& error) {
  argv.insert(argv.begin(), "quillmoor");
  return ParseLaunchOptions(static_cast<int>(argv.size()), argv.data(), out, error);
}

TEST(LaunchOptions, LongOptionsAreTakenAndTheRestGoesToTheEngine) {
  LaunchOptions o;
  std::string error;
  // -dB12, -i with its value, and the trailing 7 are not the program's own options, so they reach
  // engineArgs in their original order; the other arguments are consumed with their values.
  ASSERT_TRUE(Parse({"-dB12", "--headless", "--frames", "30", "-i", "name", "--ini=/tmp/k.ini", "--game",
                     "/g/GAME.KZ0", "--seed=4294967295", "--screenshot", "5:/tmp/a.png", "--dump-vars", "/tmp/v",
                     "--audio-out", "out.wav", "--print-to", "pages", "--watch", "mygame", "7"},
                    o, error))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 30);
  EXPECT_EQ(o.iniPath, "/tmp/k.ini");
  EXPECT_EQ(o.gamePath, "/g/GAME.KZ0");
  // 4294967295 is the largest seed accepted; one more is refused below.
  EXPECT_EQ(o.seed, 4294967295u);
  ASSERT_EQ(o.screenshots.size(), 1u);
  EXPECT_EQ(o.screenshots[0].frame, 5);
  EXPECT_EQ(o.screenshots[0].path, "/tmp/a.png");
  EXPECT_EQ(o.dumpVarsPath, "/tmp/v");
  EXPECT_EQ(o.audioOutPath, "out.wav");
  EXPECT_EQ(o.printToPath, "pages");
  EXPECT_EQ(o.watchDir, "mygame");
  EXPECT_EQ(o.engineArgs, (std::vector<std::string>{"quillmoor", "-dB12", "-i", "name", "7"}));
  EXPECT_FALSE(o.help);
}

// Covers missing values, negative numbers and trailing letters, a seed one past 4294967295,
// screenshots without ':' or without a file, an unknown option, and '=' with nothing after it.
TEST(LaunchOptions, MalformedOptionsAreRefusedWithAReason) {
  struct {
    std::vector<const char*> argv;
    const char* error;
  } cases[] = {
      {{"--frames"}, "option --frames needs a value"},
      {{"--frames", "-1"}, "--frames needs a number of frames, not '-1'"},
      {{"--frames=3x"}, "--frames needs a number of frames, not '3x'"},
      {{"--seed", "4294967296"}, "--seed needs a number from 0 to 4294967295, not '4294967296'"},
      {{"--screenshot", "5"}, "--screenshot needs N:FILE, not '5'"},
      {{"--screenshot", "5:"}, "--screenshot needs N:FILE, not '5:'"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--ini"}, "option --ini needs a value"},
      {{"--audio-out="}, "--audio-out needs a file name"},
      {{"--print-to="}, "--print-to needs a folder"},
      {{"--print-to"}, "option --print-to needs a value"},
      {{"--watch="}, "--watch needs the game's source folder"},
      {{"--watch"}, "option --watch needs a value"},
  };
  for (const auto& c : cases) {
    LaunchOptions o;
    std::string error;
    // The first argument names the case that failed.
    EXPECT_FALSE(Parse(c.argv, o, error)) << c.argv[0];
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace qm

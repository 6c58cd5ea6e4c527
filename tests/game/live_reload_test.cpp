// Live reload (--watch): the source folder's changes settled into one pack,
// the run's own recording joined with its input file, and a game packed again
// replaying the run to the frame it had reached.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/engine.h"
#include "game/live_reload.h"
#include "game/replay.h"
#include "packer/starter.h"
#include "support/forwarding_platform.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

SourceSnapshot StampedFiles(std::initializer_list<std::pair<const char*, int64_t>> files) {
  SourceSnapshot s;
  for (const auto& [name, time] : files) s[name] = SourceStamp{time, 10};
  return s;
}

// Looks at the folder one after another: what each look finds, and whether a pack starts after it.
TEST(LiveReload, ABurstOfChangesPacksOnceWhenTheFolderHasSettled) {
  struct Look {
    SourceSnapshot folder;
    bool packs;
    const char* why;
  };
  const Look looks[] = {
      {StampedFiles({{"game.toml", 1}}), false, "the first look only learns the folder"},
      {StampedFiles({{"game.toml", 1}}), false, "nothing changed"},
      {StampedFiles({{"game.toml", 2}}), false, "a save: the burst may go on"},
      {StampedFiles({{"game.toml", 2}, {"rooms/hall.png", 1}}), false, "a new file in the same burst"},
      {StampedFiles({{"game.toml", 3}, {"rooms/hall.png", 1}}), false, "another save"},
      {StampedFiles({{"game.toml", 3}, {"rooms/hall.png", 1}}), true, "settled: one pack for the whole burst"},
      {StampedFiles({{"game.toml", 3}, {"rooms/hall.png", 1}}), false, "nothing new: no second pack"},
      {StampedFiles({{"game.toml", 3}}), false, "a file removed is a change"},
      {StampedFiles({{"game.toml", 3}}), true, "settled again"},
  };
  SourceChangeTracker tracker;
  int i = 0;
  for (const Look& look : looks) EXPECT_EQ(SourcesSettled(tracker, look.folder), look.packs) << "look " << i++ << ": " << look.why;
}

// What counts as a change: never a file the run writes itself (its
// recording, its screenshots, its printed pages), and, once a pack has said
// which files it read, only those and the manifest.
TEST(LiveReload, OnlyTheGamesSourcesCountNeverWhatTheRunWrites) {
  SourceFilter f;
  f.folder = "/games/attic";
  f.ownFiles = {"/games/attic/walkthrough.txt", "/games/attic/shots/end.png"};
  f.ownFolders = {"/games/attic/prints"};
  const struct {
    const char* name;
    bool before, after;  // counted before and after a pack said what it read
  } cases[] = {
      {"game.toml", true, true},
      {"scripts/boot.quill", true, true},
      {"rooms/attic.png", true, true},
      {"notes.md", true, false},
      {"walkthrough.txt", false, false},  // the recording, though the pack read it
      {"shots/end.png", false, false},
      {"shots/other.png", true, false},
      {"prints/page-0001.pdf", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSource(f, c.name), c.before) << c.name;
  f.read = std::set<std::string>{"/games/attic/scripts/boot.quill", "/games/attic/rooms/attic.png",
                                 "/games/attic/walkthrough.txt"};
  for (const auto& c : cases) EXPECT_EQ(IsSource(f, c.name), c.after) << c.name;

  // A recording written at every look keeps no change from settling, and makes none itself.
  SourceChangeTracker tracker;
  const bool packs[] = {false, false, false, true, false, false};
  for (int look = 0; look < 6; ++look) {
    const int64_t script = look < 2 ? 1 : 2;  // saved between the second and third look
    EXPECT_EQ(SourcesSettled(tracker, StampedFiles({{"scripts/boot.quill", script}, {"walkthrough.txt", look}}), &f),
              packs[look])
        << "look " << look;
  }
}

TEST(LiveReload, TheFolderIsSeenWithoutHiddenFilesOrTheGamesOwnFolder) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("rooms"));
  std::filesystem::create_directories(dir.file(".git"));
  std::filesystem::create_directories(dir.file("out"));
  dir.write("game.toml", "name = 1\n");
  dir.write("rooms/hall.png", "picture");
  dir.write(".game.toml.swp", "an editor's");
  dir.write(".git/index", "history");
  dir.write("out/GAME.KZ0", "packed");
  const SourceSnapshot seen = ScanSourceFolder(dir.path(), {dir.file("out")});
  std::vector<std::string> names;
  for (const auto& [name, stamp] : seen) names.push_back(name);
  EXPECT_THAT(names, testing::ElementsAre("game.toml", "rooms/hall.png"));
  EXPECT_EQ(seen.at("rooms/hall.png").size, 7);
  dir.write("rooms/hall.png", "another picture");
  EXPECT_NE(ScanSourceFolder(dir.path(), {dir.file("out")}), seen);
}

// The recording holds what reached the game up to frame 40 (and the window's
// press for frame 41); the input file goes on after it.
TEST(LiveReload, TheReplayIsTheRecordingThenTheInputFileAfterIt) {
  InputScriptFile recording, file;
  int32_t line = 0;
  std::string why;
  ASSERT_TRUE(ParseInputScript("seed 9\n10 move 5 6\n10 press left\n11 release left\n30 late 200\n40 answer yes\n"
                               "41 press right\n",
                               recording, line, why))
      << why;
  ASSERT_TRUE(ParseInputScript("seed 3\n10 click 5 6\n30 late 100\n35 answer no\n39 expect g100 = 1\n"
                               "40 screenshot a.png\n41 key Escape\n50 late 70\n50 answer no\n60 expect g100 = 2\n"
                               "61 screenshot b.png\n",
                               file, line, why))
      << why;
  const InputScriptFile joined = JoinReplay(recording, file, 40);
  ASSERT_TRUE(joined.seed);
  EXPECT_EQ(*joined.seed, 9u);
  std::vector<std::pair<int64_t, ScriptedEvent::Kind>> events;
  for (const ScriptedEvent& ev : joined.events) events.emplace_back(ev.frame, ev.kind);
  using K = ScriptedEvent::Kind;
  EXPECT_THAT(events, testing::ElementsAre(std::pair{10, K::Move}, std::pair{10, K::Press}, std::pair{11, K::Release},
                                           std::pair{41, K::Press}, std::pair{41, K::Character}));
  ASSERT_EQ(joined.late.size(), 2u);
  EXPECT_EQ(joined.late[0].ms, 200u);
  EXPECT_EQ(joined.late[1].frame, 50);
  ASSERT_EQ(joined.answers.size(), 2u);
  EXPECT_EQ(joined.answers[0].word, AnswerWord::Yes);
  EXPECT_EQ(joined.answers[1].frame, 50);
  ASSERT_EQ(joined.checks.size(), 1u);
  EXPECT_EQ(joined.checks[0].frame, 60);
  ASSERT_EQ(joined.screenshots.size(), 1u);
  EXPECT_EQ(joined.screenshots[0].file, "b.png");
}

// The starter game with a counter of clicks; `step` is what a click adds.
std::string CountingInput(int step) {
  return "param kind, key, button, x, y\n"
         "global clicks at 150\n"
         "const click = 2\n"
         "const hero = 1\n"
         "if kind == click {\n"
         "    clicks = clicks + " +
         std::to_string(step) +
         "\n"
         "    walk_actor_to(hero, x, y)\n"
         "}\n";
}

// A player's click in the window as frame 20 runs (the run's recording has
// it, the input file has not), and the game's input script rewritten as frame
// 60 begins, as an author would save it.
class EditingPlatform : public test::ForwardingPlatform {
 public:
  explicit EditingPlatform(std::string script) : script_(std::move(script)) {}
  uint32_t BeginFramePass(uint32_t period) override {
    ++passes_;
    if (passes_ == 20) {
      PostMessage({MsgType::MouseMove, 300, 420});
      PostMessage({MsgType::LeftDown, 300, 420});
    }
    if (passes_ == 21) PostMessage({MsgType::LeftUp, 300, 420});
    if (passes_ == 60) {
      std::ofstream out(script_, std::ios::binary | std::ios::trunc);
      out << CountingInput(10);
    }
    return ForwardingPlatform::BeginFramePass(period);
  }

 private:
  std::string script_;
  int passes_ = 0;
};

std::map<int, int> DumpedVars(const std::string& text) {
  std::map<int, int> v;
  std::istringstream in(text);
  int n, value;
  while (in >> n >> value) v[n] = value;
  return v;
}

// Three clicks before the change (one the player's, in the window) and two
// after: the game packed again replays the first three from the run's
// recording with its new script, so the run ends as a plain run of the new
// game with those clicks does (five clicks of 10), not with the old game's
// counts or without the player's click.
TEST(LiveReload, AGamePackedAgainReplaysTheRunAndEndsAsAPlainRunOfIt) {
  test::TempDir dir;
  const std::string source = dir.file("src");
  WriteStarterGame(source);
  {
    std::ofstream out(source + "/scripts/input.quill", std::ios::binary | std::ios::trunc);
    out << CountingInput(1);
  }
  const std::string quillkit = std::string(QM_BINARY_DIR) + "/quillkit";
  const test::Outcome packed =
      test::RunShell("'" + quillkit + "' pack '" + source + "' '" + dir.file("first/GAME") + "'");
  ASSERT_EQ(packed.status, 0) << packed.output;
  dir.write("in.txt", "30 click 300 420\n90 click 200 420\n200 click 400 420\n300 click 250 420\n");

  LaunchOptions launch;
  launch.headless = true;
  launch.gamePath = dir.file("first/GAME.KZ0");
  launch.iniPath = dir.file("k.ini");
  launch.inputPath = dir.file("in.txt");
  launch.frames = 400;
  launch.seed = 7;
  launch.watchDir = source;
  launch.dumpVarsPath = dir.file("watched.txt");
  ASSERT_EQ(RunWatching(std::make_unique<EditingPlatform>(source + "/scripts/input.quill"), launch, quillkit), 0);
  const std::map<int, int> watched = DumpedVars(dir.read("watched.txt"));
  EXPECT_EQ(watched.count(150) ? watched.at(150) : 0, 50);

  // A plain run of the new game, packed apart.
  const test::Outcome again =
      test::RunShell("'" + quillkit + "' pack '" + source + "' '" + dir.file("second/GAME") + "'");
  ASSERT_EQ(again.status, 0) << again.output;
  // The player's click, handled after frame 20, reached the game before frame 21.
  dir.write("plain-in.txt", "21 click 300 420\n" + dir.read("in.txt"));
  const test::Outcome plain = test::RunProgramIn(
      dir.path(), "--headless --game second/GAME.KZ0 --ini k2.ini --input plain-in.txt --frames 400 --seed 7 "
                  "--dump-vars plain.txt");
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(dir.read("watched.txt"), dir.read("plain.txt"));
}

// The run's recording kept in the source folder, as the tutorial keeps its
// walkthrough: each game packed again writes it anew, which is no change of
// the sources. One edit makes one pack.
TEST(LiveReload, TheRunsOwnRecordingInTheFolderMakesNoPack) {
  test::TempDir dir;
  const std::string source = dir.file("src");
  WriteStarterGame(source);
  const std::string quillkit = std::string(QM_BINARY_DIR) + "/quillkit";
  const test::Outcome packed =
      test::RunShell("'" + quillkit + "' pack '" + source + "' '" + dir.file("first/GAME") + "'");
  ASSERT_EQ(packed.status, 0) << packed.output;
  LaunchOptions launch;
  launch.headless = true;
  launch.gamePath = dir.file("first/GAME.KZ0");
  launch.iniPath = dir.file("k.ini");
  launch.frames = 400;
  launch.seed = 7;
  launch.watchDir = source;
  launch.recordPath = source + "/walkthrough.txt";
  testing::internal::CaptureStderr();
  const int status = RunWatching(std::make_unique<EditingPlatform>(source + "/scripts/input.quill"), launch, quillkit);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << said;
  size_t packs = 0;
  for (size_t at = said.find("packing it again"); at != std::string::npos; at = said.find("packing it again", at + 1))
    ++packs;
  EXPECT_EQ(packs, 1u) << said;
  EXPECT_THAT(said, HasSubstr("the game packed again goes on from frame"));
}

TEST(LiveReload, WatchingNeedsAGamesSourceFolder) {
  test::TempDir dir;
  const test::Outcome o = test::RunProgramIn(dir.path(), "--headless --frames 5 --watch nowhere");
  EXPECT_EQ(o.status, 2);
  EXPECT_THAT(o.output, HasSubstr("--watch needs a game's source folder, with its game.toml: 'nowhere' has none"));
}

}  // namespace
}  // namespace qm

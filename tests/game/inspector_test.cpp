// The inspector: the game's state in its view, the author's requests done
// between frames, and the game's own output untouched by it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "core/engine.h"
#include "game/frame.h"
#include "game/inspector.h"
#include "save/sample_session.h"
#include "support/forwarding_platform.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

// Keeps the views the engine shows and hands it the requests a test plans, by frame.
class InspectorCatcher : public test::ForwardingPlatform {
 public:
  void ShowInspector(const InspectorView* view) override {
    if (!view) return;
    last = *view;
    frames.push_back(view->frame);
    if (!view->stoppedAt.empty() && !wasStopped) stops.push_back(view->stoppedAt);  // each stop once
    wasStopped = !view->stoppedAt.empty();
  }
  void TakeInspectorRequests(InspectorRequests& out) override {
    out = InspectorRequests{};
    if (!firstTaken) {
      firstTaken = true;
      out.addBreakpoints.push_back("rooms/hall/lamp_switch.quill:7");  // set-state, as the lamp goes on
      out.writes.push_back({150, 7});
    }
    // Held at the breakpoint: three rounds held, a step, then on.
    if (last.paused) {
      if (++heldRounds == 3) out.step = true;
      if (heldRounds == 6) out.resume = true;
    }
  }
  InspectorView last;
  std::vector<int64_t> frames;
  std::vector<std::string> stops;
  bool firstTaken = false;
  bool wasStopped = false;
  int heldRounds = 0;
};

TEST(Inspector, ShowsTheGameAndDoesWhatTheAuthorAsks) {
  test::TempDir dir;
  sample::PackSample(dir.path());
  dir.write("in.txt", "10 key Escape\n30 click 560 250\n");
  LaunchOptions launch;
  launch.headless = true;
  launch.gamePath = dir.path() + "/SAMPLE.KZ0";
  launch.iniPath = dir.path() + "/k.ini";
  launch.inputPath = dir.path() + "/in.txt";
  launch.frames = 800;
  launch.seed = 1;
  launch.inspect = true;
  auto platform = std::make_unique<InspectorCatcher>();
  InspectorCatcher& catcher = *platform;
  Engine e(std::move(platform), launch);
  ASSERT_EQ(RunGuarded(e), 0);

  // The variable written at the first frame, and the lamp lit in the end.
  const InspectorView& v = catcher.last;
  ASSERT_GT(v.variables.size(), 150u);
  EXPECT_EQ(v.variables[150].value, 7);
  EXPECT_EQ(v.variables[111].value, 2);
  EXPECT_EQ(v.variables[21].name, "g21 current_room");
  // The breakpoint stopped the loop once, on its line in the lamp's code; it
  // held (the same frame shown three times), stepped one frame, held again, then went on.
  ASSERT_EQ(catcher.stops.size(), 1u);
  EXPECT_EQ(catcher.stops[0].rfind("rooms/hall/lamp_switch.quill:7 (script ", 0), 0u) << catcher.stops[0];
  const auto held = std::adjacent_find(catcher.frames.begin(), catcher.frames.end());
  ASSERT_NE(held, catcher.frames.end());
  const int64_t stopFrame = *held;
  // The stopped frame's view, then three rounds held (the third asks for the step); the stepped
  // frame's view (the fourth request), two more rounds (the sixth lets it go on); then the frames run.
  EXPECT_EQ(std::count(catcher.frames.begin(), catcher.frames.end(), stopFrame), 4);
  EXPECT_EQ(std::count(catcher.frames.begin(), catcher.frames.end(), stopFrame + 1), 3);
  EXPECT_EQ(std::count(catcher.frames.begin(), catcher.frames.end(), stopFrame + 2), 1);
  EXPECT_EQ(catcher.frames.back(), 800);
  // The hall's walk boxes (game.toml) as drawn over the picture.
  ASSERT_GE(v.shapes.size(), 2u);
  EXPECT_EQ(v.shapes[0].label, "box 1");
  EXPECT_EQ(v.shapes[0].points, (std::vector<int32_t>{16, 356, 624, 356, 624, 384, 16, 384}));
  EXPECT_EQ(v.shapes[1].points, (std::vector<int32_t>{16, 384, 624, 384, 624, 470, 16, 470}));
  // The scripts with their source lines; the lamp's object state.
  ASSERT_FALSE(v.tables.empty());
  EXPECT_EQ(v.tables[0].title, "Scripts");
  bool lineShown = false;
  for (const auto& row : v.tables[0].rows) lineShown = lineShown || row.back().find(".quill:") != std::string::npos;
  EXPECT_TRUE(lineShown);
  bool lampOn = false;
  for (const InspectorTable& t : v.tables)
    if (t.title == "Objects")
      for (const auto& row : t.rows) lampOn = lampOn || (row[0] == "2" && row[1] == "2");
  EXPECT_TRUE(lampOn);
}

// With the panels from the start, a headless run writes the same picture,
// sound and variables as without them.
TEST(Inspector, LeavesTheGamesOutputAsItIs) {
  test::TempDir dir;
  sample::PackSample(dir.path());
  const std::string replay = sample::SampleSource() + "/replay.txt";
  for (const char* run : {"plain", "inspected"}) {
    const std::string r = run;
    const test::Outcome o = test::RunProgramIn(
        dir.path(), "--headless --game SAMPLE.KZ0 --ini " + r + ".ini --seed 3 --frames 800 --input '" + replay +
                        "' --screenshot 800:" + r + ".png --audio-out " + r + ".wav --dump-vars " + r + ".txt" +
                        (r == "inspected" ? " --inspect" : ""));
    ASSERT_EQ(o.status, 0) << o.output;
  }
  EXPECT_TRUE(dir.read("plain.png") == dir.read("inspected.png"));
  EXPECT_TRUE(dir.read("plain.wav") == dir.read("inspected.wav"));
  EXPECT_EQ(dir.read("plain.txt"), dir.read("inspected.txt"));
}

// The inspector's key is an author's: a player's released game ignores it
// unless the player asked for the debug keys.
TEST(Inspector, ItsKeyWorksForAnAuthorOnly) {
  struct Case {
    bool inspect, watch, debug;
    const char* ini;
    bool works;
  } cases[] = {
      {false, false, false, "", false},
      {false, false, false, "[GAME]\nDebugKeys=0\n", false},
      {true, false, false, "", true},
      {false, true, false, "", true},
      {false, false, true, "", true},
      {false, false, false, "[GAME]\nDebugKeys=1\n", true},
  };
  for (const Case& c : cases) {
    LaunchOptions launch;
    launch.inspect = c.inspect;
    if (c.watch) launch.watchDir = "/tmp/game";
    test::TestEngine e(256, launch);
    e->settings.debugMode = c.debug;
    e.dir.write("kzgames.ini", c.ini);
    EXPECT_EQ(InspectorKeyWorks(*e), c.works) << c.inspect << c.watch << c.debug << c.ini;
  }
}

}  // namespace
}  // namespace qm

// The queued loader: globs asked for early get their memory at once and
// their bytes in idle slices; a glob used early is completed at once.
#include "resources/queued_loader.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "core/engine.h"
#include "packer/sound_block.h"
#include "platform/settings.h"
#include "resources/globs.h"
#include "resources/index.h"
#include "support/forwarding_platform.h"
#include "support/game_fixture.h"

namespace qm {
namespace {

// A script of n bytes whose bytes say where they are.
Bytes Script(size_t n, uint8_t seed) {
  Bytes code(n);
  for (size_t i = 0; i < n; ++i) code[i] = static_cast<uint8_t>(i * 7 + seed);
  return MakeBlock(ID_SCRP, code);
}

struct QueuedLoaderTest : ::testing::Test {
  test::TestEngine t{256};
  Engine& e = *t;
  Bytes big = Script(40000, 1), other = Script(9000, 2), sound;

  void Load(const std::string& settings = "") {
    t.dir.write("kzgames.ini", "[GAME]\n" + settings);
    GameBuilder g = test::SmallGame();
    g.SetMax(kMaxSounds, 4);
    g.AddGlob(kGlobScript, 3, big, 1).AddGlob(kGlobScript, 4, other, 2);
    SoundParts p;
    p.samples.assign(5000, 77);
    sound = SoundBlock(p);
    g.AddGlob(kGlobSound, 2, sound, 1);
    test::LoadGame(t, g, 1 << 20);
    InitQueuedLoader(e);
  }
  // New settings, read again by the loader's start-up.
  void Settings(const std::string& settings) {
    t.dir.write("kzgames.ini", "[GAME]\n" + settings);
    InitQueuedLoader(e);
  }
  std::vector<uint8_t> Glob(int32_t type, int32_t n) {
    const uint8_t* p = GetRawGlobAddr(e, type, n);
    return p ? std::vector<uint8_t>(p, p + GetGlobHeapSize(e, type, n)) : std::vector<uint8_t>{};
  }
};

// Headless runs never test the drive: the fixed speed, scaled as the setting is; the setting overrides it.
TEST_F(QueuedLoaderTest, TheHeadlessDriveSpeedIsFixed) {
  Load();
  EXPECT_EQ(e.loader.driveSpeed, kHeadlessDriveSpeed * 1024 / 1000);
  Settings("CDROMBufferingSpeed=300\n");
  EXPECT_EQ(e.loader.driveSpeed, 307);
  // The test itself on the virtual clock times every read at 0 ms: faster than it can tell.
  EXPECT_EQ(TestDriveSpeed(e), kFastDriveSpeed);
}

TEST_F(QueuedLoaderTest, AQueuedGlobIsReadInIdleSlices) {
  Load("CDROMBufferingSpeed=1000\n");  // 1024 bytes a millisecond
  QL_QueueGlob(e, kGlobScript, 3);
  EXPECT_EQ(QL_IsQueued(e, kGlobScript, 3), 1);
  EXPECT_NE(GetRawGlobAddr(e, kGlobScript, 3), nullptr);  // its memory at once
  EXPECT_EQ(QL_Progress(e, kGlobScript, 3), 0);
  QL_Service(e, 10);  // chooses and primes
  EXPECT_EQ(QL_Progress(e, kGlobScript, 3), 0);
  int32_t last = 0, slices = 0;
  while (QL_IsQueued(e, kGlobScript, 3)) {
    QL_Service(e, 10);
    ++slices;
    const int32_t p = QL_Progress(e, kGlobScript, 3);
    EXPECT_GE(p, last);
    last = p;
  }
  EXPECT_EQ(slices, 4);  // 40008 bytes at 10240 a slice
  EXPECT_EQ(QL_Progress(e, kGlobScript, 3), 100);
  EXPECT_EQ(Glob(kGlobScript, 3), big);
  EXPECT_EQ(QL_Progress(e, kGlobScript, 4), -1);
  EXPECT_EQ(QL_Progress(e, kGlobScript, 99), -1);
  // Nothing more to do; no time, nothing done.
  QL_Service(e, 10);
  QL_Service(e, 0);
}

TEST_F(QueuedLoaderTest, AGlobUsedEarlyIsCompletedAtOnce) {
  Load("CDROMBufferingSpeed=1000\n");
  // A sound: its glob is the inner block with the 8 spare bytes.
  QL_QueueGlob(e, kGlobSound, 2);
  QL_QueueGlob(e, kGlobScript, 3);
  QL_Service(e, 10);
  QL_Service(e, 2);  // the sound is read first (queued first), part of it
  EXPECT_GT(QL_Progress(e, kGlobSound, 2), 0);
  EXPECT_LT(QL_Progress(e, kGlobSound, 2), 100);
  const uint8_t* p = GetGlobAddr(e, kGlobSound, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(QL_IsQueued(e, kGlobSound, 2), 0);
  EXPECT_EQ(Glob(kGlobSound, 2), std::vector<uint8_t>(sound.begin() + 8, sound.end()));
  // One not started yet is read whole by the glob loader.
  GetGlobAddr(e, kGlobScript, 3);
  EXPECT_EQ(QL_IsQueued(e, kGlobScript, 3), 0);
  EXPECT_EQ(Glob(kGlobScript, 3), big);
}

TEST_F(QueuedLoaderTest, PrioritiesResidentGlobsAndTheSwitchOff) {
  Load();
  QL_QueueGlob(e, kGlobScript, 3, 1);
  QL_QueueGlob(e, kGlobScript, 4, 0);
  QL_Service(e, 1);
  EXPECT_EQ(e.loader.entries[e.loader.current].number, 4);  // the lower priority first
  // A resident glob is not queued again; its age goes back to 1.
  GetGlobAddr(e, kGlobScript, 2);
  e.globs.types[kGlobScript].timeStamp[2] = 50;
  QL_QueueGlob(e, kGlobScript, 2);
  EXPECT_EQ(QL_IsQueued(e, kGlobScript, 2), 0);
  EXPECT_EQ(e.globs.types[kGlobScript].timeStamp[2] & kGlobAgeMask, 1);
  // Freed globs leave the queue.
  NukeGlob(e, kGlobScript, 3);
  EXPECT_EQ(QL_IsQueued(e, kGlobScript, 3), 0);
  // Globs the game does not have.
  EXPECT_THAT(test::FatalMessage([&] { QL_QueueGlob(e, kGlobScript, 7); }), testing::EndsWith("script 7 undefined in loader"));
  // "NoCDBuffering": nothing is queued, every load is the glob loader's.
  Settings("NoCDBuffering=1\n");
  QL_QueueGlob(e, kGlobScript, 3);
  EXPECT_EQ(QL_IsQueued(e, kGlobScript, 3), 0);
  EXPECT_EQ(GetRawGlobAddr(e, kGlobScript, 3), nullptr);
}

// Progress of large and empty globs: no 32-bit overflow, no division by zero.
TEST_F(QueuedLoaderTest, ProgressOfHugeAndEmptyGlobs) {
  Load();
  QL_QueueGlob(e, kGlobScript, 3);
  LoadQueueEntry& q = e.loader.entries[0];
  ASSERT_EQ(q.number, 3);
  q.size = 30000000;
  q.bytesLeft = 10000000;
  EXPECT_EQ(QL_Progress(e, kGlobScript, 3), 66);
  q.size = 0;
  q.bytesLeft = 0;
  EXPECT_EQ(QL_Progress(e, kGlobScript, 3), 100);
}

// A background read that comes up short drops the part read; the glob loader then reads it whole.
TEST_F(QueuedLoaderTest, AShortBackgroundReadIsNotKept) {
  Load("CDROMBufferingSpeed=1000\n");
  QL_QueueGlob(e, kGlobScript, 3);
  QL_Service(e, 10);
  QL_Service(e, 10);
  std::filesystem::resize_file(e.settings.dataFiles[1], std::filesystem::file_size(e.settings.dataFiles[1]) - 45000);
  QL_Service(e, 30);
  EXPECT_EQ(QL_IsQueued(e, kGlobScript, 3), 0);
  EXPECT_EQ(GetRawGlobAddr(e, kGlobScript, 3), nullptr);
}

// With a window the drive is tested once a machine, its progress in the window's title, and the result
// remembered in [MyComputer]; a remembered result skips the test, a forgotten one makes it run again.
class WindowPlatform final : public test::ForwardingPlatform {
 public:
  explicit WindowPlatform(std::vector<std::string>& titles) : titles_(titles) {}
  bool IsHeadless() const override { return false; }
  void SetTitle(const std::string& t) override { titles_.push_back(t); }

 private:
  std::vector<std::string>& titles_;
};

TEST_F(QueuedLoaderTest, TheDriveIsTestedOnceAMachine) {
  Load();
  std::vector<std::string> titles;
  e.platform = std::make_unique<WindowPlatform>(titles);
  InitQueuedLoader(e);
  // Every read timed at 0 ms on the virtual clock: faster than the test can tell.
  EXPECT_EQ(GetMachineNumber(e, "DriveBufferingTestResult", 0), kFastDriveSpeed);
  EXPECT_EQ(e.loader.driveSpeed, kFastDriveSpeed * 1024 / 1000);
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[titles.size() - 2], "Testing the drive: 100%");
  EXPECT_EQ(titles.back(), "Quillmoor");  // the window's own title again
  // Remembered: no test (without the data file one would find 222).
  PutMachineNumber(e, "DriveBufferingTestResult", 300);
  titles.clear();
  std::filesystem::rename(e.settings.dataFiles[1], e.settings.dataFiles[1] + ".away");
  InitQueuedLoader(e);
  EXPECT_TRUE(titles.empty());
  EXPECT_EQ(e.loader.driveSpeed, 307);
  // Forgotten: tested again.
  IniPutString(e, std::nullopt, std::string(kMachineSection), "DriveBufferingTestResult", std::nullopt);
  InitQueuedLoader(e);
  EXPECT_EQ(GetMachineNumber(e, "DriveBufferingTestResult", 0), 222);
}

}  // namespace
}  // namespace qm

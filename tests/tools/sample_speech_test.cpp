// Self-voicing in the sample as a player who cannot read the screen meets
// it: the speech log of a headless run lists the title's lines, the
// sentence line naming what is under the pointer as it moves over the
// hall's things, and the quit question's box; nothing is said with
// self-voicing off, and the same run writes the same log.
#include <gmock/gmock.h>

#include <string>

#include "packer/manifest.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

TEST(SampleSpeech, TheFirstSceneIsSaidWithWhatIsUnderThePointer) {
  test::TempDir dir;
  WriteGameFiles(PackGame(std::string(QM_SOURCE_DIR) + "/games/sample"), dir.path(), "SAMPLE");
  // The title, begun by a click; the keeper's greeting (a spoken line) skipped; the pointer over the study
  // door and the rug (as the game's own hotspot test places them), off them, and the window closed.
  dir.write("in.txt",
            "30 click 320 300\n50 key Escape\n70 move 119 195\n90 move 300 356\n110 move 320 100\n130 close\n");
  const std::string run = "--headless --game SAMPLE.KZ0 --input in.txt --frames 200 --speech-log ";
  dir.write("on.ini", "[SAMPLE]\nSelfVoicing=1\nDriveCPath=" + dir.path() + "/saves\n");
  ASSERT_EQ(test::RunProgramIn(dir.path(), run + "speech.txt --ini on.ini").status, 0);
  const std::string quit = "130 The Keeper's Lamp. Do you want to leave the keeper's house?  He will keep the lamp lit "
                           "for you. Yes. No\n";
  EXPECT_EQ(dir.read("speech.txt"),
            "2 The Keeper's Lamp\n"
            "2 A small adventure for Quillmoor\n"
            "2 Click to begin. A right click changes what a click does.\n"
            "2 S: save and load O: options P: pause Escape: skip a scene\n"
            "50 Log\n"
            "50 Walk to\n"
            "70 Walk to study door\n"
            "90 Walk to rug\n"
            "110 Walk to\n" + quit);
  ASSERT_EQ(test::RunProgramIn(dir.path(), run + "again.txt --ini on.ini").status, 0);
  EXPECT_EQ(dir.read("again.txt"), dir.read("speech.txt"));

  dir.write("off.ini", "[SAMPLE]\nDriveCPath=" + dir.path() + "/saves\n");
  ASSERT_EQ(test::RunProgramIn(dir.path(), run + "off.txt --ini off.ini").status, 0);
  EXPECT_EQ(dir.read("off.txt"), "");
  // F2 turns it on while the game runs, says so, and keeps it.
  dir.write("f2.txt", "20 key F2\n30 click 320 300\n130 close\n");
  ASSERT_EQ(test::RunProgramIn(dir.path(),
                               "--headless --game SAMPLE.KZ0 --input f2.txt --frames 200 --ini off.ini --speech-log f2log.txt")
                .status,
            0);
  EXPECT_THAT(dir.read("f2log.txt"), testing::StartsWith("20 Self-voicing on\n"));
  EXPECT_THAT(dir.read("f2log.txt"), testing::EndsWith(quit));
  EXPECT_THAT(dir.read("off.ini"), testing::HasSubstr("SelfVoicing=1"));
}

}  // namespace
}  // namespace qm

// The sample game, packed from its manifest, its pictures and its assembly
// sources, played headless by the built program: its scripts leave their
// results in global variables that --dump-vars writes out, and the screen
// shows the hall's picture with its objects' pictures for their states.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "packer/manifest.h"
#include "save/sample_session.h"
#include "packer/png_image.h"
#include "packer/render.h"
#include "support/png_pixels.h"
#include "support/run_program.h"
#include "support/test_engine.h"
#include "platform/files.h"
#include "resources/blocks.h"

namespace qm {
namespace {


// The hall as the player sees it, in the hall's colour indices: its picture
// with each object's picture for its state laid over it, the painting on the
// wall (a Wiz image: colour 5 is see-through), and the keeper's cel with its
// bottom centre on his feet at (x, 450), where he is full size (colour 255 is
// see-through).
Image ExpectedHallIndices(const char* door, const char* lamp, const char* keeper, int keeperX = 256) {
  Image hall = LoadPngImage(sample::SampleSource() + "/rooms/hall.png");
  const struct {
    std::string file;
    int x, y;
    uint8_t clear;
  } objects[] = {{std::string("rooms/") + door, 96, 152, 255},
                 {std::string("rooms/") + lamp, 552, 184, 255},
                 {"images/painting.png", 248, 150, 5},
                 {std::string("costumes/") + keeper, keeperX - 16, 450 - 79, 255}};
  for (const auto& o : objects) {
    const Image picture = LoadPngImage(sample::SampleSource() + "/" + o.file);
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (const uint8_t c = picture.pixels[y * picture.width + x]; c != o.clear)
          hall.pixels[(o.y + y) * hall.width + o.x + x] = c;
  }
  return hall;
}

std::vector<uint8_t> Rgb(const Image& hall) {
  std::vector<uint8_t> rgb;
  for (const uint8_t c : hall.pixels) rgb.insert(rgb.end(), &hall.palette[3 * c], &hall.palette[3 * c + 3]);
  return rgb;
}

// The same as RGB triples.
std::vector<uint8_t> ExpectedHall(const char* door, const char* lamp, const char* keeper, int keeperX = 256) {
  return Rgb(ExpectedHallIndices(door, lamp, keeper, keeperX));
}

// The number of pixels that differ.
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  return n;
}

TEST(SampleGame, BootScriptsLeaveTheirResultsInGlobalsAndTheHallShowsItsObjects) {
  test::TempDir dir;
  WriteGameFiles(PackGame(sample::SampleSource()), dir.path(), "SAMPLE");
  // The narrator's title shows from frame 11 for about 110 frames, the keeper's line after it until about
  // frame 260, then the long line until about frame 620.
  const test::Outcome run = test::RunProgramIn(dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --frames 800 "
                                                            "--dump-vars vars.txt --screenshot 2:start.png "
                                                            "--screenshot 40:title.png --screenshot 180:keeper.png "
                                                            "--screenshot 400:line.png --screenshot 800:hall.png "
                                                            "--audio-out hall.wav");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");

  std::map<int, int> vars;
  std::istringstream in(dir.read("vars.txt"));
  for (int n, v; in >> n >> v;) vars[n] = v;
  const std::map<int, int> expected = {
      {100, 10},     {101, 55}, {102, 79}, {103, -142}, {104, 300005}, {105, 5},
      {106, 1},      {107, 84}, {108, 3},  {109, 125},  {110, 1234},
      {111, 0},      {112, 2},  // the lamp is the player's to light; the door opened
      {113, 1},      {114, 2},  {115, 2},  // the door's creak ended, then the keeper's spoken line on channel 2
      {20, 1},       {19, 1},   // user input and the cursor are on
  };
  for (const auto& [n, v] : expected) EXPECT_EQ(vars[n], v) << "global " << n;

  // At first the door is closed; by frame 800 the opening cutscene has
  // opened it and the narrator's text is gone.
  const struct {
    const char* shot;
    const char* door;
    const char* lamp;
  } shots[] = {{"start.png", "door_closed.png", "lamp_off.png"}, {"hall.png", "door_open.png", "lamp_off.png"}};
  for (const auto& s : shots) {
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = test::ReadPngRgb(dir.file(s.shot), w, h);
    ASSERT_EQ(w, 640) << s.shot;
    ASSERT_EQ(h, 480) << s.shot;
    // The keeper stands, or blinks in one step of his idle animation.
    const int standing = Differing(shown, ExpectedHall(s.door, s.lamp, "keeper_stand.png"));
    const int blinking = Differing(shown, ExpectedHall(s.door, s.lamp, "keeper_blink.png"));
    EXPECT_EQ(std::min(standing, blinking), 0) << s.shot;
  }

  // The title, centred at the top, is the line quillkit renders in the same
  // charset: the same pixels in the title's colour, shifted to where it stands.
  const Image palette = LoadPngImage(sample::SampleSource() + "/rooms/hall.png");
  auto textPixels = [&](const std::string& shot, int colour, int top, int bottom) {
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = test::ReadPngRgb(dir.file(shot), w, h);
    std::set<std::pair<int, int>> at;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < w; ++x)
        if (std::equal(&shown[3 * (y * w + x)], &shown[3 * (y * w + x) + 3], &palette.palette[3 * colour])) at.insert({y, x});
    return at;
  };
  const Image title = RenderText(dir.file("SAMPLE.KZ0"), 1, "Quillmoor: the sample game", 57);
  std::set<std::pair<int, int>> rendered;
  for (int y = 0; y < title.height; ++y)
    for (int x = 0; x < title.width; ++x)
      if (title.pixels[y * title.width + x] == 57) rendered.insert({y, x});
  const std::set<std::pair<int, int>> shownTitle = textPixels("title.png", 57, 0, 80);
  ASSERT_FALSE(rendered.empty());
  ASSERT_FALSE(shownTitle.empty());
  int minX = 640, shownMinX = 640;
  for (const auto& p : rendered) minX = std::min(minX, p.second);
  for (const auto& p : shownTitle) shownMinX = std::min(shownMinX, p.second);
  std::set<std::pair<int, int>> moved;
  for (const auto& [y, x] : rendered) moved.insert({y + 16, x - minX + shownMinX});
  EXPECT_EQ(moved, shownTitle);
  EXPECT_NEAR(shownMinX + title.width / 2, 320, 4);  // centred

  // The keeper's line stands centred above his head (his feet at 256, 450; his talk position 100 rows up),
  // in his talk colour, and is gone with the rest of the text by the end.
  const std::set<std::pair<int, int>> spoken = textPixels("keeper.png", 56, 200, 480);
  ASSERT_FALSE(spoken.empty());
  int spokenLeft = 640, spokenRight = 0, spokenBottom = 0;
  for (const auto& [y, x] : spoken) {
    spokenLeft = std::min(spokenLeft, x);
    spokenRight = std::max(spokenRight, x);
    spokenBottom = std::max(spokenBottom, y);
  }
  EXPECT_NEAR((spokenLeft + spokenRight) / 2, 256, 8);
  EXPECT_LT(spokenBottom, 450 - 79);  // above the keeper's head
  EXPECT_GE(spokenBottom, 450 - 100);
  EXPECT_TRUE(textPixels("hall.png", 56, 0, 480).empty());

  // The long line breaks at a space into lines one font height apart, all right of x 20.
  const std::set<std::pair<int, int>> line = textPixels("line.png", 75, 360, 480);
  ASSERT_FALSE(line.empty());
  std::set<int> rows;
  int left = 640;
  for (const auto& [y, x] : line) {
    rows.insert(y);
    left = std::min(left, x);
  }
  EXPECT_GE(*rows.rbegin() - *rows.begin(), 19);
  EXPECT_GE(left, 20);
  EXPECT_TRUE(textPixels("hall.png", 75, 360, 480).empty());
  // The sound as played: a whole WAVE file of the run's length, the hum
  // looping from the start, and the same bytes in a second run.
  const std::string wav = dir.read("hall.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  const size_t samples = wav.size() - 44;
  EXPECT_GT(samples, 11025u * 2);  // 800 frames at 60 a second, and the start-up's video test
  size_t quiet = 0;
  for (size_t i = 44; i < wav.size(); ++i) quiet += static_cast<uint8_t>(wav[i]) == 128;
  EXPECT_LT(quiet, samples / 2);
  const test::Outcome again = test::RunProgramIn(dir.path(), "--headless --game SAMPLE.KZ0 --ini k2.ini --frames 800 "
                                                              "--audio-out again.wav");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(dir.read("again.wav") == wav) << "two headless runs played different sound";
}

// The sample's replay (tests/games/hall/replay.txt), played headless: Escape
// skips the opening cutscene, so the door is open long before its second;
// a click on the lamp walks the keeper from beside the door to the lamp's
// walk-to point, where he turns to it and switches it on. Every run alike.
TEST(SampleGame, TheReplayWalksTheKeeperToTheLampAndLightsIt) {
  test::TempDir dir;
  WriteGameFiles(PackGame(sample::SampleSource()), dir.path(), "SAMPLE");
  const std::string replay = sample::SampleSource() + "/replay.txt";
  std::string first;
  for (const char* run : {"a", "b"}) {
    const test::Outcome r = test::RunProgramIn(
        dir.path(), std::string("--headless --game SAMPLE.KZ0 --ini k.ini --frames 800 --input '") + replay +
                        "' --dump-vars " + run + ".txt --screenshot 20:" + run + "20.png --screenshot 800:" + run +
                        "800.png");
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<int, int> vars;
    std::istringstream in(dir.read(std::string(run) + ".txt"));
    for (int n, v; in >> n >> v;) vars[n] = v;
    EXPECT_EQ(vars[111], 2) << "the lamp is lit";
    EXPECT_EQ(vars[112], 2) << "the door is open";
    EXPECT_EQ(vars[119], 1) << "one click";
    EXPECT_EQ(vars[3], 0) << "the cutscene ended after its override";
    int w = 0, h = 0;
    // Frame 20: the door already open (the narrator's title is on the screen too: the door's rectangle only).
    const std::vector<uint8_t> early = test::ReadPngRgb(dir.file(std::string(run) + "20.png"), w, h);
    const std::vector<uint8_t> open = ExpectedHall("door_open.png", "lamp_off.png", "keeper_stand.png");
    int doorDiffers = 0;
    for (int y = 152; y < 352; ++y)
      for (int x = 96; x < 208; ++x)
        for (int c = 0; c < 3; ++c) doorDiffers += early[3 * (640 * y + x) + c] != open[3 * (640 * y + x) + c];
    EXPECT_EQ(doorDiffers, 0);
    // Frame 800: the keeper at the lamp's walk-to point (500, 450), the lamp lit, the text gone.
    const std::vector<uint8_t> last = test::ReadPngRgb(dir.file(std::string(run) + "800.png"), w, h);
    EXPECT_EQ(std::min(Differing(last, ExpectedHall("door_open.png", "lamp_on.png", "keeper_stand.png", 500)),
                       Differing(last, ExpectedHall("door_open.png", "lamp_on.png", "keeper_blink.png", 500))),
              0);
    if (first.empty())
      first = dir.read(std::string(run) + "800.png");
    else
      EXPECT_TRUE(dir.read(std::string(run) + "800.png") == first) << "two runs of the replay differ";
  }
}

// The lamp switched on and off again: its place on the wall is what it was
// before it was ever lit, with no trace of the lit lamp's glow around it.
TEST(SampleGame, TheLampSwitchedOffAgainLooksAsBeforeItWasLit) {
  test::TempDir dir;
  WriteGameFiles(PackGame(sample::SampleSource()), dir.path(), "SAMPLE");
  dir.write("lamp.txt",
            "10 key Escape\n"
            "30 click 560 250\n"    // the keeper walks to the lamp and lights it
            "820 click 560 250\n");  // and switches it off again where he stands
  const test::Outcome r = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --frames 950 --input lamp.txt --dump-vars v.txt "
                  "--screenshot 25:before.png --screenshot 800:lit.png --screenshot 950:after.png");
  ASSERT_EQ(r.status, 0) << r.output;
  std::map<int, int> vars;
  std::istringstream in(dir.read("v.txt"));
  for (int n, v; in >> n >> v;) vars[n] = v;
  EXPECT_EQ(vars[111], 1) << "the lamp is off";
  EXPECT_EQ(vars[119], 2) << "two clicks";
  int w = 0, h = 0;
  const std::vector<uint8_t> before = test::ReadPngRgb(dir.file("before.png"), w, h);
  const std::vector<uint8_t> lit = test::ReadPngRgb(dir.file("lit.png"), w, h);
  const std::vector<uint8_t> after = test::ReadPngRgb(dir.file("after.png"), w, h);
  int litDiffers = 0, afterDiffers = 0;
  for (int y = 184; y < 280; ++y)
    for (int x = 552; x < 600; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = 3 * (640 * y + x) + c;
        litDiffers += lit[i] != before[i];
        afterDiffers += after[i] != before[i];
      }
  EXPECT_GT(litDiffers, 0) << "the lamp was lit in between";
  EXPECT_EQ(afterDiffers, 0);
  // The whole hall as it should look: the door open, the lamp off, the keeper at the lamp.
  EXPECT_EQ(std::min(Differing(after, ExpectedHall("door_open.png", "lamp_off.png", "keeper_stand.png", 500)),
                     Differing(after, ExpectedHall("door_open.png", "lamp_off.png", "keeper_blink.png", 500))),
            0);
}

// A click on the painting takes a picture of it as the screen shows it and
// pins the picture left of the door (the screen's colour 5 is see-through in
// it, as in every captured image); the game's own cursor, an arrow in the
// hall's colours, stands at the pointer in a screenshot taken with it.
TEST(SampleGame, APictureOfThePaintingGoesOnTheWallAndTheCursorIsTheGames) {
  test::TempDir dir;
  WriteGameFiles(PackGame(sample::SampleSource()), dir.path(), "SAMPLE");
  dir.write("photo.txt", "10 key Escape\n650 click 280 180\n700 move 400 300\n");
  const test::Outcome r = test::RunProgramIn(
      dir.path(), "--headless --game SAMPLE.KZ0 --ini k.ini --frames 800 --input photo.txt --dump-vars vars.txt "
                  "--screenshot 640:before.png --screenshot 800:after.png --screenshot-cursor");
  ASSERT_EQ(r.status, 0) << r.output;
  std::map<int, int> vars;
  std::istringstream in(dir.read("vars.txt"));
  for (int n, v; in >> n >> v;) vars[n] = v;
  EXPECT_EQ(vars[130], 1) << "one picture taken";

  const Image hall = ExpectedHallIndices("door_open.png", "lamp_off.png", "keeper_stand.png");
  Image photo = hall;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      if (const uint8_t c = hall.pixels[(150 + y) * 640 + 248 + x]; c != 5) photo.pixels[(180 + y) * 640 + 8 + x] = c;
  const std::vector<uint8_t> want = Rgb(photo);
  int w = 0, h = 0;
  const std::vector<uint8_t> before = test::ReadPngRgb(dir.file("before.png"), w, h);
  const std::vector<uint8_t> after = test::ReadPngRgb(dir.file("after.png"), w, h);
  const std::vector<uint8_t> plain = Rgb(hall);
  int differs = 0, before_differs = 0;
  for (int y = 150; y < 240; ++y)
    for (int x = 0; x < 330; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t at = 3 * (640 * y + x) + c;
        if (x >= 96 && x < 248) continue;  // the door and the wall the keeper may cross
        differs += after[at] != want[at];
        before_differs += before[at] != plain[at];
      }
  EXPECT_EQ(differs, 0) << "the painting and its picture";
  EXPECT_EQ(before_differs, 0) << "the painting before the click, no picture yet";

  // The cursor: its hot spot (1, 1) on the pointer at (400, 300), its opaque
  // pixels in the hall's colours.
  const Image cursor = LoadPngImage(sample::SampleSource() + "/images/cursor.png");
  int opaque = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t c = cursor.pixels[y * 32 + x];
      if (c == 5) continue;
      ++opaque;
      const size_t at = 3 * (640 * (299 + y) + 399 + x);
      ASSERT_TRUE(std::equal(&after[at], &after[at] + 3, &hall.palette[3 * c])) << x << "," << y;
    }
  EXPECT_GT(opaque, 100);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The samples of a sound block's "SDAT" child.
std::vector<uint8_t> SdatOf(const std::string& file, size_t at, size_t size) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(file.data()) + at;
  for (size_t c = 8; c + 8 <= size;) {
    const uint32_t n = ReadBE32(p + c + 4);
    if (n < 8 || n > size - c) break;
    if (ReadLE32(p + c) == ID_SDAT) return std::vector<uint8_t>(p + c + 8, p + c + n);
    c += n;
  }
  return {};
}

// Where `part` (minus silence 128) is added to `without` to give `with`, wherever neither clamps:
// the first sample where the two runs differ is taken as its start.
void ExpectAddedAt(const std::string& with, const std::string& without, const std::vector<uint8_t>& part,
                   const char* what) {
  ASSERT_EQ(with.size(), without.size()) << what;
  size_t start = 44;
  while (start < with.size() && with[start] == without[start]) ++start;
  ASSERT_LT(start, with.size()) << what << " is not heard";
  // The part may begin with silence: step back over it.
  size_t lead = 0;
  while (lead < part.size() && part[lead] == 128) ++lead;
  ASSERT_GE(start, 44 + lead);
  start -= lead;
  size_t compared = 0, differing = 0, heard = 0;
  for (size_t i = 0; i < part.size() && start + i < with.size(); ++i) {
    ++heard;
    const int a = static_cast<uint8_t>(with[start + i]), b = static_cast<uint8_t>(without[start + i]);
    if (a == 0 || a == 255 || b == 0 || b == 255) continue;
    ++compared;
    differing += a - b != part[i] - 128;
  }
  EXPECT_EQ(heard, part.size()) << what << " is not heard to its end";
  EXPECT_GT(compared, heard / 2) << what;
  EXPECT_EQ(differing, 0u) << what;
}

// The hall's music streams from the music file and the keeper speaks from the talkie file: each is heard
// sample for sample, the music to its end through the engine's ring several times over (a run without the music file, and one with "NoVoice", differ from the full run by
// exactly its samples), and quillkit dump reads both files.
TEST(SampleGame, TheHallPlaysItsMusicAndTheKeeperSpeaks) {
  test::TempDir dir;
  const GameFiles files = PackGame(sample::SampleSource());
  ASSERT_FALSE(files.talkie.empty());
  ASSERT_FALSE(files.music.empty());
  WriteGameFiles(files, dir.path(), "SAMPLE");
  const test::Outcome dumped = test::RunShell("'" + std::string(QM_BINARY_DIR) + "/quillkit' dump '" +
                                              dir.file("SAMPLE.KZ4") + "' && '" + QM_BINARY_DIR + "/quillkit' dump '" +
                                              dir.file("SAMPLE.KZ2") + "'");
  ASSERT_EQ(dumped.status, 0) << dumped.output;
  EXPECT_NE(dumped.output.find("spooled sound 500: DIGI at "), std::string::npos) << dumped.output;
  EXPECT_NE(dumped.output.find("talkie line: token \\x7fT8,"), std::string::npos) << dumped.output;

  // Without the ramp that softens each restart of the output, the parts add up exactly.
  // 1600 frames: the music (24 seconds) is heard to its end and started again.
  const char* run = "--headless --game SAMPLE.KZ0 --frames 1600 --dump-vars ";
  for (const char* ini : {"a.ini", "c.ini"}) dir.write(ini, "[SAMPLE]\nRampUpSampleCount=0\n");
  ASSERT_EQ(test::RunProgramIn(dir.path(), std::string(run) + "a.txt --ini a.ini --audio-out all.wav").status, 0);
  dir.write("b.ini", "[SAMPLE]\nRampUpSampleCount=0\nNoVoice=1\n");
  ASSERT_EQ(test::RunProgramIn(dir.path(), std::string(run) + "b.txt --ini b.ini --audio-out quiet.wav").status, 0);
  std::map<int, int> vars;
  std::istringstream in(dir.read("a.txt"));
  for (int n, v; in >> n >> v;) vars[n] = v;
  EXPECT_EQ(vars[113], 500) << "the music ended last";
  EXPECT_EQ(vars[114], 3) << "on its channel";
  EXPECT_EQ(vars[115], 3) << "after the door's creak and the keeper's line";
  const std::string all = dir.read("all.wav");
  const std::string talkie = dir.read("SAMPLE.KZ2");
  ExpectAddedAt(all, dir.read("quiet.wav"), SdatOf(talkie, 8, ReadBE32(reinterpret_cast<const uint8_t*>(talkie.data()) + 12)),
                "the keeper's greeting");

  // The music: its entry's offset in the music file's table, then its block there.
  const std::string music = dir.read("SAMPLE.KZ4");
  const size_t entry = music.find("SGEN");
  ASSERT_NE(entry, std::string::npos);
  const uint8_t* table = reinterpret_cast<const uint8_t*>(music.data()) + entry;
  ASSERT_EQ(ReadLE32(table + 8), 500u);
  const size_t at = ReadLE32(table + 12);
  ASSERT_LT(at + 8, music.size());
  const std::vector<uint8_t> tune =
      SdatOf(music, at, ReadBE32(reinterpret_cast<const uint8_t*>(music.data()) + at + 4));
  EXPECT_EQ(tune.size(), ReadLE32(table + 16));
  EXPECT_GT(tune.size(), 3u * 65536);  // longer than the engine's ring
  std::filesystem::remove(dir.file("SAMPLE.KZ4"));
  ASSERT_EQ(test::RunProgramIn(dir.path(), std::string(run) + "c.txt --ini c.ini --audio-out nomusic.wav").status, 0);
  ExpectAddedAt(all, dir.read("nomusic.wav"), tune, "the hall's music");
}

}  // namespace
}  // namespace qm

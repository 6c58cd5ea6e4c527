// The sample adventure as a player meets it, measured: the kit's options heard
// in the sound and seen in how long a line stays, the engine's options box
// enlarging the picture under the pause box, and a long play of random keys
// and clicks that ends as cleanly, and in as little memory, as it began.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/vars.h"
#include "game/frame.h"
#include "packer/game_builder.h"
#include "packer/manifest.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index_format.h"
#include "script/arrays.h"
#include "text/text.h"
#include "support/forwarding_platform.h"
#include "support/png_pixels.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// The sample runs at 30 frames a second; its sound is 11025 samples a second.
constexpr double kSamplesPerFrame = 11025.0 / 30.0;

// The kit's options screen (key O): the rows' heights and the options' places.
constexpr int kSizeRow = 60, kBoxRow = 100;
constexpr int kSpeedRow = 220, kMusicRow = 300, kEffectsRow = 340, kVoicesRow = 380;
constexpr int kFirstOption = 270, kOptionStep = 110;
constexpr int kOff = 0, kLow = 1, kHalf = 2, kFull = 3;  // the volume options, left to right

// The sample packed once for every test here.
class SamplePlayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    packed_ = new test::TempDir;
    WriteGameFiles(PackGame(std::string(QM_SOURCE_DIR) + "/games/sample"), packed_->path(), "SAMPLE");
  }
  static void TearDownTestSuite() {
    delete packed_;
    packed_ = nullptr;
  }

  // Plays the sample headless with the input file's lines for `frames` frames,
  // with fresh settings and saves in this test's folder, calling `each` after
  // every frame. Returns the exit status.
  int Play(const std::string& input, int64_t frames, const std::function<void(Engine&)>& each = {},
           std::unique_ptr<Platform> platform = MakeHeadlessPlatform(), const std::string& audioOut = "",
           const std::string& settings = "") {
    dir.write("in.txt", input);
    dir.write("k.ini", "[SAMPLE]\nDriveCPath=" + dir.path() + "/saves\n" + settings);
    LaunchOptions launch;
    launch.headless = true;
    launch.gamePath = packed_->file("SAMPLE.KZ0");
    launch.iniPath = dir.file("k.ini");
    launch.inputPath = dir.file("in.txt");
    launch.frames = frames;
    launch.seed = 1;
    launch.audioOutPath = audioOut;
    Engine e(std::move(platform), launch);
    // What the run prints (a line for every box it answered) is kept for a failure's message.
    testing::internal::CaptureStderr();
    int code = 0;
    if (StartGuarded(e, code)) {
      for (;;) {
        const LoopStep step = StepGuarded(e);
        if (step.finished) {
          code = step.code;
          break;
        }
        if (step.ranFrame && each) each(e);
        if (step.waitMs) e.platform->WaitUntil(e.platform->Milliseconds() + step.waitMs);
      }
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    fatal = e.errors.errorText + "\n" + printed.substr(printed.size() > 2000 ? printed.size() - 2000 : 0);
    return code;
  }

  // The played sound of a run (unsigned 8-bit samples, 128 silence).
  std::vector<uint8_t> PlayedSound(const std::string& input, int64_t frames) {
    EXPECT_EQ(Play(input, frames, {}, MakeHeadlessPlatform(), dir.file("out.wav")), 0) << fatal;
    std::ifstream in(dir.file("out.wav"), std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The RIFF chunks after the 12-byte header: "fmt " (8-bit mono expected), then "data".
    std::vector<uint8_t> samples;
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(wav[i])); };
    for (size_t at = 12; at + 8 <= wav.size();) {
      const uint32_t size = byte(at + 4) | byte(at + 5) << 8 | byte(at + 6) << 16 | byte(at + 7) << 24;
      if (wav.compare(at, 4, "fmt ") == 0) {
        EXPECT_EQ(wav[at + 8 + 14], 8) << "bits per sample";
        EXPECT_EQ(wav[at + 8 + 2], 1) << "channels";
      }
      if (wav.compare(at, 4, "data") == 0) {
        samples.assign(wav.begin() + static_cast<std::ptrdiff_t>(at + 8),
                       wav.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(wav.size(), at + 8 + size)));
        break;
      }
      at += 8 + size + (size & 1);
    }
    EXPECT_FALSE(samples.empty());
    return samples;
  }

  // The loudness (root mean square) of the sound between two frames.
  static double Loudness(const std::vector<uint8_t>& s, int first, int last) {
    const size_t from = static_cast<size_t>(first * kSamplesPerFrame);
    const size_t to = std::min(s.size(), static_cast<size_t>(last * kSamplesPerFrame));
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += (s[i] - 128.0) * (s[i] - 128.0);
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
  }

  static std::string Click(int frame, int x, int y) {
    return std::to_string(frame) + " click " + std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  static int Option(int i) { return kFirstOption + i * kOptionStep; }

  static test::TempDir* packed_;
  test::TempDir dir;
  std::string fatal;  // the fatal error that ended the last run, and the end of what it printed
};

test::TempDir* SamplePlayer::packed_ = nullptr;

// The title, the greeting skipped, then the options screen (key O) at frame
// 80, where `choices` are clicked; Back at frame 130.
std::string InOptions(const std::string& choices) {
  return "40 click 320 300\n60 key Escape\n80 key o\n" + choices + "130 click 320 455\n";
}

// The hall's tune at each music level, also after it has ended and started
// again (at about frame 760): Off is silent, Low a quarter and Half a half of
// Full. Saved at full volume and loaded after the music was turned off, the
// tune the load starts again is silent.
TEST_F(SamplePlayer, TheMusicPlaysAtTheLevelChosenAlsoWhenItsTuneStartsAgainAndAfterALoad) {
  double level[4][2];
  for (int i = kOff; i <= kFull; ++i) {
    const std::vector<uint8_t> s = PlayedSound(InOptions(Click(110, Option(i), kMusicRow)), 1000);
    level[i][0] = Loudness(s, 200, 700);
    level[i][1] = Loudness(s, 800, 1000);
  }
  for (int part = 0; part < 2; ++part) {
    SCOPED_TRACE(part ? "after the tune started again" : "the tune's first time");
    EXPECT_GT(level[kFull][part], 4.0);
    EXPECT_LT(level[kOff][part], 0.05 * level[kFull][part]);
    EXPECT_NEAR(level[kLow][part] / level[kFull][part], 0.25, 0.1);
    EXPECT_NEAR(level[kHalf][part] / level[kFull][part], 0.5, 0.1);
  }
  const std::string saveThenOffThenLoad =
      "40 click 320 300\n60 key Escape\n80 key s\n" + Click(110, 55, 185) + "110 answer text \"Full\"\n" +
      "160 key o\n" + Click(190, Option(kOff), kMusicRow) + Click(210, 320, 455) + "250 key s\n" + Click(280, 115, 185);
  const std::vector<uint8_t> loaded = PlayedSound(saveThenOffThenLoad, 700);
  EXPECT_LT(Loudness(loaded, 300, 700), 0.05 * level[kFull][0]);
}

// The lamp's switch (the kit's play_sound), heard alone when Wren uses the
// lamp a second time, with the music off: Off is silent, Low and Half quieter
// than Full, in that order.
TEST_F(SamplePlayer, TheSoundEffectsPlayAtTheLevelChosen) {
  double level[4];
  for (int i = kOff; i <= kFull; ++i) {
    const std::string input = InOptions(Click(110, Option(kOff), kMusicRow) + Click(120, Option(i), kEffectsRow)) +
                              "160 key 3\n" + Click(170, 576, 190) + Click(700, 576, 190);
    level[i] = Loudness(PlayedSound(input, 760), 690, 760);
  }
  EXPECT_GT(level[kFull], 1.0);
  EXPECT_LT(level[kOff], 0.05 * level[kFull]);
  EXPECT_NEAR(level[kLow] / level[kFull], 0.25, 0.15);
  EXPECT_NEAR(level[kHalf] / level[kFull], 0.5, 0.15);
}

// How long a line stays (frames with talk shown) at each text speed: with the
// voices off, 60 jiffies and the speed's unit (Fast 1, Normal 2, Slow 3) for
// each of the line's characters, a jiffy a frame at the sample's pace; with a
// voice, as long as the voice at every speed.
TEST_F(SamplePlayer, TheTextSpeedSetsHowLongALineWithoutAVoiceStays) {
  const std::string line = "The moon is full over the garden wall.";  // Wren on the hall's window
  const int characters = static_cast<int>(line.size());
  int shown[2][3];
  for (int voices = 0; voices < 2; ++voices) {
    for (int speed = 0; speed < 3; ++speed) {  // Slow, Normal, Fast
      const std::string choices =
          Click(110, Option(speed), kSpeedRow) + Click(120, Option(voices ? 0 : 1), kVoicesRow);
      int frames = 0;
      ASSERT_EQ(Play(InOptions(choices) + "160 key 2\n" + Click(170, 440, 120), 600,
                     [&](Engine& e) {
                       if (e.frame.framePasses > 170 && ReadVar(e, kVarTalkState) != 0) ++frames;
                     }),
                0)
          << fatal;
      shown[voices][speed] = frames;
    }
  }
  EXPECT_NEAR(shown[0][2], 60 + characters, 3) << "fast";
  EXPECT_NEAR(shown[0][1] - shown[0][2], characters, 2) << "normal against fast";
  EXPECT_NEAR(shown[0][0] - shown[0][1], characters, 2) << "slow against normal";
  EXPECT_GT(shown[1][0], 20) << "the voice";
  EXPECT_EQ(shown[1][0], shown[1][1]);
  EXPECT_EQ(shown[1][1], shown[1][2]);
}

// A new start puts the text options kept in the settings in force; one not
// kept, or out of its range, takes its default: large text (the manifest's
// charset 2, "large"; "main" is 1, "larger" 3) in a half-dark box above the
// speaker's head, for a time.
TEST_F(SamplePlayer, ANewStartReadsTheTextOptionsFromTheSettings) {
  struct Case {
    const char* settings;
    int32_t charset, box, placement, hold;
  } cases[] = {
      {"", 2, 1, 1, 0},
      {"KitTextSize=1\nKitTextBox=0\nKitTextPlace=2\nKitTextStays=1\n", 1, 0, 2, 1},
      {"KitTextSize=3\nKitTextBox=2\n", 3, 2, 1, 0},
      {"KitTextSize=9\nKitTextBox=-1\nKitTextPlace=0\nKitTextStays=5\n", 2, 1, 1, 0},
  };
  for (const Case& c : cases) {
    int32_t got[4] = {};
    ASSERT_EQ(Play("", 20,
                   [&](Engine& e) {
                     got[0] = ReadVar(e, kVarTalkCharset), got[1] = ReadVar(e, kVarTalkBox);
                     got[2] = ReadVar(e, kVarTalkPlacement), got[3] = ReadVar(e, kVarTalkHold);
                   },
                   MakeHeadlessPlatform(), "", c.settings),
              0)
        << fatal;
    EXPECT_EQ(got[0], c.charset) << c.settings;
    EXPECT_EQ(got[1], c.box) << c.settings;
    EXPECT_EQ(got[2], c.placement) << c.settings;
    EXPECT_EQ(got[3], c.hold) << c.settings;
  }
}

// The relative luminance of an sRGB colour, as the web's contrast guidelines define it.
double RelativeLuminance(const uint8_t* rgb) {
  double l = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i] / 255.0;
    l += weight[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return l;
}

// Larger text in a box behind it, chosen in the options screen: Wren's line at
// the hall's window is drawn 28 pixels high (DejaVu Sans: capitals 20 pixels,
// with the descenders about 27 from the top of a T to the foot of a g), in a
// box against which it stands out at 4.5:1 or more (half-dark, the default, and
// opaque), ending above Wren's head.
TEST_F(SamplePlayer, LargerTalkTextStandsOutInItsBoxAboveTheSpeakersHead) {
  for (int box : {1, 2}) {  // Dark, Opaque
    int32_t left = -1, top = 0, right = 0, bottom = 0, head = 0;
    uint8_t text[3] = {};
    const std::string choices = Click(100, Option(2), kSizeRow) + Click(110, Option(box), kBoxRow);
    ASSERT_EQ(Play(InOptions(choices) + "160 key 2\n" + Click(170, 440, 120) + "230 screenshot talk.png\n", 231,
                   [&](Engine& e) {
                     if (e.frame.framePasses != 230) return;
                     const TextSlot& s = e.text.slots[kSlotTalk];
                     left = s.textLeft, top = s.textTop, right = s.textRight, bottom = s.textBottom;
                     head = e.actors.actors[1].drawnTop;
                     std::memcpy(text, e.palette.rgb + 3 * e.actors.actors[1].talkColour, 3);
                   }),
              0)
        << fatal;
    ASSERT_GE(left, 0) << "no talk text at frame 230";
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = test::ReadPngRgb(dir.file("talk.png"), w, h);
    ASSERT_EQ(w, 640);
    // The text's rows, and the brightest pixel of its box that is not the text.
    int first = 480, last = -1;
    double brightest = 0;
    for (int y = std::max(top, 0); y <= std::min(bottom, 479); ++y)
      for (int x = std::max(left, 0); x <= std::min(right, 639); ++x) {
        const uint8_t* p = &rgb[3 * (640 * y + x)];
        if (std::equal(p, p + 3, text)) {
          first = std::min(first, y);
          last = std::max(last, y);
        } else {
          brightest = std::max(brightest, RelativeLuminance(p));
        }
      }
    EXPECT_GE(last - first + 1, 24) << box;
    EXPECT_GE((RelativeLuminance(text) + 0.05) / (brightest + 0.05), 4.5) << box;
    EXPECT_LT(bottom, head) << box;
  }
}

// The engine's options box, opened from the pause box: Expand Screen shows
// the picture at the larger zoom at once (the framed window grown), under the
// pause box that comes back.
TEST_F(SamplePlayer, ExpandScreenEnlargesThePictureUnderThePauseBox) {
  // The zoom of the picture under each pause box (the platform goes with the engine).
  std::vector<int32_t> zoomUnderPause;
  class Player final : public test::ForwardingPlatform {
   public:
    explicit Player(std::vector<int32_t>& seen) : seen_(seen) {}
    void GetDesktopSize(int& w, int& h) override { w = 1920, h = 1440; }
    void PresentPicture(const PictureUpdate& u) override {
      // The scale the picture shows at, fitted to the client area.
      int w = 0, h = 0;
      GetClientSize(w, h);
      zoom_ = PlaceScale(FitPicture(w, h));
      ForwardingPlatform::PresentPicture(u);
    }
    bool RunBox(const BoxDescription& box, BoxResult& r) override {
      r.controls = box.controls;
      r.editText = box.editText;
      r.button = box.answerButton;
      if (box.templateId == kDlgPause) {
        seen_.push_back(zoom_);
        if (seen_.size() == 1) r.button = kCtlPauseOptions;
      } else if (box.templateId == kDlgOptions) {
        FindControl(r.controls, kCtlExpand)->checked = true;
        r.button = kCtlOk;
      }
      return true;
    }

   private:
    std::vector<int32_t>& seen_;
    int32_t zoom_ = 0;
  };
  // In the framed window, whose size the zoom gives (full screen fits the picture to the screen at any zoom).
  bool framed = false;
  const auto frame = [&](Engine& e) {
    if (!framed) SetWindowStyle(e, 3, 0);
    framed = true;
  };
  ASSERT_EQ(Play("40 click 320 300\n60 key Escape\n80 key p\n", 100, frame, std::make_unique<Player>(zoomUnderPause)),
            0)
      << fatal;
  EXPECT_EQ(zoomUnderPause, (std::vector<int32_t>{1, 3}));
}

// A long play of random input: every key the kit knows, the pause key, clicks
// of both buttons anywhere, names typed into the save box, at random frames.
// It ends cleanly, and the arrays in use and the heap the play holds in its
// last three minutes are no more than in its first ten.
TEST_F(SamplePlayer, ALongRandomPlayEndsCleanlyInFlatMemory) {
  constexpr int kFrames = 36000;      // twenty minutes at 30 frames a second
  constexpr int kWarm = 1800, kEarly = kFrames / 2;  // from the first minute to the tenth...
  constexpr int kLate = kFrames - 5400;              // ...against the last three
  std::mt19937 random(20240611);
  const auto pick = [&](uint32_t n) { return static_cast<int>(random() % n); };
  const char* verbs[] = {"1", "2", "3", "4", "5", ".", "Return", "Space"};
  const char* menus[] = {"s", "o", "S", "O"};
  std::string input;
  for (int frame = 35; frame < kFrames;) {
    const std::string at = std::to_string(frame);
    const int what = pick(100);
    if (what < 55) {
      input += at + " click " + std::to_string(pick(640)) + " " + std::to_string(pick(480)) +
               (pick(4) == 0 ? " right" : "") + "\n";
    } else if (what < 63) {
      input += at + " key Escape\n";
    } else if (what < 66) {
      input += at + " key " + menus[pick(std::size(menus))] + "\n";
    } else if (what < 86) {
      input += at + " key " + verbs[pick(std::size(verbs))] + "\n";
    } else if (what < 88) {
      input += at + " key p\n";  // the pause box, which plays on
    } else if (what < 92) {
      input += at + " answer text \"Soak " + static_cast<char>('A' + pick(26)) + "\"\n";
    } else {
      input += at + " move " + std::to_string(pick(640)) + " " + std::to_string(pick(480)) + "\n";
    }
    frame += 1 + pick(40);
  }
  struct Use {
    int arrays = 0;
    int32_t heap = 0;
  } early, late;
  // The heap the play's state holds: arrays, inventory, names, flobjects and
  // temporary globs (not the game's files, nor the screen buffers, scale
  // tables, boxes and music rings, which follow the room and the channels).
  const auto heldHeap = [](Engine& e) {
    int32_t held = 0;
    for (int32_t type : {kGlobArray, kGlobInventory, kGlobActorName, kGlobNewName, kGlobFlobject, kGlobTemp}) {
      const GlobTypeRecord& t = e.globs.types[type];
      for (int32_t n = 0; t.registered && n < t.count; ++n)
        if (t.addr[n]) held += GetGlobHeapSize(e, type, n);
    }
    return held;
  };
  const auto measure = [&](Engine& e, Use& use) {
    use.arrays = std::max(use.arrays, GlobCount(e, kGlobArray) - 1 - FreeArrayCount(e));
    use.heap = std::max(use.heap, heldHeap(e));
  };
  const int status = Play(input, kFrames, [&](Engine& e) {
    const int64_t f = e.frame.framePasses;
    if (f % 15 != 0) return;
    if (f >= kWarm && f <= kEarly) measure(e, early);
    if (f >= kLate) measure(e, late);
  });
  EXPECT_EQ(status, 0) << fatal;
  EXPECT_GT(early.arrays, 0);
  EXPECT_LE(late.arrays, early.arrays);
  EXPECT_LE(late.heap, early.heap + 1024);  // the texts it holds (names, lines) differ in length
  RecordProperty("arrays_early", early.arrays);
  RecordProperty("arrays_late", late.arrays);
  RecordProperty("heap_early", early.heap);
  RecordProperty("heap_late", late.heap);
}

}  // namespace
}  // namespace qm

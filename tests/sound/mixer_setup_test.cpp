// The mixer's set-up from the settings, the sound card reports and options.
#include <gmock/gmock.h>

#include "platform/ini.h"
#include "platform/settings.h"
#include "sound/sound_fixture.h"
#include "support/forwarding_platform.h"

namespace qm {
namespace {

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Adds two readers of the settings file the mixer writes to, so tests can check what the mixer
// recorded there.
class MixerSetupTest : public test::SoundFixture {
 protected:
  // An absent key reads as -99, so a value that was never written cannot pass for a real zero.
  int32_t Machine(const char* key) { return IniGetNumber(e, std::nullopt, std::string(kMachineSection), key, -99); }
  std::string Text(const std::string& section, const char* key) {
    // An absent key and an empty value both read as "", so expected strings compare directly.
    return IniGetString(e, std::nullopt, section, key, std::string("")).value_or("");
  }
};

TEST_F(MixerSetupTest, SizesComeFromTheSettingsWithinTheirLimits) {
  struct Case {
    const char* settings;
    int32_t size, nodes, target, ahead, silence, ramp;
  };
  // In every row the active target is a quarter of the node count (32 to 8, 64 to 16, 4 to 1). A
  // count of 100 is held to 64 nodes. A size of 9000 is held to 4096, and a count of 1 is raised
  // to 4. A DMABufferGuess of -3000 alone gives a size of 3000. Negative silence and ahead values
  // give 0, and a ramp of 5000 is held to 1024.
  const Case cases[] = {
      {"", 2048, 32, 8, 1, 0, 64},
      {"MixerOutputSampleCount=100\n", 2048, 64, 16, 1, 0, 64},
      {"DMABufferGuess=-3000\n", 3000, 32, 8, 1, 0, 64},
      {"DMABufferGuess=-300\nMixerOutputSampleSize=9000\nMixerOutputSampleCount=1\n", 4096, 4, 1, 1, 0, 64},
      {"LeadingSilenceSize=500\n", 2048, 32, 8, 1, 0, 64},  // leading silence only in soft remix mode
      {"NoResetOnMix=1\nLeadingSilenceSize=500\nDMAAheadSampleCount=3\n", 2048, 32, 8, 3, 500, 64},
      {"NoResetOnMix=1\nLeadingSilenceSize=-7\nDMAAheadSampleCount=-2\nRampUpSampleCount=5000\n", 2048, 32, 8, 0, 0,
       1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // Each row gets its own engine and settings file, so no row inherits another row's values.
    test::TestEngine t{256};
    t.dir.write("kzgames.ini", std::string("[GAME]\n") + c.settings);
    // ASSERT ends the test on a failed init, because the checks below would read a mixer that was
    // never set up.
    ASSERT_EQ(InitMyMixer(*t), 1);
    const MixerState& m = t->mixer;
    EXPECT_EQ(m.sampleSize, c.size);
    EXPECT_EQ(m.maxSamples, c.nodes);
    // Right after init, every node sits on the available list.
    EXPECT_EQ(m.available.count, c.nodes);
    EXPECT_EQ(m.activeTarget, c.target);
    EXPECT_EQ(m.samplesAhead, c.ahead);
    EXPECT_EQ(m.leadingSilenceSize, c.silence);
    EXPECT_EQ(m.rampUpSampleCount, c.ramp);
    ShutdownMixer(*t);
  }
}

TEST_F(MixerSetupTest, TheDeviceIsNamedAndReportedInTheSettings) {
  // With both keys set, the mixer stores the device name and, in a section named after that
  // device, a YES or NO for each format.
  Open({}, "SearchForSoundCard=1\nDumpSoundCardInfo=1\n");
  EXPECT_EQ(Text(kMachineSection, "LastSoundCardName"), "Quillmoor virtual audio");
  EXPECT_EQ(Text("Quillmoor virtual audio", "8-bit mono at 11.025 kHz"), "YES");
  EXPECT_EQ(Text("Quillmoor virtual audio", "16-bit stereo at 44.1 kHz"), "NO");
  // Shutdown is what stores the write failure count under WaveOutFailCounter.
  e.mixer.writeFailCount = 3;
  ShutdownMixer(e);
  EXPECT_EQ(Machine("WaveOutFailCounter"), 3);
}

// A platform without a sound card, or with one that will not open.
class NoSoundPlatform final : public test::ForwardingPlatform {
 public:
  // The count only affects what AudioDeviceCount reports. Opening always fails, so a count of 1
  // models a card that exists but cannot be opened.
  explicit NoSoundPlatform(int32_t devices) : devices_(devices) {}
  int32_t AudioDeviceCount() override { return devices_; }
  std::unique_ptr<AudioDevice> OpenAudio(int32_t, const std::string&, std::string& error) override {
    error = "the card is busy";
    return nullptr;
  }

 private:
  int32_t devices_;
};

TEST_F(MixerSetupTest, WithoutASoundCardTheGameStopsUnlessTheSettingsSayGoOnSilently) {
  struct Case {
    int32_t devices;
    const char* settings;
    int32_t result;
    const char* box;
  };
  // With no device the box reads "No sound card was detected". With one unopenable device it reads
  // "unable to access". IgnoreNoSoundCardError and DisableMixerSystem both turn failure into
  // success with no message.
  const Case cases[] = {
      {0, "", 0, "No sound card was detected."},
      {0, "IgnoreNoSoundCardError=1\n", 1, ""},
      {1, "", 0, "The game was unable to access your sound card."},
      {1, "IgnoreNoSoundCardError=1\n", 1, ""},
      {0, "DisableMixerSystem=1\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    test::TempDir dir;
    LaunchOptions launch;
    launch.iniPath = dir.file("kzgames.ini");
    dir.write("kzgames.ini", std::string("[GAME]\n") + c.settings);
    // The engine is built directly, not through the fixture, so the failing platform can be
    // injected.
    Engine en(std::make_unique<NoSoundPlatform>(c.devices), launch);
    en.settings.gameName = "GAME";
    // The message box text reaches stderr here, so capturing stderr lets its wording be checked.
    CaptureStderr();
    EXPECT_EQ(InitMyMixer(en), c.result);
    const std::string err = GetCapturedStderr();
    // In every row the device stays null, even when init returns 1.
    EXPECT_EQ(en.mixer.device, nullptr);
    if (*c.box) EXPECT_THAT(err, HasSubstr(std::string("Sound Problem: ") + c.box));
    else EXPECT_EQ(err, "");
    // Every entry point does nothing without a device.
    EXPECT_EQ(StartChannel(en, 0, kGlobSound, 1, 0, 10, 11025, 255, 0, 1, 0), 0);
    ServiceMixer(en);
    EXPECT_EQ(PauseMixer(en, 1), 0);
  }
}

TEST_F(MixerSetupTest, ASoundCardOptionCopiesItsSettingsUpToTheFirstEmptyLetter) {
  Open({});
  // Copying stops at the empty OptionB, so OptionC's CreateSamples is never written, while OptionA
  // applies. Restart=no leaves frame.restart at 0.
  te.dir.write("GAME.inf",
               "[SoundCardOption2]\nText=Older cards\nOptionA=NoResetOnMix=1\nOptionB=\nOptionC=CreateSamples=1\n"
               "Restart=no\n");
  // The prefix names the .inf file that is read.
  e.settings.filePrefix = "GAME";  // in the game's folder
  ApplySoundCardOption(e, 2);
  EXPECT_EQ(GetSettingNumber(e, "NoResetOnMix", -1), 1);
  EXPECT_EQ(GetSettingNumber(e, "CreateSamples", -1), -1);
  EXPECT_EQ(GetSettingNumber(e, "LastSoundCardOption", -9), 2);
  EXPECT_EQ(e.mixer.dontResetOnMix, 1);  // the mixer keys take effect at once
  // Turning soft remix on through the option also brings in a leading silence of 1024, although
  // the option sets no size.
  EXPECT_EQ(e.mixer.leadingSilenceSize, 1024);
  EXPECT_EQ(e.frame.restart, 0);
}

// The game's .inf chooses mixer settings, never where the player's files
// live: a path key (in any disguise the settings file's reader would see
// through) or a line break is refused, the rest of the option still applies.
TEST_F(MixerSetupTest, ASoundCardOptionNeverWritesThePlayersPaths) {
  Open({});
  // " kzfile " is refused as KZFile, spaces and case notwithstanding. A \r inside OptionF or
  // OptionG refuses the whole line, CreateSamples included. OptionH's spaces are trimmed and it
  // applies.
  te.dir.write("GAME.inf",
               "[SoundCardOption1]\nText=Odd\nOptionA=DriveCPath=/elsewhere\nOptionB= kzfile =/data/\n"
               "OptionC=MixerDumpFilename=/tmp/x.dmp\nOptionD=INFFile=other.inf\nOptionE=KZ0File=/x.KZ0\n"
               "OptionF=Title\rDriveDPath=/y\nOptionG=CreateSamples=1\rDriveEPath=/z\nOptionH= NoResetOnMix =1\n");
  e.settings.filePrefix = "GAME";
  ApplySoundCardOption(e, 1);
  const std::string ini = te.dir.read("kzgames.ini");
  for (const char* key : {"DriveCPath", "KZFile", "MixerDumpFilename", "INFFile", "KZ0File", "DriveDPath",
                          "DriveEPath", "CreateSamples"})
    EXPECT_EQ(GetSetting(e, key, "none"), "none") << key;
  // No key containing "Path" reaches the file in any form.
  EXPECT_THAT(ini, testing::Not(HasSubstr("Path")));
  EXPECT_EQ(GetSettingNumber(e, "NoResetOnMix", -1), 1);  // written as the reader takes the key
  // The key is stored trimmed, without the spaces it had in the option.
  EXPECT_THAT(ini, HasSubstr("\nNoResetOnMix=1\n"));
  EXPECT_EQ(GetSettingNumber(e, "LastSoundCardOption", -9), 1);
}

}  // namespace
}  // namespace qm

// Sounds from audio files: the reader against WAVE files written here by
// hand, the resampler against the sine it must keep, the dither's mean, the
// lip-sync code, the manifest's "audio" source and the dump.
#include <gmock/gmock.h>

#include <cmath>
#include <numeric>
#include <sstream>

#include "packer/dump.h"
#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "packer/sound_source.h"
#include "packer/assembler.h"
#include "packer/voice_files.h"
#include "resources/blocks.h"
#include "support/test_engine.h"

namespace qm {
namespace {

using testing::HasSubstr;

// A PCM WAVE file of 16-bit samples, frames interleaved.
std::string WaveFile(const std::vector<int16_t>& samples, int channels, int rate) {
  // Builds the canonical 44-byte header followed by the samples: the RIFF size is 36 plus the data
  // bytes, because RIFF counts everything after its own 8-byte tag and size (4 for "WAVE", 24 for
  // the fmt chunk, 8 for the data chunk's head).
  std::string s;
  // Writes little-endian, low byte first, as RIFF requires; the captured string is appended in
  // place.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    s.push_back(static_cast<char>(v));
    s.push_back(static_cast<char>(v >> 8));
  };
  // Each 16-bit sample is two bytes, so the 100 stereo frames of the first test (200 samples) give
  // 400 data bytes.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  s += "RIFF";
  u32(36 + data);
  s += "WAVEfmt ";
  // The fmt chunk has 16 bytes: format 1 (PCM), channels, rate, byte rate, block align and 16 bits
  // per sample; for 22050 Hz stereo the byte rate is 88200 and the block align 4.
  u32(16);
  u16(1);
  u16(static_cast<uint32_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint32_t>(channels * 2));
  u16(16);
  s += "data";
  u32(data);
  // The cast to uint16_t keeps a negative sample's two's-complement bits, so -8192 is written as
  // 0xE000.
  for (int16_t v : samples) u16(static_cast<uint16_t>(v));
  return s;
}

// Generates `frames` samples of a sine at `hz`, with `amplitude` as a fraction of full scale and
// rounded to the nearest integer; at 441 Hz and 44100 Hz one period is exactly 100 samples.
std::vector<int16_t> Sine(int frames, int rate, double hz, double amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

TEST(SoundSource, StereoIsMixedDownAndTheRateKept) {
  test::TempDir dir;
  // Left +0.5, right -0.25: the mono sample is their mean, 0.125.
  std::vector<int16_t> frames;
  // 16384/32768 is +0.5 and -8192/32768 is -0.25; the 100 frames are 200 interleaved samples, so a
  // mono result must have 100.
  for (int i = 0; i < 100; ++i) frames.insert(frames.end(), {16384, -8192});
  dir.write("s.wav", WaveFile(frames, 2, 22050));
  const AudioClip clip = ReadAudioFile(dir.file("s.wav"));
  EXPECT_EQ(clip.rate, 22050);
  ASSERT_EQ(clip.samples.size(), 100u);
  EXPECT_NEAR(clip.samples[50], 0.125, 1e-4);
  // Six bytes hold the RIFF tag but no complete header; the message must name the path given, even
  // though no such file exists.
  EXPECT_THAT([&] { ReadAudioBytes(Bytes{'R', 'I', 'F', 'F', 1, 2}, "x.wav"); },
              testing::ThrowsMessage<PackError>(HasSubstr("x.wav: not an audio file libsndfile reads")));
}

TEST(SoundSource, ResamplingKeepsTheSine) {
  // 441 Hz at 44100: at 11025 one period is exactly 25 samples.
  AudioClip clip;
  clip.rate = 44100;
  // Dividing by 32768 maps the 16-bit range onto [-1, 1), the scale the resampler takes.
  for (int16_t v : Sine(44100, 44100, 441, 0.5)) clip.samples.push_back(v / 32768.0f);
  const std::vector<float> out = ResampleTo11025(clip);
  // One second at 44100 Hz must become about one second at 11025 Hz; a couple of samples of slack
  // allow for the edges.
  ASSERT_NEAR(static_cast<double>(out.size()), 11025, 2);
  // The first and last 500 samples are skipped, where the filter has no input on one side; the
  // step of 37 shares no factor with the 25-sample period, so the checked points fall on many
  // different phases.
  for (size_t i = 500; i < 10500; i += 37)
    EXPECT_NEAR(out[i], 0.5 * std::sin(2 * M_PI * 441 * static_cast<double>(i) / 11025), 0.01) << i;
}

TEST(SoundSource, DitherRoundsWithoutBias) {
  const std::vector<float> quiet(20000, 0.0f), level(20000, 0.3f), loud = {1.0f, -1.0f};
  // Silence must stay within one step of the midpoint 128, however the dither falls.
  for (uint8_t v : ToUnsigned8(quiet)) EXPECT_TRUE(v >= 127 && v <= 129);
  const std::vector<uint8_t> l = ToUnsigned8(level);
  const double mean = std::accumulate(l.begin(), l.end(), 0.0) / static_cast<double>(l.size());
  // 0.3 should map to 128 + 0.3 * 127 = 166.1; over 20000 samples a mean within 0.05 of that shows
  // the rounding has no bias up or down.
  EXPECT_NEAR(mean, 128 + 0.3 * 127, 0.05);
  const std::vector<uint8_t> edges = ToUnsigned8(loud);
  // Full scale, +1 and -1, must reach the ends of the 8-bit range without wrapping.
  EXPECT_GE(edges[0], 254);
  EXPECT_LE(edges[1], 2);
  EXPECT_EQ(ToUnsigned8(level), l);  // the same every build
}

TEST(SoundSource, LipSyncFollowsTheLoudnessEveryFifteenthOfASecond) {
  // 735 samples are one fifteenth of a second at 11025 Hz (11025 / 15); four such windows: silent,
  // loud, quiet, silent.
  std::vector<uint8_t> s(735 * 4, 128);
  // Alternating 200 and 56 is a swing of 72 around 128; the quiet window swings only 8.
  for (size_t i = 735; i < 2 * 735; ++i) s[i] = i % 2 ? 200 : 56;  // loud
  for (size_t i = 2 * 735; i < 3 * 735; ++i) s[i] = i % 2 ? 136 : 120;  // quiet
  const Bytes code = LipSyncCode(s);
  const std::vector<std::string> lines = DescribeSoundBlock(ID_SBNG, code);
  // Records are 14 bytes apart, one per window; the loud window gives 3, the quiet 1 and silence
  // 0, and 735 / 11025 is 0.067 s.
  EXPECT_THAT(lines, testing::ElementsAre("record +0: at sample 0 (0.000 s): v19 = 0;",
                                          "record +14: at sample 735 (0.067 s): v19 = 3;",
                                          "record +28: at sample 1470 (0.133 s): v19 = 1;",
                                          "record +42: at sample 2205 (0.200 s): v19 = 0;", "end +56"));
}

TEST(SoundSource, TheManifestBuildsSoundsAndDumpShowsThem) {
  test::TempDir dir;
  // 2205 samples at 22050 Hz are 0.1 s of a loud sine.
  dir.write("door.wav", WaveFile(Sine(2205, 22050, 300, 0.8), 1, 22050));
  // The shared head gives the maxima and room 1; every sound entry is appended after it.
  const std::string head = "[maxima]\nrooms = 2\nsounds = 4\n\n[[rooms]]\nnumber = 1\nname = \"first\"\n\n";
  dir.write("game.toml", head + "[[sounds]]\nnumber = 2\nroom = 1\naudio = \"door.wav\"\npriority = 40\nlipsync = true\n");
  GameFiles files = PackGame(dir.path());
  WriteGameFiles(files, dir.path(), "GAME");
  // Reads the packed glob of sound 2 back out of the written game file.
  const Bytes soun = ReadPackedGlob(dir.file("GAME.KZ0"), kGlobSound, 2);
  std::ostringstream dump;
  EXPECT_TRUE(DumpGameFile(soun, dump)) << dump.str();
  EXPECT_THAT(dump.str(), HasSubstr("priority 40, rate 11025 Hz"));
  // The sine at 0.8 of full scale is loud from the start, so the first window's value is 3.
  EXPECT_THAT(dump.str(), HasSubstr("record +0: at sample 0 (0.000 s): v19 = 3;"));
  // Resampled from 22050 Hz to 11025 Hz, 2205 samples become 1102.5, which the packer rounds to
  // 1103.
  EXPECT_THAT(dump.str(), HasSubstr("1103 samples, 0.100 s"));

  // Each manifest that must be refused, with text its error must contain.
  const struct {
    std::string entry;
    const char* says;
  } bad[] = {
      {"[[sounds]]\nnumber = 2\nroom = 1\naudio = \"door.wav\"\npriority = 300\n",
       "sounds[0].audio: priority must be a number 0..255"},
      {"[[sounds]]\nnumber = 2\nroom = 1\naudio = \"door.wav\"\nlipsync = 1\n",
       "sounds[0].audio: lipsync must be true or false"},
      {"[[sounds]]\nnumber = 2\nroom = 1\naudio = \"game.toml\"\n", "game.toml: not an audio file libsndfile reads"},
      {"[maxima]\nrooms = 2\nscripts = 4\n[[rooms]]\nnumber = 1\nname = \"a\"\n[[scripts]]\nnumber = 1\nroom = 1\n"
       "audio = \"door.wav\"\n",
       "audio makes sounds only, not a script"},
  };
  for (const auto& c : bad) {
    // An entry that brings its own [maxima] replaces the head; any other is appended to it.
    dir.write("game.toml", (c.entry.rfind("[maxima]", 0) == 0 ? "" : head) + c.entry);
    try {
      PackGame(dir.path());
      // Reached only when PackGame threw nothing.
      ADD_FAILURE() << "packed: " << c.entry;
    } catch (const PackError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
}


// Music is read piece by piece: the sine kept through the streaming resampler, as long as the file.
TEST(SoundSource, MusicIsStreamedFromFilesOfAnyLength) {
  test::TempDir dir;
  // 441 Hz at 44100, 7 seconds in 16384-frame pieces: the period at 11025 is 25 samples.
  dir.write("tune.wav", WaveFile(Sine(44100 * 7, 44100, 441, 0.5), 1, 44100));
  const std::vector<uint8_t> out = StreamAudioFileTo8Bit(dir.file("tune.wav"));
  // 7 s at 11025 Hz are 77175 samples, give or take the edges.
  ASSERT_NEAR(static_cast<double>(out.size()), 11025 * 7, 2);
  for (size_t i = 500; i + 500 < out.size(); i += 41)
    EXPECT_NEAR(out[i], 128 + 127 * 0.5 * std::sin(2 * M_PI * 441 * static_cast<double>(i) / 11025), 2.5) << i;
  dir.write("noise.txt", "not audio");
  // A file libsndfile cannot read must throw PackError, as ReadAudioFile does.
  EXPECT_THROW(StreamAudioFileTo8Bit(dir.file("noise.txt")), PackError);
}

// Talkie lines are named in game.toml and spoken by name in the scripts; music is numbered from the
// sound count on. The talkie file holds the lines where the tokens say, and dump reads both files.
TEST(SoundSource, TalkieLinesAndMusicFromTheManifest) {
  test::TempDir dir;
  // hello.wav lasts 0.2 s, bye.wav 0.1 s and tune.wav 2 s, all at 22050 Hz.
  dir.write("hello.wav", WaveFile(Sine(4410, 22050, 300, 0.6), 1, 22050));
  dir.write("bye.wav", WaveFile(Sine(2205, 22050, 500, 0.6), 1, 22050));
  dir.write("tune.wav", WaveFile(Sine(22050 * 2, 22050, 220, 0.4), 1, 22050));
  dir.write("talk.asm", "    push-byte 1\n    talk-actor \"Hello.\" line=hello\n    talk-actor \"Bye.\" line=bye\n"
                        "    end-script\n");
  // The head declares four sounds; the music entry is numbered 4, the lowest a streamed piece may
  // take.
  const std::string head = "[maxima]\nrooms = 2\nsounds = 4\nscripts = 4\n\n[[rooms]]\nnumber = 1\nname = \"first\"\n\n"
                           "[[scripts]]\nnumber = 1\nroom = 1\nsource = \"talk.asm\"\n\n";
  dir.write("game.toml", head + "[[talkie]]\nname = \"hello\"\naudio = \"hello.wav\"\nlipsync = true\n\n"
                                "[[talkie]]\nname = \"bye\"\naudio = \"bye.wav\"\n\n"
                                "[[music]]\nnumber = 4\naudio = \"tune.wav\"\n");
  const GameFiles files = PackGame(dir.path());
  WriteGameFiles(files, dir.path(), "GAME");
  // The script's strings begin with the tokens of the lines, which lie in the talkie file as one TALK block each.
  const Bytes script = ReadPackedGlob(dir.file("GAME.KZ0"), kGlobScript, 1);
  const std::string code(script.begin(), script.end());
  for (const char* name : {"Hello.", "Bye."}) {
    const size_t text = code.find(name);
    ASSERT_NE(text, std::string::npos);
    // The token has the form \x7fT<offset>,<size>\x7f just before the text; rfind takes the
    // nearest token before this string, not that of another line.
    const size_t token = code.rfind("\x7fT", text);
    ASSERT_NE(token, std::string::npos);
    const size_t comma = code.find(',', token);
    // The offset runs from just after "\x7fT" to the comma; stoi on the size stops at the closing
    // \x7f.
    const int offset = std::stoi(code.substr(token + 2, comma - token - 2));
    const int size = std::stoi(code.substr(comma + 1));
    // The byte just before the text must close the token.
    ASSERT_EQ(code[text - 1], '\x7f');
    // The token must point inside the talkie file, and there at a TALK block of exactly the
    // token's size.
    ASSERT_LE(static_cast<size_t>(offset + size), files.talkie.size());
    EXPECT_EQ(BlockId(files.talkie.data() + offset), ID_TALK) << name;
    EXPECT_EQ(BlockSize(files.talkie.data() + offset), static_cast<uint32_t>(size)) << name;
  }
  std::ostringstream dump;
  EXPECT_TRUE(DumpGameFile(files.music, dump)) << dump.str();
  EXPECT_THAT(dump.str(), HasSubstr("spooled sound 4: DIGI at "));
  // Two seconds at 22050 Hz resampled to 11025 Hz are 22050 samples.
  EXPECT_THAT(dump.str(), HasSubstr("22050 samples (2.0 s)"));
  std::ostringstream talk;
  EXPECT_TRUE(DumpGameFile(files.talkie, talk)) << talk.str();
  EXPECT_THAT(talk.str(), HasSubstr("talkie line: token \\x7fT8,"));

  // Mistakes name their place.
  const struct {
    // Each bad case replaces the script and adds manifest entries after the base ones.
    std::string asmText, entries;
    const char* says;
  } bad[] = {
      {"talk-actor \"Hi.\" line=nobody\n", "", "no talkie line named 'nobody' (the game's lines: bye, hello)"},
      {"push-byte 1 line=hello\n", "", "'line=' goes after an instruction's string operand"},
      {"talk-actor \"Hi.\"\n", "[[music]]\nnumber = 3\naudio = \"tune.wav\"\n",
       "music[1].number: music 3 is streamed, so it is numbered at or above the sound count"},
      {"talk-actor \"Hi.\"\n", "[[talkie]]\nname = \"hello\"\naudio = \"bye.wav\"\n",
       "talkie[2].name: talkie line \"hello\" is given twice"},
      {"talk-actor \"Hi.\"\n", "[[talkie]]\nname = \"9lives\"\naudio = \"bye.wav\"\n",
       "talkie[2].name: must be a name of letters"},
  };
  for (const auto& c : bad) {
    dir.write("talk.asm", c.asmText);
    dir.write("game.toml", head + "[[talkie]]\nname = \"hello\"\naudio = \"hello.wav\"\n\n"
                                  "[[talkie]]\nname = \"bye\"\naudio = \"bye.wav\"\n\n"
                                  "[[music]]\nnumber = 4\naudio = \"tune.wav\"\n\n" + c.entries);
    try {
      PackGame(dir.path());
      // Reached only when the game packed without error.
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const PackError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
    }
  }
  // Assembled on its own, a line name has nothing to name.
  try {
    // Assemble with no game behind it has no talkie lines, so any line= is refused with the file
    // and line.
    Assemble("talk-actor \"Hi.\" line=hello\n", "alone.asm");
    ADD_FAILURE() << "assembled without the game's lines";
  } catch (const PackError& e) {
    EXPECT_THAT(e.what(), HasSubstr("alone.asm:1: 'line=hello' names a talkie line, but no [[talkie]] lines"));
  }
}

}  // namespace
}  // namespace qm

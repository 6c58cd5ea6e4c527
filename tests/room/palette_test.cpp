/*
 * Tests the room palette code against rooms built in memory. Palettes are encoded as PALS
 * containers holding an offset table, and are loaded into a fixture whose 256 entries all start as
 * kOld with an empty dirty range. The tests then check which entries a call changes, the dirty
 * range, the palette stamp and loadedColors. They cover loading, intensity, single and bulk
 * colours, applying and actor colour maps. TransitionTest adds virtual screens and a shown picture
 * to check the fade types of ScreenTransition and ShowScreenNow.
 */
#include "room/palette.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/video.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "support/game_fixture.h"

namespace qm {
namespace {

using testing::HasSubstr;
using Rgb = std::array<uint8_t, 3>;

// A palette block of the given colours (its identifier is never looked at).
Bytes PaletteBlock(const std::vector<Rgb>& colours) {
  // The payload is the colours' bytes back to back, three per colour, so 257 colours give 771
  // payload bytes.
  Bytes payload;
  for (const Rgb& c : colours) payload.insert(payload.end(), c.begin(), c.end());
  return MakeBlock(MakeId("APAL"), payload);
}

// "PALS" holding a "WRAP": an "OFFS" table, then the palette blocks.
Bytes Pals(const std::vector<Bytes>& palettes) {
  Bytes offsets;
  // Offsets count from the start of the OFFS block: its 8-byte header and 4 bytes per palette come
  // first. With two palettes the first sits at 16 and the second at 16 plus the size of the first
  // palette block.
  uint32_t at = 8 + 4 * static_cast<uint32_t>(palettes.size());
  for (const Bytes& p : palettes) {
    // Each offset is written as four bytes, low byte first.
    for (int i = 0; i < 4; ++i) offsets.push_back(static_cast<uint8_t>(at >> (8 * i)));
    at += static_cast<uint32_t>(p.size());
  }
  std::vector<Bytes> children{MakeBlock(ID_OFFS, offsets)};
  children.insert(children.end(), palettes.begin(), palettes.end());
  // OFFS has to be WRAP's first child, because the offsets computed above assume the palettes
  // follow it directly.
  return MakeContainer(ID_PALS, {MakeContainer(ID_WRAP, std::span<const Bytes>(children))});
}

std::vector<Rgb> Ramp(int count, int step) {
  std::vector<Rgb> c;
  for (int i = 0; i < count; ++i) {
    // Channel values stay below 252, so no ramp colour is one of the near-white colours that the
    // first test keeps out; Ramp(256, 1)[200] is {200, 100, 51}.
    const uint8_t v = static_cast<uint8_t>((i * step) % 252);
    c.push_back({v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(251 - v)});
  }
  return c;
}

// Entry i is the three channel bytes starting at 3 * i.
Rgb Entry(const Engine& e, int i) { return {e.palette.rgb[3 * i], e.palette.rgb[3 * i + 1], e.palette.rgb[3 * i + 2]}; }

// SetUp fills every entry with this colour, so any entry that a call did not write still reads {1,
// 2, 3}.
constexpr Rgb kOld{1, 2, 3};

Bytes Room(std::initializer_list<Bytes> more) {
  // The RMHD payload starts with 0x0280 and 0x01E0 low byte first, that is width 640 and height
  // 480.
  std::vector<Bytes> children{MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0})};
  children.insert(children.end(), more.begin(), more.end());
  return MakeContainer(ID_RMDA, std::span<const Bytes>(children));
}

GameBuilder TwoRooms(Bytes first, Bytes second) {
  GameBuilder g;
  g.SetMax(kMaxGlobalVars, 100).SetMax(kMaxRooms, 4).SetMax(kMaxScripts, 8).SetMax(kMaxObjects, 8);
  g.AddGlob(kGlobRoom, 1, std::move(first));
  g.AddGlob(kGlobRoom, 2, std::move(second));
  return g;
}

class PaletteTest : public testing::Test {
 protected:
  // Room 1 has palettes 0 (256 colours of a ramp) and 1 (10 colours); room 2 has none.
  void SetUp() override {
    test::LoadGame(t, TwoRooms(Room({Pals({PaletteBlock(Ramp(256, 1)), PaletteBlock(Ramp(10, 7))})}), Room({})),
                   2 << 20);
    e.room.currentRoom = 1;
    e.room.roomResource = 1;
    const uint8_t* room = GetGlobAddr(e, kGlobRoom, 1);
    // palsPos is the PALS block's offset inside the room glob; the loads below without an explicit
    // block find the room's palettes through it.
    e.room.palsPos = static_cast<int32_t>(findBlock(e, ID_PALS, room) - room);
    for (int i = 0; i < 256; ++i) std::memcpy(e.palette.rgb + 3 * i, kOld.data(), 3);
    // Low 1000 above high -1 is an empty range, and ExpectClean checks that it stayed untouched.
    e.palette.dirtyLow = 1000;
    e.palette.dirtyHigh = -1;
  }
  void ExpectClean() {
    EXPECT_EQ(e.palette.dirtyLow, 1000);
    EXPECT_EQ(e.palette.dirtyHigh, -1);
  }

  test::TestEngine t;
  Engine& e = *t;
};

TEST_F(PaletteTest, NearWhiteKeepsTheOldColourExceptAtEntry15) {
  struct Case {
    int entry;
    Rgb colour;
    bool kept;
  };
  const Case cases[] = {
      {0, {252, 252, 252}, true},  {10, {255, 255, 255}, true}, {246, {253, 254, 252}, true},
      {255, {252, 252, 252}, true}, {15, {255, 255, 255}, false},
      {3, {251, 252, 252}, false}, {4, {252, 251, 252}, false},  {5, {252, 252, 251}, false},
      {250, {0, 0, 0}, false},
  };
  // Every entry not named in a case gets {9, 9, 9}, which is always written.
  std::vector<Rgb> colours(256, Rgb{9, 9, 9});
  for (const Case& c : cases) colours[c.entry] = c.colour;
  // Loading the room's palette 0 first means the entries that the second load keeps hold ramp
  // colours rather than kOld.
  LoadRoomPalette(e, 0, findBlock(e, ID_PALS, GetGlobAddr(e, kGlobRoom, 1)));  // through the container too
  const Bytes pals = Pals({PaletteBlock(colours)});
  // An entry whose three channels are all 252 or more keeps its colour, except entry 15; one
  // channel at 251 in any position, as in entries 3 to 5, is enough to write it.
  LoadRoomPalette(e, 0, pals.data());
  for (const Case& c : cases) {
    const Rgb expected = c.kept ? Ramp(256, 1)[c.entry] : c.colour;
    EXPECT_EQ(Entry(e, c.entry), expected) << "entry " << c.entry;
  }
  // loadedColors counts all 256 colours of the last load, the kept ones included.
  EXPECT_EQ(e.palette.loadedColors, 256);
}

TEST_F(PaletteTest, TenColoursMarkEntries0To9) {
  const int32_t stamp = GetPaletteStamp(e);
  LoadRoomPalette(e, 1);
  EXPECT_EQ(e.palette.dirtyLow, 0);
  EXPECT_EQ(e.palette.dirtyHigh, 9);
  // One palette load bumps the stamp by exactly one.
  EXPECT_EQ(GetPaletteStamp(e), stamp + 1);
  EXPECT_EQ(e.palette.loadedColors, 10);
  EXPECT_EQ(Entry(e, 9), Ramp(10, 7)[9]);
  // Only the ten entries of the palette are written; the rest keep kOld.
  for (int i = 10; i < 256; ++i) ASSERT_EQ(Entry(e, i), kOld) << i;

  ApplyPalette(e);
  // ApplyPalette empties the dirty range, and RemarkLoadedPalette marks 0 to loadedColors - 1
  // again, here 0 to 9.
  RemarkLoadedPalette(e);
  EXPECT_EQ(e.palette.dirtyLow, 0);
  EXPECT_EQ(e.palette.dirtyHigh, 9);
}

TEST_F(PaletteTest, PalettesFromOtherRooms) {
  // Palette 1 of room 1 is the 10-colour ramp of step 7.
  LoadPaletteFromRoom(e, 1, 1);
  EXPECT_EQ(Entry(e, 3), Ramp(10, 7)[3]);
  // Room 2 was built without a PALS block.
  EXPECT_THAT(test::FatalMessage([&] { LoadPaletteFromRoom(e, 0, 2); }), HasSubstr("Can't find palette in room 2"));
}

TEST_F(PaletteTest, BadPalettesAreFatal) {
  EXPECT_THAT(test::FatalMessage([&] { LoadRoomPalette(e, -1); }), HasSubstr("Invalid Palette -1\n"));
  // Room 1 has only palettes 0 and 1, so index 2 is past its offset table.
  EXPECT_THAT(test::FatalMessage([&] { LoadRoomPalette(e, 2); }), HasSubstr("overindex"));
  // 257 colours are one more than the 256 palette entries.
  const Bytes tooMany = Pals({PaletteBlock(std::vector<Rgb>(257))});
  EXPECT_THAT(test::FatalMessage([&] { LoadRoomPalette(e, 0, tooMany.data()); }),
              HasSubstr("Too many colors (257) in Palette (min 0, max 256)"));
  e.room.palsPos = 1 << 30;  // a damaged offset (a restored game) never reads outside the room
  EXPECT_THAT(test::FatalMessage([&] { LoadRoomPalette(e, 0); }), HasSubstr("Can't find palette in room 1"));
}

TEST_F(PaletteTest, IntensityScalesTheRoomsFirstPalette) {
  struct Case {
    int32_t red, green, blue;
  };
  // The cases are the identity, halving, a channel above 255 and a negative channel.
  for (const Case& c : {Case{255, 255, 255}, Case{128, 128, 128}, Case{0, 255, 300}, Case{-1, 1, 254}}) {
    SetPaletteIntensity(e, 20, 30, c.red, c.green, c.blue);
    for (int i = 20; i <= 30; ++i) {
      // The source is the room's palette 0, not the entry's current kOld value.
      const Rgb src = Ramp(256, 1)[i];
      const int32_t scales[3] = {c.red, c.green, c.blue};
      for (int ch = 0; ch < 3; ++ch) {
        // A negative scale is taken as its unsigned 32-bit value, so -1 drives every nonzero
        // channel to the 255 cap; a scale of 255 copies the source unchanged.
        const uint64_t s = static_cast<uint32_t>(scales[ch]);
        const uint64_t expected = s == 255 ? src[ch] : std::min<uint64_t>(src[ch] * s / 255, 255);
        ASSERT_EQ(Entry(e, i)[ch], expected) << "entry " << i << " channel " << ch << " scale " << s;
      }
    }
    EXPECT_EQ(Entry(e, 19), kOld);
    EXPECT_EQ(Entry(e, 31), kOld);
  }
  // Halving, rounding down.
  SetPaletteIntensity(e, 200, 200, 128, 128, 128);
  // Ramp entry 200 is {200, 100, 51}; times 128 over 255 gives 100.4, 50.2 and 25.6, which
  // truncate to 100, 50 and 25.
  EXPECT_EQ(Entry(e, 200), (Rgb{100, 50, 25}));
}

TEST_F(PaletteTest, EntriesOutsideThePaletteAreNeverWritten) {
  const int32_t stamp = GetPaletteStamp(e);
  SetPaletteColor(e, -1, 9, 9, 9);
  SetPaletteColor(e, 256, 9, 9, 9);
  // CopyPaletteColor takes the target entry first, then the source; an out-of-range value on
  // either side writes nothing.
  CopyPaletteColor(e, 256, 0);
  CopyPaletteColor(e, 0, -5);
  CopyPaletteColor(e, 0, 1000000);
  SetPaletteIntensity(e, 30, 20, 255, 255, 255);  // last before first
  SetPaletteIntensity(e, -100, -1, 255, 255, 255);
  SetPaletteIntensity(e, 256, 1000, 255, 255, 255);
  // No rejected call bumps the stamp or widens the dirty range.
  EXPECT_EQ(GetPaletteStamp(e), stamp);
  ExpectClean();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(Entry(e, i), kOld) << i;

  // A last entry past 255 is cut to 255, so entries 250 to 255 are still written.
  SetPaletteIntensity(e, 250, 1000, 255, 255, 255);
  EXPECT_EQ(Entry(e, 255), Ramp(256, 1)[255]);
  EXPECT_EQ(e.palette.dirtyLow, 250);
  EXPECT_EQ(e.palette.dirtyHigh, 255);
}

TEST_F(PaletteTest, IntensityStopsAtTheEndOfTheRoomsPalette) {
  test::TestEngine t2;
  test::LoadGame(t2, TwoRooms(Room({}), Room({Pals({PaletteBlock(Ramp(4, 30))})})));
  Engine& e2 = *t2;
  e2.room.roomResource = 2;
  // 8 bytes of RMDA header plus the RMHD block's 8-byte header and 6 payload bytes put PALS at
  // offset 22.
  e2.room.palsPos = 8 + 14;  // after the room's header and "RMHD"
  SetPaletteIntensity(e2, 0, 255, 255, 255, 255);
  EXPECT_EQ((Rgb{e2.palette.rgb[9], e2.palette.rgb[10], e2.palette.rgb[11]}), Ramp(4, 30)[3]);
  // Entries past the room's four colours stay 0, since this engine's palette was never filled with
  // kOld.
  for (int i = 4 * 3; i < 768; ++i) ASSERT_EQ(e2.palette.rgb[i], 0) << i;
}

TEST_F(PaletteTest, SingleColours) {
  const int32_t stamp = GetPaletteStamp(e);
  SetPaletteColor(e, 7, 10, 20, 300);
  CopyPaletteColor(e, 9, 7);
  // 300 is 0x12C, whose low byte 0x2C is 44.
  EXPECT_EQ(Entry(e, 7), (Rgb{10, 20, 44}));  // the low byte of what a script gives
  EXPECT_EQ(Entry(e, 9), Entry(e, 7));
  EXPECT_EQ(e.palette.dirtyLow, 7);
  EXPECT_EQ(e.palette.dirtyHigh, 9);
  // Each of the two calls bumps the stamp once, and the dirty range grows to cover both entries, 7
  // to 9.
  EXPECT_EQ(GetPaletteStamp(e), stamp + 2);
}

TEST_F(PaletteTest, LoadColorsIsBoundedByTheDataAnd256) {
  const uint8_t data[7] = {10, 11, 12, 20, 21, 22, 99};
  // Seven bytes hold only two whole triples, so entries 0 and 1 are written and the trailing 99 is
  // ignored.
  LoadColors(e, data, sizeof data, 1000);
  EXPECT_EQ(Entry(e, 1), (Rgb{20, 21, 22}));
  EXPECT_EQ(Entry(e, 2), kOld);
  EXPECT_EQ(e.palette.dirtyHigh, 1);
  std::vector<uint8_t> big(3 * 300, 7);
  LoadColors(e, big.data(), big.size(), 300);
  // A count of 300 is capped at the last entry, 255.
  EXPECT_EQ(e.palette.dirtyHigh, 255);
  EXPECT_EQ(e.palette.loadedColors, 0);  // only room palettes count as loaded
  ApplyPalette(e);
  LoadColors(e, data, sizeof data, -5);
  // A negative count writes nothing, so the range stays as ApplyPalette left it.
  EXPECT_EQ(e.palette.dirtyHigh, -1);
}

TEST_F(PaletteTest, ApplySendsAll256EntriesOnce) {
  PG_InitSimpleGraphics(e);
  SetPaletteColor(e, 5, 50, 60, 70);
  std::memset(e.video.palette, 0xEE, sizeof e.video.palette);
  ApplyPalette(e);
  // All 768 bytes reach the video palette, not just the dirty entry 5.
  EXPECT_EQ(std::memcmp(e.video.palette, e.palette.rgb, 768), 0);
  ExpectClean();
  std::memset(e.video.palette, 0xEE, sizeof e.video.palette);
  // With nothing dirty, a second apply sends nothing and the 0xEE filler stays.
  ApplyPalette(e);
  EXPECT_EQ(e.video.palette[0], 0xEE);
  EXPECT_EQ(e.video.palette[767], 0xEE);
}

// An actor's colours replace its costume's where it has them.
TEST_F(PaletteTest, ActorColoursMapTheCostumesColours) {
  // The costume palette has four colours, with 20 at both index 1 and index 3.
  const Bytes akpl = MakeBlock(ID_AKPL, Bytes{10, 20, 30, 20});
  InitActorPalettes(e);
  SetActorColor(e, 3, akpl.data(), 20, 0x1FF);  // the first index with colour 20 only; the low byte counts
  SetActorColor(e, 3, akpl.data(), 99, 7);      // a colour the costume lacks changes nothing
  BuildCostumeColourMap(e, 3, akpl.data());
  // Only index 1 became 0xFF; index 3 keeps 20, and the colour 99 request left the map alone.
  EXPECT_EQ(Bytes(e.palette.costumeColourMap, e.palette.costumeColourMap + 4), (Bytes{10, 0xFF, 30, 20}));
  BuildCostumeColourMap(e, 4, akpl.data());  // other actors keep the costume's colours
  EXPECT_EQ(Bytes(e.palette.costumeColourMap, e.palette.costumeColourMap + 4), (Bytes{10, 20, 30, 20}));
  ResetActorColours(e, 3);
  BuildCostumeColourMap(e, 3, akpl.data());
  // After the reset, actor 3 maps colour 20 to itself again.
  EXPECT_EQ(e.palette.costumeColourMap[1], 20);

  // Actor numbers run from 1 to 61.
  EXPECT_EQ(test::FatalMessage([&] { SetActorColor(e, 62, akpl.data(), 20, 1); }),
            "[1,-1] Actor 62 out of range (min 1, max 61)");
  // A costume palette must have 1 to 64 colours; both 65 and an empty block are fatal.
  EXPECT_EQ(test::FatalMessage([&] { BuildCostumeColourMap(e, 3, MakeBlock(ID_AKPL, Bytes(65, 1)).data()); }),
            "[1,-1] set_actor_palette():RUDA colors (65) (min 1, max 64)");
  EXPECT_EQ(test::FatalMessage([&] { BuildCostumeColourMap(e, 3, MakeBlock(ID_AKPL).data()); }),
            "[1,-1] set_actor_palette():RUDA colors (0) (min 1, max 64)");
}

class TransitionTest : public PaletteTest {
 protected:
  void SetUp() override {
    PaletteTest::SetUp();
    SetUpVirtualScreens(e);
    PG_InitSimpleGraphics(e);
    // The test palette makes the shown colours predictable: colour 1 shows as 0x010101 and colour
    // 2 as 0x020202.
    LoadTestPalette(e);
    front = GetGlobAddr(e, kGlobBuffer, 1);
    for (int i = 0; i < 640 * 480; ++i) front[i] = static_cast<uint8_t>(i % 7 + 1);
    EmptyDirtyRects(e);
    // The pattern is shown once here, so the shown picture holds it before any transition runs.
    CopyBuffersToVideo(e);
    SetScreenLayout(e, 0, 480);  // every strip dirty again
    // front is fetched and filled again after the layout call, so the checks read the buffer as it
    // stands afterwards.
    front = GetGlobAddr(e, kGlobBuffer, 1);
    for (int i = 0; i < 640 * 480; ++i) front[i] = static_cast<uint8_t>(i % 7 + 1);
    // The camera at 320 and the last drawn position at 0 differ, so a transition's copy of the
    // camera position shows.
    e.screen.cameraX = 320;
    e.frame.lastDrawnCameraX = 0;
    // Fade type 1 fills the main band with this colour.
    WriteVar(e, kVarFadeFillColor, 255);
  }
  void ExpectNoDirtyStrip() {
    for (int band : {0, 2})
      for (int i = 0; i < 80; ++i) {
        // A strip is clean when its top dirty row equals the band height and its bottom is 0; 80
        // strips of 8 columns cover the 640-pixel width.
        ASSERT_EQ(e.screen.bands[band].topDirty[i], e.screen.bands[band].height) << band << " " << i;
        ASSERT_EQ(e.screen.bands[band].bottomDirty[i], 0) << band << " " << i;
      }
  }
  uint8_t* front = nullptr;
};

TEST_F(TransitionTest, NoFadeChangesNoPixelButClearsTheFlagAndTheDirtyRanges) {
  SetTransitionPending(e);
  ScreenTransition(e, 0);
  EXPECT_EQ(e.palette.transitionPending, 0);
  ExpectNoDirtyStrip();
  EXPECT_EQ(e.frame.lastDrawnCameraX, 320);
  for (int i = 0; i < 640 * 480; ++i) ASSERT_EQ(front[i], i % 7 + 1) << i;
  std::vector<uint32_t> shown;
  ASSERT_TRUE(e.platform->ReadShownPicture(shown));
  // The shown picture is still the one from SetUp, in the test palette's greys.
  EXPECT_EQ(shown[0] & 0xFFFFFF, 0x010101u);  // the picture of the set-up in the test palette
  EXPECT_EQ(shown[1] & 0xFFFFFF, 0x020202u);
}

TEST_F(TransitionTest, FadeClearsTheMainBandAndShowsItAtOnce) {
  ScreenTransition(e, 1);  // without the flag: nothing but the dirty ranges
  EXPECT_EQ(front[0], 1);
  ExpectNoDirtyStrip();

  SetTransitionPending(e);
  ScreenTransition(e, 1);
  EXPECT_EQ(e.palette.transitionPending, 0);
  // Every pixel of the main band now holds the fill colour 255.
  for (int i = 0; i < 640 * 480; ++i) ASSERT_EQ(front[i], 255) << i;
  std::vector<uint32_t> shown;
  ASSERT_TRUE(e.platform->ReadShownPicture(shown));
  // Colour 255 shows as white in the test palette.
  for (uint32_t c : shown) ASSERT_EQ(c & 0xFFFFFF, 0xFFFFFFu);
  ExpectNoDirtyStrip();
}

TEST_F(TransitionTest, UnknownFadesAreFatal) {
  // The fade type is checked even though no transition is pending.
  EXPECT_THAT(test::FatalMessage([&] { ScreenTransition(e, 2); }), HasSubstr("Illegal fade type 2 (min 0, max 1)"));
  EXPECT_THAT(test::FatalMessage([&] { ScreenTransition(e, -1); }), HasSubstr("Illegal fade type -1 (min 0, max 1)"));
}

TEST_F(TransitionTest, ShowScreenNowRestoresTheBackgroundAndShowsIt) {
  // Buffer 5 serves as the background that ShowScreenNow restores from.
  uint8_t* back = GetGlobAddr(e, kGlobBuffer, 5);
  std::memset(back, 200, 640 * 480);
  SetPaletteColor(e, 200, 1, 2, 3);
  ShowScreenNow(e);
  // The last pixel of the front buffer now holds the background's 200.
  EXPECT_EQ(front[640 * 479 + 639], 200);
  std::vector<uint32_t> shown;
  ASSERT_TRUE(e.platform->ReadShownPicture(shown));
  // The centre pixel shows colour 200's new value, so ShowScreenNow also sends the changed
  // palette.
  EXPECT_EQ(shown[640 * 240 + 320] & 0xFFFFFF, 0x010203u);
  ExpectNoDirtyStrip();
}

}  // namespace
}  // namespace qm

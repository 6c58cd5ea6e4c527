// quillkit pack: the manifest's errors, and the sample game from manifest to
// globs loaded by the engine.
#include <gtest/gtest.h>


#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "packer/assembler.h"
#include "packer/dump.h"
#include "packer/manifest.h"
#include "packer/png_image.h"
#include "packer/room_image.h"
#include "resources/blocks.h"
#include "save/sample_session.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "support/flat_image.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// Copies the bytes one char each into a string, the form TempDir::write takes and the form in
// which heap contents are compared below.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Packs the folder and returns the PackError's message. A pack that succeeds yields a fixed
// sentence that no expected fragment contains, so each check then fails and prints it.
std::string PackMessage(const test::TempDir& dir) {
  try {
    PackGame(dir.path());
  } catch (const PackError& e) {
    return e.what();
  }
  return "(packed without error)";
}

TEST(Pack, ErrorsNameTheManifestKeyAndTheFile) {
  const std::string head = "[maxima]\nrooms = 2\nscripts = 4\n\n[[rooms]]\nnumber = 1\nname = \"first\"\n\n";
  const std::string script = "[[scripts]]\nnumber = 1\nroom = 1\nfile = \"s.scrp\"\n";
  // In the second case End closes a block of 9 bytes, its 8-byte header and one byte, and the U8
  // after it makes the file 10 bytes long, so the header's size disagrees with the file. A
  // three-byte file is shorter than any block header.
  const struct {
    std::string manifest;
    Bytes file;  // written as s.scrp
    // Fragments that must each appear somewhere in the message; splitting them lets a case leave
    // out whatever text comes between them.
    std::vector<std::string> says;
  } cases[] = {
      {head + script, MakeBlock(ID_RMDA, Bytes{0}),
       {"game.toml:12: scripts[0].file: ", "s.scrp: identifier 'RMDA' is not the script identifier 'SCRP'"}},
      {head + script, BlockWriter().Begin(ID_SCRP).U8(0).End().U8(0).Take(),
       {"scripts[0].file: ", "s.scrp: block header size 9 but 10 bytes"}},
      {head + script, Bytes{'S', 'C', 'R'}, {"scripts[0].file: ", "s.scrp: 3 bytes hold no block header"}},
      {head + "[[scripts]]\nnumber = 1\nroom = 1\nfile = \"missing.scrp\"\n", {}, {"scripts[0].file: ", "missing.scrp: no such file"}},
      {head + script + "colour = 3\n", MakeBlock(ID_SCRP), {"game.toml:13: scripts[0].colour: unknown key"}},
      {head + "[[scripts]]\nroom = 1\nfile = \"s.scrp\"\n", MakeBlock(ID_SCRP), {"scripts[0]: missing 'number'"}},
      {head + "[[scripts]]\nnumber = 1\nroom = 1\n", {},
       {"scripts[0]: names no source ('file', 'source', 'picture', 'font', 'glyph_sheet', 'audio', 'wiz', 'cursor')"}},
      {head + "[[scripts]]\nnumber = 9\nroom = 1\nfile = \"s.scrp\"\n", MakeBlock(ID_SCRP),
       {"game.toml:10: scripts[0].number: script 9 does not fit its maximum (", "game.toml:3: maxima.scripts = 4 allows scripts 1..3)"}},
      {"[maxima]\nscriptz = 4\n", {}, {"game.toml:2: maxima.scriptz: unknown maximum"}},
      {"[maxima]\nrooms = 70000\n", {}, {"maxima.rooms: 70000 outside 0..65535"}},
      {head + "[[objects]]\nnumber = 1\nstate = 300\n", {}, {"objects[0].state: 300 outside 0..255"}},
      {head + "[[objects]]\nnumber = \"one\"\n", {}, {"objects[0].number: must be an integer"}},
      {"[rooms]\nnumber = 1\n", {}, {"rooms: must be an array of tables ([[rooms]])"}},
      {"[sprites]\n", {}, {"sprites: unknown key"}},
      {"inf = \"missing.inf\"\n" + head, {}, {"game.toml:1: inf: ", "missing.inf: no such file"}},
      {"inf = 3\n" + head, {}, {"game.toml:1: inf: a file name is expected"}},
      {"[maxima\n", {}, {"game.toml:1: "}},
  };
  // Each case gets a fresh folder, so no manifest or s.scrp of one case is left for the next.
  for (const auto& c : cases) {
    test::TempDir dir;
    dir.write("game.toml", c.manifest);
    // An empty file writes no s.scrp, which the cases naming a missing file or no file at all rely
    // on.
    if (!c.file.empty()) dir.write("s.scrp", Text(c.file));
    const std::string message = PackMessage(dir);
    // Each fragment is looked for on its own, so their order in the message is not checked.
    for (const std::string& s : c.says)
      EXPECT_NE(message.find(s), std::string::npos) << "expected: " << s << "\ngot: " << message << "\nmanifest:\n"
                                                    << c.manifest;
  }
}

TEST(Pack, SampleGameLoadsInTheEngine) {
  test::TempDir source;
  // Writes the sample game, with its scripts as assembly sources, into the temporary folder and
  // returns the folder to pack; the script paths below are relative to it.
  const std::string sample = sample::AssemblySample(source.path());  // its scripts in assembly
  // PackGame throws PackError on a fault, which here fails the test; it returns the index and the
  // data file as byte vectors.
  const GameFiles files = PackGame(sample);

  std::ostringstream dump;
  // The dump of the index is printed with any failed check, so a mismatch shows what the packer
  // wrote.
  EXPECT_TRUE(DumpGameFile(files.index, dump)) << dump.str();
  EXPECT_NE(dump.str().find("index file: 12 blocks"), std::string::npos) << dump.str();
  EXPECT_NE(dump.str().find("room 1 \"hall\""), std::string::npos) << dump.str();

  test::TestEngine t(0);
  Engine& e = *t;
  // The engine reads the game from disk: the index goes to data file slot 0 and the data to slot
  // 1, under these two names.
  t.dir.write("SAMPLE.KZ0", Text(files.index));
  t.dir.write("SAMPLE.KZ1", Text(files.data));
  e.settings.dataFiles[0] = t.dir.file("SAMPLE.KZ0");
  e.settings.dataFiles[1] = t.dir.file("SAMPLE.KZ1");
  // The index's maxima are read before the heap is made, and the room names and directories after
  // it. The heap gets 1 << 20 = 1048576 bytes, and InitHeap's result of 1 is asserted before
  // anything uses it.
  ReadIndexMaxima(e);
  ASSERT_EQ(InitHeap(e, 1 << 20, 1), 1);
  LoadRoomNames(e);
  ReadIndexDirectories(e);
  // 200 is the count a game gets when no script names a global past the default, as the Manifest
  // tests check.
  EXPECT_EQ(e.vars.globalCount, 200);

  const struct {
    int32_t type, number;
    const char* file;
  } globs[] = {{kGlobScript, 1, "scripts/boot.asm"}, {kGlobScript, 2, "scripts/helper.asm"}};
  for (const auto& g : globs) {
    // Each script is loaded into the heap, and its heap copy is then compared with the sample's
    // source assembled again and wrapped as a script block.
    LoadGlob(e, g.type, g.number);
    const uint8_t* p = GetGlobAddr(e, g.type, g.number);
    ASSERT_NE(p, nullptr) << g.file;
    const std::string raw = Text(ScriptBlock(AssembleFile(sample + "/" + g.file)));
    // The size is asserted first, so the comparison below reads no more than the glob's own bytes.
    ASSERT_EQ(GetGlobHeapSize(e, g.type, g.number), static_cast<int32_t>(raw.size())) << g.file;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), raw.size()), raw) << g.file;
  }
  // Rooms and room images are only checked to load, not compared byte for byte.
  for (const int32_t type : {kGlobRoom, kGlobRoomImage}) {
    LoadGlob(e, type, 1);
    EXPECT_NE(GetGlobAddr(e, type, 1), nullptr) << GlobTypeName(e, type);
  }
  // Releases the heap that InitHeap made.
  FreeHeap(e);
}

// The blocks an author sets in a room, decoded: the values are the sample's manifest's.
TEST(Dump, DecodesTheRoomBlocksAnAuthorSets) {
  // Packs the hall game kept with the tests, whose manifest sets every value the fragments below
  // expect.
  const GameFiles files = PackGame(std::string(QM_SOURCE_DIR) + "/tests/games/hall");
  std::ostringstream dump;
  // The data file is dumped here, not the index, since the room blocks it decodes are found in it.
  EXPECT_TRUE(DumpGameFile(files.data, dump)) << dump.str();
  for (const char* says : {"width 640, height 480, 3 objects", "transparent colour 255",
                           "object 1, z-planes replacing the room's, walk-to points 1: 56, 200; 2: 56, 200",
                           "object 1 at 96, 152, 112 x 200, direction 0, no parent",
                           "object 2 at 552, 184, 48 x 96, direction 1, no parent", "verb 1: code at 0xc, 44 bytes",
                           "palette offsets 0xc", "colours 0-15: 000000 ", "colours 240-255: ", "1 z-planes"})
    EXPECT_NE(dump.str().find(says), std::string::npos) << says << "\n" << dump.str();

  // Cut records and verb code outside its block are errors at their offset; a near-white entry is named.
  Palette white{};
  // Palette entries are RGB triples, so entry i starts at byte 3 * i; entries 7 and 15 become
  // white. Only 7 is expected in the warning, since entry 15 is where the engine shows a
  // near-white.
  std::fill_n(&white[3 * 7], 3, 255);
  std::fill_n(&white[3 * 15], 3, 255);
  // Block headers are 8 bytes, so the RMDA and RMHD headers plus RMHD's two bytes end at 18 =
  // 0x12, where the room header runs out. The CDHD holds three bytes and is also short, and the
  // VERB gives verb 1 the offset 99, the 0x63 of the error.
  const Bytes room = MakeContainer(
      ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2}), BuildPalettes(std::span<const Palette>(&white, 1)),
                MakeContainer(ID_OBCD, {MakeBlock(ID_CDHD, Bytes{3, 0, 8}), MakeBlock(ID_VERB, Bytes{1, 99, 0, 0})})});
  std::ostringstream bad;
  // The dump returns false for these faults but still writes its messages to the stream, which the
  // checks below search.
  EXPECT_FALSE(DumpGameFile(room, bad));
  for (const char* says : {"error at 0x12: room header cut short", "object code header cut short",
                           "the code of verb 1 at 0x63 is outside the block's code",
                           "near-white entries that keep the engine's colour when loaded: 7\n"})
    EXPECT_NE(bad.str().find(says), std::string::npos) << says << "\n" << bad.str();
}

// A picture whose pixels are all `colour`, in a palette of greys (entry i is i, i, i).
Image Grey(int width, int height, uint8_t colour) { return test::FlatGreyImage(width, height, colour); }

// A game folder with the pictures and scripts that the cases below name.
class Manifest : public ::testing::Test {
 protected:
  // Pictures and assembly files that the cases may name. hall.png is a 640 x 480 room, wide.png is
  // 8 columns wider than one screen, door.png is an 8 x 16 object in grey 5, and big.png is an
  // object of another size.
  void SetUp() override {
    SavePngImage(dir.file("hall.png"), Grey(640, 480, 1));
    SavePngImage(dir.file("wide.png"), Grey(648, 480, 1));
    SavePngImage(dir.file("door.png"), Grey(8, 16, 5));
    SavePngImage(dir.file("big.png"), Grey(16, 16, 5));
    // red.png changes only the red of palette entry 5, so its pixels are 77, 5, 5, a colour the
    // hall's greys do not hold.
    Image red = Grey(8, 16, 5);
    red.palette[3 * 5] = 77;
    SavePngImage(dir.file("red.png"), red);
    Image two = Grey(8, 16, 5);
    // two.png turns every odd pixel to grey 200, giving the object two colours side by side.
    for (size_t i = 1; i < two.pixels.size(); i += 2) two.pixels[i] = 200;
    SavePngImage(dir.file("two.png"), two);
    // z.png and small.png serve as masks with every pixel 255: one at the room's full size and one
    // at 8 x 16.
    SavePngImage(dir.file("z.png"), Grey(640, 480, 255));
    SavePngImage(dir.file("small.png"), Grey(8, 16, 255));
    dir.write("end.asm", "    end-script\n");
    dir.write("bad.asm", "    push-bite 1\n    jump nowhere\n    end-script\n");
    dir.write("g300.asm", "    push-byte 1\n    write-var g12\n    write-var g300\n    end-script\n");
    dir.write("g250.asm", "    push-byte 1\n    write-var g250\n    end-script\n");
  }
  // Writes the manifest, packs the folder and returns PackError's message, or "" on success.
  // Warnings are cleared first so that each call's are its own. files is replaced only when
  // packing succeeds, so after an error it still holds the earlier game.
  std::string Pack(const std::string& manifest) {
    dir.write("game.toml", manifest);
    warnings.clear();
    try {
      files = PackGame(dir.path(), &warnings);
    } catch (const PackError& e) {
      return e.what();
    }
    return "";
  }
  // Joins the warnings one per line, so that a failed check prints them all.
  std::string Warnings() const {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
  }
  // The packer names a file by its full path in the folder, which F builds for the expected
  // messages.
  std::string F(const std::string& name) const { return dir.file(name); }

  test::TempDir dir;
  PackWarnings warnings;
  GameFiles files;
};

const std::string kHallRoom = "[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\n";  // lines 1-4
// Script 1 kept in room 1, the script the engine starts; a game without it packs with a warning.
const std::string kEndBoot = "[[scripts]]\nnumber = 1\nroom = 1\nsource = \"end.asm\"\n";
// An object of the hall: its [[rooms.objects]] on line 6, number 7, x 8, y 9, images 10.
std::string Door(const std::string& images = "\"door.png\"") {
  return "\n[[rooms.objects]]\nnumber = 3\nx = 16\ny = 8\nimages = [" + images + "]\n";
}

TEST_F(Manifest, ErrorsNameTheLineAndKeyOfThePartAtFault) {
  const struct {
    std::string manifest;
    std::vector<std::string> says;
  } cases[] = {
      {kHallRoom + Door("\"door.png\", \"big.png\""),
       {"game.toml:10: rooms[0].objects[0].images[1]: " + F("big.png") + ": object 3: state 2 is 16 x 16, the object 8 x 16"}},
      {kHallRoom + Door("\"red.png\""),
       {"game.toml:10: rooms[0].objects[0].images[0]: " + F("red.png") +
        ": object 3: state 1: the colour 77, 5, 5 at 0, 0 is not in the room's palette"}},
      {kHallRoom + "\n[[rooms.objects]]\nnumber = 3\nx = 12\ny = 8\nimages = [\"door.png\"]\n",
       {"game.toml:8: rooms[0].objects[0].x: object 3: position 12, 8"}},
      {kHallRoom + "\n[[rooms.objects]]\nnumber = 3\nx = 16\ny = 472\nimages = [\"door.png\"]\n",
       {"game.toml:9: rooms[0].objects[0].y: object 3: 8 x 16 at 16, 472 does not lie in the room's 640 x 480"}},
      {kHallRoom + Door() + "parent = 9\nparent_state = 16\n",
       {"game.toml:11: rooms[0].objects[0].parent: object 3: parent 9 is not an object of the room"}},
      {kHallRoom + Door() + "parent = 3\nparent_state = 20\n",
       {"game.toml:12: rooms[0].objects[0].parent_state: object 3: parent state 20 is not 16, 32, ... 240"}},
      {kHallRoom + Door() + "\n[[rooms.objects.verbs]]\nverb = 1\nsource = \"end.asm\"\n" +
           "\n[[rooms.objects.verbs]]\nverb = 1\nsource = \"end.asm\"\n",
       {"game.toml:17: rooms[0].objects[0].verbs[1].verb: object 3: verb 1 given twice"}},
      {kHallRoom + Door("\"two.png\"") + "codec = 14\n",
       {"game.toml:11: rooms[0].objects[0].codec: object 3: state 1: codec 14 cannot encode strip 0: a new colour needs "
        "more than its 4 colour bits"}},
      {kHallRoom + "zplanes = [\"z.png\", \"z.png\", \"z.png\", \"z.png\"]\n",
       {"game.toml:5: rooms[0].zplanes[3]: " + F("z.png") + ": 4 z-planes, at most 3"}},
      {kHallRoom + "zplanes = [\"z.png\", \"small.png\"]\n",
       {"game.toml:5: rooms[0].zplanes[1]: " + F("small.png") + ": 8 x 16 pixels, the picture 640 x 480"}},
      {"[[room_images]]\nnumber = 1\npicture = \"hall.png\"\nzplanes = [\"small.png\"]\n",
       {"game.toml:4: room_images[0].zplanes[0]: " + F("small.png") + ": 8 x 16 pixels, the picture 640 x 480"}},
      {kHallRoom + "\n[[rooms.scripts]]\nnumber = 200\nsource = \"end.asm\"\n" +
           "\n[[rooms.scripts]]\nnumber = 200\nsource = \"end.asm\"\n",
       {"game.toml:11: rooms[0].scripts[1].number: local script 200 given twice"}},
      {"[[rooms]]\nnumber = 1\npicture = \"wide.png\"\nbitmap = true\n",
       {"game.toml:4: rooms[0].bitmap: a room stored whole (bitmap = true) is one screen, 640 pixels, wide"}},
      {kHallRoom + "file = \"hall.rmda\"\n",
       {"game.toml:5: rooms[0].file: 'picture' and 'file' exclude each other"}},
      {"[maxima]\nobjects = 1\n\n" + kHallRoom + Door(),
       {"game.toml:10: rooms[0].objects[0].number: object 3 does not fit its maximum (" + F("game.toml") +
        ":2: maxima.objects = 1 allows no objects)"}},
      {"[maxima]\nrooms = 3\n\n[[rooms]]\nnumber = 7\nname = \"attic\"\n",
       {"game.toml:6: rooms[0].name: room 7 (\"attic\") does not fit its maximum (" + F("game.toml") +
        ":2: maxima.rooms = 3 allows rooms 1..2)"}},
      {"[maxima]\nrooms = 1\n\n" + kHallRoom,
       {"game.toml:5: rooms[0].number: room 1 does not fit its maximum (" + F("game.toml") +
        ":2: maxima.rooms = 1 allows no rooms)"}},
      // Every error of an assembly file carries the manifest's place.
      {kHallRoom + "entry = \"bad.asm\"\n",
       {"game.toml:5: rooms[0].entry: " + F("bad.asm") + ":1: unknown mnemonic 'push-bite'\n",
        "game.toml:5: rooms[0].entry: " + F("bad.asm") + ":2: undefined label 'nowhere'"}},
  };
  // Each expected message may be found anywhere in the error, so text before or after it is not
  // checked.
  for (const auto& c : cases) {
    const std::string e = Pack(c.manifest);
    for (const std::string& s : c.says)
      EXPECT_NE(e.find(s), std::string::npos) << "expected: " << s << "\ngot: " << e << "\nmanifest:\n" << c.manifest;
  }
}

// The highest global variable a script of the game names, from its MAXS record.
int GlobalVars(const GameFiles& files) {
  // Works on a copy, since ApplyKey is given the vector itself. The first block's size is the
  // offset of the next block. The value is the little-endian word 8 bytes into MAXS, past its
  // header: 251 reads as 0xFB, 0x00.
  Bytes index = files.index;
  ApplyKey(index, kDataFileKey);
  const size_t maxs = BlockSize(index.data());  // RNAM comes first, MAXS next
  return index[maxs + 8] | index[maxs + 9] << 8;
}

TEST_F(Manifest, GlobalVariablesCoverWhatTheScriptsName) {
  // Left out, global_vars covers every script's globals, room code's too, and is at least the default.
  ASSERT_EQ(Pack(kHallRoom + "entry = \"g250.asm\"\n\n" + kEndBoot), "");
  // Naming g250 needs 251 variables, g0..g250, and here only the room's entry code names it.
  EXPECT_EQ(GlobalVars(files), 251);
  ASSERT_EQ(Pack(kHallRoom + "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"g300.asm\"\n"), "");
  // g300 in script 1 gives 301.
  EXPECT_EQ(GlobalVars(files), 301);
  ASSERT_EQ(Pack(kHallRoom + "\n" + kEndBoot), "");
  // Scripts that name no global past the default leave the count at 200.
  EXPECT_EQ(GlobalVars(files), 200);
  // Given, it must cover them: the error names the maximum and the script's line.
  const std::string e = Pack("[maxima]\nglobal_vars = 300\n\n" + kHallRoom +
                             "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"g300.asm\"\n");
  EXPECT_EQ(e, F("game.toml") + ":2: maxima.global_vars: 300 global variables (g0..g299), but " + F("game.toml") +
                   ":12: scripts[0].source: " + F("g300.asm") +
                   ":3 names g300, which the engine would refuse; raise global_vars or leave it out");
  // 301 covers g300, so the same game packs.
  EXPECT_EQ(Pack("[maxima]\nglobal_vars = 301\n\n" + kHallRoom +
                 "\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"g300.asm\"\n"),
            "");

  // Code read whole from block files counts too: a script's, and a room's entry code.
  dir.write("g400.scrp", Text(ScriptBlock(Assemble("push-byte 1\nwrite-var g400\nend-script\n", "g400"))));
  dir.write("g350.rmda", Text(MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 0xE0, 1, 0, 0}),
                                                     MakeBlock(ID_ENCD, Assemble("push-byte 1\nwrite-var g350\n", "e"))})));
  const std::string raw = "[[rooms]]\nnumber = 1\nfile = \"g350.rmda\"\n";
  ASSERT_EQ(Pack(raw + "\n[[scripts]]\nnumber = 1\nroom = 1\nfile = \"g400.scrp\"\n"), "");
  // The script file's g400 gives 401, which is more than the room's 351.
  EXPECT_EQ(GlobalVars(files), 401);
  ASSERT_EQ(Pack(raw + "\n" + kEndBoot), "");
  // With only end.asm as a script, the room's entry code sets the count.
  EXPECT_EQ(GlobalVars(files), 351);
  // For code from a block file, the error names the room file and the entry code's offset inside
  // it, in place of a source line.
  EXPECT_EQ(Pack("[maxima]\nglobal_vars = 300\n\n" + raw + "\n" + kEndBoot),
            F("game.toml") + ":2: maxima.global_vars: 300 global variables (g0..g299), but " + F("game.toml") +
                ":6: rooms[0].file: " + F("g350.rmda") +
                " (entry code at offset 0x20) names g350, which the engine would refuse; raise global_vars or leave it out");
}

TEST_F(Manifest, MistakesThatUsedToPassAreErrorsOrWarnings) {
  // Each case packs once. A non-empty error must be found in PackError's message, while an empty
  // one means the pack must succeed; the warning is looked for among those the pack gave.
  const struct {
    std::string manifest;
    std::string error;    // "" when it packs
    std::string warning;  // "" when none is expected
  } cases[] = {
      {kHallRoom + Door() + "\n[[rooms.objects.verbs]]\nverb = 255\nsource = \"end.asm\"\n" +
           "\n[[rooms.objects.verbs]]\nverb = 1\nsource = \"end.asm\"\n",
       "game.toml:13: rooms[0].objects[0].verbs[0].verb: object 3: verb 255 answers every verb, so verb 1 after it "
       "would never run; give verb 255 last",
       ""},
      {kHallRoom + Door("\"door.png\", \"door.png\"") + "walk_to = [[1, 2]]\n",
       "game.toml:11: rooms[0].objects[0].walk_to: object 3: 1 walk-to points for 2 states; give one point a state", ""},
      {kHallRoom + Door() + "walk_to = [[1, 2], [3, 4]]\n", "rooms[0].objects[0].walk_to: object 3: 2 walk-to points for 1 states", ""},
      {kHallRoom + Door("\"door.png\", \"door.png\"") + "state = 3\n",
       "game.toml:11: rooms[0].objects[0].state: state 3 has no image (the object has 2 images), so the object would "
       "not be drawn; state 0 is the one that draws nothing",
       ""},
      {kHallRoom + "\n[[rooms]]\nnumber = 2\nname = \"hall\"\n",
       "game.toml:8: rooms[1].name: room 2 has the name \"hall\" of room 1 (" + F("game.toml") + ":3: rooms[0].name)", ""},
      {kHallRoom + kEndBoot + "name = \"boot\"\n\n[[scripts]]\nnumber = 2\nroom = 1\nname = \"boot\"\nsource = \"end.asm\"\n",
       "scripts[1].name: 'script.boot' already names script 1", ""},
      {kHallRoom + kEndBoot + "name = \"two words\"\n", "scripts[0].name: must be a name of letters, digits and", ""},
      {kHallRoom + "\n[[sounds]]\nnumber = 1\nroom = 1\nname = \"none\"\nfile = \"x.soun\"\n" + kEndBoot,
       "sounds[0].name: 'sound.none' is already a constant of the engine; choose another name", ""},
      {"[[rooms]]\nnumber = 1\nname = \"" + std::string(128, 'a') + "\"\n",
       "game.toml:3: rooms[0].name: a room name has at most 127 characters", ""},
      {"[[room_images]]\nnumber = 2\npicture = \"hall.png\"\n",
       "game.toml:2: room_images[0].number: room image 2 has no room 2", ""},
      {kHallRoom + "\n[[scripts]]\nnumber = 1\nroom = 5\nsource = \"end.asm\"\n", "",
       "game.toml:8: scripts[0].room: script 1 is kept in room 5, which is not a room of the game"},
      {kHallRoom, "", "game.toml: the game has no script 1, the script the engine starts"},
  };
  // A room name of 128 letters is one past the 127 allowed. A script kept in room 5 and a game
  // without script 1 both pack, with a warning only.
  for (const auto& c : cases) {
    const std::string e = Pack(c.manifest);
    if (c.error.empty())
      EXPECT_EQ(e, "") << c.manifest;
    else
      EXPECT_NE(e.find(c.error), std::string::npos) << "expected: " << c.error << "\ngot: " << e;
    // An empty warning checks nothing, so only the final pack proves that a game can be free of
    // warnings.
    if (!c.warning.empty()) {
      EXPECT_NE(Warnings().find(c.warning), std::string::npos) << "expected: " << c.warning << "\ngot: " << Warnings();
    }
  }
  // A game with script 1 and every room in place has nothing to warn about.
  ASSERT_EQ(Pack(kHallRoom + "\n" + kEndBoot), "");
  EXPECT_EQ(Warnings(), "");
}

TEST_F(Manifest, ShortRoomsAndTheScreenBand) {
  // A 640 x 96 picture, a room much shorter than the 480 rows of hall.png.
  SavePngImage(dir.file("short.png"), Grey(640, 96, 1));
  // A 480-row room without its own layout, in a game where a short room's entry code sets the band.
  const std::string shortRoom =
      "\n[[rooms]]\nnumber = 2\nname = \"cellar\"\npicture = \"short.png\"\nscreen_layout = \"entry\"\n";
  // The hall, which has no layout of its own, is warned about because the cellar's entry code sets
  // a 96-row band.
  ASSERT_EQ(Pack(kHallRoom + shortRoom + "\n" + kEndBoot), "");
  EXPECT_NE(Warnings().find("game.toml:1: rooms[0]: room 1 is 480 rows tall, but room 2's entry code sets a screen band "
                            "of 96 rows; entered after it, this room shows only its top 96 rows: give it "
                            "screen_layout = \"entry\" too"),
            std::string::npos)
      << Warnings();
  // Giving the hall the same screen_layout ends the warning.
  ASSERT_EQ(Pack(kHallRoom + "screen_layout = \"entry\"\n" + shortRoom + "\n" + kEndBoot), "");
  EXPECT_EQ(Warnings(), "");
  // A room read whole from its block file: the packer cannot set the band, so it says what the engine needs.
  dir.write("short.rmda", Text(MakeContainer(ID_RMDA, {MakeBlock(ID_RMHD, Bytes{0x80, 2, 96, 0, 0, 0})})));
  ASSERT_EQ(Pack("[[rooms]]\nnumber = 1\nfile = \"short.rmda\"\n\n" + kEndBoot), "");
  EXPECT_NE(Warnings().find("game.toml:1: rooms[0]: room 1 is 96 rows tall: the engine draws it only in a screen band "
                            "of that height, which a script sets before the room is drawn (push-word 384, push-byte 0, "
                            "room-command screen-layout)"),
            std::string::npos)
      << Warnings();
}

}  // namespace
}  // namespace qm

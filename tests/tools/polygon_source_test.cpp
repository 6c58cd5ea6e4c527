// Room polygons built by the packer: the "POLD" block read back by its
// documented layout, a packed room's polygons in the engine's table once the
// room is entered, render --polygons, the words of dump, and the manifest's
// errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "packer/polygon_block.h"
#include "packer/render.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "support/flat_image.h"
#include "support/run_program.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// Extra keys are appended after the room's table, so a [[rooms.polygons]] entry in them belongs to
// room 1, "hall", the last [[rooms]] before it.
std::string Room(const std::string& keys = "") {
  return "[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n\n[[rooms]]\nnumber = 1\nname = \"hall\"\n"
         "picture = \"hall.png\"\n" +
         keys;
}

// The id and corners are pasted in as raw TOML text, so the error cases can pass a zero id, three
// corners or a string where a pair should be.
std::string PolygonEntry(const std::string& id, const std::string& corners) {
  return "\n[[rooms.polygons]]\nid = " + id + "\ncorners = " + corners + "\n";
}

// Both of its corners 1 and 3 lie at y 420 and its centre is 420, 420, where the render test looks
// for the id label.
const char* const kDiamond = "[[250, 420], [420, 380], [590, 420], [420, 460]]";
// In this corner order two edges cross; the edges include the vertical x = 60 from y 10 to 60 and
// the diagonal from 10, 10 to 60, 60, with the centre at 35, 35.
const char* const kCrossed = "[[10, 10], [60, 60], [60, 10], [10, 60]]";

struct PolygonGame : ::testing::Test {
  test::TempDir dir;
  void SetUp() override {
    // 640 x 480 is the size that the corner errors quote as the room's bounds, x 0..639 and y
    // 0..479.
    SavePngImage(dir.file("hall.png"), test::FlatGreyImage(640, 480, 3));
    dir.write("boot.asm", "    end-script\n");
  }
  // On a PackError an empty GameBuilder comes back: the message goes to error when the caller
  // asked for it, and is otherwise reported as a test failure.
  GameBuilder Load(const std::string& manifest, std::string* error = nullptr) {
    dir.write("game.toml", manifest);
    try {
      return LoadManifest(dir.path());
    } catch (const PackError& e) {
      if (error)
        *error = e.what();
      else
        ADD_FAILURE() << e.what();
    }
    return GameBuilder();
  }
  // The payload of the packed room's "POLD", empty when it has none.
  Bytes Pold(const GameBuilder& g) {
    WriteGameFiles(g.Build(), dir.path(), "GAME");
    const Bytes room = ReadPackedGlob(dir.file("GAME.KZ0"), kGlobRoom, 1);
    // Scanning starts at 8, past the room's own header; each step adds BlockSize, so that size
    // counts the 8-byte header and the payload runs from at + 8 to at + size.
    for (size_t at = 8; at + 8 <= room.size(); at += BlockSize(room.data() + at))
      if (BlockId(room.data() + at) == ID_POLD)
        return Bytes(room.begin() + static_cast<long>(at) + 8, room.begin() + static_cast<long>(at + BlockSize(room.data() + at)));
    // With no POLD block the result is empty, and the no-polygon check at the end of the next test
    // relies on this.
    return {};
  }
};

TEST_F(PolygonGame, PolygonsBecomeThePoldBlockInOrder) {
  // Id 70000 does not fit in 16 bits, so the check below shows that ids are stored as full 32-bit
  // words.
  const Bytes p = Pold(Load(Room() + PolygonEntry("3", kDiamond) + PolygonEntry("70000", kCrossed)));
  // count, then id, 4, x1, y1 .. x4, y4: little-endian 32-bit each.
  const std::vector<int32_t> expected = {2,  3,  4,  250, 420, 420, 380, 590, 420, 420, 460,
                                         70000, 4, 10, 10, 60, 60, 60, 10, 10, 60};
  // 1 count plus 2 x (id, 4, eight coordinates) gives 21 words, or 84 bytes; checking the size
  // first keeps the reads below inside p.
  ASSERT_EQ(p.size(), expected.size() * 4);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(static_cast<int32_t>(ReadLE32(p.data() + 4 * i)), expected[i]) << i;
  EXPECT_TRUE(Pold(Load(Room())).empty());  // no polygons, no block
}

TEST_F(PolygonGame, ManifestErrorsNameThePolygonAndTheCorner) {
  std::string many;
  // 201 in-bounds polygons, one more than the table's 200, so only the count can fail.
  for (int i = 1; i <= 201; ++i) many += PolygonEntry(std::to_string(i), kCrossed);
  // "corner N" counts from 1 (700 is corner 2), while the path corners[i][j] counts from 0: the -1
  // sits at corners[3][1], the fourth corner's y.
  const struct {
    std::string manifest;
    std::string says;
  } cases[] = {
      {Room() + PolygonEntry("0", kDiamond), "rooms[0].polygons[0].id: 0 outside 1..2147483647"},
      {Room() + PolygonEntry("3", "[[250, 420], [700, 380], [590, 420], [420, 460]]"),
       "rooms[0].polygons[0].corners: polygon 3: corner 2 at 700, 380 lies outside the room's 640 x 480 (x 0..639, "
       "y 0..479)"},
      // Named by its id, not by its place in the list.
      {Room() + PolygonEntry("8", kDiamond) + PolygonEntry("1", "[[250, 420], [420, 380], [590, 500], [420, 460]]"),
       "rooms[0].polygons[1].corners: polygon 1: corner 3 at 590, 500 lies outside the room's 640 x 480"},
      {Room() + PolygonEntry("3", "[[250, 420], [420, 380], [590, 420]]"),
       "rooms[0].polygons[0].corners: must be four corners"},
      {Room() + PolygonEntry("3", "[[250, 420], [420, 380], [590, 420], [420, -1]]"),
       "rooms[0].polygons[0].corners[3][1]: -1 outside 0..2560"},
      {Room() + PolygonEntry("3", "[[250, 420], [420, 380], [590, 420], \"x\"]"),
       "rooms[0].polygons[0].corners[3]: must be a pair [x, y]"},
      {Room() + "\n[[rooms.polygons]]\nid = 3\n", "rooms[0].polygons[0]: missing 'corners'"},
      {Room() + PolygonEntry("3", kDiamond) + "points = 4\n", "rooms[0].polygons[0].points: unknown key"},
      {Room() + many, "rooms[0].polygons: 201 polygons; the engine's polygon table holds 200"},
  };
  for (const auto& c : cases) {
    std::string e;
    Load(c.manifest, &e);
    // The match is a substring search, so a case may give only the start of a message, as the
    // third one does.
    EXPECT_NE(e.find(c.says), std::string::npos) << "expected: " << c.says << "\ngot: " << e;
  }
}

TEST_F(PolygonGame, RenderDrawsTheOutlinesAndIdsAndDumpShowsThem) {
  WriteGameFiles(Load(Room() + PolygonEntry("3", kDiamond) + PolygonEntry("7", kCrossed)).Build(), dir.path(),
                 "GAME");
  const Image plain = RenderRoom(dir.file("GAME.KZ0"), "hall");
  const Image drawn = RenderRoom(dir.file("GAME.KZ0"), "hall", {}, nullptr, false, true);
  const BoxInk ink = PolygonInkFor(drawn.palette);
  // Pixels are stored row-major: the pixel at x, y is at y * width + x.
  const auto at = [](const Image& p, int x, int y) { return p.pixels[static_cast<size_t>(y) * p.width + x]; };
  // The crossed polygon's straight edge, its diagonal (but where its id stands at the middle), and the diamond's corners.
  for (int y = 10; y <= 60; ++y) EXPECT_EQ(at(drawn, 60, y), ink.line) << y;
  for (int k = 10; k <= 60; ++k)
    if (k < 29 || k > 40) {
      EXPECT_EQ(at(drawn, k, k), ink.line) << k;
    }
  for (const auto& [x, y] : {std::pair{250, 420}, {420, 380}, {590, 420}, {420, 460}})
    EXPECT_EQ(at(drawn, x, y), ink.line) << x << "," << y;
  // 300, 200 is inside neither polygon, so the outlined render leaves it as it was.
  EXPECT_EQ(at(drawn, 300, 200), at(plain, 300, 200));
  // The id on a dark patch at the middle.
  int lit = 0, dark = 0;
  // The window 416..424 x 414..426 surrounds the diamond's centre 420, 420, which is the average
  // of its corners; the label's line-ink pixels sit on shadow ink.
  for (int y = 414; y <= 426; ++y)
    for (int x = 416; x <= 424; ++x) {
      lit += at(drawn, x, y) == ink.line;
      dark += at(drawn, x, y) == ink.shadow;
    }
  EXPECT_GT(lit, 6);
  EXPECT_GT(dark, 20);

  // The cd makes the relative names GAME.KZ0, p.png and c.png resolve inside the temp dir.
  const std::string quillkit = std::string("cd '") + dir.path() + "' && '" + QM_BINARY_DIR + "/quillkit' ";
  const test::Outcome run = test::RunShell(quillkit + "render GAME.KZ0 hall --polygons -o p.png");
  ASSERT_EQ(run.status, 0) << run.output;
  // The command-line --polygons render must match the in-process render with the trailing true
  // pixel for pixel.
  EXPECT_EQ(LoadPngImage(dir.file("p.png")).pixels, drawn.pixels);
  // --polygons together with --costume is refused with exit status 2.
  EXPECT_EQ(test::RunShell(quillkit + "render GAME.KZ0 --costume 1 --polygons -o c.png").status, 2);
  const test::Outcome dump = test::RunShell(quillkit + "dump GAME.KZ1");
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_NE(dump.output.find("2 polygons (room polygons)"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("polygon 0: id 3; 250,420 420,380 590,420 420,460"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("polygon 1: id 7; 10,10 60,60 60,10 10,60"), std::string::npos) << dump.output;
}

TEST(PolygonDump, DamagedBlocksAreNamedNeverOverread) {
  const auto describe = [](const Bytes& payload) {
    return DescribePolygonBlock(MakeBlock(ID_POLD, payload));
  };
  BlockWriter w;
  // Count 2, then polygon 0 with id 5, point count 3 and the eight words 0..7; the payload ends
  // there, so polygon 1 is missing.
  w.U32(2).U32(5).U32(3);
  for (int i = 0; i < 8; ++i) w.U32(static_cast<uint32_t>(i));
  const PolygonBlockText cut = describe(w.Take());
  ASSERT_EQ(cut.lines.size(), 2u);
  // Even with a stated count of 3 points, four pairs are read: each polygon takes 40 bytes, which
  // is id, count and eight coordinates.
  EXPECT_EQ(cut.lines[1], "polygon 0: id 5; 3 points (the engine takes only 4); 0,1 2,3 4,5 6,7");
  EXPECT_EQ(cut.problem, "polygon 1 cut short (the count promises 2 of 40 bytes)");
  // 8 bytes of header plus 4 for the count and 40 for polygon 0 give the offset, from the block's
  // start, where polygon 1 should begin.
  EXPECT_EQ(cut.problemAt, 8u + 44u);
  // Two bytes are too few for the 4-byte count.
  EXPECT_EQ(describe(Bytes{1, 0}).problem, "polygon count cut short");
  // The count is read as signed, so 0xFFFFFFFF is -1 and means no polygons, not a damaged block.
  EXPECT_EQ(describe(Bytes{0xFF, 0xFF, 0xFF, 0xFF}).lines[0], "count -1: no polygons");
  const PolygonBlockText huge = describe(Bytes{0xFF, 0xFF, 0xFF, 0x7F});
  // The largest signed count still stops at polygon 0, where the empty rest of the payload is
  // found, and the message quotes the promised count.
  EXPECT_EQ(huge.problem, "polygon 0 cut short (the count promises 2147483647 of 40 bytes)");
}

}  // namespace
}  // namespace qm

// Walk boxes built by the packer: the blocks read back by their documented
// layout, the computed matrix's shortest paths, a packed room's boxes walked
// by the engine, render --boxes, the words of dump, and the manifest's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "actor/actors.h"
#include "packer/box_builder.h"
#include "packer/box_dump.h"
#include "packer/game_builder.h"
#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "packer/render.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "resources/heap.h"
#include "room/boxes.h"
#include "room/room.h"
#include "room/walking.h"
#include "support/game_fixture.h"
#include "support/script_fixture.h"

namespace qm {
namespace {

// A picture of one colour, palette greys; `z` sets a rectangle of white for a z-plane.
Image Flat(int width, int height, uint8_t colour) {
  Image p;
  p.width = width;
  p.height = height;
  p.pixels.assign(static_cast<size_t>(width) * height, colour);
  for (int i = 0; i < 256; ++i) p.palette[3 * i] = p.palette[3 * i + 1] = p.palette[3 * i + 2] = static_cast<uint8_t>(i);
  return p;
}

// The header of a manifest with one room of 640 x 480 and one z-plane; boxes follow.
std::string Room(const std::string& keys = "") {
  return "[maxima]\nobjects = 64\n\n[[scripts]]\nnumber = 1\nroom = 1\nsource = \"boot.asm\"\n\n[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\nzplanes = [\"z1.png\"]\n" + keys;
}

std::string BoxEntry(const std::string& corners, const std::string& more = "", const std::string& table = "rooms.boxes") {
  return "\n[[" + table + "]]\ncorners = " + corners + "\n" + more;
}

// Boxes around a table in the middle of the floor: 1 left, 2 front, 3 right,
// 4 behind the table (joined to 1 and 3 only), 5 the table itself, out of the way.
const char* const kLeft = "[[40, 300], [200, 300], [200, 460], [40, 460]]";
const char* const kFront = "[[200, 400], [440, 400], [440, 460], [200, 460]]";
const char* const kRight = "[[440, 300], [600, 300], [600, 460], [440, 460]]";
const char* const kBehind = "[[200, 300], [440, 300], [440, 330], [200, 330]]";

struct BoxGame : ::testing::Test {
  test::TempDir dir;
  PackWarnings warnings;
  void SetUp() override {
    SavePngImage(dir.file("hall.png"), Flat(640, 480, 3));
    Image z = Flat(640, 480, 0);
    for (int y = 330; y < 400; ++y)
      for (int x = 200; x < 440; ++x) z.pixels[static_cast<size_t>(y) * 640 + x] = 255;
    SavePngImage(dir.file("z1.png"), z);
    dir.write("boot.asm", "    end-script\n");
  }
  // The packed game's builder; "" or the error in `error`.
  GameBuilder Load(const std::string& manifest, std::string* error = nullptr) {
    dir.write("game.toml", manifest);
    warnings.clear();
    try {
      return LoadManifest(dir.path(), &warnings);
    } catch (const PackError& e) {
      if (error) *error = e.what();
      else ADD_FAILURE() << e.what();
    }
    return GameBuilder();
  }
  std::string Error(const std::string& manifest) {
    std::string error;
    Load(manifest, &error);
    return error;
  }
  // Room 1 as packed.
  Bytes Room1(const GameBuilder& g) {
    WriteGameFiles(g.Build(), dir.path(), "GAME");
    return ReadPackedGlob(dir.file("GAME.KZ0"), kGlobRoom, 1);
  }
  std::string Warnings() const {
    std::string all;
    for (const std::string& w : warnings) all += w + "\n";
    return all;
  }
};

// ---- an independent reader of the blocks, by their documented layout

int S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// The room glob's blocks with the given identifier, in order (whole blocks).
std::vector<Bytes> BlocksOf(const Bytes& room, uint32_t id) {
  std::vector<Bytes> out;
  for (size_t at = 8; at + 8 <= room.size();) {
    const uint32_t size = (room[at + 4] << 24) | (room[at + 5] << 16) | (room[at + 6] << 8) | room[at + 7];
    if (size < 8 || at + size > room.size()) break;
    if (BlockId(&room[at]) == id) out.emplace_back(room.begin() + static_cast<long>(at), room.begin() + static_cast<long>(at + size));
    at += size;
  }
  return out;
}

struct ReadBox {
  std::vector<int> corners;  // ulx, uly, urx, ury, lrx, lry, llx, lly
  int mask, flags, scale;
};

std::vector<ReadBox> ReadBoxList(const Bytes& boxd) {
  const uint8_t* p = boxd.data() + 8;
  const int count = p[0] | (p[1] << 8);
  EXPECT_EQ(boxd.size(), 8u + 2 + 20u * count);
  std::vector<ReadBox> out;
  for (int b = 0; b < count; ++b) {
    const uint8_t* r = p + 2 + 20 * b;
    ReadBox box;
    for (int k = 0; k < 8; ++k) box.corners.push_back(S16(r + 2 * k));
    box.mask = r[16];
    box.flags = r[17];
    box.scale = r[18] | (r[19] << 8);
    out.push_back(box);
  }
  return out;
}

// from -> (to -> next) from a matrix block: a leading 255, then per box its
// (first, last, next) entries ended by 255; a later entry wins.
std::vector<std::map<int, int>> ReadMatrix(const Bytes& boxm) {
  std::vector<std::map<int, int>> out;
  size_t at = 8;
  EXPECT_EQ(boxm.at(at), 255);  // the packer always writes the leading 255
  ++at;
  while (at < boxm.size()) {
    std::map<int, int> row;
    for (; boxm.at(at) != 255; at += 3)
      for (int t = boxm.at(at); t <= boxm.at(at + 1); ++t) row[t] = boxm.at(at + 2);
    ++at;
    out.push_back(row);
  }
  return out;
}

TEST_F(BoxGame, TheBlocksHoldTheBoxesFlagsScalesAndMatrixAsDocumented) {
  const GameBuilder g = Load(
      Room() + "\n[[rooms.scales]]\nslot = 2\nrows = [[100, 100], [400, 50]]\n" +
      BoxEntry(kLeft, "scale_slot = 2\nfacing = \"left-right\"\n") +
      BoxEntry(kFront, "zplane = 1\nscale = 200\nmirror_left_right = true\nmirror_down_up = true\n") +
      BoxEntry(kRight, "locked = true\nopen_to_all = true\nfacing = \"down\"\n") + BoxEntry(kBehind));
  ASSERT_EQ(Warnings(), "");
  const Bytes rmda = Room1(g);
  const std::vector<Bytes> boxd = BlocksOf(rmda, ID_BOXD), boxm = BlocksOf(rmda, ID_BOXM), scal = BlocksOf(rmda, ID_SCAL);
  ASSERT_EQ(boxd.size(), 1u);
  ASSERT_EQ(boxm.size(), 1u);
  ASSERT_EQ(scal.size(), 1u);
  const std::vector<ReadBox> boxes = ReadBoxList(boxd[0]);
  ASSERT_EQ(boxes.size(), 5u);  // the unused box 0 and four
  EXPECT_EQ(boxes[0].scale, 255);
  EXPECT_EQ(boxes[1].corners, (std::vector<int>{40, 300, 200, 300, 200, 460, 40, 460}));
  EXPECT_EQ((std::vector<int>{boxes[1].mask, boxes[1].flags, boxes[1].scale}), (std::vector<int>{0, 1, 0x8001}));
  EXPECT_EQ((std::vector<int>{boxes[2].mask, boxes[2].flags, boxes[2].scale}), (std::vector<int>{1, 0x18, 200}));
  EXPECT_EQ((std::vector<int>{boxes[3].mask, boxes[3].flags, boxes[3].scale}), (std::vector<int>{0, 0xA6, 255}));
  // Slot 2: scale1, row1, scale2, row2; slots 1, 3 and 4 zero.
  Bytes words(scal[0].begin() + 8, scal[0].end());
  EXPECT_EQ(words, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 100, 0, 50, 0, 144, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Left and right reach each other through the front (both share an edge
  // with it and with the strip behind the table; the lower box is taken).
  const std::vector<std::map<int, int>> m = ReadMatrix(boxm[0]);
  ASSERT_EQ(m.size(), 5u);
  EXPECT_TRUE(m[0].empty());
  EXPECT_EQ(m[1], (std::map<int, int>{{2, 2}, {3, 2}, {4, 4}}));
  EXPECT_EQ(m[2].at(4), 1);
  EXPECT_EQ(m[4].at(2), 1);
  EXPECT_EQ(m[3].at(1), 2);

  // The engine builds the scale table from the slot's words: the line
  // through (100, 100) and (400, 50), extended past its ends.
  test::TestEngine t(0);
  test::LoadGame(t, g);
  ResetStacks(*t);
  ResetActors(*t);
  StartRoom(*t, 1, 0, 0);
  const uint8_t* table = GetGlobAddr(*t, kGlobScaleTable, 2);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ((std::vector<int>{table[0], table[250], table[400], table[479]}), (std::vector<int>{116, 75, 50, 37}));
  PutActor(*t, 1, 100, 400, 1);
  EXPECT_EQ(t->actors.actors[1].walkBox, 1);
  EXPECT_EQ(t->actors.actors[1].scaleX, 50);
  FreeHeap(*t);
}

}  // namespace
}  // namespace qm

// Rooms built from their parts: the engine finds the built room's objects,
// their pictures, code and walk-to points, the entry code and the local
// scripts; the manifest's room entries and their errors.
#include <gtest/gtest.h>

#include <string>

#include "packer/game_builder.h"
#include "packer/manifest.h"
#include "packer/room_source.h"
#include "resources/globs.h"
#include "room/objects.h"
#include "support/flat_image.h"
#include "support/script_fixture.h"
#include "world/room_change.h"

namespace qm {
namespace {

using test::Code;

// A picture whose pixels are all `colour`, with a palette of greys (entry i is i, i, i).
Image Flat(int width, int height, uint8_t colour) { return test::FlatGreyImage(width, height, colour); }

// A room that builds without error: a 640 x 32 picture, door 3 with two 8 x 16 states and one
// walk-to point per state, and key 4 sized by hand, hung on the door and carrying verb code. Each
// refusal case below changes one field of it.
RoomParts SmallRoom() {
  RoomParts r;
  r.picture = Flat(640, 32, 1);
  r.screenLayout = ScreenLayout::Entry;
  r.transparent = 9;
  RoomObjectParts door;
  door.number = 3;
  door.x = 16;
  door.y = 8;
  door.states = {Flat(8, 16, 5), Flat(8, 16, 6)};
  // Walk-to points are offsets from the object's position: state 2 takes (-4, 30), so the engine
  // reports (16 - 4, 8 + 30) = (12, 38).
  door.walkTo = {{4, 20}, {-4, 30}};
  door.direction = 2;
  RoomObjectParts key;
  key.number = 4;
  key.x = 24;
  key.y = 0;
  key.width = 16;
  key.height = 8;
  key.parent = 3;
  // A parent state must be one of 16, 32, ... 240; 20 is refused below.
  key.parentState = 32;
  // Verb 255 is the fallback: a verb with no code of its own runs it, so verb 1 below writes 255.
  key.verbs = {{7, Code().push(70).write(101).op("end-script").bytes()},
               {255, Code().push(255).write(101).op("end-script").bytes()}};
  r.objects = {door, key};
  r.entry = Code().push(1).write(100).op("end-script").bytes();
  // Local script numbers must lie in 200..255.
  r.scripts = {{201, Code().op("end-script").bytes()}};
  return r;
}

TEST(RoomFromParts, TheEngineFindsObjectsCodeAndScripts) {
  test::TestEngine t(0);
  Engine& e = *t;
  GameBuilder g = test::ScriptGame({}, false);
  // The built room and its image become room 1's globs; both are needed for StartRoom to find the
  // room.
  const BuiltRoom built = BuildRoom(SmallRoom());
  g.AddGlob(kGlobRoom, 1, built.room).AddGlob(kGlobRoomImage, 1, built.image);
  // Both maxima are raised so that objects 3 and 4 fit in the tables.
  g.SetMax(kMaxObjects, 8).SetMax(kMaxRoomObjects, 8);
  g.SetObject(3, 2, kObjectOwnerRoom, 1, 0).SetObject(4, 1, kObjectOwnerRoom, 1, 0);
  test::LoadGame(t, g);
  ResetStacks(e);
  // Entering the room runs its entry code, so global 100 is already 1 when the checks start.
  StartRoom(e, 1, 0, 0);

  EXPECT_EQ(ReadVar(e, 100), 1);  // the entry code ran
  EXPECT_EQ(e.room.transparent, 9);
  // Local scripts are indexed from 200, so script 201 sits at index 1.
  EXPECT_NE(e.room.localScripts[1], 0);  // local script 201
  ASSERT_EQ(e.room.objectCount, 2);
  const ObjectRow door = ObjectRows(e)[FindObjectRow(e, 3)];
  const ObjectRow key = ObjectRows(e)[FindObjectRow(e, 4)];
  // Positions and sizes are kept in units of 8 pixels: the door's 16, 8, 8 x 16 becomes 2, 1, 1 x
  // 2.
  EXPECT_EQ((std::vector<int32_t>{door.x, door.y, door.width, door.height, door.actorDir}),
            (std::vector<int32_t>{2, 1, 1, 2, 2}));
  // The key's 24, 0, 16 x 8 becomes 3, 0, 2 x 1, and its parent is kept as the door's row in the
  // object table, not as object number 3.
  EXPECT_EQ((std::vector<int32_t>{key.x, key.y, key.width, key.height, key.parent, key.parentState}),
            (std::vector<int32_t>{3, 0, 2, 1, FindObjectRow(e, 3), 32}));
  int32_t x, y, dir;
  GetWalkToPoint(e, 3, x, y, dir);  // state 2's point
  EXPECT_EQ((std::vector<int32_t>{x, y}), (std::vector<int32_t>{12, 38}));

  // Each verb finds its own code; 255 answers the others.
  for (const auto& [verb, wrote] : {std::pair{7, 70}, {1, 255}}) {
    StartObjectScript(e, 4, verb, 0, 0, {});
    // The object script only runs its code once a frame is stepped.
    test::Frame(e);
    EXPECT_EQ(ReadVar(e, 101), wrote) << "verb " << verb;
  }
}

// Each case pairs one change to SmallRoom with a substring that BuildRoom's PackError must
// contain.
TEST(RoomFromParts, PartsThatCannotBeARoomAreRefused) {
  const struct {
    void (*change)(RoomParts&);
    const char* says;
  } cases[] = {
      {[](RoomParts& r) { r.picture = Flat(320, 32, 1); },
       "the room's picture is 320 x 32; a room is 640 to 2560 pixels wide"},
      {[](RoomParts& r) {
         r.picture = Flat(648, 32, 1);
         r.layout = PictureLayout::Bitmap;
       },
       "a room stored whole (bitmap = true) is one screen, 640 pixels, wide; the picture is 648"},
      {[](RoomParts& r) { r.objects[0].x = 640; }, "object 3: 8 x 16 at 640, 8 does not lie in the room's 640 x 32"},
      {[](RoomParts& r) { r.objects[0].x = 12; }, "object 3: position 12, 8 and size 8 x 16 must be multiples of 8"},
      {[](RoomParts& r) { r.objects[0].states[1] = Flat(16, 16, 5); }, "object 3: state 2 is 16 x 16, the object 8 x 16"},
      {[](RoomParts& r) { r.objects[0].states[1].palette[3 * 6] = 77; },
       "object 3: state 2: the colour 77, 6, 6 at 0, 0 is not in the room's palette"},
      {[](RoomParts& r) { r.objects[1].parent = 9; }, "object 4: parent 9 is not an object of the room"},
      {[](RoomParts& r) { r.objects[1].parentState = 20; }, "object 4: parent state 20 is not 16, 32, ... 240"},
      {[](RoomParts& r) { r.objects[1].number = 3; }, "object 3 is in the room twice"},
      {[](RoomParts& r) { r.objects[1].verbs[1].verb = 7; }, "object 4: verb 7 given twice"},
      {[](RoomParts& r) { r.scripts[0].number = 199; }, "local script 199 is not 200..255"},
  };
  for (const auto& c : cases) {
    RoomParts r = SmallRoom();
    c.change(r);
    // This stays the message if BuildRoom throws nothing, and it contains none of the expected
    // texts, so that case fails.
    std::string message = "(built)";
    try {
      BuildRoom(r);
    } catch (const PackError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

// White is moved to entry 15 only when entry 15 is neither the transparent colour nor used by a
// pixel; the colour that was at entry 15 takes its place at entry 9.
TEST(RoomFromParts, NearWhiteColoursGoToEntry15WhenTheyCan) {
  // Room pixels: 100 of white at entry 9, 10 of (253, 253, 253) at entry 10, the rest grey 1.
  auto room = [] {
    RoomParts r;
    r.picture = Flat(640, 480, 1);
    // The first 100 pixels use entry 9 and the next 10 use entry 10, and their palette entries
    // become (255, 255, 255) and (253, 253, 253).
    std::fill_n(r.picture.pixels.begin(), 100, 9);
    std::fill_n(r.picture.pixels.begin() + 100, 10, 10);
    std::fill_n(&r.picture.palette[3 * 9], 3, 255);
    std::fill_n(&r.picture.palette[3 * 10], 3, 253);
    return r;
  };
  auto notes = [](const RoomParts& r) {
    std::string all;
    for (const PartNote& n : BuildRoom(r).notes) all += n.place.key + ": " + n.text + "\n";
    return all;
  };
  const std::string moved = notes(room());
  EXPECT_NE(moved.find("picture: the near-white colour 255, 255, 255 (100 pixels of the room) moved from entry 9 to "
                       "entry 15, and entry 15's colour 15, 15, 15 to entry 9"),
            std::string::npos)
      << moved;
  EXPECT_NE(moved.find("picture: the colour 253, 253, 253 of entry 10 (10 pixels) shows as the colour the engine"),
            std::string::npos)
      << moved;
  // Once white has moved, no note speaks of it as still shown at entry 9.
  EXPECT_EQ(moved.find("of entry 9 "), std::string::npos) << moved;

  // Entry 15 is the transparent colour, or in use: nothing moves, and each near-white is named.
  RoomParts held = room();
  // With entry 15 taken as the transparent colour, the swap cannot happen and white is only named.
  held.transparent = 15;
  EXPECT_NE(notes(held).find("the colour 255, 255, 255 of entry 9 (100 pixels) shows as"), std::string::npos);
  RoomParts used = room();
  // One pixel using entry 15 blocks the swap just as the transparent colour does.
  used.picture.pixels.back() = 15;
  EXPECT_NE(notes(used).find("the colour 255, 255, 255 of entry 9 (100 pixels) shows as"), std::string::npos);
  // Nothing near-white: nothing to say.
  EXPECT_EQ(notes(SmallRoom()), "");
}

// The room's greys map index i to (i, i, i), so each object colour takes the room index equal to
// its grey level: entries 10, 11 and 12 become 3, 200 and 0.
TEST(RoomFromParts, ObjectPicturesTakeTheRoomsIndicesForTheirColours) {
  Image room = Flat(8, 8, 0);
  Image object = Flat(8, 1, 0);
  // Clearing the whole palette makes every entry of the object, index 0 included, black, which
  // maps to room index 0.
  object.palette.fill(0);
  const uint8_t colours[][3] = {{3, 3, 3}, {200, 200, 200}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i) std::copy_n(colours[i], 3, &object.palette[3 * (10 + i)]);
  object.pixels = {10, 11, 12, 12, 11, 10, 0, 0};  // index 0 is black in both: it stays
  const Image mapped = MapToPalette(object, room.palette);
  EXPECT_EQ(mapped.pixels, (std::vector<uint8_t>{3, 200, 0, 0, 200, 3, 0, 0}));
  EXPECT_EQ(mapped.palette, room.palette);
}

// The manifest's room entries, with pictures written beside it.
TEST(RoomFromParts, TheManifestStatesRoomsAndItsErrorsNameTheKey) {
  test::TempDir dir;
  SavePngImage(dir.file("hall.png"), Flat(640, 32, 1));
  SavePngImage(dir.file("door.png"), Flat(8, 16, 5));
  SavePngImage(dir.file("odd.png"), Flat(8, 12, 5));
  dir.write("entry.asm", "    push-byte 1\n    write-var g100\n    end-script\n");
  dir.write("bad.asm", "    push-bite 1\n");
  // The manifest text that the cases extend: one room and an objects maximum of 8; a key appended
  // to it lands in the room's own table.
  const std::string room =
      "[maxima]\nobjects = 8\n\n[[rooms]]\nnumber = 1\nname = \"hall\"\npicture = \"hall.png\"\nscreen_layout = \"entry\"\n";
  // Keys appended after this text go into the door's table.
  const std::string door = "\n[[rooms.objects]]\nnumber = 3\nx = 16\ny = 8\nimages = [\"door.png\"]\n";
  // Packs the directory and writes the game files, and returns the PackError text, or "" when
  // packing succeeds.
  auto pack = [&](const std::string& manifest) -> std::string {
    dir.write("game.toml", manifest);
    try {
      WriteGameFiles(PackGame(dir.path()), dir.path(), "GAME");
    } catch (const PackError& e) {
      return e.what();
    }
    return "";
  };
  // The unchanged room, with entry code and a door state, must pack without error, so each failure
  // below comes from that case's own change.
  ASSERT_EQ(pack(room + "entry = \"entry.asm\"\n" + door + "state = 0\n"), "");

  // Each case lists a manifest and the text its error must contain, naming the manifest key or the
  // file and line.
  const struct {
    std::string manifest;
    std::string says;
  } cases[] = {
      {room + "entry = \"bad.asm\"\n", "rooms[0].entry: " + dir.file("bad.asm") + ":1: unknown mnemonic 'push-bite'"},
      {room + "colour = 3\n", "game.toml:9: rooms[0].colour: unknown key"},
      {room + door + "width = 8\n", "rooms[0].objects[0]: takes its size from its images"},
      {room + door + "images = [\"odd.png\"]\n", "game.toml:"},  // a key given twice is a TOML error
      {room + "\n[[rooms.objects]]\nnumber = 3\nx = 16\ny = 8\nimages = [\"odd.png\"]\n",
       "rooms[0].objects[0].images[0]: " + dir.file("odd.png") + ": height 12 is not a multiple of 8"},
      {room + door + "walk_to = [[1, 2, 3]]\n", "rooms[0].objects[0].walk_to[0]: must be a point [x, y]"},
      {room + door + "\n[[rooms.objects.verbs]]\nverb = 0\nsource = \"entry.asm\"\n",
       "rooms[0].objects[0].verbs[0].verb: 0 outside 1..255"},
      {"[[objects]]\nnumber = 3\n\n" + room + door,
       "rooms[0].objects[0]: object 3 is already stated by objects[0]"},
      {room + door + "x = 4\n", "game.toml:"},
      {room + "\n[[rooms.objects]]\nnumber = 3\nx = 12\ny = 8\nimages = [\"door.png\"]\n",
       "game.toml:12: rooms[0].objects[0].x: object 3: position 12, 8 and size 8 x 16 must be multiples of 8"},
      {room + "\n[[rooms.scripts]]\nnumber = 100\nsource = \"entry.asm\"\n",
       "rooms[0].scripts[0].number: 100 outside 200..255"},
  };
  // Only a substring is checked, so a TOML error need only start with "game.toml:".
  for (const auto& c : cases) {
    const std::string e = pack(c.manifest);
    EXPECT_NE(e.find(c.says), std::string::npos) << "expected: " << c.says << "\ngot: " << e;
  }
}

}  // namespace
}  // namespace qm

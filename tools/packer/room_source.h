// A room built from its parts: a picture, its objects with one picture per
// state, and its code in assembly. BuildRoom makes both globs of the room:
// the room ("RMDA": header, transparent colour, palette, objects, exit and
// entry code, local scripts) and its image ("RMIM").
//
//   RoomParts hall;
//   hall.picture = LoadPngImage("rooms/hall.png");
//   hall.entry = AssembleFile("rooms/hall_entry.asm");
//   RoomObjectParts lamp;
//   lamp.number = 3; lamp.x = 96; lamp.y = 240;
//   lamp.states = {LoadPngImage("rooms/lamp_off.png"), LoadPngImage("rooms/lamp_on.png")};
//   hall.objects.push_back(lamp);
//   BuiltRoom built = BuildRoom(hall);   // built.room, built.image
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/block_writer.h"
#include "packer/box_builder.h"
#include "packer/png_image.h"
#include "packer/polygon_block.h"
#include "packer/room_image.h"

namespace qm {

struct VerbCode {
  uint8_t verb = 0;  // 1..255; 255 answers every verb
  Bytes code;
};

struct RoomObjectParts {
  uint16_t number = 0;  // the object's number in the game's object table
  int x = 0, y = 0;     // its corner in the room, multiples of 8
  // Its size, multiples of 8; taken from the state pictures when it has any.
  int width = 0, height = 0;
  // The pictures of states 1, 2, ... (all of the object's size). Their
  // colours are looked up in the room's palette.
  std::vector<Image> states;
  std::vector<WalkToPoint> walkTo;  // for states 1, 2, ..., relative to the corner
  // Drawn only while its parent, another object of the room, is in
  // `parentState` (16, 32, ... 240: the room keeps it in sixteenths).
  uint16_t parent = 0;  // the parent's object number, 0 = none
  int parentState = 0;
  uint8_t direction = 0;            // where an actor at the object faces (low two bits)
  uint8_t imageFlags = 0;           // bit 0: its z-planes are ORed into the room's
  std::optional<int> codec;         // one strip code for every strip of its pictures
  std::vector<VerbCode> verbs;
};

// Where a message about a room's parts belongs: the room itself (object < 0)
// or its object at that position of RoomParts::objects; the manifest key of
// the part ("picture", "zplanes", "images", "parent", "verbs", ...), with
// the item of an array key and a key inside that item ("verbs"[1] "verb").
struct PartPlace {
  PartPlace(int o = -1, std::string k = {}, int i = -1, std::string sub = {})
      : object(o), key(std::move(k)), item(i), subkey(std::move(sub)) {}
  int object = -1;
  std::string key;
  int item = -1;
  std::string subkey;
};

// An error in a room's parts, with where it belongs.
struct PartError : PackError {
  PartError(PartPlace p, const std::string& what) : PackError(what), place(std::move(p)) {}
  PartPlace place;
};

// Something the packer changed or could not keep, for the author to read.
struct PartNote {
  PartPlace place;
  std::string text;
};

// How the engine comes to show a room shorter than the screen's 480 rows:
// it draws a room in the screen band that room-command screen-layout sets,
// which must be exactly the room's height.
enum class ScreenLayout : uint8_t {
  Entry,   // the room's entry code starts by setting the band (also resets it for a 480-row room)
  Script,  // the game's own scripts set it before the room is drawn
};

struct LocalScript {
  uint8_t number = 0;  // 200..255
  Bytes code;
};

// The picture is 640..2560 pixels wide, a multiple of 8, 1..480 tall; its
// palette is the room's.
struct RoomParts : RoomPicture {
  // The colour that object pictures leave see-through ("TRNS").
  std::optional<uint8_t> transparent;
  std::optional<Bytes> entry, exit;  // code run on entering and leaving the room
  std::vector<LocalScript> scripts;
  std::vector<RoomObjectParts> objects;
  // Needed for a room shorter than 480 rows.
  std::optional<ScreenLayout> screenLayout;
  // Walk box sets 1, 2, ... ("BOXD" and "BOXM" each) and the scale slots ("SCAL").
  std::vector<BoxSetParts> boxSets;
  ScaleSlots scaleSlots;
  // Room polygons ("POLD"): click areas of the objects whose numbers are
  // their ids, and targets for warped images. Corners lie in the room.
  std::vector<RoomPolygonParts> polygons;
};

struct BuiltRoom {
  Bytes room;   // "RMDA"
  Bytes image;  // "RMIM"
  // What was changed to make the engine show the sources as they are, and
  // what it will show otherwise (near-white colours).
  std::vector<PartNote> notes;
};

// Throws PartError naming the part at fault ("object 3: state 2: ...").
BuiltRoom BuildRoom(const RoomParts& parts);

// The engine's colour loading rule: an entry other than 15 whose red, green
// and blue are all 252 or more keeps the colour the engine had there when a
// room's palette loads.
bool KeepsEngineColour(const Palette& palette, int index);

// The rows from which a room `height` rows tall fills the screen's bottom
// (the top that room-command screen-layout takes for it).
int ScreenTopFor(int height);

// The picture's pixels as indices of `palette`: each pixel's colour must be
// one of the palette's; an index whose entry already has the colour stays,
// unless that entry keeps the engine's colour and another with the colour
// does not. An error names the colour and the first pixel that has it;
// `merged` (the colour reduction of the room's picture) tells the colour a
// missing one was merged into.
Image MapToPalette(const Image& picture, const Palette& palette, const ColourReduction* merged = nullptr);

}  // namespace qm

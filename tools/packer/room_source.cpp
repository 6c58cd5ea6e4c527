/*
 * Builds a room's "RMDA" block from its parts, checking each part and throwing PartError with the
 * part's place on failure. BuildRoom first checks the picture's size, bitmap width and screen
 * layout. PlaceNearWhite then may move one near-white colour to entry 15, and that adjusted
 * palette is used for the room image, the "PALS" block and the mapping of every object state
 * through MapToPalette. Next come the header, the optional transparent colour, the palette, the
 * boxes and the polygons. After them, every object's images are written, then every object's code,
 * the exit and entry code (the entry optionally prefixed with screen-layout code) and the local
 * scripts. Notes about colours the engine shows differently are collected in BuiltRoom beside the
 * room and image.
 */
#include "packer/room_source.h"

#include <map>
#include <string>

#include "packer/assembler.h"
#include "room/strip_codecs.h"

#include "resources/blocks.h"
#include "room/room_state.h"
#include "script/script_state.h"

namespace qm {

namespace {

// Object x, y, width and height must all be multiples of this.
constexpr int kUnit = 8;  // objects are placed and sized in units of 8 pixels

std::string ObjectName(const RoomObjectParts& o) { return "object " + std::to_string(o.number); }

// An object of -1 places the error on a room-wide key; item and subkey locate it within a list.
[[noreturn]] void Fail(int object, const std::string& key, const std::string& what, int item = -1,
                       const std::string& subkey = "") {
  throw PartError(PartPlace{object, key, item, subkey}, what);
}

// The engine's table holds 200 polygons, and a slot with id 0 is free.
void CheckPolygons(const std::vector<RoomPolygonParts>& polygons, const Image& picture) {
  // Checks the count first, then each polygon's id and corners. In a 640 x 480 room, a corner at
  // 640, 10 fails because x runs 0..639.
  if (polygons.size() > static_cast<size_t>(kMaxRoomPolygons))
    Fail(-1, "polygons",
         std::to_string(polygons.size()) + " polygons; the engine's polygon table holds " +
             std::to_string(kMaxRoomPolygons) + " (and stops with \"Out of polygon slots\" past them)");
  for (size_t i = 0; i < polygons.size(); ++i) {
    const RoomPolygonParts& p = polygons[i];
    const int item = static_cast<int>(i);
    // Named by the id its author gave it (the manifest place comes with the message).
    const std::string name = "polygon " + std::to_string(p.id);
    if (p.id < 1)
      Fail(-1, "polygons", name + ": id " + std::to_string(p.id) + "; ids are 1 or more (0 marks a free slot)", item,
           "id");
    for (size_t k = 0; k < p.corners.size(); ++k) {
      const PolygonCorner c = p.corners[k];
      if (c.x < 0 || c.y < 0 || c.x >= picture.width || c.y >= picture.height)
        Fail(-1, "polygons",
             name + ": corner " + std::to_string(k + 1) + " at " + std::to_string(c.x) + ", " + std::to_string(c.y) +
                 " lies outside the room's " + std::to_string(picture.width) + " x " +
                 std::to_string(picture.height) + " (x 0.." + std::to_string(picture.width - 1) + ", y 0.." +
                 std::to_string(picture.height - 1) + ")",
             item, "corners");
    }
  }
}

// Palettes store red, green and blue triples, so entry i starts at byte 3*i.
Rgb ColourAt(const Palette& p, int i) { return {p[3 * i], p[3 * i + 1], p[3 * i + 2]}; }

std::string Pixels(size_t n) { return std::to_string(n) + (n == 1 ? " pixel" : " pixels"); }

// "CDHD": number, x, y, width, height (pixels), parent state, parent row, 4
// spare bytes, actor direction.
Bytes CodeHeader(const RoomObjectParts& o, uint8_t parentRow) {
  // Width and height are in pixels. The parent state is stored as a multiple of 16, so 32 becomes
  // 2.
  BlockWriter w;
  w.Begin(ID_CDHD);
  w.U16(o.number).U16(static_cast<uint32_t>(o.x)).U16(static_cast<uint32_t>(o.y));
  w.U16(static_cast<uint32_t>(o.width)).U16(static_cast<uint32_t>(o.height));
  w.U8(static_cast<uint32_t>(o.parentState / 16)).U8(parentRow);
  // Four zero spare bytes, then the actor direction.
  w.U32(0).U8(o.direction);
  w.End();
  return w.Take();
}

// "VERB": 3-byte entries (verb, offset of its code from the block's first
// byte), a 0, then the code of each verb back to back.
Bytes VerbBlock(const RoomObjectParts& o, int k) {
  // `k` is the object's index in the room, used only to place errors.
  std::vector<bool> seen(256, false);
  // The first code starts after the 8-byte header, 3 bytes per entry and the terminating 0. With 2
  // verbs it starts at 15.
  size_t at = 8 + 3 * o.verbs.size() + 1;
  BlockWriter w;
  w.Begin(ID_VERB);
  for (size_t i = 0; i < o.verbs.size(); ++i) {
    const VerbCode& v = o.verbs[i];
    const int item = static_cast<int>(i);
    // A verb of 0 would read as the end of the table.
    if (v.verb == 0) Fail(k, "verbs", ObjectName(o) + ": verb 0 ends the verb table; verbs are 1..255", item, "verb");
    if (seen[v.verb]) Fail(k, "verbs", ObjectName(o) + ": verb " + std::to_string(v.verb) + " given twice", item, "verb");
    // The table is searched in order and 255 answers any verb: verbs after it would never run.
    if (v.verb == 255 && i + 1 < o.verbs.size())
      Fail(k, "verbs",
           ObjectName(o) + ": verb 255 answers every verb, so verb " + std::to_string(o.verbs[i + 1].verb) +
               " after it would never run; give verb 255 last",
           item, "verb");
    seen[v.verb] = true;
    // Each entry stores its offset as a u16, so a code must start below 64 KiB.
    if (at > 0xFFFF)
      Fail(k, "verbs", ObjectName(o) + ": the code of verb " + std::to_string(v.verb) + " starts past 64 KiB", item);
    w.U8(v.verb).U16(static_cast<uint32_t>(at));
    at += v.code.size();
  }
  w.U8(0);
  for (const VerbCode& v : o.verbs) w.Raw(v.code);
  w.End();
  return w.Take();
}

// Called after width and height have been taken from the first state, so a mismatch at that point
// means another state differs.
void CheckObject(const RoomObjectParts& o, int k, const Image& room) {
  const std::string what = ObjectName(o);
  if (o.number == 0) Fail(k, "number", "object 0: objects are numbered from 1");
  const struct {
    int value;
    const char* key;
  } units[] = {{o.x, "x"}, {o.y, "y"}, {o.width, "width"}, {o.height, "height"}};
  for (const auto& u : units)
    if (u.value % kUnit)
      Fail(k, o.states.empty() || u.key[0] == 'x' || u.key[0] == 'y' ? u.key : "images",
           what + ": position " + std::to_string(o.x) + ", " + std::to_string(o.y) + " and size " +
               std::to_string(o.width) + " x " + std::to_string(o.height) + " must be multiples of 8");
  // Negative sizes and any part past the room's right or bottom edge fail. The error goes to "x"
  // when the horizontal extent is at fault, otherwise to "y".
  if (o.x < 0 || o.y < 0 || o.width < 0 || o.height < 0 || o.x + o.width > room.width ||
      o.y + o.height > room.height)
    Fail(k, o.x < 0 || o.x + o.width > room.width ? "x" : "y",
         what + ": " + std::to_string(o.width) + " x " + std::to_string(o.height) + " at " + std::to_string(o.x) +
             ", " + std::to_string(o.y) + " does not lie in the room's " + std::to_string(room.width) + " x " +
             std::to_string(room.height));
  // Every state must have the object's size, which is also state 1's size.
  for (size_t s = 0; s < o.states.size(); ++s)
    if (o.states[s].width != o.width || o.states[s].height != o.height)
      Fail(k, "images",
           what + ": state " + std::to_string(s + 1) + " is " + std::to_string(o.states[s].width) + " x " +
               std::to_string(o.states[s].height) + ", the object " + std::to_string(o.width) + " x " +
               std::to_string(o.height),
           static_cast<int>(s));
  if (o.states.size() > 255) Fail(k, "images", what + ": more than 255 states");
  // Allows 0 only for an object without a parent, otherwise 16..240 in steps of 16; 48, for
  // example, is stored as 3.
  if (o.parentState < 0 || o.parentState > 240 || o.parentState % 16 || (o.parent && o.parentState == 0))
    Fail(k, "parent_state", what + ": parent state " + std::to_string(o.parentState) + " is not 16, 32, ... 240");
  // The engine reads a walk-to point for each state; a point for no state is a mistake of counting.
  if (!o.walkTo.empty() && !o.states.empty() && o.walkTo.size() != o.states.size())
    Fail(k, "walk_to",
         what + ": " + std::to_string(o.walkTo.size()) + " walk-to points for " + std::to_string(o.states.size()) +
             " states; give one point a state");
  // An object without images gets exactly one point, matching the single entry BuildObjectImages
  // writes.
  if (!o.walkTo.empty() && o.states.empty() && o.walkTo.size() != 1)
    Fail(k, "walk_to",
         what + ": " + std::to_string(o.walkTo.size()) + " walk-to points, but an object without images has one");
}

// The room picture with near-white colours placed where the engine shows
// them: only entry 15 takes a colour whose red, green and blue are all 252
// or more; at other entries the engine keeps its own colour.
Image PlaceNearWhite(const RoomParts& parts, std::vector<PartNote>& notes) {
  // Works on a copy; the caller's picture and palette stay as given.
  Image picture = parts.picture;
  Palette& pal = picture.palette;
  std::vector<size_t> used(256, 0);
  for (uint8_t p : picture.pixels) ++used[p];
  // Near-white colours that the room's pixels show from entries that keep the engine's colour, and
  // those the objects need, with their pixel counts.
  std::map<Rgb, size_t> wanted;
  for (int i = 0; i < 256; ++i)
    if (used[i] && KeepsEngineColour(pal, i)) wanted[ColourAt(pal, i)] += used[i];
  for (const RoomObjectParts& o : parts.objects)
    for (const Image& state : o.states)
      for (uint8_t p : state.pixels) {
        const Rgb c = ColourAt(state.palette, p);
        // Object pixels are judged by their own palette, at any entry, since MapToPalette later
        // looks for their colour by value.
        if (c[0] >= 252 && c[1] >= 252 && c[2] >= 252) wanted[c] += 1;
      }
  // A colour entry 15 already holds needs no move.
  wanted.erase(ColourAt(pal, kShownNearWhite));  // already shown
  if (wanted.empty()) return picture;
  // The colour with the most pixels that the room's palette holds.
  Rgb colour{};
  int from = -1;
  size_t most = 0;
  // Picks the wanted colour with the most pixels that the room palette holds at some entry other
  // than 15; on a tie the first in map order stays, and colours the palette lacks are skipped.
  for (const auto& [c, pixels] : wanted) {
    if (pixels <= most) continue;
    for (int i = 0; i < 256; ++i)
      if (i != kShownNearWhite && ColourAt(pal, i) == c) {
        colour = c;
        from = i;
        most = pixels;
        break;
      }
  }
  // Swapping entry 15 with the transparent entry would change which colour is transparent, so no
  // swap is made then.
  const bool transparentInTheWay =
      parts.transparent && (*parts.transparent == kShownNearWhite || *parts.transparent == from);
  // Swaps only when no room pixel uses entry 15, so its old colour can move to `from` without
  // changing any pixel.
  if (from >= 0 && !used[kShownNearWhite] && !transparentInTheWay) {
    const Rgb old = ColourAt(pal, kShownNearWhite);
    size_t moved = 0;
    // Moves every room pixel of the chosen colour to entry 15, from any entry other than 15.
    for (uint8_t& p : picture.pixels)
      if (p != kShownNearWhite && ColourAt(pal, p) == colour) {
        p = kShownNearWhite;
        ++moved;
      }
    // Exchanges the colours of entries 15 and `from` in the palette.
    for (int k = 0; k < 3; ++k) {
      pal[3 * kShownNearWhite + k] = colour[k];
      pal[3 * from + k] = old[k];
    }
    notes.push_back(PartNote{
        PartPlace{-1, "picture"},
        "the near-white colour " + RgbText(colour) + " (" + Pixels(moved) + " of the room) moved from entry " +
            std::to_string(from) + " to entry 15, and entry 15's colour " + RgbText(old) + " to entry " +
            std::to_string(from) + ": the engine shows a colour whose red, green and blue are all 252 or more only "
            "at entry 15"});
  }
  return picture;
}

// Notes for the pixels of `picture` (already in the room's palette) at
// entries that keep the engine's colour; `skip` is a colour that is not drawn.
void NoteHiddenColours(const Image& picture, std::optional<uint8_t> skip, const PartPlace& place,
                       const std::string& what, std::vector<PartNote>& notes) {
  // Adds one note per palette entry, with its pixel count.
  std::vector<size_t> used(256, 0);
  for (uint8_t p : picture.pixels) ++used[p];
  for (int i = 0; i < 256; ++i) {
    // The transparent colour is skipped because its pixels are never drawn.
    if (!used[i] || !KeepsEngineColour(picture.palette, i) || (skip && *skip == i)) continue;
    notes.push_back(PartNote{
        place, what + "the colour " + RgbText(ColourAt(picture.palette, i)) + " of entry " + std::to_string(i) + " (" +
                   Pixels(used[i]) +
                   ") shows as the colour the engine already has at that entry (the start-up palette's in a game's "
                   "first room), not as itself: the engine takes a colour whose red, green and blue are all 252 or "
                   "more only at entry 15, which holds " +
                   RgbText(ColourAt(picture.palette, kShownNearWhite))});
  }
}

// The code that sets the screen band for a room `height` rows tall.
Bytes ScreenLayoutCode(int height) {
  // Pushes the band's top row and 0, then runs screen-layout. A 400-row room gets a top of 80.
  return Assemble("    push-word " + std::to_string(ScreenTopFor(height)) +
                      "\n    push-byte 0\n    room-command screen-layout\n",
                  "screen layout");
}

// Looks for a transparent code with the forced code's kind, order and colour bits; otherwise it
// lists the transparent codes.
std::string ForcedCodecHint(int code) {
  const std::optional<StripCodec> c = code >= 0 && code <= 255 ? StripCodecFor(static_cast<uint8_t>(code))
                                                                : std::nullopt;
  if (c)
    for (int t = 0; t < 256; ++t) {
      const std::optional<StripCodec> v = StripCodecFor(static_cast<uint8_t>(t));
      if (v && v->transparent && v->kind == c->kind && v->order == c->order && v->colourBits == c->colourBits)
        return "give its transparent code " + std::to_string(t);
    }
  return "give a transparent code (8, 34-38, 44-48, 84-88, 124-128 or 144-148)";
}

}  // namespace

// Entry 15 never keeps the engine's colour. Any other entry does when red, green and blue are all
// 252 or more: (252, 255, 253) at entry 3 does.
bool KeepsEngineColour(const Palette& palette, int index) {
  return index != kShownNearWhite && palette[3 * index] >= 252 && palette[3 * index + 1] >= 252 &&
         palette[3 * index + 2] >= 252;
}

// The band ends at the last row, so a 400-row room starts at row 80 (480 - 400).
int ScreenTopFor(int height) { return kMaxRoomHeight - height; }

// For each source entry, picks the first of: the same index if it shows the colour, the first
// index that shows it, the same index holding it unshown, then the first index holding it. A pixel
// whose colour no entry holds throws, naming its position.
Image MapToPalette(const Image& picture, const Palette& palette, const ColourReduction* merged) {
  Image out = picture;
  out.palette = palette;
  // The result is already in the room's palette, so the source's colour-reduction record no longer
  // applies.
  out.reduction.reset();
  auto same = [&](int a, int b) {
    return picture.palette[3 * a] == palette[3 * b] && picture.palette[3 * a + 1] == palette[3 * b + 1] &&
           picture.palette[3 * a + 2] == palette[3 * b + 2];
  };
  int map[256];
  for (int i = 0; i < 256; ++i) {
    map[i] = -1;
    if (same(i, i) && !KeepsEngineColour(palette, i)) {
      map[i] = i;
      continue;
    }
    // An entry that shows the colour, else one that holds it.
    for (int j = 0; j < 256 && map[i] < 0; ++j)
      if (same(i, j) && !KeepsEngineColour(palette, j)) map[i] = j;
    if (map[i] < 0 && same(i, i)) map[i] = i;
    for (int j = 0; j < 256 && map[i] < 0; ++j)
      if (same(i, j)) map[i] = j;
  }
  // The map is built once per entry. An entry no pixel uses never throws, however its colour is
  // missing.
  for (size_t p = 0; p < out.pixels.size(); ++p) {
    const int i = picture.pixels[p];
    if (map[i] >= 0) {
      out.pixels[p] = static_cast<uint8_t>(map[i]);
      continue;
    }
    // Recovers the pixel's column and row from its linear index for the message.
    const int x = static_cast<int>(p % static_cast<size_t>(picture.width)), y =
                                       static_cast<int>(p / static_cast<size_t>(picture.width));
    const Rgb c = ColourAt(picture.palette, i);
    std::string why;
    // When the room picture's reduction merged this colour into another, the message says so.
    if (merged)
      for (const ColourChange& m : merged->changes)
        if (m.from == c)
          why = ": the room's picture had it, but its reduction to 256 colours merged it into " + RgbText(m.to) +
                " (give the room an indexed PNG to keep every colour)";
    throw PackError("the colour " + RgbText(c) + " at " + std::to_string(x) + ", " + std::to_string(y) +
                    " is not in the room's palette" + why);
  }
  return out;
}

BuiltRoom BuildRoom(const RoomParts& parts) {
  BuiltRoom built;
  const Image& source = parts.picture;
  // Rooms have a size range of their own, checked before the picture is encoded.
  if (source.width < kMinRoomWidth || source.width > kMaxRoomWidth || source.width % kUnit || source.height < 1 ||
      source.height > kMaxRoomHeight)
    Fail(-1, "picture",
         "the room's picture is " + std::to_string(source.width) + " x " + std::to_string(source.height) +
             "; a room is " + std::to_string(kMinRoomWidth) + " to " + std::to_string(kMaxRoomWidth) +
             " pixels wide (a multiple of 8) and 1 to " + std::to_string(kMaxRoomHeight) + " tall");
  // The engine decodes a whole-picture image one screen wide, whatever the room's width.
  if (parts.layout == PictureLayout::Bitmap && source.width != kMinRoomWidth)
    Fail(-1, "bitmap",
         "a room stored whole (bitmap = true) is one screen, " + std::to_string(kMinRoomWidth) +
             " pixels, wide; the picture is " + std::to_string(source.width));
  // A room shorter than the screen must have its screen band set, at entry or by a script.
  if (source.height < kMaxRoomHeight && !parts.screenLayout) {
    const std::string top = std::to_string(ScreenTopFor(source.height));
    Fail(-1, "screen_layout",
         "the room is " + std::to_string(source.height) +
             " rows tall: the engine draws a room in the screen band that room-command screen-layout sets, here "
             "rows " + top + " to 479, and with the band it starts with (480 rows) it stops with \"Screen Y size 480 > "
             "Room height " + std::to_string(source.height) + "\"; give screen_layout = \"entry\" to set it on "
             "entering the room, or \"script\" when a script sets it (push-word " + top +
             ", push-byte 0, room-command screen-layout) before the room is drawn");
  }
  // Places the error at item kMaxZPlanes, the first z-plane over the limit.
  if (parts.zplanes.size() > static_cast<size_t>(kMaxZPlanes))
    Fail(-1, "zplanes",
         std::to_string(parts.zplanes.size()) + " z-planes, at most " + std::to_string(kMaxZPlanes),
         kMaxZPlanes);
  if (parts.objects.size() > 0xFFFF) Fail(-1, "objects", "more than 65535 objects");

  // From here on, only the adjusted picture and palette are used: image, "PALS" and object
  // mapping.
  const Image picture = PlaceNearWhite(parts, built.notes);
  NoteHiddenColours(picture, std::nullopt, PartPlace{-1, "picture"}, "", built.notes);
  // The image's errors are re-raised with a place: "codec" when a codec was forced, else
  // "picture".
  try {
    built.image = BuildRoomImage(picture, parts.zplanes, parts.codec, parts.layout);
  } catch (const PackError& e) {
    Fail(-1, parts.codec ? "codec" : "picture", e.what());
  }

  std::vector<Bytes> children;
  BlockWriter header;
  // "RMHD": width, height and object count, each as a u16.
  header.Begin(ID_RMHD).U16(static_cast<uint32_t>(picture.width)).U16(static_cast<uint32_t>(picture.height));
  header.U16(static_cast<uint32_t>(parts.objects.size())).End();
  children.push_back(header.Take());
  // "TRNS" is written only when the room names a transparent colour.
  if (parts.transparent) children.push_back(MakeBlock(ID_TRNS, Bytes{*parts.transparent}));
  children.push_back(RoomPalette(picture));
  try {
    // Box errors are re-raised at the "boxes" key.
    for (Bytes& b : BuildBoxBlocks(parts.boxSets, parts.scaleSlots)) children.push_back(std::move(b));
  } catch (const PackError& e) {
    Fail(-1, "boxes", e.what());
  }
  // No polygon block is written for a room without polygons.
  if (!parts.polygons.empty()) {
    CheckPolygons(parts.polygons, picture);
    children.push_back(PolygonListBlock(parts.polygons));
  }

  std::vector<Bytes> codes;
  for (size_t k = 0; k < parts.objects.size(); ++k) {
    const int ko = static_cast<int>(k);
    // Copied so that width and height can be taken from the first state's picture.
    RoomObjectParts o = parts.objects[k];
    if (!o.states.empty()) {
      o.width = o.states.front().width;
      o.height = o.states.front().height;
    }
    CheckObject(o, ko, picture);
    uint8_t parentRow = 0;
    // parentRow is the parent's 1-based position in the room's object list, stored in a byte: a
    // parent at index 0 gives row 1, and 0 means no parent.
    for (size_t j = 0; j < parts.objects.size(); ++j)
      if (o.parent != 0 && parts.objects[j].number == o.parent) {
        if (j >= 255) Fail(ko, "parent", ObjectName(o) + ": its parent is past the room's 255th object");
        parentRow = static_cast<uint8_t>(j + 1);
      }
    // Only earlier objects are compared, so the error lands on the second occurrence.
    for (size_t j = 0; j < k; ++j)
      if (parts.objects[j].number == o.number) Fail(ko, "number", ObjectName(o) + " is in the room twice");
    if (o.parent != 0 && parentRow == 0)
      Fail(ko, "parent", ObjectName(o) + ": parent " + std::to_string(o.parent) + " is not an object of the room");

    ObjectImageOptions options;
    options.codec = o.codec;
    // With the room's transparent colour, the automatic strip choice can leave holes in object
    // images.
    options.transparentColour = parts.transparent;
    std::vector<Bytes> images;
    for (size_t s = 0; s < o.states.size(); ++s) {
      const int state = static_cast<int>(s) + 1;
      const std::string what = ObjectName(o) + ": state " + std::to_string(state) + ": ";
      Image mapped;
      try {
        // Maps the state onto the final room palette; the reduction is passed only to explain a
        // missing colour.
        mapped = MapToPalette(o.states[s], picture.palette,
                              parts.picture.reduction ? &*parts.picture.reduction : nullptr);
      } catch (const PackError& e) {
        Fail(ko, "images", what + e.what(), static_cast<int>(s));
      }
      // Pixels of the transparent colour are skipped, since they are never drawn.
      NoteHiddenColours(mapped, parts.transparent, PartPlace{ko, "images", static_cast<int>(s)}, what, built.notes);
      // A forced opaque codec would paint the transparent colour instead of leaving holes, so the
      // first such pixel fails with a suggested transparent code.
      if (o.codec && parts.transparent) {
        const std::optional<StripCodec> c = *o.codec >= 0 && *o.codec <= 255
                                                ? StripCodecFor(static_cast<uint8_t>(*o.codec))
                                                : std::nullopt;
        if (c && !c->transparent)
          for (int strip = 0; strip < mapped.width / 8; ++strip)
            for (int y = 0; y < mapped.height; ++y)
              for (int x = 0; x < 8; ++x)
                if (mapped.pixels[static_cast<size_t>(y) * mapped.width + strip * 8 + x] == *parts.transparent)
                  Fail(ko, "codec",
                       what + "codec " + std::to_string(*o.codec) + " is opaque, and strip " + std::to_string(strip) +
                           " has pixels of the transparent colour " + std::to_string(*parts.transparent) + " (at " +
                           std::to_string(strip * 8 + x) + ", " + std::to_string(y) +
                           ") that it would draw instead of leaving holes; " + ForcedCodecHint(*o.codec));
      }
      try {
        images.push_back(BuildObjectImage(state, mapped, {}, options));
      } catch (const PackError& e) {
        // A forced codec's error goes on "codec" without an item; otherwise it goes on the failing
        // state's image.
        Fail(ko, o.codec ? "codec" : "images", what + e.what(), o.codec ? -1 : static_cast<int>(s));
      }
    }
    // Writes one walk-to point per state as given; CheckObject has already matched the count to
    // the states.
    children.push_back(BuildObjectImages(ObjectImageHeader{o.number, o.imageFlags, o.walkTo}, images));
    // Object codes are held back so that all "OBIM" blocks come before all "OBCD" blocks.
    codes.push_back(MakeContainer(ID_OBCD, {CodeHeader(o, parentRow), VerbBlock(o, ko)}));
  }
  for (Bytes& c : codes) children.push_back(std::move(c));

  if (parts.exit) children.push_back(MakeBlock(ID_EXCD, *parts.exit));
  std::optional<Bytes> entry = parts.entry;
  // Prefixes the entry code with the screen-layout code; a room without entry code gets that code
  // followed by end-script.
  if (parts.screenLayout == ScreenLayout::Entry) {
    Bytes code = ScreenLayoutCode(picture.height);
    // Jumps are relative to the instruction, so code placed before the entry code keeps them right.
    const Bytes rest = entry ? *entry : Assemble("    end-script\n", "entry");
    code.insert(code.end(), rest.begin(), rest.end());
    entry = std::move(code);
  }
  if (entry) children.push_back(MakeBlock(ID_ENCD, *entry));
  // Sized to 256 entries, as the static assert below requires, to catch local script numbers given
  // twice.
  std::vector<bool> seen(kFirstGlobalLocalScript + kLocalScriptCount, false);
  for (size_t i = 0; i < parts.scripts.size(); ++i) {
    const LocalScript& l = parts.scripts[i];
    static_assert(kFirstGlobalLocalScript + kLocalScriptCount == 256, "local scripts end at 255");
    if (l.number < kFirstGlobalLocalScript)
      Fail(-1, "scripts",
           "local script " + std::to_string(l.number) + " is not " + std::to_string(kFirstGlobalLocalScript) + ".." +
               std::to_string(kFirstGlobalLocalScript + kLocalScriptCount - 1),
           static_cast<int>(i), "number");
    if (seen[l.number])
      Fail(-1, "scripts", "local script " + std::to_string(l.number) + " given twice", static_cast<int>(i), "number");
    seen[l.number] = true;
    // "LSCR" holds the script number as its first byte, followed by the code.
    Bytes payload{l.number};
    payload.insert(payload.end(), l.code.begin(), l.code.end());
    children.push_back(MakeBlock(ID_LSCR, payload));
  }
  // The children follow the order they were added in; this order is what the room block holds.
  built.room = MakeContainer(ID_RMDA, children);
  return built;
}

}  // namespace qm

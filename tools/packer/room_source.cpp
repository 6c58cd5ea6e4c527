#include "packer/room_source.h"

#include <string>

#include "resources/blocks.h"
#include "room/room_state.h"
#include "script/script_state.h"

namespace qm {

namespace {

constexpr int kUnit = 8;  // objects are placed and sized in units of 8 pixels

std::string ObjectName(const RoomObjectParts& o) { return "object " + std::to_string(o.number); }

// "CDHD": number, x, y, width, height (pixels), parent state, parent row, 4
// spare bytes, actor direction.
Bytes CodeHeader(const RoomObjectParts& o, uint8_t parentRow) {
  BlockWriter w;
  w.Begin(ID_CDHD);
  w.U16(o.number).U16(static_cast<uint32_t>(o.x)).U16(static_cast<uint32_t>(o.y));
  w.U16(static_cast<uint32_t>(o.width)).U16(static_cast<uint32_t>(o.height));
  w.U8(static_cast<uint32_t>(o.parentState / 16)).U8(parentRow);
  w.U32(0).U8(o.direction);
  w.End();
  return w.Take();
}

// "VERB": 3-byte entries (verb, offset of its code from the block's first
// byte), a 0, then the code of each verb back to back.
Bytes VerbBlock(const RoomObjectParts& o) {
  std::vector<bool> seen(256, false);
  size_t at = 8 + 3 * o.verbs.size() + 1;
  BlockWriter w;
  w.Begin(ID_VERB);
  for (const VerbCode& v : o.verbs) {
    if (v.verb == 0) throw PackError(ObjectName(o) + ": verb 0 ends the verb table; verbs are 1..255");
    if (seen[v.verb]) throw PackError(ObjectName(o) + ": verb " + std::to_string(v.verb) + " given twice");
    seen[v.verb] = true;
    if (at > 0xFFFF)
      throw PackError(ObjectName(o) + ": the code of verb " + std::to_string(v.verb) + " starts past 64 KiB");
    w.U8(v.verb).U16(static_cast<uint32_t>(at));
    at += v.code.size();
  }
  w.U8(0);
  for (const VerbCode& v : o.verbs) w.Raw(v.code);
  w.End();
  return w.Take();
}

void CheckObject(const RoomObjectParts& o, const Image& room) {
  const std::string what = ObjectName(o);
  if (o.number == 0) throw PackError("object 0: objects are numbered from 1");
  if (o.x % kUnit || o.y % kUnit || o.width % kUnit || o.height % kUnit)
    throw PackError(what + ": position " + std::to_string(o.x) + ", " + std::to_string(o.y) + " and size " +
                    std::to_string(o.width) + " x " + std::to_string(o.height) + " must be multiples of 8");
  if (o.x < 0 || o.y < 0 || o.width < 0 || o.height < 0 || o.x + o.width > room.width ||
      o.y + o.height > room.height)
    throw PackError(what + ": " + std::to_string(o.width) + " x " + std::to_string(o.height) + " at " +
                    std::to_string(o.x) + ", " + std::to_string(o.y) + " does not lie in the room's " +
                    std::to_string(room.width) + " x " + std::to_string(room.height));
  for (size_t s = 0; s < o.states.size(); ++s)
    if (o.states[s].width != o.width || o.states[s].height != o.height)
      throw PackError(what + ": state " + std::to_string(s + 1) + " is " + std::to_string(o.states[s].width) + " x " +
                      std::to_string(o.states[s].height) + ", the object " + std::to_string(o.width) + " x " +
                      std::to_string(o.height));
  if (o.states.size() > 255) throw PackError(what + ": more than 255 states");
  if (o.parentState < 0 || o.parentState > 240 || o.parentState % 16 || (o.parent && o.parentState == 0))
    throw PackError(what + ": parent state " + std::to_string(o.parentState) + " is not 16, 32, ... 240");
}

}  // namespace

Image MapToPalette(const Image& picture, const Palette& palette) {
  Image out = picture;
  out.palette = palette;
  auto same = [&](int a, int b) {
    return picture.palette[3 * a] == palette[3 * b] && picture.palette[3 * a + 1] == palette[3 * b + 1] &&
           picture.palette[3 * a + 2] == palette[3 * b + 2];
  };
  int map[256];
  for (int i = 0; i < 256; ++i) {
    map[i] = -1;
    if (same(i, i)) {
      map[i] = i;
      continue;
    }
    for (int j = 0; j < 256 && map[i] < 0; ++j)
      if (same(i, j)) map[i] = j;
  }
  for (size_t p = 0; p < out.pixels.size(); ++p) {
    const int i = picture.pixels[p];
    if (map[i] >= 0) {
      out.pixels[p] = static_cast<uint8_t>(map[i]);
      continue;
    }
    const int x = static_cast<int>(p % static_cast<size_t>(picture.width)), y =
                                       static_cast<int>(p / static_cast<size_t>(picture.width));
    throw PackError("the colour " + std::to_string(picture.palette[3 * i]) + ", " +
                    std::to_string(picture.palette[3 * i + 1]) + ", " + std::to_string(picture.palette[3 * i + 2]) +
                    " at " + std::to_string(x) + ", " + std::to_string(y) + " is not in the room's palette");
  }
  return out;
}

BuiltRoom BuildRoom(const RoomParts& parts) {
  const Image& picture = parts.picture;
  if (picture.width < kMinRoomWidth || picture.width > kMaxRoomWidth || picture.width % kUnit ||
      picture.height < 1 || picture.height > kMaxRoomHeight)
    throw PackError("the room's picture is " + std::to_string(picture.width) + " x " +
                    std::to_string(picture.height) + "; a room is " + std::to_string(kMinRoomWidth) + " to " +
                    std::to_string(kMaxRoomWidth) + " pixels wide (a multiple of 8) and 1 to " +
                    std::to_string(kMaxRoomHeight) + " tall");
  // The engine decodes a whole-picture image one screen wide, whatever the room's width.
  if (parts.layout == PictureLayout::Bitmap && picture.width != kMinRoomWidth)
    throw PackError("a room stored whole (bitmap = true) is one screen, " + std::to_string(kMinRoomWidth) +
                    " pixels, wide; the picture is " + std::to_string(picture.width));
  if (parts.objects.size() > 0xFFFF) throw PackError("more than 65535 objects");

  BuiltRoom built;
  built.image = BuildRoomImage(picture, parts.zplanes, parts.codec, parts.layout);

  std::vector<Bytes> children;
  BlockWriter header;
  header.Begin(ID_RMHD).U16(static_cast<uint32_t>(picture.width)).U16(static_cast<uint32_t>(picture.height));
  header.U16(static_cast<uint32_t>(parts.objects.size())).End();
  children.push_back(header.Take());
  if (parts.transparent) children.push_back(MakeBlock(ID_TRNS, Bytes{*parts.transparent}));
  children.push_back(RoomPalette(picture));

  std::vector<Bytes> codes;
  for (size_t k = 0; k < parts.objects.size(); ++k) {
    RoomObjectParts o = parts.objects[k];
    if (!o.states.empty()) {
      o.width = o.states.front().width;
      o.height = o.states.front().height;
    }
    CheckObject(o, picture);
    uint8_t parentRow = 0;
    for (size_t j = 0; j < parts.objects.size(); ++j)
      if (o.parent != 0 && parts.objects[j].number == o.parent) {
        if (j >= 255) throw PackError(ObjectName(o) + ": its parent is past the room's 255th object");
        parentRow = static_cast<uint8_t>(j + 1);
      }
    for (size_t j = 0; j < k; ++j)
      if (parts.objects[j].number == o.number) throw PackError(ObjectName(o) + " is in the room twice");
    if (o.parent != 0 && parentRow == 0)
      throw PackError(ObjectName(o) + ": parent " + std::to_string(o.parent) + " is not an object of the room");

    ObjectImageOptions options;
    options.codec = o.codec;
    options.transparentColour = parts.transparent;
    std::vector<Bytes> images;
    for (size_t s = 0; s < o.states.size(); ++s) {
      const int state = static_cast<int>(s) + 1;
      try {
        images.push_back(BuildObjectImage(state, MapToPalette(o.states[s], picture.palette), {}, options));
      } catch (const PackError& e) {
        throw PackError(ObjectName(o) + ": state " + std::to_string(state) + ": " + e.what());
      }
    }
    children.push_back(BuildObjectImages(ObjectImageHeader{o.number, o.imageFlags, o.walkTo}, images));
    codes.push_back(MakeContainer(ID_OBCD, {CodeHeader(o, parentRow), VerbBlock(o)}));
  }
  for (Bytes& c : codes) children.push_back(std::move(c));

  if (parts.exit) children.push_back(MakeBlock(ID_EXCD, *parts.exit));
  if (parts.entry) children.push_back(MakeBlock(ID_ENCD, *parts.entry));
  std::vector<bool> seen(kFirstGlobalLocalScript + kLocalScriptCount, false);
  for (const LocalScript& l : parts.scripts) {
    static_assert(kFirstGlobalLocalScript + kLocalScriptCount == 256, "local scripts end at 255");
    if (l.number < kFirstGlobalLocalScript)
      throw PackError("local script " + std::to_string(l.number) + " is not " +
                      std::to_string(kFirstGlobalLocalScript) + ".." +
                      std::to_string(kFirstGlobalLocalScript + kLocalScriptCount - 1));
    if (seen[l.number]) throw PackError("local script " + std::to_string(l.number) + " given twice");
    seen[l.number] = true;
    Bytes payload{l.number};
    payload.insert(payload.end(), l.code.begin(), l.code.end());
    children.push_back(MakeBlock(ID_LSCR, payload));
  }
  built.room = MakeContainer(ID_RMDA, children);
  return built;
}

}  // namespace qm

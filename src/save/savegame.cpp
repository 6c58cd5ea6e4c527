#include "save/savegame.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/engine.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/replace_file.h"
#include "resources/globs.h"
#include "resources/index.h"
#include "resources/tables.h"
#include "room/drawing.h"
#include "room/objects.h"
#include "room/palette.h"
#include "room/room.h"
#include "save/save_layout.h"
#include "script/arrays.h"
#include "sound/sound.h"
#include "sound/talkie.h"
#include "world/view.h"

namespace qm {

namespace {

constexpr size_t kMaxSaveFileBytes = size_t{256} << 20;

bool IsRedirected(const Engine& e, int32_t type, int32_t n) {
  if (e.globs.redirectCount == 0) return false;
  for (const Redirect& r : e.globs.redirects)
    if (r.inUse && r.type == type && r.number == n) return true;
  return false;
}

// Glob types whose globs a save never records.
bool NeverSaved(int32_t type) {
  return type == kGlobBuffer || type == kGlobTemp || type == kGlobFlobject || type == kGlobSpoolBuffer;
}

// Stops every sound of the game that a load replaces, and drops their end
// callbacks and those still waiting: the loaded game would otherwise hear
// the sounds of the game it replaced end.
void StopSoundsQuietly(Engine& e) {
  StopAllSounds(e);
  SoundState& s = e.sound;
  for (SoundCallback& c : s.callbacks) c = SoundCallback{};
  s.callbackCount = 0;
}

// A sound that a save records so that its load starts it again.
struct PlayEntry {
  int32_t sound = 0, channel = 0, flags = 0;
};

// The sounds that go on by themselves: a looping sound, and a streamed one
// (music, which a game's callback script usually starts again at its end).
// One-shot sounds and the talkie line end soon anyway and are not restarted.
std::vector<PlayEntry> LastingSounds(Engine& e) {
  std::vector<PlayEntry> out;
  const int32_t sounds = GlobCount(e, kGlobSound);
  for (int32_t k = 0; k < kPlaySlots; ++k) {
    const int32_t sound = e.sound.slots[k].sound;
    if (sound <= kTalkieSound) continue;
    const MixChannel& c = e.mixer.channels[k];
    const bool loops = (c.flags & kChannelActive) && (c.flags & kChannelLoop);
    if (sound >= sounds || loops) out.push_back({sound, k, sound < sounds && loops ? kPlayLoops : 0});
  }
  return out;
}

LooseValues LiveLoose(const Engine& e) {
  LooseValues l;
  l.lastDrawnCameraX = e.frame.lastDrawnCameraX;
  l.globLoadCount = e.frame.globLoadCount;
  l.roomChanged = e.frame.roomChanged;
  l.cursorState = e.input.cursorState;
  l.userInputState = e.input.userInputState;
  std::memcpy(l.colorTranslation, e.frame.colorTranslation, sizeof l.colorTranslation);
  return l;
}

SnapshotView LiveView(Engine& e, LooseValues& loose) {
  SnapshotView v;
  v.room = &e.room;
  v.script = &e.script;
  v.image = &e.image;
  v.actors = &e.actors;
  v.screen = &e.screen;
  v.text = &e.text;
  v.paletteRgb = e.palette.rgb;
  v.actorColours = e.palette.actorColours;
  v.transitionPending = &e.palette.transitionPending;
  v.loose = &loose;
  v.counts = LiveTableCounts(e);
  v.objects = reinterpret_cast<ObjectRow*>(e.index.objects);
  v.arrayOwners = e.index.arrayLocalScript;
  v.objectState = e.index.objectState;
  v.objectOwner = e.index.objectOwner;
  v.objectRoom = e.index.objectRoom;
  v.objectClass = e.index.objectClass;
  v.globals = e.vars.globals;
  v.roomLocals = e.vars.roomLocals;
  v.newNames = e.index.newNameObjects;
  v.charsetColours = e.index.charsetColors;
  return v;
}

// The state a load builds before it touches the engine: copies of the live
// structs (so that what the snapshot does not hold stays as it is) with the
// snapshot read over them, and the engine tables at the live sizes.
struct Staged {
  explicit Staged(Engine& e)
      : room(e.room), script(e.script), image(e.image), actors(e.actors), screen(e.screen), text(e.text),
        transitionPending(e.palette.transitionPending), loose(LiveLoose(e)), counts(LiveTableCounts(e)) {
    std::memcpy(rgb, e.palette.rgb, sizeof rgb);
    std::memcpy(actorColours, e.palette.actorColours, sizeof actorColours);
    objects.resize(static_cast<size_t>(counts[SavedTable::Objects]));
    arrayOwners.resize(static_cast<size_t>(counts[SavedTable::ArrayOwners]));
    objectState.resize(static_cast<size_t>(counts[SavedTable::ObjectState]));
    objectOwner.resize(static_cast<size_t>(counts[SavedTable::ObjectOwner]));
    objectRoom.resize(static_cast<size_t>(counts[SavedTable::ObjectRoom]));
    objectClass.resize(static_cast<size_t>(counts[SavedTable::ObjectClass]));
    globals.resize(static_cast<size_t>(counts[SavedTable::Globals]));
    roomLocals.resize(static_cast<size_t>(counts[SavedTable::RoomLocals]));
    newNames.resize(static_cast<size_t>(counts[SavedTable::NewNames]));
    charsetColours.resize(static_cast<size_t>(counts[SavedTable::CharsetColours]));
  }

  SnapshotView View() {
    SnapshotView v;
    v.room = &room;
    v.script = &script;
    v.image = &image;
    v.actors = &actors;
    v.screen = &screen;
    v.text = &text;
    v.paletteRgb = rgb;
    v.actorColours = actorColours;
    v.transitionPending = &transitionPending;
    v.loose = &loose;
    v.counts = counts;
    v.objects = objects.data();
    v.arrayOwners = arrayOwners.data();
    v.objectState = objectState.data();
    v.objectOwner = objectOwner.data();
    v.objectRoom = objectRoom.data();
    v.objectClass = objectClass.data();
    v.globals = globals.data();
    v.roomLocals = roomLocals.data();
    v.newNames = newNames.data();
    v.charsetColours = charsetColours.data();
    return v;
  }

  RoomState room;
  ScriptState script;
  ImageState image;
  ActorState actors;
  ScreenState screen;
  TextState text;
  uint8_t rgb[768];
  int32_t actorColours[kActors][kActorColourEntries];
  int32_t transitionPending;
  LooseValues loose;
  TableCounts counts;
  std::vector<ObjectRow> objects;
  std::vector<int32_t> arrayOwners;
  std::vector<uint8_t> objectState, objectOwner, objectRoom;
  std::vector<uint32_t> objectClass;
  std::vector<int32_t> globals, roomLocals, newNames;
  std::vector<uint8_t> charsetColours;
};

// A glob record found in the file.
struct GlobRecord {
  bool contents = false;  // HBGL; else DBGL
  int32_t type = 0, number = 0;
  int32_t size = 0;
  uint8_t modified = 0;
  size_t data = 0;        // offset of the contents in the file
  int32_t object = 0;     // inventory globs: the slot's object
  uint8_t timeStamp = 0;  // DBGL
};

uint32_t FileLE32(std::span<const uint8_t> f, size_t at) { return ReadLE32(f.data() + at); }
uint32_t FileBE32(std::span<const uint8_t> f, size_t at) { return ReadBE32(f.data() + at); }

bool Fail(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Whether glob n of a file-backed type is in the game's data files.
bool InData(const Engine& e, int32_t type, int32_t n) {
  const GlobTypeRecord& t = e.globs.types[type];
  return t.registered && n > 0 && n < t.count && t.diskOffset && t.diskOffset[n] >= 0;
}

// Whether a room of the game holds the code and the image of an object, as
// re-creating its flobject needs.
bool RoomHoldsObject(Engine& e, int32_t room, int32_t obj) {
  if (!InData(e, kGlobRoom, room)) return false;
  const uint8_t* r = GetGlobAddr(e, kGlobRoom, room);
  const uint8_t* rmhd = r ? findBlock(e, ID_RMHD, r) : nullptr;
  if (!rmhd || BlockSize(rmhd) < 14) return false;
  const int32_t count = ReadLE16(rmhd + 12);
  for (const auto& [blockId, headerId] : {std::pair{ID_OBCD, ID_CDHD}, std::pair{ID_OBIM, ID_IMHD}}) {
    bool found = false;
    for (int32_t k = 0; k < count && !found; ++k) {
      const uint8_t* b = findBlock(e, blockId, k == 0 ? GetGlobAddr(e, kGlobRoom, room) : nullptr);
      if (!b) break;
      const uint8_t* h = findInnerBlock(e, headerId, b);
      found = h && BlockSize(h) >= 10 && ReadLE16(h + 8) == obj;
    }
    if (!found) return false;
  }
  return true;
}

// Every value of the snapshot that the engine uses as a count, an index or a
// size without checking it again.
bool CheckSnapshot(Engine& e, Staged& s, std::string& why) {
  const int32_t rooms = GlobCount(e, kGlobRoom), costumes = GlobCount(e, kGlobCostume);
  const int32_t objectRows = s.counts[SavedTable::Objects];
  const int32_t objectCount = s.counts[SavedTable::ObjectState];
  const RoomState& r = s.room;
  if (!InRange(r.currentRoom, 0, rooms - 1)) return Fail(why, Format("current room %d", r.currentRoom));
  if (!InRange(r.roomResource, 0, rooms - 1)) return Fail(why, Format("room glob %d", r.roomResource));
  if ((r.currentRoom == 0) != (r.roomResource == 0)) return Fail(why, "room and room glob disagree");
  if (!InRange(r.objectCount, 0, objectRows - 1)) return Fail(why, Format("object count %d", r.objectCount));
  if (!InRange(r.widthStrips, 0, kRoomStrips) || !InRange(r.height, 0, kMaxRoomHeight))
    return Fail(why, Format("room size %d strips by %d rows", r.widthStrips, r.height));
  if (r.currentRoom != 0 && r.widthStrips * 8 < kMinRoomWidth) return Fail(why, "room narrower than the screen");
  if (r.roomResource != 0 && (!InData(e, kGlobRoom, r.roomResource) || !InData(e, kGlobRoomImage, r.roomResource)))
    return Fail(why, Format("room %d is not in the game", r.roomResource));
  for (int32_t p : {r.exitPos, r.entryPos, r.imagePos, r.palsPos})
    if (p < 0) return Fail(why, "negative room block position");
  for (int32_t p : r.localScripts)
    if (p < 0) return Fail(why, "negative local script position");
  if (!InRange(r.planeCount, 1, kMaxPlanes)) return Fail(why, Format("plane count %d", r.planeCount));
  for (int32_t p : r.planeStarts)
    if (p < 0) return Fail(why, "negative plane start");
  for (int32_t i = 1; i <= r.objectCount; ++i) {
    const ObjectRow& o = s.objects[static_cast<size_t>(i)];
    if (!InRange(o.number, 0, objectCount - 1)) return Fail(why, Format("object row %d: object %d", i, o.number));
    if (!InRange(o.parent, 0, objectRows - 1)) return Fail(why, Format("object row %d: parent %d", i, o.parent));
    if (o.imagePos < 0 || o.codePos < 0) return Fail(why, Format("object row %d: negative position", i));
    if (!InRange(o.flobject, 0, GlobCount(e, kGlobFlobject) - 1))
      return Fail(why, Format("object row %d: flobject %d", i, o.flobject));
    if (o.flobject != 0) {
      if (o.number == 0) return Fail(why, Format("object row %d: flobject without an object", i));
      const int32_t home = s.objectRoom[static_cast<size_t>(o.number)];
      if (!InRange(home, 1, rooms - 1)) return Fail(why, Format("flobject %d is not in room %d", o.number, home));
    }
  }

  const ScriptState& sc = s.script;
  for (int32_t i = 0; i < kScriptSlots; ++i) {
    const ScriptSlot& sl = sc.slots[i];
    if (!InRange(sl.status & ~kSlotFrozenBit, kSlotDead, kSlotRunning) || (sl.status & ~0xFF) != 0)
      return Fail(why, Format("slot %d: status %d", i, sl.status));
    if (!InRange(sl.where, kWhereInventory, kWhereFlobject)) return Fail(why, Format("slot %d: where %d", i, sl.where));
    if (sl.offset < 0 || sl.number < 0 || sl.freezeCount < 0 || sl.cutsceneCount < 0)
      return Fail(why, Format("slot %d: negative field", i));
    // A live slot's code must be there when the slot next runs.
    if (sl.status == kSlotDead) continue;
    if (sl.where == kWhereGlobal && !InData(e, kGlobScript, sl.number))
      return Fail(why, Format("slot %d: script %d is not in the game", i, sl.number));
    if ((sl.where == kWhereLocal || sl.where == kWhereRoomObject) && r.roomResource == 0)
      return Fail(why, Format("slot %d: code of a room, without a room", i));
    if (sl.where != kWhereGlobal && sl.where != kWhereLocal && !InRange(sl.number, 1, objectCount - 1))
      return Fail(why, Format("slot %d: object %d", i, sl.number));
  }
  if (sc.currentSlot != kNoSlot && !InRange(sc.currentSlot, 0, kScriptSlots - 1))
    return Fail(why, Format("current slot %d", sc.currentSlot));
  if (!InRange(sc.sp, 0, kOperandStack)) return Fail(why, Format("operand stack count %d", sc.sp));
  if (!InRange(sc.nestDepth, 0, kNestDepth)) return Fail(why, Format("nest depth %d", sc.nestDepth));
  for (const NestEntry& n : sc.nest) {
    if (n.slot != kNoSlot && n.slot >= kScriptSlots) return Fail(why, Format("nest slot %d", n.slot));
    if (n.where != 0xFF && n.where > kWhereFlobject) return Fail(why, Format("nest kind %d", n.where));
  }
  if (!InRange(sc.cutsceneDepth, 0, kCutsceneDepth - 1)) return Fail(why, Format("cutscene depth %d", sc.cutsceneDepth));
  for (const CutsceneEntry& c : sc.cutscenes)
    if (c.overrideSlot != kNoSlot && c.overrideSlot >= kScriptSlots)
      return Fail(why, Format("cutscene override slot %d", c.overrideSlot));
  // An override that the exit key can take resumes its slot at its place.
  for (int32_t d = 0; d <= sc.cutsceneDepth; ++d) {
    const CutsceneEntry& c = sc.cutscenes[d];
    if (c.overrideOffset == 0) continue;
    if (c.overrideOffset < 0 || c.overrideSlot >= kScriptSlots || sc.slots[c.overrideSlot].status == kSlotDead)
      return Fail(why, Format("cutscene %d: override in slot %d at %d", d, c.overrideSlot, c.overrideOffset));
  }
  if (sc.sentenceTop != 255 && !InRange(sc.sentenceTop, 0, kSentences - 1))
    return Fail(why, Format("sentence top %d", sc.sentenceTop));

  for (int32_t i = 0; i < kPolygonSlots; ++i) {
    const PolygonSlot& p = s.image.polygons[i];
    // A used slot holds its four corners and the closing point, as every hit test asks.
    if (p.id != 0 ? p.pointCount != kPolygonPoints : !InRange(p.pointCount, 0, kPolygonPoints))
      return Fail(why, Format("polygon %d: %d points", i, p.pointCount));
  }

  for (int32_t i = 0; i < kActors; ++i) {
    const Actor& a = s.actors.actors[i];
    if (!InRange(a.room, 0, rooms - 1)) return Fail(why, Format("actor %d: room %d", i, a.room));
    if (!InRange(a.costume, 0, costumes - 1) || (a.costume != 0 && !InData(e, kGlobCostume, a.costume)))
      return Fail(why, Format("actor %d: costume %d", i, a.costume));
    if (a.direction > 3) return Fail(why, Format("actor %d: direction %d", i, a.direction));
    if (!InRange(a.drawnTop, 0, kNothingDrawnTop) || !InRange(a.drawnBottom, 0, kNothingDrawnTop))
      return Fail(why, Format("actor %d: drawn rows", i));
    for (int k = 0; k < kActorStrips; ++k)
      if (!InRange(a.stripTop[k], 0, kNothingDrawnTop) || !InRange(a.stripBottom[k], 0, kNothingDrawnTop))
        return Fail(why, Format("actor %d: strip rows", i));
    for (int32_t t : a.talkie)
      if (!InRange(t, -1, kTalkieSlots - 1)) return Fail(why, Format("actor %d: talkie slot %d", i, t));
  }
  for (const TalkieSlot& t : s.actors.talkie)
    if (!std::memchr(t.text, 0, sizeof t.text)) return Fail(why, "talkie text without its end");

  const ScreenState& sr = s.screen;
  if (!InRange(sr.firstStrip, 0, kRoomStrips - kScreenStrips) || sr.lastStrip != sr.firstStrip + kScreenStrips - 1)
    return Fail(why, Format("visible strips %d..%d", sr.firstStrip, sr.lastStrip));
  if (!InRange(sr.cameraX, 0, kMaxRoomWidth)) return Fail(why, Format("camera x %d", sr.cameraX));
  if (!InRange(sr.followedActor, 0, kActors - 1)) return Fail(why, Format("followed actor %d", sr.followedActor));
  const VirtualScreen& main = sr.bands[0];
  // Each bound is checked alone first: their sum must not overflow.
  if (!InRange(main.top, 0, kMaxRoomHeight) || !InRange(main.height, 0, kMaxRoomHeight - main.top) || main.width != 640 ||
      main.size != 640 * main.height || !main.scrollable || !main.twoBuffers)
    return Fail(why, "main screen band");
  if (!InRange(main.scrollOffset, 0, kMaxRoomWidth - 640)) return Fail(why, "main screen scroll offset");
  if (sr.bands[1].top != 0 || sr.bands[1].height != main.top || sr.bands[2].top != main.top + main.height ||
      sr.bands[2].height != kMaxRoomHeight - main.top - main.height)
    return Fail(why, "screen bands do not fit the main band");

  const TextState& t = s.text;
  if (t.talkState != kTalkIdle && t.talkState != kTalkShowing && t.talkState != kTalkEndedBySound &&
      t.talkState != kTalkPrintNext)
    return Fail(why, Format("talk state %d", t.talkState));
  if (!InRange(t.talkPos, 0, kTalkBuffer - 1) ||
      !std::memchr(t.talkBuffer + t.talkPos, 0, static_cast<size_t>(kTalkBuffer - t.talkPos)))
    return Fail(why, Format("talk position %d", t.talkPos));
  const int32_t charsets = GlobCount(e, kGlobCharset);
  for (const TextSlot& ts : t.slots)
    if (!InRange(ts.charset, 0, charsets - 1) || !InRange(ts.defaultCharset, 0, charsets - 1))
      return Fail(why, "text slot charset");

  for (int32_t owner : s.arrayOwners)
    if (!InRange(owner, -1, kScriptSlots - 1)) return Fail(why, Format("array owner %d", owner));
  for (int32_t n : s.newNames)
    if (!InRange(n, 0, objectCount - 1)) return Fail(why, Format("renamed object %d", n));
  return true;
}

// Whether the rooms that the flobject rows name hold their objects. Reading a
// room may load it: the glob ages and the glob-load counter are put back
// afterwards, so that a refused file leaves even what a save records of the
// glob cache as it was.
bool CheckFlobjectRooms(Engine& e, Staged& s, std::string& why) {
  std::vector<std::vector<uint8_t>> ages(kGlobTypeCount);
  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    const GlobTypeRecord& t = e.globs.types[type];
    if (t.registered && t.timeStamp) ages[type].assign(t.timeStamp, t.timeStamp + t.count);
  }
  const int32_t loadCount = e.frame.globLoadCount;
  bool ok = true;
  for (int32_t i = 1; i <= s.room.objectCount && ok; ++i) {
    const ObjectRow& o = s.objects[static_cast<size_t>(i)];
    if (o.flobject == 0) continue;
    const int32_t home = s.objectRoom[static_cast<size_t>(o.number)];
    if (!RoomHoldsObject(e, home, o.number)) ok = Fail(why, Format("flobject %d is not in room %d", o.number, home));
  }
  for (int32_t type = 1; type < kGlobTypeCount; ++type)
    if (!ages[type].empty()) std::copy(ages[type].begin(), ages[type].end(), e.globs.types[type].timeStamp);
  e.frame.globLoadCount = loadCount;
  return ok;
}

// An array glob's header against its size.
bool ArrayFits(std::span<const uint8_t> bytes) {
  if (bytes.size() < static_cast<size_t>(kArrayHeaderSize)) return false;
  const int32_t type = static_cast<int32_t>(ReadLE32(bytes.data()));
  const int64_t lowColumn = static_cast<int32_t>(ReadLE32(bytes.data() + 4));
  const int64_t highColumn = static_cast<int32_t>(ReadLE32(bytes.data() + 8));
  const int64_t lowRow = static_cast<int32_t>(ReadLE32(bytes.data() + 12));
  const int64_t highRow = static_cast<int32_t>(ReadLE32(bytes.data() + 16));
  int64_t element;
  switch (type) {
    case kArrayBytes:
    case kArrayChars: element = 1; break;
    case kArrayInt16: element = 2; break;
    case kArrayInt32: element = 4; break;
    default: return false;
  }
  if (highColumn < lowColumn || highRow < lowRow) return false;
  const int64_t cells = (highColumn - lowColumn + 1) * (highRow - lowRow + 1);
  return cells * element <= static_cast<int64_t>(bytes.size()) - kArrayHeaderSize;
}

// The sounds to start again, from the "PLAY" block's payload.
bool ReadPlay(Engine& e, std::span<const uint8_t> p, std::vector<PlayEntry>& out, std::string& why) {
  if (p.empty() || p.size() % kPlayEntryBytes != 0 || p.size() > size_t{kPlaySlots} * kPlayEntryBytes)
    return Fail(why, Format("PLAY block of %d bytes", static_cast<int32_t>(p.size())));
  const int32_t sounds = GlobCount(e, kGlobSound);
  for (size_t at = 0; at < p.size(); at += kPlayEntryBytes) {
    const PlayEntry s{static_cast<int32_t>(ReadLE32(p.data() + at)), static_cast<int32_t>(ReadLE16(p.data() + at + 4)),
                      static_cast<int32_t>(ReadLE16(p.data() + at + 6))};
    if (!InRange(s.channel, 0, kPlaySlots - 1)) return Fail(why, Format("PLAY: channel %d", s.channel));
    for (const PlayEntry& o : out)
      if (o.channel == s.channel) return Fail(why, Format("PLAY: channel %d twice", s.channel));
    if (s.flags != 0 && s.flags != kPlayLoops) return Fail(why, Format("PLAY: flags %d", s.flags));
    // A sound of the data file (never the talkie line), or a streamed one, which does not loop.
    const bool glob = s.sound > kTalkieSound && s.sound < sounds && InData(e, kGlobSound, s.sound);
    if (!glob && !(s.sound >= sounds && s.flags == 0)) return Fail(why, Format("PLAY: sound %d", s.sound));
    out.push_back(s);
  }
  return true;
}

// The glob records after the snapshot, each checked against the running
// game, and the "PLAY" block that may end the file.
bool ReadRecords(Engine& e, std::span<const uint8_t> f, size_t at, std::vector<GlobRecord>& out,
                 std::vector<PlayEntry>& play, std::string& why) {
  int64_t lastKey = -1;
  int64_t contentBytes = 0;
  while (at < f.size()) {
    if (f.size() - at < 8) return Fail(why, "a record header runs past the end");
    const uint32_t id = FileLE32(f, at);
    const uint32_t size = FileBE32(f, at + 4);
    if (size < 8 || size > f.size() - at) return Fail(why, Format("record at %d has size %d", static_cast<int32_t>(at),
                                                                  static_cast<int32_t>(size)));
    if (id == ID_PLAY) {
      // The last block of the file.
      if (size != f.size() - at) return Fail(why, "blocks after the PLAY block");
      if (!ReadPlay(e, f.subspan(at + 8, size - 8), play, why)) return false;
      break;
    }
    GlobRecord g;
    if (id == ID_HBGL) {
      if (size < static_cast<uint32_t>(kHbglHeaderBytes)) return Fail(why, "short HBGL record");
      g.contents = true;
      g.size = static_cast<int32_t>(FileLE32(f, at + 8));
      g.type = ReadLE16(f.data() + at + 12);
      g.number = ReadLE16(f.data() + at + 14);
      g.modified = f[at + 16];
      g.data = at + kHbglHeaderBytes;
      const int64_t expected = int64_t{kHbglHeaderBytes} + g.size + (g.type == kGlobInventory ? 2 : 0);
      if (g.size < 0 || g.size > kMaxGlobSize || expected != size)
        return Fail(why, Format("HBGL of %d bytes in a record of %d", g.size, static_cast<int32_t>(size)));
      if (g.modified > 1) return Fail(why, "HBGL modified flag");
      contentBytes += g.size;
    } else if (id == ID_DBGL) {
      if (size != static_cast<uint32_t>(kDbglBytes)) return Fail(why, "DBGL record size");
      g.type = ReadLE16(f.data() + at + 8);
      g.number = ReadLE16(f.data() + at + 10);
      g.timeStamp = f[at + 12];
    } else {
      return Fail(why, Format("unexpected block '%s' among the glob records", std::string(reinterpret_cast<const char*>(
                                                                                  f.data() + at), 4)));
    }
    if (!InRange(g.type, 1, kGlobTypeCount - 1) || !e.globs.types[g.type].registered || NeverSaved(g.type))
      return Fail(why, Format("record of glob type %d", g.type));
    const GlobTypeRecord& t = e.globs.types[g.type];
    if (!InRange(g.number, 1, t.count - 1)) return Fail(why, Format("record of %s %d", t.name, g.number));
    if (IsRedirected(e, g.type, g.number)) return Fail(why, Format("record of redirected %s %d", t.name, g.number));
    if (!g.contents && !t.fileBacked) return Fail(why, Format("DBGL for memory %s %d", t.name, g.number));
    const int64_t key = int64_t{g.type} * 65536 + g.number;
    if (key <= lastKey) return Fail(why, "glob records out of order");
    lastKey = key;
    if (g.contents && g.type == kGlobArray && !ArrayFits(f.subspan(g.data, static_cast<size_t>(g.size))))
      return Fail(why, Format("array %d: header does not fit its %d bytes", g.number, g.size));
    if (g.contents && g.type == kGlobInventory) {
      g.object = ReadLE16(f.data() + g.data + g.size);
      if (!InRange(g.object, 0, e.index.maxima[kMaxObjects] - 1) || !e.index.inventoryObjects ||
          g.number >= TableSize(e, e.index.inventoryObjects) / 4)
        return Fail(why, Format("inventory %d holds object %d", g.number, g.object));
    }
    out.push_back(g);
    at += size;
  }
  if (contentBytes > e.heap.arenaSize) return Fail(why, "the saved globs do not fit the heap");
  return true;
}

// Whether each live global script slot, and each override taken in one,
// resumes inside its script's code: the saved copy of a changed script, else
// the game's own.
bool CheckScriptPlaces(Engine& e, Staged& s, const std::vector<GlobRecord>& records, std::string& why) {
  const ScriptState& sc = s.script;
  auto codeSize = [&](int32_t script) {
    for (const GlobRecord& g : records)
      if (g.contents && g.type == kGlobScript && g.number == script) return g.size;
    return e.globs.types[kGlobScript].globSize ? e.globs.types[kGlobScript].globSize[script] : -1;
  };
  auto inside = [&](int32_t slot, int32_t offset) {
    const ScriptSlot& sl = sc.slots[slot];
    if (sl.where != kWhereGlobal) return true;
    const int32_t size = codeSize(sl.number);
    return size < 0 || offset < size;
  };
  for (int32_t i = 0; i < kScriptSlots; ++i)
    if (sc.slots[i].status != kSlotDead && !inside(i, sc.slots[i].offset))
      return Fail(why, Format("slot %d: offset %d past the end of script %d", i, sc.slots[i].offset,
                              sc.slots[i].number));
  for (int32_t d = 0; d <= sc.cutsceneDepth; ++d) {
    const CutsceneEntry& c = sc.cutscenes[d];
    if (c.overrideOffset != 0 && !inside(c.overrideSlot, c.overrideOffset))
      return Fail(why, Format("cutscene %d: override at %d past the end of its script", d, c.overrideOffset));
  }
  return true;
}

// Puts the checked state in place.
void Apply(Engine& e, Staged& s, std::span<const uint8_t> f, const std::vector<GlobRecord>& records,
           const std::vector<PlayEntry>& play, int32_t slot) {
  if (e.index.inventoryObjects) ClearTable(e, e.index.inventoryObjects);
  StopSoundsQuietly(e);
  const int32_t kept1 = ReadVar(e, kVarKeptOnLoad1), kept2 = ReadVar(e, kVarKeptOnLoad2);

  const VirtualScreen savedMain = s.screen.bands[0];
  e.room = s.room;
  e.script = s.script;
  e.image = s.image;
  e.actors = s.actors;
  e.text = s.text;
  {
    // The bands keep their live records: their buffers are made anew below.
    VirtualScreen bands[kBands];
    std::copy(std::begin(e.screen.bands), std::end(e.screen.bands), bands);
    e.screen = s.screen;
    std::copy(std::begin(bands), std::end(bands), e.screen.bands);
  }
  std::memcpy(e.palette.rgb, s.rgb, sizeof s.rgb);
  std::memcpy(e.palette.actorColours, s.actorColours, sizeof s.actorColours);
  e.palette.transitionPending = s.transitionPending;
  e.frame.lastDrawnCameraX = s.loose.lastDrawnCameraX;
  e.frame.globLoadCount = s.loose.globLoadCount;
  e.frame.roomChanged = s.loose.roomChanged;
  e.input.cursorState = s.loose.cursorState;
  e.input.userInputState = s.loose.userInputState;
  std::memcpy(e.frame.colorTranslation, s.loose.colorTranslation, sizeof s.loose.colorTranslation);
  std::copy(s.objects.begin(), s.objects.end(), reinterpret_cast<ObjectRow*>(e.index.objects));
  std::copy(s.arrayOwners.begin(), s.arrayOwners.end(), e.index.arrayLocalScript);
  std::copy(s.objectState.begin(), s.objectState.end(), e.index.objectState);
  std::copy(s.objectOwner.begin(), s.objectOwner.end(), e.index.objectOwner);
  std::copy(s.objectRoom.begin(), s.objectRoom.end(), e.index.objectRoom);
  std::copy(s.objectClass.begin(), s.objectClass.end(), e.index.objectClass);
  std::copy(s.globals.begin(), s.globals.end(), e.vars.globals);
  std::copy(s.roomLocals.begin(), s.roomLocals.end(), e.vars.roomLocals);
  std::copy(s.newNames.begin(), s.newNames.end(), e.index.newNameObjects);
  std::copy(s.charsetColours.begin(), s.charsetColours.end(), e.index.charsetColors);
  WriteVar(e, kVarKeptOnLoad1, kept1);
  WriteVar(e, kVarKeptOnLoad2, kept2);
  // The charset chosen for printing is not in the snapshot, but the variable
  // that mirrors it is; its glob is loaded when text next uses it.
  const int32_t charset = ReadVar(e, kVarCurrentCharset);
  if (charset >= 1 && charset < GlobCount(e, kGlobCharset)) e.text.selectedCharset = e.text.charset = charset;

  ResetMemoryGlobs(e);
  for (const GlobRecord& g : records) {
    if (g.contents) {
      uint8_t* p = AllocateGlob(e, g.type, g.number, g.size);
      if (g.size > 0) std::memcpy(p, f.data() + g.data, static_cast<size_t>(g.size));
      if (g.modified)
        GLOBMODIFIED(e, g.type, g.number);
      else
        GLOBUNMODIFIED(e, g.type, g.number);
      if (g.type == kGlobInventory) e.index.inventoryObjects[g.number] = g.object;
    } else {
      e.globs.types[g.type].timeStamp[g.number] = g.timeStamp;
    }
  }
  if (slot == 0) NukeGlob(e, kGlobTemp, 3);

  // Flobjects: their globs are made again from their rooms, at the saved places.
  // Rows carried into a room change are not part of a save.
  e.room.savedFlobjectCount = 0;
  ObjectRow* rows = ObjectRows(e);
  for (int32_t i = 1; i <= e.room.objectCount; ++i) {
    if (rows[i].flobject == 0) continue;
    const int32_t x = rows[i].x, y = rows[i].y, flags = rows[i].flags;
    MakeFlobject(e, rows[i].number, i);
    rows[i].x = x;
    rows[i].y = y;
    rows[i].flags = flags;
  }

  // The screen: shown blank at once, then laid out as saved and redrawn in the next frame.
  // The transition always blanks the screen here; the saved flag is for the next room change.
  SetScreenLayout(e, 0, kMaxRoomHeight);
  RequestFullRedraw(e);
  e.palette.transitionPending = 1;
  ScreenTransition(e, 1);
  e.palette.transitionPending = s.transitionPending;
  if (savedMain.top != 0 || savedMain.height != kMaxRoomHeight)
    SetScreenLayout(e, savedMain.top, savedMain.top + savedMain.height);
  if (e.room.currentRoom != 0) {
    MoveCamera(e);
    MakeMaskBuffer(e);
  }
  ClearObjectQueue(e);
  RemarkLoadedPalette(e);
  ApplyPalette(e);
  // The saved ages hold over the rebuilding, whose allocations aged every glob.
  for (const GlobRecord& g : records)
    if (!g.contents) e.globs.types[g.type].timeStamp[g.number] = g.timeStamp;
  e.script.watched = nullptr;
  e.frame.reloadAll = 1;

  // What looped or streamed when the game was saved plays again, from its start.
  for (const PlayEntry& p : play) {
    if (p.sound >= GlobCount(e, kGlobSound))
      StartSpoolingSound(e, p.sound, 0, p.channel);
    else
      StartDigitalSound(e, p.sound, 0, p.channel, p.flags & kPlayLoops ? kSoundLoop : 0);
  }
}

}  // namespace

std::string SaveFileName(Engine& e, int32_t slot, const std::string& name) {
  if (name.empty()) return Format("c:\\%s.%03d", e.settings.gameName, slot);
  const bool hasDrive = name.size() >= 2 && name[1] == ':';
  const bool rooted = name[0] == '\\' || name[0] == '/';
  return hasDrive || rooted ? name : "c:\\" + name;
}

std::vector<uint8_t> BuildSaveImage(Engine& e) {
  std::vector<uint8_t> out;
  const TableCounts counts = LiveTableCounts(e);
  out.reserve(static_cast<size_t>(SnapshotSize(counts)) + 4096);
  SaveWriter w(out);
  LooseValues loose = LiveLoose(e);
  SnapshotView view = LiveView(e, loose);
  w.OpenBlock(ID_SAVE);
  w.OpenBlock(ID_VARS);
  WriteSnapshot(w, view);
  w.CloseBlock();
  if (out.size() != static_cast<size_t>(SnapshotSize(counts)) + 16)
    ReportError(e, "Save game snapshot of %d bytes, expected %d", static_cast<int32_t>(out.size()) - 16,
                SnapshotSize(counts));

  for (int32_t type = 1; type < kGlobTypeCount; ++type) {
    GlobTypeRecord& t = e.globs.types[type];
    if (!t.registered || NeverSaved(type)) continue;
    for (int32_t n = 1; n < t.count; ++n) {
      if (IsRedirected(e, type, n)) continue;
      if (!t.fileBacked || (t.status[n] & kGlobModifiedBit)) {
        if (!t.addr[n]) continue;
        int32_t size = GetGlobHeapSize(e, type, n);
        if (size < 0) ReportError(e, "Invalid glob %s %d found while saving", t.name, n);
        int32_t number = n, typeField = type;
        uint8_t modified = (t.status[n] & kGlobModifiedBit) ? 1 : 0;
        w.OpenBlock(ID_HBGL);
        w.I32(size);
        w.I16(typeField);
        w.I16(number);
        w.U8(modified);
        w.Bytes(t.addr[n], size);
        if (type == kGlobInventory) {
          int32_t object = e.index.inventoryObjects ? e.index.inventoryObjects[n] : 0;
          w.I16(object);
        }
        w.CloseBlock();
        continue;
      }
      if (type == kGlobSound) GLOBTIME(e, type, n, 2);
      const uint8_t stamp = t.timeStamp[n];
      if (!((stamp & kGlobLockedBit) || (stamp & kGlobAgeMask) == 1) || (type == kGlobSound && n == 1)) continue;
      int32_t number = n, typeField = type;
      uint8_t byte = stamp;
      w.OpenBlock(ID_DBGL);
      w.I16(typeField);
      w.I16(number);
      w.U8(byte);
      w.CloseBlock();
    }
  }
  if (const std::vector<PlayEntry> play = LastingSounds(e); !play.empty()) {
    w.OpenBlock(ID_PLAY);
    for (PlayEntry p : play) {
      w.I32(p.sound);
      w.I16(p.channel);
      w.I16(p.flags);
    }
    w.CloseBlock();
  }
  w.CloseBlock();
  return out;
}

// A save changes nothing that the player sees or hears: the sounds play on
// and the screen stays as it is.
int32_t SaveGame(Engine& e, int32_t slot, const char* name) {
  const std::string path = SaveFileName(e, slot, name ? name : "");
  OpenRoomFile(e, -1, e.index.mainHandle);
  const std::vector<uint8_t> image = BuildSaveImage(e);
  if (!PF_ReplaceFile(e, path, image.data(), image.size())) {
    e.platform->DebugOutput(Format("Could not write the save game '%s'\n", path));
    return 0;
  }
  return 1;
}

bool LoadSaveImage(Engine& e, std::span<const uint8_t> f, int32_t slot, std::string& why) {
  if (f.size() < 16) return Fail(why, Format("%d bytes are too few for a save game", static_cast<int32_t>(f.size())));
  if (FileLE32(f, 0) != ID_SAVE || FileLE32(f, 8) != ID_VARS) return Fail(why, "not a save game");
  if (FileBE32(f, 4) != f.size()) return Fail(why, "the SAVE block is not the size of the file");
  auto staged = std::make_unique<Staged>(e);
  const int32_t expected = SnapshotSize(staged->counts);
  const uint32_t varsSize = FileBE32(f, 12);
  if (varsSize > f.size() - 8) return Fail(why, "the snapshot runs past the end of the file");
  if (varsSize != static_cast<uint32_t>(expected) + 8)
    return Fail(why, Format("the snapshot holds %d bytes, this game's holds %d", static_cast<int32_t>(varsSize) - 8,
                            expected));
  SaveReader r(f.subspan(16, static_cast<size_t>(expected)));
  SnapshotView view = staged->View();
  ReadSnapshot(r, view);
  if (r.Short() || r.Position() != static_cast<size_t>(expected)) return Fail(why, "the snapshot is cut short");
  if (!CheckSnapshot(e, *staged, why)) return false;
  std::vector<GlobRecord> records;
  std::vector<PlayEntry> play;
  if (!ReadRecords(e, f, 8 + varsSize, records, play, why)) return false;
  if (!CheckScriptPlaces(e, *staged, records, why)) return false;
  if (!CheckFlobjectRooms(e, *staged, why)) return false;
  Apply(e, *staged, f, records, play, slot);
  return true;
}

int32_t LoadGame(Engine& e, int32_t slot, const char* name) {
  const std::string path = SaveFileName(e, slot, name ? name : "");
  OpenRoomFile(e, -1, e.index.mainHandle);
  const int32_t h = PF_Open(e, path, "rb", 0);
  if (h == -1) return 0;
  const int32_t size = PF_Size(e, h);
  std::vector<uint8_t> bytes;
  bool ok = size >= 0 && static_cast<size_t>(size) <= kMaxSaveFileBytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = PF_Read(e, h, bytes.data(), size) == size && !PF_Failed(e, h);
  }
  PF_Close(e, h);
  std::string why = "the file cannot be read";
  if (!ok || !LoadSaveImage(e, bytes, slot, why)) {
    e.platform->DebugOutput(Format("Save game '%s' not loaded: %s\n", path, why));
    return 0;
  }
  return 1;
}

}  // namespace qm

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
#include "save/save_staging.h"
#include "save/save_versions.h"
#include "script/interpreter.h"
#include "platform/dialogs.h"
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

bool Fail(std::string& why, std::string text) { return FailWith(why, std::move(text)); }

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
    // The room's entry and exit code run in slots of room code with numbers of their own.
    const bool roomCode = sl.where == kWhereRoomObject && (sl.number == kEntryCodeNumber || sl.number == kExitCodeNumber);
    if (sl.where != kWhereGlobal && sl.where != kWhereLocal && !roomCode && !InRange(sl.number, 1, objectCount - 1))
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

// The sounds to start again, against the running game.
bool CheckPlay(Engine& e, const std::vector<PlayEntry>& play, std::string& why) {
  const int32_t sounds = GlobCount(e, kGlobSound);
  for (size_t i = 0; i < play.size(); ++i) {
    const PlayEntry& s = play[i];
    if (!InRange(s.channel, 0, kPlaySlots - 1)) return Fail(why, Format("PLAY: channel %d", s.channel));
    for (size_t j = 0; j < i; ++j)
      if (play[j].channel == s.channel) return Fail(why, Format("PLAY: channel %d twice", s.channel));
    if (s.flags != 0 && s.flags != kPlayLoops) return Fail(why, Format("PLAY: flags %d", s.flags));
    // A sound of the data file (never the talkie line), or a streamed one, which does not loop.
    const bool glob = s.sound > kTalkieSound && s.sound < sounds && InData(e, kGlobSound, s.sound);
    if (!glob && !(s.sound >= sounds && s.flags == 0)) return Fail(why, Format("PLAY: sound %d", s.sound));
  }
  return true;
}

// The contents of a record: made anew by a load of another version, or in the file.
std::span<const uint8_t> Contents(const GlobRecord& g, std::span<const uint8_t> f) {
  if (!g.bytes.empty() || g.data == 0) return g.bytes;
  return f.subspan(g.data, static_cast<size_t>(g.size));
}

// The glob records after the snapshot, each checked against the running game.
bool CheckRecords(Engine& e, std::span<const uint8_t> f, const std::vector<GlobRecord>& records, std::string& why) {
  int64_t contentBytes = 0;
  for (const GlobRecord& g : records) {
    if (!InRange(g.type, 1, kGlobTypeCount - 1) || !e.globs.types[g.type].registered || NeverSaved(g.type))
      return Fail(why, Format("record of glob type %d", g.type));
    const GlobTypeRecord& t = e.globs.types[g.type];
    if (!InRange(g.number, 1, t.count - 1)) return Fail(why, Format("record of %s %d", t.name, g.number));
    if (IsRedirected(e, g.type, g.number)) return Fail(why, Format("record of redirected %s %d", t.name, g.number));
    if (!g.contents && !t.fileBacked) return Fail(why, Format("DBGL for memory %s %d", t.name, g.number));
    if (g.contents) contentBytes += g.size;
    if (g.contents && g.type == kGlobArray && !ArrayFits(Contents(g, f)))
      return Fail(why, Format("array %d: header does not fit its %d bytes", g.number, g.size));
    if (g.contents && g.type == kGlobInventory &&
        (!InRange(g.object, 0, e.index.maxima[kMaxObjects] - 1) || !e.index.inventoryObjects ||
         g.number >= TableSize(e, e.index.inventoryObjects) / 4))
      return Fail(why, Format("inventory %d holds object %d", g.number, g.object));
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

int32_t BlockOffset(const uint8_t* glob, const uint8_t* block) { return block ? static_cast<int32_t>(block - glob) : 0; }

// After a load of a save of another version: the places of the current
// room's blocks in its globs, which that version may have moved, are read
// again, and its object rows are made from this version's room with what the
// save kept of them (`saved`, in this version's numbers): each object's
// position, size, direction and keep flag; objects brought in from other
// rooms (flobjects) follow the room's own.
void RefreshRoomLayout(Engine& e, const std::vector<ObjectRow>& saved) {
  RoomState& r = e.room;
  if (r.currentRoom == 0 || r.roomResource <= 0) return;
  const int32_t n = r.roomResource;
  const uint8_t* image = GetGlobAddr(e, kGlobRoomImage, n);
  const uint8_t* im00 = image ? findBlock(e, ID_IM00, image) : nullptr;
  if (!im00) ReportError(e, "Unable to find ID_IM00 block in room");
  r.imagePos = BlockOffset(image, im00);
  const uint8_t* room = GetGlobAddr(e, kGlobRoom, n);
  r.exitPos = BlockOffset(room, findBlock(e, ID_EXCD, room));
  r.entryPos = BlockOffset(room, findBlock(e, ID_ENCD, room));
  std::fill(std::begin(r.localScripts), std::end(r.localScripts), 0);
  for (const uint8_t* l = findBlock(e, ID_LSCR, room); l; l = findBlock(e, ID_LSCR, nullptr)) {
    const int32_t number = BlockSize(l) >= 9 ? l[8] : 0;
    if (number < kFirstGlobalLocalScript || number >= kFirstGlobalLocalScript + kLocalScriptCount)
      ReportError(e, "LSCR of room %d: local script %d is not 200 to 255", n, number);
    r.localScripts[number - kFirstGlobalLocalScript] = BlockOffset(room, l);
  }
  r.palsPos = BlockOffset(room, findBlock(e, ID_PALS, room));
  SetUpRoomObjects(e);
  ObjectRow* rows = ObjectRows(e);
  for (int32_t j = 1; j <= r.objectCount; ++j)
    for (const ObjectRow& o : saved) {
      if (o.flobject != 0 || o.number != rows[j].number) continue;
      rows[j].x = o.x;
      rows[j].y = o.y;
      rows[j].width = o.width;
      rows[j].height = o.height;
      rows[j].actorDir = o.actorDir;
      rows[j].flags = (rows[j].flags & 1) | (o.flags & ~1);
      break;
    }
  for (const ObjectRow& o : saved)
    if (o.flobject != 0 && r.objectCount + 1 < ObjectRowCount(e)) rows[++r.objectCount] = o;
}

// Puts the checked state in place.
void Apply(Engine& e, Staged& s, std::span<const uint8_t> f, const std::vector<GlobRecord>& records,
           const std::vector<PlayEntry>& play, int32_t slot, const VersionLoad* other = nullptr) {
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
      if (g.size > 0) std::memcpy(p, Contents(g, f).data(), static_cast<size_t>(g.size));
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
  // Another version may have moved the room's blocks: their places are read
  // again, and the rows made from this version's room with what the save kept of them.
  if (other) RefreshRoomLayout(e, other->rows);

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

// Keeps the ages of the globs and the glob-load counter over reads of
// the game's rooms that a check makes, so that a refused file leaves even
// what a save records of the glob cache as it was.
class KeepGlobAges {
 public:
  explicit KeepGlobAges(Engine& e) : e_(e), ages_(kGlobTypeCount), loadCount_(e.frame.globLoadCount) {
    for (int32_t type = 1; type < kGlobTypeCount; ++type) {
      const GlobTypeRecord& t = e.globs.types[type];
      if (t.registered && t.timeStamp) ages_[type].assign(t.timeStamp, t.timeStamp + t.count);
    }
  }
  ~KeepGlobAges() {
    for (int32_t type = 1; type < kGlobTypeCount; ++type)
      if (!ages_[type].empty()) std::copy(ages_[type].begin(), ages_[type].end(), e_.globs.types[type].timeStamp);
    e_.frame.globLoadCount = loadCount_;
  }

 private:
  Engine& e_;
  std::vector<std::vector<uint8_t>> ages_;
  int32_t loadCount_;
};

// The "OBCD" block of object `obj` in room `room` of the game's data, empty when it is not there.
std::vector<uint8_t> ObjectCode(Engine& e, int32_t room, int32_t obj) {
  if (!InData(e, kGlobRoom, room)) return {};
  const uint8_t* r = GetGlobAddr(e, kGlobRoom, room);
  const uint8_t* rmhd = r ? findBlock(e, ID_RMHD, r) : nullptr;
  if (!rmhd || BlockSize(rmhd) < 14) return {};
  const int32_t count = ReadLE16(rmhd + 12);
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* b = findBlock(e, ID_OBCD, k == 0 ? GetGlobAddr(e, kGlobRoom, room) : nullptr);
    if (!b) break;
    const uint8_t* h = findInnerBlock(e, ID_CDHD, b);
    if (h && BlockSize(h) >= 10 && ReadLE16(h + 8) == obj) return std::vector<uint8_t>(b, b + BlockSize(b));
  }
  return {};
}

// The code of each object in the inventory, made anew from this version's
// rooms: the saved copy was made from the save's version. An object whose
// code this version does not hold leaves the inventory.
void RemakeInventory(Engine& e, const NameMap& now, Staged& s, std::vector<GlobRecord>& records, VersionLoad& load) {
  KeepGlobAges keep(e);
  std::vector<GlobRecord> kept;
  for (GlobRecord& g : records) {
    if (g.type == kGlobInventory && g.contents) {
      std::vector<uint8_t> code;
      if (g.object > 0 && static_cast<size_t>(g.object) < s.objectRoom.size())
        code = ObjectCode(e, s.objectRoom[static_cast<size_t>(g.object)], g.object);
      for (const CodePiece& p : now.code)  // else the room that holds its verbs
        if (code.empty() && p.kind == CodeKind::Verb && p.number == g.object) code = ObjectCode(e, p.room, g.object);
      if (code.empty() || code.size() > static_cast<size_t>(kMaxGlobSize)) {
        load.dropped.push_back(Format("inventory item %d (object %d), whose code this version lacks", g.number, g.object));
        continue;
      }
      g.size = static_cast<int32_t>(code.size());
      g.bytes = std::move(code);
      g.data = 0;
    }
    kept.push_back(std::move(g));
  }
  records = std::move(kept);
}

// A save of another version of this game: its state translated by name into
// a staged copy, checked as a save of this version, then put in place.
bool LoadOtherVersion(Engine& e, std::span<const uint8_t> f, SaveParts& parts, const NameMap& saved, int32_t slot,
                      std::string& why, std::string* tellPlayer) {
  const NameMap& now = e.sourceLines.names;
  auto refuse = [&](const std::string& reason) {
    why = reason;
    if (tellPlayer)
      *tellPlayer = "This saved game from version " + saved.version + " of \"" + GameTitle(now) +
                    "\" cannot be loaded in version " + now.version + ": it does not fit this version (" + reason + ").";
    return false;
  };
  if (saved.maxima.size() != kMapMaxima) return Fail(why, "its name map gives no maxima");
  const TableCounts oldCounts = TableCountsFromMaxima(saved.maxima.data());
  if (parts.snapshot.size() != static_cast<size_t>(SnapshotSize(oldCounts)))
    return Fail(why, Format("the snapshot holds %d bytes, its game's maxima make %d",
                            static_cast<int32_t>(parts.snapshot.size()), SnapshotSize(oldCounts)));
  // The save's state is read over the live structs, as a load of this
  // version's save reads it: what a snapshot does not hold (the program's
  // hooks, the inspector's watch, the interpreter's limits and seed) stays.
  auto old = std::make_unique<Staged>(e, oldCounts);
  SaveReader r(parts.snapshot);
  SnapshotView oldView = old->View();
  ReadSnapshot(r, oldView);
  if (r.Short()) return Fail(why, "the snapshot is cut short");

  auto staged = std::make_unique<Staged>(e);
  // The objects the save does not know start as this game has them now.
  const TableCounts& c = staged->counts;
  std::copy_n(e.index.objectState, c[SavedTable::ObjectState], staged->objectState.begin());
  std::copy_n(e.index.objectOwner, c[SavedTable::ObjectOwner], staged->objectOwner.begin());
  std::copy_n(e.index.objectRoom, c[SavedTable::ObjectRoom], staged->objectRoom.begin());
  std::copy_n(e.index.objectClass, c[SavedTable::ObjectClass], staged->objectClass.begin());
  VersionLoad load;
  if (!TranslateSave(saved, now, *old, parts.records, parts.play, *staged, load)) {
    why = load.refusal;
    if (tellPlayer) *tellPlayer = load.refusal;
    return false;
  }
  RemakeInventory(e, now, *staged, parts.records, load);
  if (!CheckSnapshot(e, *staged, why) || !CheckRecords(e, f, parts.records, why) || !CheckPlay(e, parts.play, why) ||
      !CheckScriptPlaces(e, *staged, parts.records, why) || !CheckFlobjectRooms(e, *staged, why))
    return refuse(why);
  Apply(e, *staged, f, parts.records, parts.play, slot, &load);

  SaveState& after = e.saves;
  after.afterLoad = true;
  after.cutsceneEnds = load.cutsceneEnds;
  after.hookScript = load.hookScript;
  after.hookVersion = load.hookVersion;
  after.report.clear();
  for (const auto& [what, items] : {std::pair{"carried", &load.carried}, {"resumes", &load.resumed},
                                    {"restarts", &load.restarted}, {"ended", &load.ended}, {"new", &load.added},
                                    {"dropped", &load.dropped}})
    for (const std::string& i : *items) after.report += std::string(what) + ": " + i + "\n";
  e.platform->DebugOutput("Loaded a save of version " + saved.version + " into version " + now.version + ":\n" +
                          after.report);
  return true;
}

// The bytes of a save file (a game path); empty when it cannot be read whole.
std::vector<uint8_t> ReadSaveFile(Engine& e, const std::string& path, bool* found = nullptr) {
  const int32_t h = PF_Open(e, path, "rb", 0);
  if (found) *found = h != -1;
  if (h == -1) return {};
  const int32_t size = PF_Size(e, h);
  std::vector<uint8_t> bytes;
  bool ok = size > 0 && static_cast<size_t>(size) <= kMaxSaveFileBytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = PF_Read(e, h, bytes.data(), size) == size && !PF_Failed(e, h);
  }
  PF_Close(e, h);
  if (!ok) bytes.clear();
  return bytes;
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
  // The game's name map, for a load into another version of the game.
  if (!e.sourceLines.names.game.empty()) {
    std::string map = NameMapText(e.sourceLines.names);
    w.OpenBlock(ID_NMAP);
    w.Bytes(map.data(), static_cast<int32_t>(map.size()));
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

bool LoadSaveImage(Engine& e, std::span<const uint8_t> f, int32_t slot, std::string& why, std::string* tellPlayer) {
  SaveParts parts;
  if (!SplitSaveFile(f, parts, why)) return false;
  const NameMap& now = e.sourceLines.names;
  if (parts.hasMap && !now.game.empty()) {
    NameMap saved;
    if (const std::string problem = ParseNameMapText(parts.mapText, saved); !problem.empty())
      return Fail(why, "its name map, " + problem);
    const SaveMatch match = MatchSave(saved, now);
    if (match == SaveMatch::OtherGame || match == SaveMatch::Newer) {
      why = MatchRefusal(match, saved, now);
      if (tellPlayer) *tellPlayer = why;
      return false;
    }
    if (match == SaveMatch::OtherVersion) return LoadOtherVersion(e, f, parts, saved, slot, why, tellPlayer);
  }
  auto staged = std::make_unique<Staged>(e);
  const int32_t expected = SnapshotSize(staged->counts);
  if (parts.snapshot.size() != static_cast<size_t>(expected))
    return Fail(why, Format("the snapshot holds %d bytes, this game's holds %d", static_cast<int32_t>(parts.snapshot.size()),
                            expected));
  SaveReader r(parts.snapshot);
  SnapshotView view = staged->View();
  ReadSnapshot(r, view);
  if (r.Short() || r.Position() != static_cast<size_t>(expected)) return Fail(why, "the snapshot is cut short");
  if (!CheckSnapshot(e, *staged, why)) return false;
  if (!CheckRecords(e, f, parts.records, why) || !CheckPlay(e, parts.play, why)) return false;
  if (!CheckScriptPlaces(e, *staged, parts.records, why)) return false;
  if (!CheckFlobjectRooms(e, *staged, why)) return false;
  Apply(e, *staged, f, parts.records, parts.play, slot);
  return true;
}

int32_t InspectSaveFile(Engine& e, const std::string& name, std::string& version) {
  version.clear();
  const std::vector<uint8_t> bytes = ReadSaveFile(e, SaveFileName(e, 0, name));
  SaveParts parts;
  std::string why;
  if (bytes.empty() || !SplitSaveFile(bytes, parts, why)) return -1;
  if (!parts.hasMap) return 0;
  NameMap saved;
  if (!ParseNameMapText(parts.mapText, saved).empty()) return -1;
  version = saved.version;
  const NameMap& now = e.sourceLines.names;
  if (now.game.empty()) return 0;
  switch (MatchSave(saved, now)) {
    case SaveMatch::SameLayout: return 0;
    case SaveMatch::OtherVersion: return CompareVersions(saved.version, now.version) < 0 ? 1 : 0;
    default: return 2;
  }
}

void RunAfterLoad(Engine& e) {
  SaveState& s = e.saves;
  if (!s.afterLoad) return;
  s.afterLoad = false;
  const std::vector<int32_t> ends = std::move(s.cutsceneEnds);
  s.cutsceneEnds.clear();
  for (int32_t data : ends) {
    // What the end of a cutscene does, with the cutscene already off the stack.
    WriteVar(e, kVarOverrideHit, 0);
    if (const int32_t script = ReadVar(e, kVarCutsceneEndScript)) StartScriptWithArgs(e, script, data, 0, 0, 0);
  }
  if (s.hookScript) StartScriptWithArgs(e, s.hookScript, s.hookVersion, 0, 0, 0);
}

int32_t LoadGame(Engine& e, int32_t slot, const char* name) {
  const std::string path = SaveFileName(e, slot, name ? name : "");
  OpenRoomFile(e, -1, e.index.mainHandle);
  bool found = false;
  const std::vector<uint8_t> bytes = ReadSaveFile(e, path, &found);
  if (!found) return 0;
  std::string why = "the file cannot be read", tellPlayer;
  if (bytes.empty() || !LoadSaveImage(e, bytes, slot, why, &tellPlayer)) {
    e.platform->DebugOutput(Format("Save game '%s' not loaded: %s\n", path, why));
    // A save this game cannot take: the player is told why, and plays on.
    if (!tellPlayer.empty()) ShowCaptionedMessage(e, kSavedGameCaption, tellPlayer);
    return 0;
  }
  return 1;
}

}  // namespace qm

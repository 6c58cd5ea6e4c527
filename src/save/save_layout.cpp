/*
 * Lays out a save game as a fixed sequence of 75 snapshot items and moves engine state through it
 * in either direction. Each item's body is written once and instantiated for SaveWriter and
 * SaveReader, so writing and reading walk the same fields in the same order. The record functions
 * are also run with SizeCounter at compile time, which checks each record's byte count against its
 * constant. Table-sized items take their length from TableCounts, built either from the live
 * engine tables or from an array of maxima, and a snapshot must be read with the counts it was
 * written with. SaveReader's reads are bounded: on a short input, Get returns 0, Bytes and Skip do
 * nothing, and a flag records it.
 */
#include "save/save_layout.h"

#include <cstring>

#include "core/engine.h"
#include "resources/tables.h"

namespace qm {

// --- blocks and bounded reads ---

void SaveWriter::OpenBlock(uint32_t id) {
  Put(id, 4);  // the identifier's four characters in reading order
  // Remembers where the size field starts; CloseBlock later patches the four placeholder bytes
  // written next. Because positions are kept on a stack, blocks can nest and the innermost one
  // closes first.
  open_.push_back(out_.size());
  Put(0, 4);
}

// Closes the most recently opened block by filling in its size field, so each call pairs with an
// earlier OpenBlock.
void SaveWriter::CloseBlock() {
  const size_t at = open_.back();
  open_.pop_back();
  // The size runs from the identifier, four bytes before `at`, to the current end, so it includes
  // both the identifier and the size field. For example, a block opened on an empty buffer with 10
  // body bytes ends at 18, giving 18 - 4 + 4 = 18. The size is stored most significant byte first.
  const uint32_t size = static_cast<uint32_t>(out_.size() - at + 4);
  out_[at] = static_cast<uint8_t>(size >> 24);
  out_[at + 1] = static_cast<uint8_t>(size >> 16);
  out_[at + 2] = static_cast<uint8_t>(size >> 8);
  out_[at + 3] = static_cast<uint8_t>(size);
}

// Reads `bytes` bytes as a little-endian number, so the bytes 0x34 0x12 with bytes = 2 give
// 0x1234.
uint32_t SaveReader::Get(int bytes) {
  // pos_ never passes in_.size(), so this subtraction cannot wrap. On a short read the position
  // jumps to the end, so every later read also fails and the flag stays set.
  if (in_.size() - pos_ < static_cast<size_t>(bytes)) {
    short_ = true;
    pos_ = in_.size();
    return 0;
  }
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(in_[pos_ + i]) << (8 * i);
  pos_ += static_cast<size_t>(bytes);
  return v;
}

// Copies n bytes into p under the same bounds as Get, with a negative n also counting as short; on
// failure p is not written.
void SaveReader::Bytes(uint8_t* p, int32_t n) {
  if (n < 0 || in_.size() - pos_ < static_cast<size_t>(n)) {
    short_ = true;
    pos_ = in_.size();
    return;
  }
  // memcpy is skipped when n is 0, so an empty read never touches p.
  if (n > 0) std::memcpy(p, in_.data() + pos_, static_cast<size_t>(n));
  pos_ += static_cast<size_t>(n);
}

// Moves past n bytes under the same bounds and failure rule as Bytes, without copying them.
void SaveReader::Skip(int32_t n) {
  if (n < 0 || in_.size() - pos_ < static_cast<size_t>(n)) {
    short_ = true;
    pos_ = in_.size();
    return;
  }
  pos_ += static_cast<size_t>(n);
}

namespace {

// --- records, one function for both directions ---

template <class IO>
constexpr void Ints(IO& io, int32_t* p, int n) {
  // Moves n consecutive 32-bit values in whichever direction the given IO works.
  for (int i = 0; i < n; ++i) io.I32(p[i]);
}

// Each record function lists its fields in file order. IO is SaveWriter, SaveReader or
// SizeCounter, so one list serves for writing, reading and the size checks below. Moving a line
// here moves that field in the file.
template <class IO>
constexpr void ScriptSlotRecord(IO& io, ScriptSlot& s) {
  io.I32(s.offset);
  io.I32(s.delay);
  io.I32(s.number);
  io.I32(s.frameDelay);
  io.I32(s.status);
  io.I32(s.where);
  io.I32(s.freezeResistant);
  io.I32(s.recursive);
  io.I32(s.freezeCount);
  io.I32(s.didRun);
  io.I32(s.cutsceneCount);
}

template <class IO>
constexpr void PolygonRecord(IO& io, PolygonSlot& p) {
  // Every element of points is stored as x then y, ahead of the bounds; pointCount is a separate
  // field that follows them.
  for (PolygonPoint& pt : p.points) {
    io.I32(pt.x);
    io.I32(pt.y);
  }
  io.I32(p.left);
  io.I32(p.top);
  io.I32(p.right);
  io.I32(p.bottom);
  io.I32(p.id);
  io.I32(p.pointCount);
  io.I32(p.roomLocal);
}

// The limb command bytes come first, then one spare byte and the hidden-limb mask, then seven
// arrays of kLimbs 32-bit values.
template <class IO>
constexpr void AnimRecord(IO& io, AnimState& a) {
  io.Bytes(a.command, kLimbs);
  io.U8(a.spare);
  io.U32(a.hiddenLimbs);
  Ints(io, a.current, kLimbs);
  Ints(io, a.start, kLimbs);
  Ints(io, a.end, kLimbs);
  Ints(io, a.sequence, kLimbs);
  Ints(io, a.frameTable, kLimbs);
  Ints(io, a.frameCount, kLimbs);
  Ints(io, a.support, kLimbs);
}

template <class IO>
constexpr void WalkRecordFields(IO& io, WalkRecord& w) {
  io.I32(w.destX);
  io.I32(w.destY);
  io.U8(w.destBox);
  io.U8(w.destFacing);
  io.U8(w.nextBox);
  io.I32(w.startX);
  io.I32(w.startY);
  io.I32(w.targetX);
  io.I32(w.targetY);
  io.I32(w.stepX);
  io.I32(w.stepY);
  io.I32(w.fractionX);
  io.I32(w.fractionY);
}

// The colour entries are passed in separately because they are saved from v.actorColours rather
// than from Actor; the size check passes a zeroed local array instead. Each Zeros call stands for
// a span of the record that holds no field.
template <class IO>
constexpr void ActorRecord(IO& io, Actor& a, int32_t* colours) {
  io.Zeros(8);
  Ints(io, a.vars, kActorVars);
  io.Zeros(4);
  io.I32(a.drawnTop);
  io.I32(a.drawnBottom);
  io.I32(a.x);
  io.I32(a.y);
  io.I32(a.elevation);
  io.I32(a.drawOffsetX);
  io.I32(a.drawOffsetY);
  io.I32(a.walkSpeedX);
  io.I32(a.walkSpeedY);
  // The colour entries sit here, between the walk speeds and the talk offsets, even though they
  // are not part of Actor.
  Ints(io, colours, kActorColourEntries);
  io.I32(a.talkOffsetX);
  io.I32(a.talkOffsetY);
  io.I32(a.width);
  io.Zeros(4);
  Ints(io, a.stripTop, kActorStrips);
  Ints(io, a.stripBottom, kActorStrips);
  io.I32(a.clipLeft);
  io.I32(a.clipTop);
  io.I32(a.clipRight);
  io.I32(a.clipBottom);
  io.I32(a.aux.active);
  io.I32(a.aux.left);
  io.I32(a.aux.top);
  io.I32(a.aux.right);
  io.I32(a.aux.bottom);
  io.I32(a.talking);
  Ints(io, a.sounds, kActorSoundEntries);
  Ints(io, a.talkie, kActorTalkieEntries);
  io.I32(a.hidden);
  io.I32(a.animCounter);
  io.I32(a.conditions);
  io.U8(a.visible);
  io.I32(a.room);
  io.I32(a.costume);
  // These one-byte fields are stored in the order of the list, so inserting a field anywhere in it
  // shifts every later byte of the actor record.
  for (uint8_t* b : {&a.boxPlane, &a.conditionFixed, &a.scaleX, &a.scaleY, &a.talkColour, &a.currentChore,
                     &a.ignoreBoxes, &a.forcedPlane, &a.walkOption, &a.drawToBackground, &a.animPeriod,
                     &a.animCount, &a.walkBox, &a.needsRedraw, &a.needsRestore, &a.direction, &a.wantedFacing,
                     &a.moving, &a.flip, &a.startInitChore, &a.talkCharset, &a.initChore, &a.walkChore,
                     &a.standChore, &a.talkStartChore, &a.talkStopChore})
    io.U8(*b);
  AnimRecord(io, a.anim);
  WalkRecordFields(io, a.walk);
}

// A screen record starts with 4 bytes and ends with 1 byte that hold no field.
template <class IO>
constexpr void ScreenRecord(IO& io, VirtualScreen& v) {
  io.Zeros(4);
  io.I32(v.top);
  io.I32(v.width);
  io.I32(v.height);
  io.I32(v.size);
  io.U8(v.twoBuffers);
  io.U8(v.scrollable);
  io.I32(v.scrollOffset);
  Ints(io, v.topDirty, kScreenStrips);
  Ints(io, v.bottomDirty, kScreenStrips);
  io.Zeros(1);
}

// The eight defaults come first, then the current values, then the text bounds in the order top,
// bottom, right, left.
template <class IO>
constexpr void TextSlotRecord(IO& io, TextSlot& t) {
  for (int32_t* f : {&t.defaultX, &t.defaultY, &t.defaultCentre, &t.defaultOverhead, &t.defaultNoTalkAnim,
                     &t.defaultRightEdge, &t.defaultColour, &t.defaultCharset, &t.x, &t.y, &t.endX, &t.endY,
                     &t.centre, &t.overhead, &t.noTalkAnim, &t.rightEdge, &t.colour, &t.charset, &t.textTop,
                     &t.textBottom, &t.textRight, &t.textLeft})
    io.I32(*f);
}

template <class IO>
constexpr void TalkieRecord(IO& io, TalkieSlot& t) {
  io.I32(t.inUse);
  io.I32(t.x);
  io.I32(t.y);
  io.I32(t.colour);
  io.Bytes(t.text, kTalkieTextSize);
}

template <class IO>
constexpr void SentenceRecord(IO& io, Sentence& s) {
  io.U8(s.verb);
  io.U8(s.hasSecondObject);
  io.I32(s.objectA);
  io.I32(s.objectB);
  io.U8(s.freezeCount);
}

template <class IO>
constexpr void CutsceneRecord(IO& io, CutsceneEntry& c) {
  io.I32(c.data);
  io.I32(c.overrideOffset);
  io.U8(c.overrideSlot);
}

// "No caller" is kNoCaller in memory and 255 in the file.
inline constexpr int32_t kSavedNoCaller = 255;

template <class IO>
constexpr void NestRecord(IO& io, NestEntry& n) {
  int32_t number = n.number;
  // Working on a copy leaves the in-memory entry unchanged while kNoCaller is written to the file
  // as 255.
  if (IO::kWriting && number == kNoCaller) number = kSavedNoCaller;
  io.I32(number);
  io.U8(n.where);
  io.U8(n.slot);
  // slot has just been read, so this test sees the saved slot. The value 255 turns back into
  // kNoCaller only when the slot is kNoSlot; a 255 next to a real slot is restored as the number
  // 255.
  if (!IO::kWriting) n.number = number == kSavedNoCaller && n.slot == kNoSlot ? kNoCaller : number;
}

template <class IO>
constexpr void ObjectRowRecord(IO& io, ObjectRow& r) {
  for (int32_t* f : {&r.imagePos, &r.codePos, &r.number, &r.x, &r.y, &r.width, &r.height, &r.actorDir, &r.parent,
                     &r.parentState, &r.state, &r.flobject, &r.flobjectRoom, &r.flags})
    io.I32(*f);
}

// The record sizes, counted from the functions above.
template <class Record, class Fill>
constexpr int32_t Count(Fill fill) {
  // Runs a record function with SizeCounter over a value-initialised record and returns the bytes
  // it counted. Because this is constexpr, the static_asserts below can compare each layout with
  // its kSaved constant, so adding or dropping a field without updating the constant stops
  // compilation.
  SizeCounter c;
  Record r{};
  fill(c, r);
  return c.bytes;
}
static_assert(Count<ScriptSlot>([](SizeCounter& c, ScriptSlot& s) { ScriptSlotRecord(c, s); }) ==
              kSavedScriptSlotBytes);
static_assert(Count<PolygonSlot>([](SizeCounter& c, PolygonSlot& p) { PolygonRecord(c, p); }) == kSavedPolygonBytes);
static_assert(Count<AnimState>([](SizeCounter& c, AnimState& a) { AnimRecord(c, a); }) == kSavedAnimBytes);
static_assert(Count<WalkRecord>([](SizeCounter& c, WalkRecord& w) { WalkRecordFields(c, w); }) == kSavedWalkBytes);
static_assert(Count<Actor>([](SizeCounter& c, Actor& a) {
                int32_t colours[kActorColourEntries] = {};
                ActorRecord(c, a, colours);
              }) == kSavedActorBytes);
static_assert(Count<VirtualScreen>([](SizeCounter& c, VirtualScreen& v) { ScreenRecord(c, v); }) ==
              kSavedScreenBytes);
static_assert(Count<TextSlot>([](SizeCounter& c, TextSlot& t) { TextSlotRecord(c, t); }) == kSavedTextSlotBytes);
static_assert(Count<TalkieSlot>([](SizeCounter& c, TalkieSlot& t) { TalkieRecord(c, t); }) == kSavedTalkieBytes);
static_assert(Count<Sentence>([](SizeCounter& c, Sentence& s) { SentenceRecord(c, s); }) == kSavedSentenceBytes);
static_assert(Count<CutsceneEntry>([](SizeCounter& c, CutsceneEntry& x) { CutsceneRecord(c, x); }) ==
              kSavedCutsceneBytes);
static_assert(Count<NestEntry>([](SizeCounter& c, NestEntry& n) { NestRecord(c, n); }) == kSavedNestBytes);
static_assert(Count<ObjectRow>([](SizeCounter& c, ObjectRow& r) { ObjectRowRecord(c, r); }) ==
              kSavedObjectRowBytes);

// --- the items ---

// Each item's body is written once and instantiated for the writer and the reader.
#define QM_ITEM(num, name, size, table, elem, form, body)                           \
  SnapshotItem {                                                                    \
    num, name, size, SavedTable::table, elem, DumpForm::form,                       \
        [](SaveWriter& io, SnapshotView& v) { [[maybe_unused]] auto& c = v.counts; body }, \
        [](SaveReader& io, SnapshotView& v) { [[maybe_unused]] auto& c = v.counts; body }  \
  }
// A reserved item keeps its place and size in the layout and holds only zero bytes.
#define QM_RESERVED(num, size) QM_ITEM(num, "reserved", size, None, 0, Bytes, { io.Zeros(size); })

// QM_ITEM pastes each body into a writer lambda and a reader lambda, where io is the direction and
// c the snapshot's table counts. The order of this array is the file order, and WriteSnapshot and
// ReadSnapshot both follow it. Items bound to a table declare size 0 and use counts[table] times
// the element size instead. The others declare a size and pad with Zeros to reach it; for example,
// item 74 pads kSpeedEntries values out to 238 bytes.
constexpr SnapshotItem kItems[] = {
    QM_ITEM(1, "room state", 44, None, 0, Int32s, {
      RoomState& r = *v.room;
      io.I32(r.currentRoom);
      io.I32(r.roomResource);
      io.I32(r.objectCount);
      io.I32(r.widthStrips);
      io.I32(r.height);
      io.I32(r.exitPos);
      io.I32(r.entryPos);
      io.I32(r.imagePos);
      io.Zeros(4);
      io.I32(r.palsPos);
      io.Zeros(4);
    }),
    QM_ITEM(2, "Objects", 0, Objects, kSavedObjectRowBytes, Records, {
      for (int32_t i = 0; i < c[SavedTable::Objects]; ++i) ObjectRowRecord(io, v.objects[i]);
    }),
    QM_ITEM(3, "script slots", kScriptSlots * kSavedScriptSlotBytes, None, 0, Records, {
      for (ScriptSlot& s : v.script->slots) ScriptSlotRecord(io, s);
    }),
    QM_ITEM(4, "polygon slots", kPolygonSlots * kSavedPolygonBytes, None, 0, Records, {
      for (PolygonSlot& p : v.image->polygons) PolygonRecord(io, p);
    }),
    QM_ITEM(5, "default clip left", 4, None, 0, Int32s, { io.I32(v.actors->defaultClipLeft); }),
    QM_ITEM(6, "default clip top", 4, None, 0, Int32s, { io.I32(v.actors->defaultClipTop); }),
    QM_ITEM(7, "default clip right", 4, None, 0, Int32s, { io.I32(v.actors->defaultClipRight); }),
    QM_ITEM(8, "default clip bottom", 4, None, 0, Int32s, { io.I32(v.actors->defaultClipBottom); }),
    QM_ITEM(9, "actors", kActors * kSavedActorBytes, None, 0, Records, {
      for (int i = 0; i < kActors; ++i) ActorRecord(io, v.actors->actors[i], v.actorColours[i]);
    }),
    QM_ITEM(10, "ArrayLocalScriptNumber", 0, ArrayOwners, 4, Int32s, {
      Ints(io, v.arrayOwners, c[SavedTable::ArrayOwners]);
    }),
    QM_ITEM(11, "local scripts", 228, None, 0, Int32s, {
      Ints(io, v.room->localScripts, kLocalScriptCount);
      io.Zeros(4);
    }),
    QM_ITEM(12, "MasterObjectStateList", 0, ObjectState, 1, Bytes, {
      io.Bytes(v.objectState, c[SavedTable::ObjectState]);
    }),
    QM_ITEM(13, "MasterObjectOwnerList", 0, ObjectOwner, 1, Bytes, {
      io.Bytes(v.objectOwner, c[SavedTable::ObjectOwner]);
    }),
    QM_ITEM(14, "MasterObjectRoomList", 0, ObjectRoom, 1, Bytes, {
      io.Bytes(v.objectRoom, c[SavedTable::ObjectRoom]);
    }),
    QM_ITEM(15, "MasterObjectClassList", 0, ObjectClass, 4, Int32s, {
      for (int32_t i = 0; i < c[SavedTable::ObjectClass]; ++i) io.U32(v.objectClass[i]);
    }),
    QM_ITEM(16, "TorvoVariables", 0, Globals, 4, Int32s, { Ints(io, v.globals, c[SavedTable::Globals]); }),
    QM_ITEM(17, "RoomLocalVariables", 0, RoomLocals, 4, Int32s, {
      Ints(io, v.roomLocals, c[SavedTable::RoomLocals]);
    }),
    QM_ITEM(18, "script locals", kScriptSlots * kLocalCount * 4, None, 0, Int32s, {
      for (ScriptSlot& s : v.script->slots) Ints(io, s.locals, kLocalCount);
    }),
    QM_ITEM(19, "NewNameObjectsNum", 0, NewNames, 4, Int32s, { Ints(io, v.newNames, c[SavedTable::NewNames]); }),
    QM_ITEM(20, "room aliases", kRoomAliases * 4, None, 0, Int32s, { Ints(io, v.room->aliases, kRoomAliases); }),
    QM_ITEM(21, "operand stack", kOperandStack * 4, None, 0, Int32s, {
      Ints(io, v.script->stack, kOperandStack);
    }),
    QM_ITEM(22, "operand stack count", 4, None, 0, Int32s, { io.I32(v.script->sp); }),
    QM_ITEM(23, "colour map", 64, None, 0, Int32s, { Ints(io, v.text->colourMap, 16); }),
    QM_ITEM(24, "CharsetColorArray", 0, CharsetColours, 1, Bytes, {
      io.Bytes(v.charsetColours, c[SavedTable::CharsetColours]);
    }),
    QM_ITEM(25, "talkie slots", kTalkieSlots * kSavedTalkieBytes, None, 0, Records, {
      for (TalkieSlot& t : v.actors->talkie) TalkieRecord(io, t);
    }),
    QM_ITEM(26, "scheduler position", 4, None, 0, Int32s, { io.Zeros(4); }),
    QM_ITEM(27, "current slot", 1, None, 0, Bytes, { io.U8(v.script->currentSlot); }),
    QM_ITEM(28, "camera x", 4, None, 0, Int32s, { io.I32(v.screen->cameraX); }),
    QM_ITEM(29, "last drawn camera x", 4, None, 0, Int32s, { io.I32(v.loose->lastDrawnCameraX); }),
    QM_ITEM(30, "first visible strip", 4, None, 0, Int32s, { io.I32(v.screen->firstStrip); }),
    QM_ITEM(31, "last visible strip", 4, None, 0, Int32s, { io.I32(v.screen->lastStrip); }),
    QM_ITEM(32, "glob-load counter", 4, None, 0, Int32s, { io.I32(v.loose->globLoadCount); }),
    QM_ITEM(33, "camera movement", 18, None, 0, Bytes, {
      ScreenState& s = *v.screen;
      io.I32(s.destX);
      io.U8(s.cameraMode);
      io.U8(s.followedActor);
      io.I32(s.leftTrigger);
      io.I32(s.rightTrigger);
      io.I32(s.movingToActor);
    }),
    QM_ITEM(34, "object direction", 1, None, 0, Bytes, { io.Zeros(1); }),
    QM_ITEM(35, "talking actor", 1, None, 0, Bytes, { io.U8(v.text->talkActor); }),
    QM_ITEM(36, "talk colour", 1, None, 0, Bytes, { io.Zeros(1); }),
    QM_ITEM(37, "talk state", 1, None, 0, Bytes, { io.U8(v.text->talkState); }),
    QM_ITEM(38, "talk delay", 4, None, 0, Int32s, { io.I32(v.text->talkDelay); }),
    QM_ITEM(39, "talk delay base", 4, None, 0, Int32s, { io.I32(v.text->talkDelayBase); }),
    QM_ITEM(40, "talk read position", 4, None, 0, Int32s, { io.I32(v.text->talkPos); }),
    QM_ITEM(41, "talk buffer", kTalkBuffer, None, 0, Text, { io.Bytes(v.text->talkBuffer, kTalkBuffer); }),
    QM_ITEM(42, "message stack top", 4, None, 0, Int32s, { io.Zeros(4); }),
    QM_ITEM(43, "sentence top", 1, None, 0, Bytes, { io.U8(v.script->sentenceTop); }),
    QM_ITEM(44, "sentences", kSentences * kSavedSentenceBytes, None, 0, Records, {
      for (Sentence& s : v.script->sentences) SentenceRecord(io, s);
    }),
    QM_ITEM(45, "cutscene depth", 1, None, 0, Bytes, { io.U8(v.script->cutsceneDepth); }),
    QM_ITEM(46, "cutscenes", kCutsceneDepth * kSavedCutsceneBytes, None, 0, Records, {
      for (CutsceneEntry& x : v.script->cutscenes) CutsceneRecord(io, x);
    }),
    QM_ITEM(47, "nest stack", kNestDepth * kSavedNestBytes, None, 0, Records, {
      for (NestEntry& n : v.script->nest) NestRecord(io, n);
    }),
    QM_ITEM(48, "nest depth", 1, None, 0, Bytes, { io.U8(v.script->nestDepth); }),
    QM_RESERVED(49, 4),
    QM_ITEM(50, "user-input state", 4, None, 0, Int32s, { io.I32(v.loose->userInputState); }),
    QM_ITEM(51, "cursor state", 4, None, 0, Int32s, { io.I32(v.loose->cursorState); }),
    QM_RESERVED(52, 4),
    QM_RESERVED(53, 1),
    QM_RESERVED(54, 4),
    QM_ITEM(55, "room changed", 4, None, 0, Int32s, { io.I32(v.loose->roomChanged); }),
    QM_ITEM(56, "next transition effect", 1, None, 0, Bytes, { io.U8(v.room->nextTransitionEffect); }),
    QM_ITEM(57, "transition effect", 1, None, 0, Bytes, { io.U8(v.room->transitionEffect); }),
    QM_ITEM(58, "screen effect", 1, None, 0, Bytes, { io.Zeros(1); }),
    QM_ITEM(59, "redraw flagged strips", 4, None, 0, Int32s, { io.Zeros(4); }),
    QM_ITEM(60, "strip usage", kRoomStrips * 8, None, 0, Records, {
      for (uint64_t& u : v.screen->stripUsage) io.U64(u);
    }),
    QM_ITEM(61, "transparent colour", 1, None, 0, Bytes, { io.U8(v.room->transparent); }),
    QM_ITEM(62, "palette", 768, None, 0, Bytes, { io.Bytes(v.paletteRgb, 768); }),
    QM_ITEM(63, "virtual screens", kBands * kSavedScreenBytes, None, 0, Records, {
      for (VirtualScreen& s : v.screen->bands) ScreenRecord(io, s);
    }),
    QM_ITEM(64, "text slots", kTextSlots * kSavedTextSlotBytes, None, 0, Records, {
      for (TextSlot& t : v.text->slots) TextSlotRecord(io, t);
    }),
    QM_ITEM(65, "player placed", 4, None, 0, Int32s, { io.I32(v.room->playerPlaced); }),
    QM_ITEM(66, "mask plane starts", 16, None, 0, Int32s, { Ints(io, v.room->planeStarts, kMaxPlanes); }),
    QM_ITEM(67, "plane count", 4, None, 0, Int32s, { io.I32(v.room->planeCount); }),
    QM_ITEM(68, "transition flag", 4, None, 0, Int32s, { io.I32(*v.transitionPending); }),
    QM_RESERVED(69, 1),
    QM_RESERVED(70, 4),
    QM_RESERVED(71, 4),
    QM_RESERVED(72, 4),
    QM_ITEM(73, "talk continue", 4, None, 0, Int32s, { io.I32(v.text->continueLine); }),
    QM_ITEM(74, "speed entries", 238, None, 0, Bytes, {
      Ints(io, v.room->speedEntries, kSpeedEntries);
      io.Zeros(238 - 4 * kSpeedEntries);
    }),
    QM_ITEM(75, "colour translation", 256, None, 0, Bytes, { io.Bytes(v.loose->colorTranslation, 256); }),
};

#undef QM_RESERVED
#undef QM_ITEM

// Adds up the declared fixed sizes; items sized by a table contribute 0.
constexpr int32_t FixedItemsTotal() {
  int32_t total = 0;
  for (const SnapshotItem& i : kItems) total += i.fixedSize;
  return total;
}
// The fixed-size items of the snapshot, all 75 in order.
static_assert(sizeof(kItems) / sizeof(kItems[0]) == 75);
// The terms follow the items in order, with some neighbours already summed: 16 is items 5 to 8 at
// 4 bytes each, and 12 is items 70 to 72. Changing any fixed size, or a constant one is built
// from, therefore fails here.
static_assert(FixedItemsTotal() == 44 + 3520 + 13600 + 16 + 119226 + 228 + 8000 + 508 + 200 + 4 + 64 + 2304 + 4 +
                                       1 + 4 + 4 + 8 + 4 + 18 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 256 + 4 + 1 + 66 + 1 +
                                       45 + 90 + 1 + 4 + 4 + 4 + 4 + 1 + 4 + 4 + 1 + 1 + 1 + 4 + 2560 + 1 + 768 +
                                       2668 + 528 + 4 + 16 + 4 + 4 + 1 + 12 + 4 + 238 + 256);

}  // namespace

std::span<const SnapshotItem> SnapshotItems() { return kItems; }

// For an item bound to a table, the size is counts[table] * elementSize, so 1000 globals of 4
// bytes give 4000; otherwise it is the declared fixed size.
int32_t ItemSize(const SnapshotItem& item, const TableCounts& counts) {
  return item.table == SavedTable::None ? item.fixedSize : counts[item.table] * item.elementSize;
}

// Sums over all items in 64 bits and narrows to int32 only at the end.
int32_t SnapshotSize(const TableCounts& counts) {
  int64_t total = 0;
  for (const SnapshotItem& i : kItems) total += ItemSize(i, counts);
  return static_cast<int32_t>(total);
}

TableCounts LiveTableCounts(Engine& e) {
  TableCounts c;
  const IndexState& x = e.index;
  // Each table's element count is its byte size from TableSize divided by one element's bytes, so
  // a 4000-byte globals table gives 1000. A null table counts as 0, and its items then take no
  // bytes.
  auto count = [&](const void* table, int32_t element) { return table ? TableSize(e, table) / element : 0; };
  c[SavedTable::Objects] = count(x.objects, kSavedObjectRowBytes);
  c[SavedTable::ArrayOwners] = count(x.arrayLocalScript, 4);
  c[SavedTable::ObjectState] = count(x.objectState, 1);
  c[SavedTable::ObjectOwner] = count(x.objectOwner, 1);
  c[SavedTable::ObjectRoom] = count(x.objectRoom, 1);
  c[SavedTable::ObjectClass] = count(x.objectClass, 4);
  c[SavedTable::Globals] = count(e.vars.globals, 4);
  c[SavedTable::RoomLocals] = count(e.vars.roomLocals, 4);
  c[SavedTable::NewNames] = count(x.newNameObjects, 4);
  c[SavedTable::CharsetColours] = count(x.charsetColors, 1);
  return c;
}

// Builds the counts from an array of maxima indexed by the kMax constants instead of from the live
// tables. All four per-object tables take the object maximum, and NewNames is always 10.
TableCounts TableCountsFromMaxima(const int32_t* m) {
  TableCounts c;
  c[SavedTable::Objects] = m[kMaxRoomObjects];
  c[SavedTable::ArrayOwners] = m[kMaxArrays];
  c[SavedTable::ObjectState] = m[kMaxObjects];
  c[SavedTable::ObjectOwner] = m[kMaxObjects];
  c[SavedTable::ObjectRoom] = m[kMaxObjects];
  c[SavedTable::ObjectClass] = m[kMaxObjects];
  c[SavedTable::Globals] = m[kMaxGlobalVars];
  c[SavedTable::RoomLocals] = m[kMaxRoomLocalVars];
  c[SavedTable::NewNames] = 10;
  // The charset colours take 64 bytes per charset, so 5 charsets give 320 bytes.
  c[SavedTable::CharsetColours] = m[kMaxCharsets] * 64;
  return c;
}

// Writes every item in table order, sizing table-bound items by view.counts.
void WriteSnapshot(SaveWriter& w, SnapshotView& view) {
  for (const SnapshotItem& i : kItems) i.write(w, view);
}

// Reads the items in the same order. A short input does not stop the loop: the reader's flag stays
// set and every later read fails. The view's counts must match those used for writing, or every
// table-sized item from the first mismatch onward is read from the wrong bytes.
void ReadSnapshot(SaveReader& r, SnapshotView& view) {
  for (const SnapshotItem& i : kItems) i.read(r, view);
}

}  // namespace qm

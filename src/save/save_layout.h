// The packed layout of a save game.
//
//   "SAVE" block (big-endian size = the whole file)
//     "VARS" block: the snapshot, the items of kSnapshotItems back to back
//     glob records, ascending by type and number:
//       "HBGL": size (LE32), type (LE16), number (LE16), modified (u8), the
//               glob's bytes, then for inventory globs the object (LE16)
//       "DBGL": type (LE16), number (LE16), the glob's TimeStamp[] byte
//     "PLAY" (only when a sound loops or streams): the sounds to start again
//     "NMAP" (only for a game with a name map): the map of the game that
//            made the save, as text (core/name_map.h)
//     blocks that a later engine adds after these are skipped
//
// Every item is written and read field by field, little-endian, packed, by
// one body that serves both directions (instantiated for SaveWriter and
// SaveReader), so the writer and the reader cannot drift apart; the record
// sizes are counted from the same functions at compile time (SizeCounter). The same table names the items for
// `quillkit dump`.
//
// Where the engine keeps a value in another form than the file, the item's
// function converts at the boundary:
//   - nest stack: an entry without a caller holds kNoCaller (-1) in memory
//     and 255 in the file; read back, number 255 with slot 255 is kNoCaller.
//   - one-byte fields that the engine keeps as int32 (current slot, nest and
//     cutscene depth, sentence top, talk state, talking actor, camera mode,
//     followed actor, transition effects) are stored as their low byte.
//   - the walk record and the animation state are structs in memory and
//     43 and 469 packed bytes in the file.
//   - an actor's 64 colour entries live with the palette in memory and
//     inside the actor record in the file.
// Items of state that this engine does not keep between frames (scheduler
// position, message stack top, shared object direction, talk colour, screen
// effect, flagged-strip redraw flag) and the reserved items are written as
// zeros and skipped when read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "actor/actor_state.h"
#include "image/image_state.h"
#include "resources/blocks.h"
#include "room/room_state.h"
#include "script/script_state.h"
#include "text/text_state.h"

namespace qm {

struct Engine;

// Record sizes of the file.
inline constexpr int32_t kSavedScriptSlotBytes = 44;
inline constexpr int32_t kSavedPolygonBytes = 68;
inline constexpr int32_t kSavedActorBytes = 1923;
inline constexpr int32_t kSavedAnimBytes = 469;
inline constexpr int32_t kSavedWalkBytes = 43;
inline constexpr int32_t kSavedScreenBytes = 667;
inline constexpr int32_t kSavedTextSlotBytes = 88;
inline constexpr int32_t kSavedTalkieBytes = 144;
inline constexpr int32_t kSavedSentenceBytes = 11;
inline constexpr int32_t kSavedCutsceneBytes = 9;
inline constexpr int32_t kSavedNestBytes = 6;
inline constexpr int32_t kSavedObjectRowBytes = 56;
inline constexpr int32_t kHbglHeaderBytes = 17;  // block header, size, type, number, modified
inline constexpr int32_t kDbglBytes = 13;
// "PLAY", after the glob records and only when something loops or streams:
// one entry per such channel, sound (LE32), channel (LE16), flags (LE16, 1 =
// looping). A load starts these sounds again from their beginnings.
inline constexpr uint32_t ID_PLAY = MakeId("PLAY");
inline constexpr int32_t kPlayEntryBytes = 8;
inline constexpr int32_t kPlayLoops = 1;
// "NMAP", after the glob records: the name map of the game that made the
// save, in its text format ("quillmoor source lines 2" and the map's lines).
inline constexpr uint32_t ID_NMAP = MakeId("NMAP");

// Scattered values of the frame loop and the window layer that the snapshot holds.
struct LooseValues {
  int32_t lastDrawnCameraX = 0;
  int32_t globLoadCount = 0;
  int32_t roomChanged = 0;
  int32_t cursorState = 0;
  int32_t userInputState = 0;
  uint8_t colorTranslation[256] = {};
};

// The engine tables that the snapshot holds, at their allocated sizes.
enum class SavedTable : uint8_t {
  None,
  Objects,          // "Objects": rows of 56 bytes
  ArrayOwners,      // "ArrayLocalScriptNumber": int32
  ObjectState,      // "MasterObjectStateList": bytes
  ObjectOwner,      // "MasterObjectOwnerList": bytes
  ObjectRoom,       // "MasterObjectRoomList": bytes
  ObjectClass,      // "MasterObjectClassList": uint32
  Globals,          // "TorvoVariables": int32
  RoomLocals,       // "RoomLocalVariables": int32
  NewNames,         // "NewNameObjectsNum": int32
  CharsetColours,   // "CharsetColorArray": bytes
};
inline constexpr int kSavedTableKinds = 11;

// Element counts of the engine tables (rows for "Objects").
struct TableCounts {
  int32_t n[kSavedTableKinds] = {};
  int32_t& operator[](SavedTable t) { return n[static_cast<int>(t)]; }
  int32_t operator[](SavedTable t) const { return n[static_cast<int>(t)]; }
};

// What the items read and write: the live engine's tables when saving, a
// staged copy when loading.
struct SnapshotView {
  RoomState* room = nullptr;
  ScriptState* script = nullptr;
  ImageState* image = nullptr;
  ActorState* actors = nullptr;
  ScreenState* screen = nullptr;
  TextState* text = nullptr;
  uint8_t* paletteRgb = nullptr;                                    // 768 bytes
  int32_t (*actorColours)[kActorColourEntries] = nullptr;          // kActors rows
  int32_t* transitionPending = nullptr;
  LooseValues* loose = nullptr;
  TableCounts counts;
  ObjectRow* objects = nullptr;
  int32_t* arrayOwners = nullptr;
  uint8_t* objectState = nullptr;
  uint8_t* objectOwner = nullptr;
  uint8_t* objectRoom = nullptr;
  uint32_t* objectClass = nullptr;
  int32_t* globals = nullptr;
  int32_t* roomLocals = nullptr;
  int32_t* newNames = nullptr;
  uint8_t* charsetColours = nullptr;
};

// Appends little-endian fields to a byte buffer.
class SaveWriter {
 public:
  static constexpr bool kWriting = true;
  explicit SaveWriter(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint8_t& v) { out_.push_back(v); }
  void U8(int32_t& v) { out_.push_back(static_cast<uint8_t>(v)); }
  void I16(int32_t& v) { Put(static_cast<uint32_t>(v), 2); }
  void I32(int32_t& v) { Put(static_cast<uint32_t>(v), 4); }
  void U32(uint32_t& v) { Put(v, 4); }
  void U64(uint64_t& v) {
    Put(static_cast<uint32_t>(v), 4);
    Put(static_cast<uint32_t>(v >> 32), 4);
  }
  void Bytes(uint8_t* p, int32_t n) { out_.insert(out_.end(), p, p + n); }
  void Bytes(char* p, int32_t n) { Bytes(reinterpret_cast<uint8_t*>(p), n); }
  void Zeros(int32_t n) { out_.insert(out_.end(), static_cast<size_t>(n), 0); }
  // Blocks: the identifier in reading order, a big-endian size patched on close.
  void OpenBlock(uint32_t id);
  void CloseBlock();
  size_t Size() const { return out_.size(); }

 private:
  void Put(uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t>& out_;
  std::vector<size_t> open_;
};

// Reads little-endian fields from a span; past the end it reads zeros and
// remembers that it ran short.
class SaveReader {
 public:
  static constexpr bool kWriting = false;
  explicit SaveReader(std::span<const uint8_t> in) : in_(in) {}
  void U8(uint8_t& v) { v = static_cast<uint8_t>(Get(1)); }
  void U8(int32_t& v) { v = static_cast<int32_t>(Get(1)); }
  void I16(int32_t& v) { v = static_cast<int16_t>(Get(2)); }
  void I32(int32_t& v) { v = static_cast<int32_t>(Get(4)); }
  void U32(uint32_t& v) { v = Get(4); }
  void U64(uint64_t& v) {
    const uint64_t lo = Get(4);
    v = lo | (static_cast<uint64_t>(Get(4)) << 32);
  }
  void Bytes(uint8_t* p, int32_t n);
  void Bytes(char* p, int32_t n) { Bytes(reinterpret_cast<uint8_t*>(p), n); }
  void Zeros(int32_t n) { Skip(n); }
  void Skip(int32_t n);
  size_t Position() const { return pos_; }
  bool Short() const { return short_; }

 private:
  uint32_t Get(int bytes);
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool short_ = false;
};

// Counts bytes at compile time: the record sizes are checked against the file's.
struct SizeCounter {
  static constexpr bool kWriting = true;
  int32_t bytes = 0;
  constexpr void U8(uint8_t&) { bytes += 1; }
  constexpr void U8(int32_t&) { bytes += 1; }
  constexpr void I16(int32_t&) { bytes += 2; }
  constexpr void I32(int32_t&) { bytes += 4; }
  constexpr void U32(uint32_t&) { bytes += 4; }
  constexpr void U64(uint64_t&) { bytes += 8; }
  constexpr void Bytes(uint8_t*, int32_t n) { bytes += n; }
  constexpr void Bytes(char*, int32_t n) { bytes += n; }
  constexpr void Zeros(int32_t n) { bytes += n; }
};

// How `quillkit dump` shows an item's bytes.
enum class DumpForm : uint8_t { Int32s, Bytes, Records, Text };

struct SnapshotItem {
  int32_t number;        // the item's place in the snapshot, from 1
  const char* name;
  int32_t fixedSize;     // bytes; 0 for an engine table
  SavedTable table;      // the table whose allocated size the item has
  int32_t elementSize;   // bytes per table element
  DumpForm form;
  void (*write)(SaveWriter&, SnapshotView&);
  void (*read)(SaveReader&, SnapshotView&);
};

std::span<const SnapshotItem> SnapshotItems();
int32_t ItemSize(const SnapshotItem& item, const TableCounts& counts);
// The size of the "VARS" payload for these table counts.
int32_t SnapshotSize(const TableCounts& counts);
// The table counts of a running engine (from the tables' allocated sizes).
TableCounts LiveTableCounts(Engine& e);
// Table counts from the maxima of an index file ("MAXS"), for tools.
TableCounts TableCountsFromMaxima(const int32_t* maxima);

// Writes the snapshot of `view` (the whole "VARS" payload).
void WriteSnapshot(SaveWriter& w, SnapshotView& view);
// Reads the snapshot into `view`, whose tables are already sized by its counts.
void ReadSnapshot(SaveReader& r, SnapshotView& view);

}  // namespace qm

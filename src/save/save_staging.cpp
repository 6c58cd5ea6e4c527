/*
 * Takes a save file apart into its snapshot, glob records and trailing blocks, and builds the
 * staged copy of engine state that a snapshot is read into. A Staged starts either from the live
 * engine's structs, palette and loose frame values, or fresh; in both cases Size then resizes its
 * table vectors to the counts. View hands out raw pointers into those members, so it stays valid
 * only while the Staged lives and its vectors keep their sizes. SplitSaveFile checks sizes,
 * identifiers and order only and returns spans, a string_view and offsets into the file, so the
 * file's bytes must outlive the parts.
 */
#include "save/save_staging.h"

#include <cstring>
#include <utility>

#include "core/engine.h"
#include "platform/files.h"
#include "resources/globs.h"

namespace qm {

namespace {

// Offsets are not checked here: each caller has already shown that four bytes remain. Identifiers
// are read little-endian and block sizes big-endian, as the layout stores them.
uint32_t FileLE32(std::span<const uint8_t> f, size_t at) { return ReadLE32(f.data() + at); }
uint32_t FileBE32(std::span<const uint8_t> f, size_t at) { return ReadBE32(f.data() + at); }

}  // namespace

// Always false, so a check can store its reason and fail in a single return.
bool FailWith(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

// Delegates with the live tables' allocated sizes, so the staged tables match the running
// engine's.
Staged::Staged(Engine& e) : Staged(e, LiveTableCounts(e)) {}

// The structs, palette, actor colours and loose values are copied from the engine, so whatever the
// snapshot does not overwrite keeps its live value; the tables are only sized here, not filled.
Staged::Staged(Engine& e, const TableCounts& c)
    : room(e.room), script(e.script), image(e.image), actors(e.actors), screen(e.screen), text(e.text),
      transitionPending(e.palette.transitionPending), counts(c) {
  std::memcpy(rgb, e.palette.rgb, sizeof rgb);
  std::memcpy(actorColours, e.palette.actorColours, sizeof actorColours);
  loose.lastDrawnCameraX = e.frame.lastDrawnCameraX;
  loose.globLoadCount = e.frame.globLoadCount;
  loose.roomChanged = e.frame.roomChanged;
  loose.cursorState = e.input.cursorState;
  loose.userInputState = e.input.userInputState;
  std::memcpy(loose.colorTranslation, e.frame.colorTranslation, sizeof loose.colorTranslation);
  Size();
}

Staged::Staged(const TableCounts& c) : counts(c) { Size(); }

void Staged::Size() {
  // A negative count becomes zero, so resize is never handed a negative value cast to size_t; a
  // count of -3 gives an empty vector.
  auto n = [&](SavedTable t) { return static_cast<size_t>(counts[t] > 0 ? counts[t] : 0); };
  objects.resize(n(SavedTable::Objects));
  arrayOwners.resize(n(SavedTable::ArrayOwners));
  objectState.resize(n(SavedTable::ObjectState));
  objectOwner.resize(n(SavedTable::ObjectOwner));
  objectRoom.resize(n(SavedTable::ObjectRoom));
  objectClass.resize(n(SavedTable::ObjectClass));
  globals.resize(n(SavedTable::Globals));
  roomLocals.resize(n(SavedTable::RoomLocals));
  newNames.resize(n(SavedTable::NewNames));
  charsetColours.resize(n(SavedTable::CharsetColours));
}

// Counts is copied into the view, so the view carries the sizes the vectors had when it was taken.
SnapshotView Staged::View() {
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

bool SplitSaveFile(std::span<const uint8_t> f, SaveParts& out, std::string& why) {
  // Reset first, so a failed split leaves nothing from an earlier file in `out`.
  out = SaveParts{};
  // Sixteen bytes are the SAVE header and the VARS header: two identifiers and two sizes.
  if (f.size() < 16) return FailWith(why, Format("%d bytes are too few for a save game", static_cast<int32_t>(f.size())));
  if (FileLE32(f, 0) != ID_SAVE || FileLE32(f, 8) != ID_VARS) return FailWith(why, "not a save game");
  // The SAVE size must equal the file length exactly, so truncated files and trailing bytes are
  // both refused.
  if (FileBE32(f, 4) != f.size()) return FailWith(why, "the SAVE block is not the size of the file");
  const uint32_t varsSize = FileBE32(f, 12);
  // varsSize counts the VARS header too: a 100-byte file with varsSize 40 has a 32-byte snapshot
  // at offset 16 and its next block at 48. The bound f.size() - 8 keeps VARS inside the file after
  // SAVE's 8-byte header.
  if (varsSize < 8 || varsSize > f.size() - 8) return FailWith(why, "the snapshot runs past the end of the file");
  out.snapshot = f.subspan(16, varsSize - 8);

  size_t at = 8 + size_t{varsSize};
  // The previous record's key; -1 lets a first key of 0 pass.
  int64_t lastKey = -1;
  bool recordsEnded = false;  // a block other than a glob record came: none may follow
  while (at < f.size()) {
    if (f.size() - at < 8) return FailWith(why, "a record header runs past the end");
    const uint32_t id = FileLE32(f, at);
    const uint32_t size = FileBE32(f, at + 4);
    // Every size includes the block's own 8-byte header, so a smaller one would not step past that
    // header, and a larger one than the bytes left would run off the end.
    if (size < 8 || size > f.size() - at)
      return FailWith(why, Format("record at %d has size %d", static_cast<int32_t>(at), static_cast<int32_t>(size)));
    if (id != ID_HBGL && id != ID_DBGL) {
      // The blocks after the glob records: the sounds to start again, the
      // game's name map, and whatever a later engine adds (skipped).
      if (id == ID_PLAY || id == ID_NMAP) {
        // A second PLAY shows as a non-empty list, which holds only because an empty PLAY block is
        // refused below.
        if ((id == ID_PLAY && !out.play.empty()) || (id == ID_NMAP && out.hasMap))
          return FailWith(why, Format("two %s blocks", BlockIdString(id)));
        const std::span<const uint8_t> p = f.subspan(at + 8, size - 8);
        if (id == ID_PLAY) {
          // Whole 8-byte entries only, and no more than kPlaySlots of them.
          if (p.empty() || p.size() % kPlayEntryBytes != 0 || p.size() > size_t{kPlaySlots} * kPlayEntryBytes)
            return FailWith(why, Format("PLAY block of %d bytes", static_cast<int32_t>(p.size())));
          for (size_t e = 0; e < p.size(); e += kPlayEntryBytes)
            out.play.push_back(PlayEntry{static_cast<int32_t>(ReadLE32(p.data() + e)),
                                         static_cast<int32_t>(ReadLE16(p.data() + e + 4)),
                                         static_cast<int32_t>(ReadLE16(p.data() + e + 6))});
        } else {
          out.hasMap = true;
          out.mapText = std::string_view(reinterpret_cast<const char*>(p.data()), p.size());
        }
      }
      // Any block other than a glob record, known or not, ends the records; its size has already
      // been checked, so it is simply stepped over.
      recordsEnded = true;
      at += size;
      continue;
    }
    if (recordsEnded) return FailWith(why, "a glob record after the PLAY or NMAP block");
    GlobRecord g;
    if (id == ID_HBGL) {
      // An HBGL record must be exactly its 17-byte header, the glob and, for an inventory glob,
      // its 2-byte object: a 100-byte inventory glob needs a record of 119.
      if (size < static_cast<uint32_t>(kHbglHeaderBytes)) return FailWith(why, "short HBGL record");
      g.contents = true;
      g.size = static_cast<int32_t>(FileLE32(f, at + 8));
      g.type = ReadLE16(f.data() + at + 12);
      g.number = ReadLE16(f.data() + at + 14);
      g.modified = f[at + 16];
      g.data = at + kHbglHeaderBytes;
      const int64_t expected = int64_t{kHbglHeaderBytes} + g.size + (g.type == kGlobInventory ? 2 : 0);
      if (g.size < 0 || g.size > kMaxGlobSize || expected != size)
        return FailWith(why, Format("HBGL of %d bytes in a record of %d", g.size, static_cast<int32_t>(size)));
      if (g.modified > 1) return FailWith(why, "HBGL modified flag");
      if (g.type == kGlobInventory) g.object = ReadLE16(f.data() + g.data + g.size);
    } else {
      if (size != static_cast<uint32_t>(kDbglBytes)) return FailWith(why, "DBGL record size");
      g.type = ReadLE16(f.data() + at + 8);
      g.number = ReadLE16(f.data() + at + 10);
      g.timeStamp = f[at + 12];
    }
    // Type in the high half, number in the low, so keys order by type then number; strictly
    // ascending also refuses a repeated type and number.
    const int64_t key = int64_t{g.type} * 65536 + g.number;
    if (key <= lastKey) return FailWith(why, "glob records out of order");
    lastKey = key;
    out.records.push_back(std::move(g));
    at += size;
  }
  return true;
}

}  // namespace qm

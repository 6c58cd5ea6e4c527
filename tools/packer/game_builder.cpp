/*
 * Gathers globs, room names, objects, arrays, sounds and side files in a GameBuilder, then Build
 * turns them into index and data file bytes. Build first settles every maximum, set with SetMax or
 * derived from the highest number in use, and checks that each glob, room name and object fits
 * them. It then lays out the data file as one area per room, with that room's globs back to back,
 * records each glob's offset within its area, and writes the index blocks that point into it. Both
 * files are XORed with kDataFileKey, and WriteGameFiles puts them and the optional side files into
 * a folder.
 */
#include "packer/game_builder.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "packer/maxima.h"
#include "resources/blocks.h"

namespace qm {

namespace {

const GlobTypeInfo& FileType(int32_t type) {
  const GlobTypeInfo* info = GlobTypeInfoFor(type);
  // Only types with a directory live in the data file; an unknown type, or one whose directoryId
  // is 0, is refused here.
  if (!info || info->directoryId == 0) throw PackError("glob type " + std::to_string(type) + " is not kept in the data file");
  return *info;
}

std::string GlobName(const GlobTypeInfo& info, int32_t number) {
  return std::string(info.name) + " " + std::to_string(number);
}

// Rooms and room images are stored in the area of the room with their own number.
bool KeptInOwnRoom(int32_t type) { return type == kGlobRoom || type == kGlobRoomImage; }

// The glob types with a directory, in ascending type: the order of their
// directory blocks in the index.
std::vector<const GlobTypeInfo*> DirectoryTypes() {
  std::vector<const GlobTypeInfo*> types;
  for (const GlobTypeInfo& t : kGlobTypes)
    if (t.directoryId != 0) types.push_back(&t);
  // Sorting makes the directory order independent of the order in which kGlobTypes lists the
  // types.
  std::sort(types.begin(), types.end(), [](auto* a, auto* b) { return a->type < b->type; });
  return types;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  // A failed open leaves the stream failed and skips the write, so both failures reach the one
  // check below.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw PackError("cannot write " + path.string());
}

}  // namespace

GameBuilder& GameBuilder::SetMax(MaxIndex which, uint16_t value) {
  if (which < 0 || which >= kMaxCount) throw PackError("no maximum " + std::to_string(which));
  maxima_[which] = value;
  return *this;
}

uint16_t GameBuilder::Max(MaxIndex which) const {
  if (which < 0 || which >= kMaxCount) throw PackError("no maximum " + std::to_string(which));
  // A maximum given with SetMax wins over anything derived below.
  if (maxima_[which]) return *maxima_[which];
  // Counts of numbered things default to one more than the highest number used.
  int32_t highest = -1;
  bool counted = false;
  // Example: globs of a type counted by this maximum, numbered 3 and 7, give highest 7 and a count
  // of 8.
  for (const GlobTypeInfo& t : kGlobTypes) {
    if (t.maxIndex != which || t.directoryId == 0) continue;
    counted = true;
    for (const auto& [key, glob] : globs_)
      if (key.first == t.type) highest = std::max(highest, key.second);
  }
  // The room count also covers rooms that only hold globs, carry a name or hold an object.
  if (which == kMaxRooms) {
    counted = true;
    for (const auto& [key, glob] : globs_) highest = std::max(highest, glob.room);
    for (const auto& [room, name] : roomNames_) highest = std::max(highest, room);
    for (const auto& [number, o] : objects_) highest = std::max<int32_t>(highest, o.room);
  }
  if (which == kMaxObjects) {
    counted = true;
    if (!objects_.empty()) highest = objects_.rbegin()->first;
  }
  // A maximum that no directory type, room or object counts takes kMaxInfo's fallback.
  if (!counted) return kMaxInfo[which].fallback;
  // With nothing numbered, -1 + 1 = 0 is raised to 1. The cap 0xFFFF fits the 16-bit values
  // written into MAXS and the directories.
  return static_cast<uint16_t>(std::clamp(highest + 1, 1, 0xFFFF));
}

GameBuilder& GameBuilder::SetRoomName(int32_t room, std::string name) {
  if (name.empty()) throw PackError("room " + std::to_string(room) + " has an empty name");
  if (name.find('\0') != std::string::npos)
    throw PackError("room " + std::to_string(room) + " name holds a zero byte");
  // Naming a room again replaces its earlier name.
  roomNames_[room] = std::move(name);
  return *this;
}

void CheckGlobBlock(const GlobTypeInfo& info, std::span<const uint8_t> block) {
  // The bytes must be exactly one block: an 8-byte header, the type's identifier, and a header
  // size equal to the byte count. For example, 100 bytes whose header says 96 are refused.
  if (block.size() < 8) throw PackError(std::to_string(block.size()) + " bytes hold no block header");
  if (BlockId(block.data()) != info.id)
    throw PackError("identifier '" + BlockIdString(BlockId(block.data())) + "' is not the " + info.name +
                    " identifier '" + BlockIdString(info.id) + "'");
  if (BlockSize(block.data()) != block.size())
    throw PackError("block header size " + std::to_string(BlockSize(block.data())) + " but " +
                    std::to_string(block.size()) + " bytes");
}

GameBuilder& GameBuilder::AddGlob(int32_t type, int32_t number, Bytes block, int32_t room) {
  const GlobTypeInfo& info = FileType(type);
  try {
    CheckGlobBlock(info, block);
  } catch (const PackError& e) {
    // The error is rethrown with the glob's name in front, so the author can tell which glob
    // failed.
    throw PackError(GlobName(info, number) + ": " + e.what());
  }
  const int32_t size = static_cast<int32_t>(block.size());
  // A checked glob's directory size is its whole block size; AddRawGlob skips the block check and
  // takes the directory size from the caller.
  return AddRawGlob(type, number, std::move(block), room, size);
}

GameBuilder& GameBuilder::AddRawGlob(int32_t type, int32_t number, Bytes bytes, int32_t room, int32_t directorySize) {
  const GlobTypeInfo& info = FileType(type);
  const std::string what = GlobName(info, number);
  if (KeptInOwnRoom(type)) {
    // Room 0 or the glob's own number is accepted. For example, room 5 given with room 0 is filed
    // under room 5, while the same glob given with room 3 is refused.
    if (room != 0 && room != number) throw PackError(what + " is kept in its own room's area, not room " + std::to_string(room));
    room = number;
  }
  // Here the room only has to be positive; CheckFits later compares it with the room count.
  if (room <= 0) throw PackError(what + " needs the room whose area holds it");
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw PackError(what + " is larger than 2 GiB");
  // A second glob with the same type and number is refused, and the first one stays.
  if (!globs_.emplace(std::pair{type, number}, Glob{std::move(bytes), room, directorySize}).second)
    throw PackError(what + " is given twice");
  return *this;
}

GameBuilder& GameBuilder::SetObject(int32_t number, uint8_t state, uint8_t owner, uint8_t room, uint32_t classBits) {
  // Setting an object again replaces it.
  objects_[number] = Object{state, owner, room, classBits};
  return *this;
}

GameBuilder& GameBuilder::AddArray(uint16_t variable, uint16_t bound1, uint16_t bound2, uint16_t kind) {
  // A record with variable 0 would end the list early.
  if (variable == 0) throw PackError("array record with variable 0");
  // Records keep their call order, and the same variable may appear more than once.
  arrays_.push_back(Array{variable, bound1, bound2, kind});
  return *this;
}

void GameBuilder::CheckFits(const Maxima& max) const {
  const int32_t rooms = max[kMaxRooms];
  // Spooled sounds must be numbered at or above the sound count. For example, with sounds = 10,
  // sound 9 is refused and sound 10 is accepted.
  for (const auto& [sound, digi] : spooled_)
    if (sound < max[kMaxSounds])
      throw PackError("spooled sound " + std::to_string(sound) + ": a spooled sound is numbered at or above the "
                      "sound count (sounds = " + std::to_string(max[kMaxSounds]) + ")");
  auto checkRoom = [&](int32_t room, const std::string& what) {
    if (room < 1 || room >= rooms)
      throw PackError(what + ": room " + std::to_string(room) + " outside 1.." + std::to_string(rooms - 1) +
                      " (rooms = " + std::to_string(rooms) + ")");
    // Directories store a glob's room in one byte, so a room above 255 could not be written.
    if (room > 0xFF) throw PackError(what + ": room " + std::to_string(room) + " above 255");
  };
  for (const auto& [key, glob] : globs_) {
    const GlobTypeInfo& info = FileType(key.first);
    const std::string what = GlobName(info, key.second);
    const int32_t count = max[info.maxIndex];
    // Number 0 is never valid, although every directory has an entry 0; that entry is always
    // written as absent.
    if (key.second < 1 || key.second >= count)
      throw PackError(what + ": number outside 1.." + std::to_string(count - 1) + " (" + kMaxInfo[info.maxIndex].key +
                      " = " + std::to_string(count) + ")");
    checkRoom(glob.room, what);
  }
  for (const auto& [room, name] : roomNames_) checkRoom(room, "name \"" + name + "\"");
  const int32_t objects = max[kMaxObjects];
  for (const auto& [number, o] : objects_) {
    if (number < 1 || number >= objects)
      throw PackError("object " + std::to_string(number) + ": number outside 1.." + std::to_string(objects - 1) +
                      " (objects = " + std::to_string(objects) + ")");
  }
}

GameFiles GameBuilder::Build() const {
  Maxima max;
  // Maxima are worked out again on every Build, so later Set and Add calls take effect.
  for (int i = 0; i < kMaxCount; ++i) max[i] = Max(static_cast<MaxIndex>(i));
  CheckFits(max);
  const int32_t rooms = max[kMaxRooms];

  // Data file: one area per room that holds globs, the globs back to back.
  std::map<std::pair<int32_t, int32_t>, int32_t> offsets;  // (type, number) -> offset in its area
  // Room 0 and rooms without globs keep area start 0.
  std::vector<int32_t> areaStart(static_cast<size_t>(rooms), 0);
  BlockWriter data;
  data.Begin(ID_DATA);
  // Rooms are visited in ascending order, and each pass scans every glob for the ones in that
  // room.
  for (int32_t room = 1; room < rooms; ++room) {
    bool any = false;
    for (const auto& [key, glob] : globs_) {
      if (glob.room != room) continue;
      if (!any) {
        data.Begin(ID_AREA);
        // Glob offsets are counted from the position reached after the area is opened. For
        // example, a first glob of 100 bytes gets offset 0 and the next one gets offset 100.
        areaStart[room] = static_cast<int32_t>(data.size());
        any = true;
      }
      offsets[key] = static_cast<int32_t>(data.size()) - areaStart[room];
      data.Raw(glob.bytes);
    }
    if (any) data.End();
    // The size is checked after each room so that the int32 offsets and starts never overflow.
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      throw PackError("the data file would pass 2 GiB");
  }
  data.End();

  // Index file.
  BlockWriter index;
  index.Begin(ID_RNAM);
  // Room number and name pairs, ended by room 0; CheckFits keeps names off room 0.
  for (const auto& [room, name] : roomNames_) index.U16(room).Text(name);
  index.U16(0).End();

  index.Begin(ID_MAXS);
  for (uint16_t m : max) index.U16(m);
  index.End();

  // Each directory holds the count, then count room bytes, count offsets and count sizes. An
  // absent entry is written as room 0, offset -1 and size -1.
  for (const GlobTypeInfo* t : DirectoryTypes()) {
    const int32_t count = max[t->maxIndex];
    auto find = [&](int32_t n) -> const Glob* {
      auto it = globs_.find({t->type, n});
      return it == globs_.end() ? nullptr : &it->second;
    };
    index.Begin(t->directoryId).U16(count);
    for (int32_t n = 0; n < count; ++n) index.U8(find(n) ? find(n)->room : 0);
    for (int32_t n = 0; n < count; ++n) index.I32(find(n) ? offsets.at({t->type, n}) : -1);
    for (int32_t n = 0; n < count; ++n) index.I32(find(n) ? find(n)->directorySize : -1);
    index.End();
  }

  // DLFL gives the area start of each room from 0 to rooms-1, indexed by room.
  index.Begin(ID_DLFL).U16(rooms);
  for (int32_t start : areaStart) index.I32(start);
  index.End();

  const int32_t objects = max[kMaxObjects];
  // An object number never set is written as a default Object.
  auto object = [&](int32_t n) {
    auto it = objects_.find(n);
    return it == objects_.end() ? Object{} : it->second;
  };
  index.Begin(ID_DOBJ).U16(objects);
  for (int32_t n = 0; n < objects; ++n) index.U8(object(n).state);
  for (int32_t n = 0; n < objects; ++n) index.U8(object(n).owner);
  for (int32_t n = 0; n < objects; ++n) index.U8(object(n).room);
  for (int32_t n = 0; n < objects; ++n) index.U32(object(n).classBits);
  index.End();

  // AARY records end at variable 0, which is why AddArray refuses it.
  index.Begin(ID_AARY);
  for (const Array& a : arrays_) index.U16(a.variable).U16(a.bound1).U16(a.bound2).U16(a.kind);
  index.U16(0).End();

  int blocks = 0;
  // Walks the top-level blocks by their header sizes. The count is fixed blocks plus one per
  // directory type, so a change in kGlobTypes' directories shows up here.
  for (size_t at = 0; at < index.size(); at += BlockSize(index.bytes().data() + at)) ++blocks;
  if (blocks != kIndexBlockCount)
    throw PackError("the index has " + std::to_string(blocks) + " blocks, not " + std::to_string(kIndexBlockCount));

  GameFiles files{index.Take(), data.Take(), {}, {}, inf_, lines_, icon_, languages_};
  // The key is applied only after the block walk, which needs the plain headers.
  ApplyKey(files.index, kDataFileKey);
  ApplyKey(files.data, kDataFileKey);
  if (!talkie_.empty()) files.talkie = talkie_.File();
  if (!spooled_.empty()) {
    std::vector<SpooledSoundEntry> sounds;
    for (const auto& [sound, digi] : spooled_) sounds.push_back(SpooledSoundEntry{sound, digi, "", 0});
    files.music = MusicFile(sounds);
  }
  return files;
}

void WriteGameFiles(const GameFiles& files, const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  // An empty folder writes into the current directory; ec is set only by create_directories.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) throw PackError("cannot make folder " + folder.string() + ": " + ec.message());
  WriteFile(folder / (name + ".KZ0"), files.index);
  WriteFile(folder / (name + ".KZ1"), files.data);
  if (!files.talkie.empty()) WriteFile(folder / (name + ".KZ2"), files.talkie);
  if (!files.music.empty()) WriteFile(folder / (name + ".KZ4"), files.music);
  if (!files.inf.empty()) WriteFile(folder / (name + ".inf"), files.inf);
  // A map left by an earlier pack would name lines of other code.
  std::error_code ignored;
  // Removal errors, such as no file to remove, are ignored.
  if (files.lines.empty()) std::filesystem::remove(folder / (name + ".lines"), ignored);
  else WriteFile(folder / (name + ".lines"), Bytes(files.lines.begin(), files.lines.end()));
  // Nor may an icon stay when the game no longer has one.
  if (files.icon.empty()) std::filesystem::remove(folder / (name + ".png"), ignored);
  else WriteFile(folder / (name + ".png"), files.icon);
  // Nor translations the game no longer has.
  if (files.languages.empty()) std::filesystem::remove(folder / (name + ".lng"), ignored);
  else WriteFile(folder / (name + ".lng"), files.languages);
}

const Bytes* GameBuilder::GlobBlock(int32_t type, int32_t number) const {
  const auto it = globs_.find({type, number});
  // The pointer aims into the builder and lives no longer than it.
  return it == globs_.end() ? nullptr : &it->second.bytes;
}

GameBuilder& GameBuilder::SetLanguages(Bytes file) {
  languages_ = std::move(file);
  return *this;
}

GameBuilder& GameBuilder::SetSourceLines(std::string text) {
  lines_ = std::move(text);
  return *this;
}

GameBuilder& GameBuilder::SetIcon(Bytes iconPng) {
  icon_ = std::move(iconPng);
  return *this;
}

GameBuilder& GameBuilder::SetInfFile(Bytes text) {
  inf_ = std::move(text);
  return *this;
}

TalkieLine GameBuilder::AddTalkieLine(std::span<const uint8_t> soundBlock) {
  // Only the header's presence and identifier are checked here; its size is not compared with the
  // bytes.
  if (soundBlock.size() < 8 || (BlockId(soundBlock.data()) != ID_TALK && BlockId(soundBlock.data()) != ID_DIGI))
    throw PackError("a talkie line is a TALK or DIGI block");
  return talkie_.Add(soundBlock);
}

GameBuilder& GameBuilder::AddSpooledSound(int32_t sound, Bytes digiBlock) {
  // The sound must be exactly one DIGI block, with a header size equal to its length. A second
  // sound with the same number is refused.
  if (digiBlock.size() < 8 || BlockId(digiBlock.data()) != ID_DIGI || BlockSize(digiBlock.data()) != digiBlock.size())
    throw PackError("spooled sound " + std::to_string(sound) + ": not one whole DIGI block");
  if (!spooled_.emplace(sound, std::move(digiBlock)).second)
    throw PackError("spooled sound " + std::to_string(sound) + " is given twice");
  return *this;
}

void GameBuilder::Write(const std::filesystem::path& folder, const std::string& name) const {
  // Build runs first, so a failed check throws before any file is written.
  WriteGameFiles(Build(), folder, name);
}

}  // namespace qm

/*
 * Builds the talkie and music files that sit beside a game. TalkieFileWriter appends whole sound
 * blocks back to back and gives each line's offset as it will lie in the finished "TLKB" file;
 * File then wraps them all in that block. TalkieToken turns such an offset and size into the
 * marker a message carries. MusicFile sizes its table of "SGHD" and "SGEN" blocks first, so every
 * sound's offset is known before any block is written. InnerSoundBlock strips the outer header of
 * a "SOUN" block.
 */
#include "packer/voice_files.h"

#include <limits>

#include "platform/files.h"
#include "resources/blocks.h"

namespace qm {

// For example, a line at offset 8 of 1200 bytes gives "\x7fT8,1200\x7f".
std::string TalkieToken(const TalkieLine& line) {
  return "\x7fT" + std::to_string(line.offset) + "," + std::to_string(line.size) + "\x7f";
}

// Only one complete block is taken, its header size equal to the span's length, so lines never
// overlap. Offsets count the 8 bytes of the TLKB header: the first line lies at 8, and after a
// 1000-byte first line the second lies at 1008. The 2 GiB limit holds because TalkieLine keeps
// int32 values.
TalkieLine TalkieFileWriter::Add(std::span<const uint8_t> block) {
  if (block.size() < 8 || BlockSize(block.data()) != block.size())
    throw PackError("a talkie line must be one whole sound block");
  const size_t offset = 8 + lines_.size();
  if (offset + block.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw PackError("the talkie file would pass 2 GiB");
  lines_.insert(lines_.end(), block.begin(), block.end());
  return TalkieLine{static_cast<int32_t>(offset), static_cast<int32_t>(block.size())};
}

Bytes TalkieFileWriter::File() const {
  BlockWriter w;
  w.Begin(ID_TLKB).Raw(lines_).End();
  return w.Take();
}

// The inner block begins 8 bytes in, past the SOUN header. Its stated size must cover at least a
// header and fit in what follows: a 40-byte SOUN whose inner block says 32 gives back bytes 8 to
// 39.
Bytes InnerSoundBlock(std::span<const uint8_t> soun) {
  if (soun.size() < 16) throw PackError("a sound block of " + std::to_string(soun.size()) + " bytes holds no sound");
  const uint32_t size = BlockSize(soun.data() + 8);
  if (size < 8 || size > soun.size() - 8) throw PackError("a sound block's inner block does not fit it");
  return Bytes(soun.begin() + 8, soun.begin() + 8 + size);
}

Bytes MusicFile(const std::vector<SpooledSoundEntry>& sounds) {
  // The table first, then the sounds: the offsets follow from the table's size.
  size_t table = 8 + 12;
  // Each SGEN takes an 8-byte header, three int32s, the name and one more byte. Two sounds named
  // "" and "a.wav" give 20 + 21 + 26 = 67, so the first kept DIGI starts at 67.
  for (const SpooledSoundEntry& s : sounds) table += 8 + 12 + s.file.size() + 1;
  std::vector<int32_t> offsets;
  size_t at = table;
  for (const SpooledSoundEntry& s : sounds) {
    // A sound with no block lives in its own file: its offset is 0 and it adds nothing to the
    // sounds' area.
    if (s.digi.empty()) {
      offsets.push_back(0);
      continue;
    }
    // The test subtracts instead of adding, so the check itself cannot wrap.
    if (at > static_cast<size_t>(std::numeric_limits<int32_t>::max()) - s.digi.size())
      throw PackError("the music file would pass 2 GiB");
    offsets.push_back(static_cast<int32_t>(at));
    at += s.digi.size();
  }
  BlockWriter w;
  w.Begin(ID_SONG);
  w.Begin(ID_SGHD).U32(static_cast<uint32_t>(sounds.size())).End();
  for (size_t i = 0; i < sounds.size(); ++i) {
    const SpooledSoundEntry& s = sounds[i];
    // The entry's own length is used unless an SDAT child is found below.
    int32_t length = s.length;
    if (!s.digi.empty()) {
      // The samples: the "SDAT" child of the block.
      for (size_t c = 8; c + 8 <= s.digi.size();) {
        // The walk starts past the DIGI header, and a child smaller than a header or running past
        // the end stops it, keeping the length found so far.
        const uint32_t size = BlockSize(s.digi.data() + c);
        if (size < 8 || size > s.digi.size() - c) break;
        if (BlockId(s.digi.data() + c) == ID_SDAT) length = static_cast<int32_t>(size - 8);
        c += size;
      }
    }
    w.Begin(ID_SGEN).I32(s.sound).I32(offsets[i]).I32(length).Text(s.file).End();
  }
  // The blocks follow in the same order their offsets were counted in, and empty ones add nothing.
  for (const SpooledSoundEntry& s : sounds) w.Raw(s.digi);
  w.End();
  return w.Take();
}

}  // namespace qm

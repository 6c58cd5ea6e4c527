// The talkie file and the music file that quillkit writes beside a game's
// index and data files.
//
// The talkie file (NAME.KZ2) is a "TLKB" block holding one sound block
// ("TALK" or "DIGI" with its children) per spoken line, back to back. A
// message speaks a line through its talkie token, "\x7fT<offset>,<size>\x7f",
// with the line's offset in the file and its size; authors name lines and the
// assembler writes the token (`talk-actor "Hello." line=greeting`).
//
// The music file (NAME.KZ4) is a "SONG" block holding "SGHD" (the count of
// spooled sounds), one "SGEN" a sound (its number, the offset of its "DIGI"
// block in the file, its length in samples, a file name that is empty for a
// sound kept in the music file) and the sounds' "DIGI" blocks, which the
// engine streams while they play.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

struct TalkieLine {
  int32_t offset = 0;
  int32_t size = 0;
};
// Talkie lines by the names authors give them.
using TalkieIndex = std::map<std::string, TalkieLine>;

// The token that speaks a line in a message.
std::string TalkieToken(const TalkieLine& line);

class TalkieFileWriter {
 public:
  // Appends a line (one whole sound block) and says where it lies.
  TalkieLine Add(std::span<const uint8_t> soundBlock);
  bool empty() const { return lines_.empty(); }
  // The whole file.
  Bytes File() const;

 private:
  Bytes lines_;
};

struct SpooledSoundEntry {
  int32_t sound = 0;
  Bytes digi;          // the "DIGI" block; empty for a sound kept in a file of its own
  std::string file;    // that file's name
  int32_t length = 0;  // samples (taken from the block when it is given)
};

// The whole music file. Throws PackError when an offset would pass 2 GiB.
Bytes MusicFile(const std::vector<SpooledSoundEntry>& sounds);

// The inner "DIGI"/"TALK" block of a "SOUN" block as SoundBlock makes it.
Bytes InnerSoundBlock(std::span<const uint8_t> soun);

}  // namespace qm

// Sounds from audio files: WAV, FLAC or Ogg read with libsndfile, mixed down
// to mono, resampled to 11025 samples per second with libsoxr, converted to
// unsigned 8-bit with triangular dither, and given a priority and, on
// request, a lip-sync track: sound code that sets the mouth shape (sound
// variable 19) from the sound's loudness.
//
// In game.toml:
//   [[sounds]]
//   number = 2
//   audio = "sounds/door.wav"
//   priority = 40        # 0..255, default 0
//   lipsync = true       # default false
//   talk = true          # a "TALK" block (speech) instead of "DIGI"
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "packer/block_writer.h"
#include "packer/sound_block.h"

namespace qm {

// Mono samples in -1..1 at `rate` samples per second.
struct AudioClip {
  std::vector<float> samples;
  double rate = 0;
};

// Reads an audio file that libsndfile knows (the file's bytes in memory);
// `name` names it in errors. Throws PackError.
AudioClip ReadAudioBytes(std::span<const uint8_t> bytes, const std::string& name);
AudioClip ReadAudioFile(const std::filesystem::path& path);
// The clip at 11025 samples per second.
std::vector<float> ResampleTo11025(const AudioClip& clip);
// Unsigned 8-bit (128 silence) with triangular dither from a fixed seed, so
// that a build is repeatable.
std::vector<uint8_t> ToUnsigned8(std::span<const float> samples, uint32_t seed = 1);
// Sound code for lip-sync: one record each 1/15 s whose mouth shape (0
// closed to 3 wide open, from the loudness of that stretch) differs from the
// one before, setting variable 19.
Bytes LipSyncCode(std::span<const uint8_t> samples);
// The whole sound from a file, with its options.
SoundParts SoundFromAudioFile(const std::filesystem::path& path, uint8_t priority, bool lipsync, bool talk);

// Music of any length: the file read and resampled piece by piece (libsndfile,
// libsoxr's streaming resampler), mixed down to mono and converted to
// unsigned 8-bit as above. At most about two thousand million samples (the
// music file's offsets are 32-bit).
std::vector<uint8_t> StreamAudioFileTo8Bit(const std::filesystem::path& path);

// Words for `quillkit dump`: the header's priority and rate, the sound code's
// records and instructions, the samples' count and length. Never reads
// outside `payload`.
std::vector<std::string> DescribeSoundBlock(uint32_t id, std::span<const uint8_t> payload);

}  // namespace qm

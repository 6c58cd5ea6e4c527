// The packer's audio file reader on arbitrary bytes: a file that libsndfile
// takes is read, mixed down, resampled to 11025 per second, dithered to 8
// bits and given lip-sync code, which the dump then describes. Anything
// else must end in a PackError.
#include <cstddef>
#include <cstdint>

#include "packer/sound_source.h"
#include "resources/blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm;
  if (size > 65536) return 0;
  try {
    const AudioClip clip = ReadAudioBytes(std::span<const uint8_t>(data, size), "fuzz.wav");
    // Long clips at a low rate would spend the run resampling: a fuzzed header may claim anything.
    if (clip.samples.size() > 200000 || clip.rate < 100) return 0;
    const std::vector<uint8_t> samples = ToUnsigned8(ResampleTo11025(clip));
    const Bytes code = LipSyncCode(samples);
    DescribeSoundBlock(ID_SBNG, code);
  } catch (const PackError&) {
  }
  DescribeSoundBlock(ID_SBNG, std::span<const uint8_t>(data, size));
  DescribeSoundBlock(ID_HSHD, std::span<const uint8_t>(data, size));
  return 0;
}

// Costumes from arbitrary input: the animation words of a limb on arbitrary
// text, built into a costume with every cel codec and described back, and
// the costume description of `quillkit dump` on arbitrary costume bytes.
// Each must end in a result or a PackError, never a crash, a read out of
// bounds or a hang.
//
// Input: byte 0 picks the test (even: words, odd: bytes); the rest is the
// text or the payload of an "AKOS" block.
#include <string>

#include "packer/costume_builder.h"
#include "packer/costume_dump.h"
#include "packer/costume_source.h"
#include "resources/blocks.h"

namespace {

using namespace qm;

CostumeParts Parts() {
  CostumeParts c;
  c.colours.assign(16, 0);
  for (int i = 1; i < 16; ++i) c.colours[static_cast<size_t>(i)] = static_cast<uint8_t>(100 + i);
  c.cels.push_back({"a", 3, 2, {0, 1, 2, 3, 4, 0}, -1, -1, 2, 0});
  c.cels.push_back({"b", 1, 4, {5, 5, 0, 6}, 0, -3, 0, 1});
  CostumeAuxFrame f;
  f.width = 2;
  f.height = 2;
  f.colours = {0, 1, 7, 8};
  f.transparent = 0;
  f.copy = 1;
  c.auxFrames.push_back(f);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    const std::map<std::string, int, std::less<>> cels = {{"a", 0}, {"b", 1}};
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CostumeParts c = Parts();
    try {
      LimbAnim a = ParseLimbAnim(text, cels);
      a.where = "fuzz";
      c.sequences[(data[0] >> 1) % 256][(data[0] >> 4) % 16] = a;
      a.mirrored = true;
      c.sequences[4][0] = a;
      for (int codec : {1, 16, 32}) {
        const Bytes akos = BuildCostumeWithCodec(c, codec);
        DescribeCostume(akos);
      }
    } catch (const PackError&) {
    }
    return 0;
  }
  Bytes akos = MakeBlock(ID_AKOS, std::span<const uint8_t>(data + 1, size - 1));
  DescribeCostume(akos);
  return 0;
}

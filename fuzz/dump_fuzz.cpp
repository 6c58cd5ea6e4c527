// The block dump on arbitrary bytes: any file given to `quillkit dump` must
// be reported, never read out of bounds, looped over or crashed on. Each
// input is dumped twice: alone, and with a game's maxima, as a save game is
// dumped beside its index (the sample's maxima, so that its save seed splits
// into every item).
#include <ostream>
#include <span>
#include <streambuf>

#include "packer/dump.h"

namespace {

// Swallows the dump's text.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullBuffer buffer;
  static std::ostream out(&buffer);
  static const qm::Maxima sample = {200, 0, 65, 64, 64, 0, 0, 16, 32, 2, 16, 8, 4, 8, 16, 8};
  qm::DumpGameFile(std::span<const uint8_t>(data, size), out);
  qm::DumpGameFile(std::span<const uint8_t>(data, size), out, sample);
  return 0;
}

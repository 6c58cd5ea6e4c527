// The block dump on arbitrary bytes: any file given to `quillkit dump` must
// be reported, never read out of bounds, looped over or crashed on.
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
  qm::DumpGameFile(std::span<const uint8_t>(data, size), out);
  return 0;
}

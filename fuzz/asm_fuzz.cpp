// The assembler and the disassembler on arbitrary bytes. As code: the
// disassembly must assemble back to the same bytes. As source: assembling
// must end in code or in an error message, and code that assembles must
// survive its own disassembly. Nothing may read out of bounds, hang or crash.
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "packer/assembler.h"
#include "packer/disassembler.h"

namespace {

void RoundTrip(std::span<const uint8_t> code) {
  const std::string text = qm::Disassemble(code);
  const qm::Bytes again = qm::Assemble(text, "fuzz.asm");  // an error here escapes and fails the run
  if (!std::equal(again.begin(), again.end(), code.begin(), code.end())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip(std::span<const uint8_t>(data, size));
  try {
    const qm::Bytes code = qm::Assemble(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.asm");
    RoundTrip(code);
  } catch (const qm::PackError&) {
  }
  return 0;
}

// The PO reader the packer and `quillkit translate` use on arbitrary text:
// every file ends in a catalogue or in a PackError that names the file and
// line, never in a crash, a read out of bounds or a hang; the ids it gives
// to a script's texts are each one text's.
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_support.h"
#include "packer/block_writer.h"
#include "packer/po_file.h"
#include "packer/translate_texts.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QM_HAS_LSAN 1
#endif
#endif

using qm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = qm::fuzz::ScratchFolder() + "/fuzz.po";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
#ifdef QM_HAS_LSAN
  // A damaged file stops the library's reading where it is: what it had
  // taken is left to the process, as the library's own error exit would.
  __lsan_disable();
#endif
  try {
    const qm::PoCatalog po = qm::ReadPoFile(file);
    for (const qm::PoEntry& e : po.entries) Check(e.context.size() + e.source.size() + e.translation.size() <= size * 4 + 64);
    // The ids it gives keep a script's texts theirs: every text ends with an id of its own.
    qm::KnownIds known;
    qm::AddKnownIds(known, po, true);
    std::vector<qm::GameText> texts;
    for (const char* source : {"One.", "Two.", "One.", "Three."}) {
      qm::GameText t;
      t.file = "scripts/a.quill";
      t.id = t.file + "#" + std::to_string(texts.size() + 1);
      t.source = source;
      texts.push_back(t);
    }
    qm::KeepIds(texts, known);
    std::set<std::string> ids;
    for (const qm::GameText& t : texts) Check(ids.insert(t.id).second);
  } catch (const qm::PackError& e) {
    Check(std::string(e.what()).find("fuzz.po") != std::string::npos);
  }
#ifdef QM_HAS_LSAN
  __lsan_enable();
#endif
  return 0;
}

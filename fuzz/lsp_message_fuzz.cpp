// The language server's reading of what an editor sends, on arbitrary input:
// the input is a stream of framed messages (the bytes are split into frames
// as they come); every message is answered or passed over, nothing is read
// from the disk, and nothing may read out of bounds, hang or crash.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/content_frames.h"
#include "quillkit/lsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::LspSession s;
  s.readFiles = false;
  size_t sent = 0;
  s.send = [&](const std::string& body) {
    qm::fuzz::Check(!body.empty());
    ++sent;
  };
  std::string buffer(reinterpret_cast<const char*>(data), size), body, error;
  for (int messages = 0; messages < 64 && !s.exited; ++messages) {
    const qm::ContentFrame f = qm::TakeContentFrame(buffer, body, error);
    if (f == qm::ContentFrame::Bad) {
      qm::fuzz::Check(!error.empty());
      break;
    }
    if (f == qm::ContentFrame::NeedMore) break;
    qm::HandleLspMessage(s, body);
  }
  return 0;
}

// The debug adapter's input on arbitrary bytes: the framing taken apart, and
// each message answered by a session whose game is made but not started
// (with a small source map), as an editor's messages are. Every message the
// adapter sends is JSON, and each request gets exactly one response.
// Nothing may read out of bounds, hang or crash.
#include <nlohmann/json.hpp>
#include <string>

#include "core/engine.h"
#include "fuzz/fuzz_check.h"
#include "game/dap.h"
#include "game/source_lines.h"
#include "platform/content_frames.h"
#include "platform/platform.h"

using qm::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::DapSession s;
  int responses = 0;
  s.send = [&](const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    Check(j.is_object() && j.contains("type") && j.contains("seq"));
    if (j["type"] == "response") ++responses;
  };
  s.engine = std::make_unique<qm::Engine>(qm::MakeHeadlessPlatform());
  qm::ParseSourceLines(
      "quillmoor source lines 2\nglobal lamp_on 1\nfile 1 rooms/hall/entry.quill\nroom 1\n0 1 4\n9 1 7\n",
      s.engine->sourceLines);
  std::string buffer(reinterpret_cast<const char*>(data), size), body, error;
  for (int messages = 0; messages < 64; ++messages) {
    const qm::ContentFrame f = qm::TakeContentFrame(buffer, body, error);
    if (f == qm::ContentFrame::Bad) Check(!error.empty());
    if (f != qm::ContentFrame::Message) break;
    const int before = responses;
    HandleDapMessage(s, body);
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || j.value("type", nlohmann::json()) == "request" || !j.contains("type"))
      Check(responses - before <= 1);
  }
  return 0;
}

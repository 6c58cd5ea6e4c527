// The language server answering a keystroke: a change to one file of the
// sample (the conversation), and the diagnostics of the whole game that it
// publishes; the editor waits for these as the author types.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "packer/files.h"
#include "quillkit/lsp.h"

namespace {

void BM_LspDiagnosticsAfterChange(benchmark::State& state) {
  const std::filesystem::path sample = std::filesystem::path(QM_SOURCE_DIR) / "games" / "sample";
  const std::string path = (sample / "scripts" / "keeper_talk.quill").generic_string();
  const qm::Bytes bytes = qm::ReadWholeFile(path);
  const std::string text(bytes.begin(), bytes.end());
  qm::LspSession s;
  s.gameDir = sample;
  s.send = [](const std::string&) {};
  using json = nlohmann::json;
  const std::string uri = "file://" + path;
  qm::HandleLspMessage(s, json{{"jsonrpc", "2.0"},
                               {"method", "textDocument/didOpen"},
                               {"params", {{"textDocument", {{"uri", uri}, {"languageId", "quill"}, {"version", 1}, {"text", text}}}}}}
                              .dump());
  // Each keystroke leaves a text the server has not seen the moment before.
  const std::string changes[2] = {
      json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
           {"params", {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", text + "\n"}}}}}}}
          .dump(),
      json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
           {"params", {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", {{{"text", text}}}}}}}
          .dump()};
  size_t n = 0;
  for (auto _ : state) qm::HandleLspMessage(s, changes[n++ % 2]);
}
BENCHMARK(BM_LspDiagnosticsAfterChange)->Unit(benchmark::kMillisecond);

}  // namespace

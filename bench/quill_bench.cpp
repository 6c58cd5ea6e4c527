// Compiling scripts: the Quill compiler on a long script, next to Lua 5.4
// compiling the same program (luaL_loadbuffer, no run) and to the assembler
// on the assembly the compiler makes of it; and the front end the editor's
// tools use on it: its syntax tree, and its names resolved.
#include <benchmark/benchmark.h>

#include <lua.hpp>
#include <string>

#include "packer/assembler.h"
#include "packer/quill.h"

namespace {

constexpr int kQuillBenchStatements = 2000;

// The same program in both languages: a chain of tests and sums.
std::string QuillBenchProgram() {
  std::string s = "global a at 100, b at 101\n";
  for (int i = 0; i < kQuillBenchStatements; ++i)
    s += "if a == " + std::to_string(i) + " && b < " + std::to_string(i * 2) + " {\n  a = a + " + std::to_string(i) +
         "\n} else {\n  b = b * 3 - 1\n}\n";
  return s;
}

std::string LuaBenchProgram() {
  std::string s = "local a, b = 0, 0\n";
  for (int i = 0; i < kQuillBenchStatements; ++i)
    s += "if a == " + std::to_string(i) + " and b < " + std::to_string(i * 2) + " then\n  a = a + " +
         std::to_string(i) + "\nelse\n  b = b * 3 - 1\nend\n";
  return s;
}

void BM_QuillCompile(benchmark::State& state) {
  const std::string source = QuillBenchProgram();
  size_t bytes = 0;
  for (auto _ : state) {
    qm::QuillGame game;
    const qm::QuillUnit unit = qm::CompileQuill(source, "bench.quill", game);
    bytes = unit.code.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["code_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_QuillCompile)->Unit(benchmark::kMillisecond);

void BM_QuillParse(benchmark::State& state) {
  const std::string source = QuillBenchProgram();
  size_t nodes = 0;
  for (auto _ : state) {
    const qm::quill::SyntaxTree tree = qm::quill::ParseQuill(source, "bench.quill");
    nodes = tree.nodes.size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_QuillParse)->Unit(benchmark::kMillisecond);

void BM_QuillParseAndResolve(benchmark::State& state) {
  const std::string source = QuillBenchProgram();
  size_t names = 0;
  for (auto _ : state) {
    const qm::QuillGame game;
    const qm::quill::GameIndex index = qm::quill::ResolveQuillGame({{"bench.quill", 0, source}}, game);
    names = index.occurrences.size();
    benchmark::DoNotOptimize(names);
  }
  state.counters["names"] = static_cast<double>(names);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_QuillParseAndResolve)->Unit(benchmark::kMillisecond);

void BM_QuillAssembleItsListing(benchmark::State& state) {
  qm::QuillGame game;
  const std::string listing = qm::CompileQuill(QuillBenchProgram(), "bench.quill", game).assembly;
  for (auto _ : state) benchmark::DoNotOptimize(qm::Assemble(listing, "bench.asm"));
}
BENCHMARK(BM_QuillAssembleItsListing)->Unit(benchmark::kMillisecond);

void BM_QuillCompileLua(benchmark::State& state) {
  const std::string source = LuaBenchProgram();
  for (auto _ : state) {
    lua_State* L = luaL_newstate();
    if (luaL_loadbuffer(L, source.data(), source.size(), "bench") != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_close(L);
      return;
    }
    lua_close(L);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_QuillCompileLua)->Unit(benchmark::kMillisecond);

// The same program with a mistyped name in every statement: each is an
// error to report once (the first thirty with a near name looked for), the
// reading going on after it.
void BM_QuillCompileWithErrors(benchmark::State& state) {
  std::string source = QuillBenchProgram();
  for (size_t at = source.find("a = a + "); at != std::string::npos; at = source.find("a = a + ", at + 1))
    source.replace(at, 8, "a = a + aa");
  size_t errors = 0;
  for (auto _ : state) {
    qm::QuillGame game;
    try {
      qm::CompileQuill(source, "bench.quill", game);
    } catch (const qm::QuillErrors& e) {
      errors = e.each.size() + e.more;
    }
    benchmark::DoNotOptimize(errors);
  }
  if (errors == 0) state.SkipWithError("the mistyped names compiled");
  state.counters["errors"] = static_cast<double>(errors);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_QuillCompileWithErrors)->Unit(benchmark::kMillisecond);

}  // namespace

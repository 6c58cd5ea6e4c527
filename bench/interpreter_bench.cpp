// The script interpreter on a tight counting loop and on array-heavy code,
// each next to the same loop in Lua 5.4. The scripts are written in
// assembly, packed into a small game and run by a real engine through
// StartGlobalScript without yielding. The "ops/s" counter is opcodes
// executed per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <lua.hpp>
#include <string>

#include "bench/bench_support.h"
#include "packer/assembler.h"
#include "packer/game_builder.h"
#include "resources/heap.h"
#include "resources/index.h"
#include "script/interpreter.h"

namespace qm {
namespace {

constexpr int32_t kCount = 10000000;
constexpr int32_t kArraySize = 1000;
constexpr int32_t kArrayPasses = 500;

// g100 counts from 0 to 10 million: five opcodes a step.
const std::string kCounterScript = R"(
.var counter = g100
    push-byte 0
    write-var counter
loop:
    inc-var counter
    push-var counter
    push-dword )" + std::to_string(kCount) + R"(
    lt
    jump-if loop
    end-script
)";

const std::string kCounterLua = "counter = 0\nwhile counter < " + std::to_string(kCount) +
                                " do counter = counter + 1 end\nreturn counter";
const std::string kCounterLuaLocal = "local c = 0\nwhile c < " + std::to_string(kCount) +
                                     " do c = c + 1 end\nreturn c";

// An int32 array of 1000 elements, filled with i * 3 and then summed, 500 times.
const std::string kArrayScript = R"(
.var table = g101
.var i     = g102
.var sum   = g103
.var pass  = g104
.const size   = )" + std::to_string(kArraySize) + R"(
.const last   = )" + std::to_string(kArraySize - 1) + R"(
.const passes = )" + std::to_string(kArrayPasses) + R"(
    push-word last
    dim-array int32 table
    push-byte 0
    write-var pass
next-pass:
    push-byte 0
    write-var i
fill:
    push-var i
    push-var i
    push-byte 3
    mul
    write-array table
    inc-var i
    push-var i
    push-word size
    lt
    jump-if fill
    push-byte 0
    write-var sum
    push-byte 0
    write-var i
add-up:
    push-var sum
    push-var i
    read-array table
    add
    write-var sum
    inc-var i
    push-var i
    push-word size
    lt
    jump-if add-up
    inc-var pass
    push-var pass
    push-word passes
    lt
    jump-if next-pass
    end-script
)";

const std::string kArrayLua = "a = {}\npass = 0\nwhile pass < " + std::to_string(kArrayPasses) +
                              " do\n"
                              "  i = 0\n"
                              "  while i < " + std::to_string(kArraySize) + " do a[i] = i * 3; i = i + 1 end\n"
                              "  sum = 0; i = 0\n"
                              "  while i < " + std::to_string(kArraySize) + " do sum = sum + a[i]; i = i + 1 end\n"
                              "  pass = pass + 1\n"
                              "end\nreturn sum";

constexpr int32_t kArraySum = 3 * (kArraySize - 1) * kArraySize / 2;

// A game of one global script in a scratch folder, loaded by a headless engine.
class ScriptGame {
 public:
  explicit ScriptGame(const std::string& source) {
    char tmpl[] = "/tmp/qmbench-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    dir_ = dir ? dir : "/tmp";
    GameBuilder g;
    g.SetMax(kMaxGlobalVars, 200).SetMax(kMaxRooms, 2).SetMax(kMaxScripts, 2).SetMax(kMaxArrays, 16);
    g.AddGlob(kGlobScript, 1, ScriptBlock(Assemble(source, "bench.asm")), 1);
    g.Write(dir_, "BENCH");
    engine_ = bench::MakeEngine();
    Engine& e = *engine_;
    e.settings.paths.gameFolder = dir_ + "/";
    e.settings.dataFiles[0] = dir_ + "/BENCH.KZ0";
    e.settings.dataFiles[1] = dir_ + "/BENCH.KZ1";
    ReadIndexMaxima(e);
    InitHeap(e, 1 << 20, 1);
    LoadRoomNames(e);
    ReadIndexDirectories(e);
    ResetStacks(e);
    ResetScriptState(e);
  }
  ~ScriptGame() {
    FreeHeap(*engine_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Engine& engine() { return *engine_; }

 private:
  std::string dir_;
  std::unique_ptr<Engine> engine_;
};

// Runs script 1 to its end once per iteration and checks global `var` for `expected`.
void RunScript(benchmark::State& state, const std::string& source, int32_t var, int32_t expected) {
  try {
    ScriptGame game(source);
    Engine& e = game.engine();
    const int64_t before = e.script.instructions;
    for (auto _ : state) {
      StartGlobalScript(e, 1, 0, 0, nullptr);
      if (IsScriptRunning(e, 1)) {
        state.SkipWithError("the script yielded");
        return;
      }
    }
    if (e.vars.globals[var] != expected) {
      state.SkipWithError(("global " + std::to_string(var) + " is " + std::to_string(e.vars.globals[var])).c_str());
      return;
    }
    const double ops = static_cast<double>(e.script.instructions - before);
    state.counters["ops/s"] = benchmark::Counter(ops, benchmark::Counter::kIsRate);
    state.counters["ops/run"] = ops / static_cast<double>(state.iterations());
  } catch (const FatalError& err) {
    state.SkipWithError(err.what());
  } catch (const PackError& err) {
    state.SkipWithError(err.what());
  }
}

void RunLua(benchmark::State& state, const std::string& chunk, int64_t expected) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, chunk.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  int64_t result = 0;
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    result = lua_tointeger(L, -1);
    lua_pop(L, 1);
  }
  if (result != expected && !state.error_occurred()) state.SkipWithError("Lua computed another result");
  lua_close(L);
}

void BM_InterpCounter(benchmark::State& state) { RunScript(state, kCounterScript, 100, kCount); }
BENCHMARK(BM_InterpCounter)->Unit(benchmark::kMillisecond);

void BM_InterpCounterLua(benchmark::State& state) { RunLua(state, kCounterLua, kCount); }
BENCHMARK(BM_InterpCounterLua)->Unit(benchmark::kMillisecond);

void BM_InterpCounterLuaLocal(benchmark::State& state) { RunLua(state, kCounterLuaLocal, kCount); }
BENCHMARK(BM_InterpCounterLuaLocal)->Unit(benchmark::kMillisecond);

// While the array opcodes are not built, the engine's "not built yet" error skips this run.
void BM_InterpArray(benchmark::State& state) { RunScript(state, kArrayScript, 103, kArraySum); }
BENCHMARK(BM_InterpArray)->Unit(benchmark::kMillisecond);

void BM_InterpArrayLua(benchmark::State& state) { RunLua(state, kArrayLua, kArraySum); }
BENCHMARK(BM_InterpArrayLua)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

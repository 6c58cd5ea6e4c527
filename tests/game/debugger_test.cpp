// The engine's debugger and its adapter's messages: conditions, the source
// map's files as an editor names them, breakpoints moved to code, variables
// by name, the protocol's framing, and requests that are not sound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "game/dap.h"
#include "game/debugger.h"
#include "game/source_lines.h"
#include "platform/content_frames.h"
#include "platform/input_script.h"
#include "support/test_engine.h"

namespace qm {
namespace {

// Each text either parses into a variable, an operator and a value with an empty reason, or is
// refused with a non-empty reason. Spaces around the parts are dropped, and both "=" and "==" give
// Eq. The value must be an integer that fits in 32 bits, so "a<b" and 99999999999 are refused.
TEST(Debugger, ReadsConditionsAsReplayChecksWriteThem) {
  struct Case {
    const char* text;
    const char* variable;  // null: refused
    CompareOp op;
    int32_t value;
  };
  const Case cases[] = {
      {"lamp_on = 1", "lamp_on", CompareOp::Eq, 1},
      {"g12>=-3", "g12", CompareOp::Ge, -3},
      {" kit_verb == 2 ", "kit_verb", CompareOp::Eq, 2},
      {"l0 != 55", "l0", CompareOp::Ne, 55},
      {"a<b", nullptr, CompareOp::Eq, 0},           // the value is a number
      {"lamp_on", nullptr, CompareOp::Eq, 0},       // no operator
      {"= 3", nullptr, CompareOp::Eq, 0},           // no variable
      {"x = 99999999999", nullptr, CompareOp::Eq, 0},  // past 32 bits
  };
  for (const Case& c : cases) {
    BreakCondition got;
    // The returned string is the reason for refusal; empty means `got` was filled.
    const std::string why = ParseBreakCondition(c.text, got);
    if (!c.variable) {
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(why, "") << c.text;
    EXPECT_EQ(got.variable, c.variable) << c.text;
    // The parsed operator is stored as a plain int32_t, so the expected CompareOp is cast to
    // compare.
    EXPECT_EQ(got.op, static_cast<int32_t>(c.op)) << c.text;
    EXPECT_EQ(got.value, c.value) << c.text;
  }
}

constexpr const char* kMap =
    "quillmoor source lines 2\n"
    "global lamp_on 100\n"
    "room_var 1 3 clock_hand\n"
    "file 1 rooms/hall/entry.quill\n"
    "file 2 ../kit/scripts/start.quill\n"
    "file 3 scripts/entry.quill\n"
    "room 1\n"
    "0 1 4\n"
    "5 1 4\n"
    "9 1 7\n"
    "12 0 0\n"
    "script 2\n"
    "0 2 14\n"
    "4 2 15\n";

// The editor's absolute path matches the map file that is its longest suffix at a folder boundary,
// with backslashes read as separators. With a root, the path relative to that root matches
// "../kit/..." entries. An empty result means no file of the map.
TEST(Debugger, FindsTheMapsFileOfAnEditorsPath) {
  test::TestEngine t;
  ASSERT_EQ(ParseSourceLines(kMap, t->sourceLines), "");
  struct Case {
    const char* path;
    const char* root;
    const char* file;
  };
  const Case cases[] = {
      {"rooms/hall/entry.quill", "", "rooms/hall/entry.quill"},
      {"/home/ann/lamp/rooms/hall/entry.quill", "", "rooms/hall/entry.quill"},
      {"/home/ann/kit/scripts/start.quill", "", "../kit/scripts/start.quill"},
      {"/home/ann/lamp/scripts/entry.quill", "", "scripts/entry.quill"},   // the longest that fits
      {"/home/ann/lamp/xrooms/hall/entry.quill", "", ""},                   // not at a folder's boundary
      {"/home/ann/lamp/rooms/hall/exit.quill", "", ""},
      {"C:\\lamp\\rooms\\hall\\entry.quill", "", "rooms/hall/entry.quill"},
      {"/home/ann/lamp/../kit/scripts/start.quill", "/home/ann/lamp", "../kit/scripts/start.quill"},
      {"/home/ann/kit/scripts/start.quill", "/home/ann/lamp", "../kit/scripts/start.quill"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapFileOf(*t, c.path, c.root), c.file) << c.path;
}

TEST(Debugger, PutsBreakpointsOnTheNextLineWithCode) {
  test::TestEngine t;
  ASSERT_EQ(ParseSourceLines(kMap, t->sourceLines), "");
  const std::vector<PlacedBreakpoint> placed = SetFileBreakpoints(
      *t, "rooms/hall/entry.quill", {{1, ""}, {4, ""}, {5, "lamp_on = 1"}, {8, ""}, {6, "lamp_on"}});
  ASSERT_EQ(placed.size(), 5u);
  const std::pair<bool, int32_t> expected[] = {{true, 4}, {true, 4}, {true, 7}, {false, 8}, {false, 6}};
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i].verified, expected[i].first) << i;
    EXPECT_EQ(placed[i].line, expected[i].second) << i;
    // A message is given exactly when the breakpoint could not be verified.
    EXPECT_EQ(placed[i].message.empty(), expected[i].first) << i;
  }
  ASSERT_EQ(t->debugger.breakpoints.size(), 3u);
  EXPECT_EQ(t->debugger.breakpoints[2].condition, "lamp_on = 1");
  EXPECT_TRUE(t->script.watch);
  // A file's breakpoints replace its old ones; with none left the interpreter is not watched.
  EXPECT_TRUE(SetFileBreakpoints(*t, "rooms/hall/entry.quill", {}).empty());
  EXPECT_TRUE(t->debugger.breakpoints.empty());
  EXPECT_FALSE(t->script.watch);
  // A path the map does not know leaves every breakpoint unverified.
  EXPECT_FALSE(SetFileBreakpoints(*t, "rooms/hall/exit.quill", {{1, ""}})[0].verified);
}

// Names resolve through the map (lamp_on is g100, clock_hand is r3 of current room 1) or through
// gN, rN and lN places. lN needs a running slot (-1 gives none). rN must be below roomLocalCount,
// so r8 fails. "current_room" is not in the map, yet it reads global 21.
TEST(Debugger, ReadsVariablesByName) {
  test::TestEngine t(256);
  Engine& e = *t;
  ASSERT_EQ(ParseSourceLines(kMap, e.sourceLines), "");
  e.vars.globals[100] = 7;
  e.vars.globals[21] = 3;  // current_room
  e.vars.globals[5] = -9;
  int32_t room[8] = {0, 0, 0, 42};
  // This points the engine at a stack array. The pointer is cleared at the end of the test so the
  // engine does not keep it.
  e.vars.roomLocals = room;
  e.vars.roomLocalCount = 8;
  e.room.currentRoom = 1;
  e.script.slots[4].status = kSlotRunning;
  e.script.slots[4].locals[3] = 11;
  struct Case {
    const char* name;
    int32_t slot;
    bool found;
    int32_t value;
  };
  const Case cases[] = {
      {"lamp_on", -1, true, 7},     {"g100", -1, true, 7},       {"current_room", -1, true, 3},
      {"g5", -1, true, -9},         {"clock_hand", -1, true, 42}, {"r3", -1, true, 42},
      {"l3", 4, true, 11},          {"l3", -1, false, 0},        {"l25", 4, false, 0},
      {"g256", -1, false, 0},       {"r8", -1, false, 0},        {"no_such", -1, false, 0},
      {"lamp_on[0]", -1, false, 0},  // 7 is no array
      {"2 + 2", -1, false, 0},      {"", -1, false, 0},          {"lamp_on[", -1, false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    std::string why;
    EXPECT_EQ(ReadNamedVariable(e, c.slot, c.name, value, why), c.found) << c.name << ": " << why;
    if (c.found) EXPECT_EQ(value, c.value) << c.name;
    else EXPECT_FALSE(why.empty()) << c.name;
  }
  e.vars.roomLocals = nullptr;
  e.vars.roomLocalCount = 0;
}

// Global script 7: lines 3 to 9 of talk.quill, a function of kit.quill
// inlined twice (its `value` in l8, then in l9), and code after it.
TEST(Debugger, NamesLocalsAsTheSourceDoesWhereTheScriptStands) {
  test::TestEngine t(256);
  Engine& e = *t;
  ASSERT_EQ(ParseSourceLines("quillmoor source lines 2\nglobal lamp_on 100\nfile 1 scripts/talk.quill\n"
                             "file 2 ../kit/kit.quill\nscript 7\n8 1 3\n20 1 6\n30 2 40\n34 1 8\n36 2 40\n"
                             "40 1 9\n50 0 0\nlocal 0 1 4 12 chosen\nlocal 3 1 5 7 line\nlocal 3 1 8 12 answer\n"
                             "local 8 2 38 44 value\nlocal 9 2 38 44 value\nlocal 2 1 4 12 lamp_on\n",
                             e.sourceLines),
            "");
  e.vars.globals[100] = 1;
  ScriptSlot& slot = e.script.slots[4];
  slot.status = kSlotRunning;
  slot.where = kWhereGlobal;
  slot.number = 7;
  // Local i holds 10 + i, so l2 reads 12, l3 reads 13 and l9 reads 19. A local named lamp_on reads
  // 12 instead of global 100's value 1.
  for (int32_t i = 0; i < kLocalCount; ++i) slot.locals[i] = 10 + i;
  struct Case {
    int32_t offset;
    std::vector<std::string> shown;  // places 0 to 3, 8 and 9 as the variables show them
    std::vector<std::pair<const char*, int32_t>> read;  // names evaluated, and their values (-1: refused)
  };
  const Case cases[] = {
      {8, {"l0", "l1", "l2", "l3", "l8", "l9"}, {{"chosen", -1}, {"l0", 10}, {"lamp_on", 1}}},
      {20, {"chosen", "l1", "lamp_on", "line", "l8", "l9"}, {{"chosen", 10}, {"line", 13}, {"answer", -1}, {"lamp_on", 12}}},
      {30, {"l0", "l1", "l2", "l3", "value (l8)", "value (l9)"}, {{"value", -1}, {"l9", 19}, {"chosen", -1}}},
      {40, {"chosen", "l1", "lamp_on", "answer", "l8", "l9"}, {{"answer", 13}, {"line", -1}}},
      {60, {"l0", "l1", "l2", "l3", "l8", "l9"}, {{"chosen", -1}}},  // past the mapped code
  };
  for (const Case& c : cases) {
    slot.offset = c.offset;
    // LocalValues lists every local of slot 4, named from the map where the slot's offset stands,
    // and by lN elsewhere.
    const std::vector<NamedValue> values = LocalValues(e, 4);
    ASSERT_EQ(values.size(), static_cast<size_t>(kLocalCount));
    const std::vector<std::string> shown = {values[0].name, values[1].name, values[2].name,
                                            values[3].name, values[8].name, values[9].name};
    EXPECT_EQ(shown, c.shown) << "at " << c.offset;
    // Only the names change with the offset; the values are the slot's own.
    EXPECT_EQ(values[3].value, 13);
    for (const auto& [name, expected] : c.read) {
      int32_t value = 0;
      std::string why;
      EXPECT_EQ(ReadNamedVariable(e, 4, name, value, why), expected >= 0) << name << " at " << c.offset << ": " << why;
      if (expected >= 0) {
        EXPECT_EQ(value, expected) << name << " at " << c.offset;
      }
    }
  }
  // Two places of one name are refused by name, saying which they are.
  slot.offset = 30;
  int32_t value = 0;
  std::string why;
  EXPECT_FALSE(ReadNamedVariable(e, 4, "value", value, why));
  EXPECT_EQ(why, "'value' names l8 and l9 here: ask for one by its place");
}

// The header is matched regardless of case, and other headers are skipped. On Message, the frame
// is cut from the buffer and the rest is left; for example, 17 bytes of the next header stay. An
// incomplete header or body gives NeedMore. A missing colon, a missing length, a negative length,
// a length past 32 bits, 16777217, or 9000 bytes with no header end gives Bad. The error text is
// filled only for Bad.
TEST(DebugAdapter, TakesFramedMessagesOffItsInput) {
  struct Case {
    std::string input;
    ContentFrame result;
    std::string body;  // of a message
    size_t left;       // bytes left after it
  };
  const Case cases[] = {
      {"Content-Length: 2\r\n\r\n{}", ContentFrame::Message, "{}", 0},
      {"Content-Length: 2\r\n\r\n{}Content-Length: 1", ContentFrame::Message, "{}", 17},
      {"content-length:3\r\nContent-Type: x\r\n\r\n[1]", ContentFrame::Message, "[1]", 0},
      {"Content-Length: 5\r\n\r\n{}", ContentFrame::NeedMore, "", 0},
      {"Content-Length: 5\r\n", ContentFrame::NeedMore, "", 0},
      {"Content-Length 5\r\n\r\n{}", ContentFrame::Bad, "", 0},
      {"Content-Type: x\r\n\r\n{}", ContentFrame::Bad, "", 0},
      {"Content-Length: -1\r\n\r\n", ContentFrame::Bad, "", 0},
      {"Content-Length: 99999999999\r\n\r\n", ContentFrame::Bad, "", 0},
      {"Content-Length: 16777217\r\n\r\n", ContentFrame::Bad, "", 0},
      {std::string(9000, 'x'), ContentFrame::Bad, "", 0},
  };
  for (const Case& c : cases) {
    std::string buffer = c.input, body, error;
    EXPECT_EQ(TakeContentFrame(buffer, body, error), c.result) << c.input.substr(0, 60);
    if (c.result == ContentFrame::Message) {
      EXPECT_EQ(body, c.body);
      EXPECT_EQ(buffer.size(), c.left);
    }
    EXPECT_EQ(error.empty(), c.result != ContentFrame::Bad) << c.input.substr(0, 60);
  }
}

// Each malformed message gets exactly one failed response with a non-empty message. This covers
// text that is not JSON, non-object JSON, a missing or non-numeric seq, a missing command, and
// arguments of the wrong type or range. It also covers an unknown variable and an unknown command.
TEST(DebugAdapter, AnswersRequestsThatAreNotSoundWithErrors) {
  test::TestEngine t;
  ASSERT_EQ(ParseSourceLines(kMap, t->sourceLines), "");
  DapSession s;
  std::vector<nlohmann::json> sent;
  s.send = [&](const std::string& text) { sent.push_back(nlohmann::json::parse(text)); };
  // The session now owns the engine; `t` no longer holds it.
  s.engine = std::move(t.engine);  // launched, not started: no script runs
  const char* bad[] = {
      "{not json",
      "[1, 2]",
      R"({"type": "request", "command": "threads"})",
      R"({"seq": "1", "type": "request", "command": "threads"})",
      R"({"seq": 1, "type": "request"})",
      R"({"seq": 1, "type": "request", "command": "threads", "arguments": [1]})",
      R"({"seq": 1, "type": "request", "command": "stackTrace", "arguments": {"threadId": 1.5}})",
      R"({"seq": 1, "type": "request", "command": "scopes", "arguments": {}})",
      R"({"seq": 1, "type": "request", "command": "variables", "arguments": {"variablesReference": -4}})",
      R"({"seq": 1, "type": "request", "command": "setBreakpoints", "arguments": {"source": {"path": 3}}})",
      R"({"seq": 1, "type": "request", "command": "setBreakpoints",
          "arguments": {"source": {"path": "a.quill"}, "breakpoints": [{"line": 0}]}})",
      R"({"seq": 1, "type": "request", "command": "evaluate", "arguments": {"expression": "g9999"}})",
      R"({"seq": 1, "type": "request", "command": "launch", "arguments": {"game": "G.KZ0"}})",
      R"({"seq": 1, "type": "request", "command": "next", "arguments": {"threadId": 1}})",
      R"({"seq": 1, "type": "request", "command": "flyToTheMoon"})",
  };
  for (const char* body : bad) {
    sent.clear();
    HandleDapMessage(s, body);
    ASSERT_EQ(sent.size(), 1u) << body;
    EXPECT_EQ(sent[0]["type"], "response") << body;
    EXPECT_EQ(sent[0]["success"], false) << body;
    EXPECT_FALSE(sent[0]["message"].get<std::string>().empty()) << body;
  }
  // Sound requests are answered as such, and an editor's response to nothing is let be.
  sent.clear();
  HandleDapMessage(s, R"({"seq": 7, "type": "request", "command": "setBreakpoints",
                          "arguments": {"source": {"path": "/lamp/rooms/hall/entry.quill"}, "lines": [5]}})");
  // A response coming from the editor sends nothing back, so only the setBreakpoints answer is
  // counted.
  HandleDapMessage(s, R"({"seq": 8, "type": "response", "request_seq": 1, "success": true})");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["request_seq"], 7);
  EXPECT_EQ(sent[0]["body"]["breakpoints"][0]["line"], 7);
  EXPECT_EQ(sent[0]["body"]["breakpoints"][0]["verified"], true);
}

}  // namespace
}  // namespace qm

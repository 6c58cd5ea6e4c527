/*
 * Tests the input script reader and writers. ParseInputScript reads lines of the form "FRAME EVENT
 * VALUES", where '#' starts a comment, into events, answers, checks, waits, late frames, a seed
 * and screenshots. On failure it sets the line number and the reason. Events come out ordered by
 * segment, then frame, and a click expands into a move and a press, with a release one frame
 * later. The ...Line functions write the lines a recording makes, and the last test parses them
 * back to check that they mean what was recorded.
 */
#include "platform/input_script.h"

#include <gtest/gtest.h>

#include "platform/controls.h"
#include "platform/platform.h"

namespace qm {
namespace {

using Kind = ScriptedEvent::Kind;

TEST(InputScript, EventsByFrameInFileOrder) {
  const char* text =
      "# the opening\n"
      "\n"
      "5 click 100 200\n"
      "3 move 639 479   # a corner\n"
      "5 key Escape\n"
      "5 key F12\n"
      "6 key left\n"
      "6 key a\n"
      "6 key 65\n"
      "6 key 255\n"
      "7 press right\n"
      "8 release right\n"
      "9 click 1 2 right\n"
      "11 scale 3\n"
      "12 close\n"
      "13 pad A\n"
      "13 key PageDown\n"
      "15 pad-press dpadup\n"
      "16 pad-release DPadUp\n"
      "16 pad-axis LeftY -32768\n";
  // This form returns the events alone; answers go to an optional list, and a whole file to an
  // InputScriptFile, as the later tests show.
  std::vector<ScriptedEvent> ev;
  int32_t line = 0;
  std::string why;
  // On failure, line holds the 1-based line number and why holds the reason; both are printed so a
  // broken script is easy to find.
  ASSERT_TRUE(ParseInputScript(text, ev, line, why)) << line << ": " << why;
  // Escape becomes character 27. A single character such as "a" stands for itself, while "65" is a
  // code. "left" is a held key, and names ignore case ("dpadup", "DPadUp").
  struct Want {
    int64_t frame;
    Kind kind;
    int32_t x, y, code;
    bool right;
  } want[] = {
      {3, Kind::Move, 639, 479, 0, false},      {5, Kind::Move, 100, 200, 0, false},
      {5, Kind::Press, 100, 200, 0, false},     {5, Kind::Character, 0, 0, 27, false},
      {5, Kind::FunctionKey, 0, 0, kKeyF1 + 11, false},
      {6, Kind::Release, 100, 200, 0, false},   {6, Kind::HeldKey, 0, 0, kKeyLeft, false},
      {6, Kind::Character, 0, 0, 'a', false},   {6, Kind::Character, 0, 0, 65, false},
      {6, Kind::Character, 0, 0, 255, false},   {7, Kind::Press, 0, 0, 0, true},
      {8, Kind::Release, 0, 0, 0, true},        {9, Kind::Move, 1, 2, 0, false},
      {9, Kind::Press, 1, 2, 0, true},          {10, Kind::Release, 1, 2, 0, true},
      {11, Kind::Scale, 0, 0, 3, false},
      {12, Kind::Close, 0, 0, 0, false},
      {13, Kind::PadPress, 0, 0, kPadA, false},  {13, Kind::FunctionKey, 0, 0, kKeyPageDown, false},
      {14, Kind::PadRelease, 0, 0, kPadA, false}, {15, Kind::PadPress, 0, 0, kPadUp, false},
      {16, Kind::PadRelease, 0, 0, kPadUp, false}, {16, Kind::PadAxis, 0, 0, kPadLeftY, false},
  };
  // The 18 event lines give 23 events: each click adds a move and a release, and "pad A" adds a
  // release one frame later. The "3 move" line is second in the file but first here, because
  // events sort by frame and keep file order within a frame.
  ASSERT_EQ(ev.size(), std::size(want));
  // An axis value is stored in value, not code; -32768 is the lowest it takes.
  EXPECT_EQ(ev.back().value, -32768);
  for (size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i].frame, want[i].frame) << i;
    EXPECT_EQ(ev[i].kind, want[i].kind) << i;
    // Only the fields each kind uses are compared; the rest may hold anything.
    if (want[i].kind == Kind::Move) {
      EXPECT_EQ(ev[i].x, want[i].x) << i;
      EXPECT_EQ(ev[i].y, want[i].y) << i;
    }
    if (want[i].kind == Kind::Press || want[i].kind == Kind::Release) {
      EXPECT_EQ(ev[i].right, want[i].right) << i;
    }
    // A wanted code of 0 is skipped, except for pad presses and releases, whose code is compared
    // whatever it is.
    if (want[i].code || want[i].kind == Kind::PadPress || want[i].kind == Kind::PadRelease) {
      EXPECT_EQ(ev[i].code, want[i].code) << i;
    }
  }
}

TEST(InputScript, BadLinesNameTheLineAndWhy) {
  // Frame numbers start at 1. A scale runs from 1 to 64, a pad axis from -32768 to 32767, a key
  // code from 1 to 255 (so "00" fails while "01" reads as 1) and a late frame from 1 to 86400000
  // ms. A seed has no frame and fits 32 bits. A frame that is late twice, or a second seed, fails
  // on the repeated line.
  struct Case {
    const char* text;
    int32_t line;
    const char* why;
  } cases[] = {
      {"# fine\n\n0 move 1 1\n", 3, "a line starts with a frame number from 1, not '0'"},
      {"x move 1 1\n", 1, "a line starts with a frame number from 1, not 'x'"},
      {"4\n", 1, "the frame number is not followed by an event"},
      {"4 jump\n", 1,
       "unknown event 'jump' (move, press, release, click, key, pad, pad-press, pad-release, pad-axis, close, scale, answer, "
       "late, expect, expect-screenshot, screenshot, end or until)"},
      {"4 scale 0\n", 1, "'scale' takes a whole number from 1 to 64"},
      {"4 scale 65\n", 1, "'scale' takes a whole number from 1 to 64"},
      {"4 scale\n", 1, "'scale' takes a whole number from 1 to 64"},
      {"4 scale 2 2\n", 1, "'scale' takes a whole number from 1 to 64"},
      {"4 move 640 0\n", 1, "x must be 0..639, not '640'"},
      {"4 move 0 480\n", 1, "y must be 0..479, not '480'"},
      {"4 move -1 0\n", 1, "x must be 0..639, not '-1'"},
      {"4 move 1\n", 1, "'move' takes 2 values"},
      {"4 click 1 2 middle\n", 1, "a button is left or right, not 'middle'"},
      {"4 click 1 2 left 3\n", 1, "'click' takes 2 or 3 values"},
      {"4 press\n", 1, "'press' takes 1 value"},
      {"4 key Menu\n", 1, "unknown key 'Menu'"},
      {"4 pad Z\n", 1,
       "unknown pad button 'Z' (A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder, "
       "DPadUp, DPadDown, DPadLeft or DPadRight)"},
      {"4 pad\n", 1, "'pad' takes 1 value"},
      {"4 pad-press A B\n", 1, "'pad-press' takes 1 value"},
      {"4 pad-axis LeftZ 5\n", 1,
       "unknown pad axis 'LeftZ' (LeftX, LeftY, RightX, RightY, LeftTrigger or RightTrigger)"},
      {"4 pad-axis LeftX 32768\n", 1, "a pad axis's value is -32768..32767, not '32768'"},
      {"4 pad-axis LeftX -32769\n", 1, "a pad axis's value is -32768..32767, not '-32769'"},
      {"4 pad-axis LeftX --5\n", 1, "a pad axis's value is -32768..32767, not '--5'"},
      {"4 pad-axis LeftX\n", 1, "'pad-axis' takes 2 values"},
      {"4 key 256\n", 1, "key code 256 is outside 1..255"},
      {"4 key 00\n", 1, "key code 00 is outside 1..255"},
      {"4 close now\n", 1, "'close' takes 0 values"},
      {"4 answer\n", 1, "'answer' takes 1 value"},
      {"4 answer ok now\n", 1, "'answer' takes 1 value"},
      {"4 answer maybe\n", 1, "unknown answer 'maybe' (ok, cancel, yes, no, play, quit, restart, options or text \"...\")"},
      {"4 answer text\n", 1, "'answer text' takes a text in double quotes"},
      {"4 answer text \"open\n", 1, "the text has no closing '\"'"},
      {"4 answer text \"a\" b\n", 1, "nothing may follow the text's closing '\"'"},
      {"0 answer text \"a\"\n", 1, "a line starts with a frame number from 1, not '0'"},
      {"0 answer yes\n", 1, "a line starts with a frame number from 1, not '0'"},
      {"4 late 0\n", 1, "'late' takes a number of milliseconds from 1 to 86400000"},
      {"4 late 86400001\n", 1, "'late' takes a number of milliseconds from 1 to 86400000"},
      {"4 late\n", 1, "'late' takes a number of milliseconds from 1 to 86400000"},
      {"4 late 5\n4 late 6\n", 2, "frame 4 is late twice"},
      {"seed 4294967296\n", 1, "'seed' takes a number from 0 to 4294967295"},
      {"seed -1\n", 1, "'seed' takes a number from 0 to 4294967295"},
      {"seed 1\nseed 1\n", 2, "the seed is given twice"},
      {"4 expect g1 == 1\n", 1, "unknown comparison '==' (=, !=, <, <=, > or >=)"},
      {"4 expect lamp-on = 1\n", 1,
       "unknown variable 'lamp-on' (gNNN, an engine variable's name or a global of the game's scripts)"},
      {"4 expect 9g = 1\n", 1, "unknown variable '9g' (gNNN, an engine variable's name or a global of the game's scripts)"},
      {"4 expect g65536 = 1\n", 1, "variable g65536 is past g65535"},
      {"4 expect g1 = 1.5\n", 1, "the value must be a whole number from -2147483648 to 2147483647, not '1.5'"},
      {"4 expect g1 = 2147483648\n", 1,
       "the value must be a whole number from -2147483648 to 2147483647, not '2147483648'"},
      {"4 expect g1 =\n", 1, "'expect' takes a variable, an operator and a value (\"expect g100 = 1\")"},
      {"0 expect g1 = 1\n", 1, "a line starts with a frame number from 1, not '0'"},
      {"4 expect-screenshot\n", 1, "'expect-screenshot' takes a file name (a PNG file)"},
      {"4 screenshot a.png b.png\n", 1, "'screenshot' takes a file name (a PNG file)"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptedEvent> ev;
    int32_t line = 0;
    std::string why;
    EXPECT_FALSE(ParseInputScript(c.text, ev, line, why)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

// Answers stay in file order (a box takes the first whose frame has come);
// a text keeps everything between its first and last quote.
TEST(InputScript, AnswersInFileOrderWithTheirTexts) {
  // Answers keep file order rather than being sorted by frame, and only "5 key P" becomes an
  // event.
  const char* text =
      "9 answer no\n"
      "3 answer Options   # the pause box's button\n"
      "5 key P\n"
      "4 answer text \"  two  spaces # not a comment \"quoted\" \"  \r\n"
      "4 answer text \"\"\n"
      "6 answer cancel\n";
  std::vector<ScriptedEvent> ev;
  std::vector<ScriptedAnswer> answers;
  int32_t line = 0;
  std::string why;
  ASSERT_TRUE(ParseInputScript(text, ev, line, why, &answers)) << line << ": " << why;
  ASSERT_EQ(ev.size(), 1u);
  struct Want {
    int64_t frame;
    AnswerWord word;
    const char* text;
    const char* said;
  } want[] = {
      {9, AnswerWord::No, "", "no"},
      {3, AnswerWord::Options, "", "options"},
      {4, AnswerWord::Text, "  two  spaces # not a comment \"quoted\" ", "text \"  two  spaces # not a comment \"quoted\" \""},
      {4, AnswerWord::Text, "", "text \"\""},
      {6, AnswerWord::Cancel, "", "cancel"},
  };
  // The word is matched without regard to case ("Options") and given back lower-case by
  // AnswerWordText. A text keeps its inner quotes and '#', and drops the spaces and CR after its
  // last quote.
  ASSERT_EQ(answers.size(), std::size(want));
  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].frame, want[i].frame) << i;
    EXPECT_EQ(answers[i].word, want[i].word) << i;
    EXPECT_EQ(answers[i].text, want[i].text) << i;
    EXPECT_EQ(AnswerWordText(answers[i]), want[i].said) << i;
  }
}

// What a recording adds: the seed, late frames (by frame, whatever the file
// order), and the held Shift and Control keys.
TEST(InputScript, SeedLateFramesAndHeldModifiers) {
  // InputScriptFile gathers every kind of line in one place.
  InputScriptFile file;
  int32_t line = 0;
  std::string why;
  // A seed line has no frame number, and 4294967295 is the largest seed it takes.
  ASSERT_TRUE(ParseInputScript("seed 4294967295\n9 late 86400000\n2 late 1  # a slow frame\n"
                               "3 key Shift\n3 key control\n",
                               file, line, why))
      << line << ": " << why;
  ASSERT_TRUE(file.seed);
  EXPECT_EQ(*file.seed, 4294967295u);
  // Late frames come back sorted, 2 before 9, though the file gives 9 first.
  ASSERT_EQ(file.late.size(), 2u);
  EXPECT_EQ(file.late[0].frame, 2);
  EXPECT_EQ(file.late[0].ms, 1u);
  EXPECT_EQ(file.late[1].frame, 9);
  EXPECT_EQ(file.late[1].ms, 86400000u);
  ASSERT_EQ(file.events.size(), 2u);
  // "Shift" and "control" name held keys, matched without regard to case.
  EXPECT_EQ(file.events[0].kind, Kind::HeldKey);
  EXPECT_EQ(file.events[0].code, static_cast<int32_t>(kKeyShift));
  EXPECT_EQ(file.events[1].code, static_cast<int32_t>(kKeyControl));
}

// Expectations keep their line, the variable as written and its number;
// screenshots their file as written.
TEST(InputScript, ExpectationsAndScreenshots) {
  InputScriptFile file;
  int32_t line = 0;
  std::string why;
  ASSERT_TRUE(ParseInputScript("# checks\n"
                               "9 expect g102 >= -2147483648\n"
                               "3 expect current_room != 2  # the hall\n"
                               "3 expect-screenshot shots/hall.png\n"
                               "4 screenshot out/four.png\n"
                               "5 expect g0 < 1\n5 expect g0 <= 1\n5 expect g0 > 1\n5 expect g0 = 1\n",
                               file, line, why))
      << line << ": " << why;
  // Seven checks, kept in file order rather than frame order. The variable checks and the picture
  // check share one list, while "screenshot" lines go to their own list.
  ASSERT_EQ(file.checks.size(), 7u);
  const ScriptedCheck& a = file.checks[0];
  EXPECT_EQ(a.kind, ScriptedCheck::Kind::Variable);
  EXPECT_EQ(a.frame, 9);
  // The line is 2 because the comment line counts; the name is kept as written, beside its number.
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.variableName, "g102");
  EXPECT_EQ(a.variable, 102);
  EXPECT_EQ(a.op, CompareOp::Ge);
  // -2147483648 is accepted as the lowest value.
  EXPECT_EQ(a.value, INT32_MIN);
  EXPECT_EQ(file.checks[1].variable, 21);  // the engine's current room
  EXPECT_EQ(file.checks[1].op, CompareOp::Ne);
  EXPECT_EQ(file.checks[1].line, 3);
  EXPECT_EQ(file.checks[2].kind, ScriptedCheck::Kind::Picture);
  EXPECT_EQ(file.checks[2].file, "shots/hall.png");
  EXPECT_EQ(file.checks[2].frame, 3);
  const CompareOp ops[] = {CompareOp::Lt, CompareOp::Le, CompareOp::Gt, CompareOp::Eq};
  // The last four lines cover <, <=, > and =, in that order.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(file.checks[3 + i].op, ops[i]);
  ASSERT_EQ(file.screenshots.size(), 1u);
  EXPECT_EQ(file.screenshots[0].frame, 4);
  EXPECT_EQ(file.screenshots[0].file, "out/four.png");
  // The comparisons, by hand.
  struct Case {
    int32_t a;
    CompareOp op;
    int32_t b;
    bool holds;
  } cases[] = {{1, CompareOp::Eq, 1, true},  {1, CompareOp::Ne, 1, false}, {-1, CompareOp::Lt, 0, true},
               {0, CompareOp::Le, 0, true},  {0, CompareOp::Gt, 0, false}, {INT32_MIN, CompareOp::Ge, INT32_MAX, false}};
  // Compare puts a on the left, so INT32_MIN >= INT32_MAX is false.
  for (const Case& c : cases) EXPECT_EQ(Compare(c.a, c.op, c.b), c.holds) << c.a << CompareOpText(c.op) << c.b;
}

// `until` divides the file: the lines after it count their frames from the
// frame at which it held, `+N` from the line before, and each line keeps the
// segment it waits in.
TEST(InputScript, UntilLinesAndRelativeFrames) {
  InputScriptFile file;
  int32_t line = 0;
  std::string why;
  // Segment 0 uses plain frames, and "+4" after 10 gives 14. The until waits from 14, the latest
  // frame of segment 0, which the "2 move" line does not lower. After it, frames count from the
  // until: "+3" is frame 3 of segment 1, "+0" stays at 3, "8" is given directly, "+1" after it is
  // 9, and "+2 until" opens segment 2 from frame 11.
  ASSERT_TRUE(ParseInputScript("10 click 5 6\n"
                               "+4 key Escape\n"            // 14
                               "2 move 1 1\n"
                               "until talking = 0 and current_room = study or g7 >= -3\n"  // from 14
                               "+3 click object door\n"      // segment 1, frame 3
                               "+0 expect door_open = 1\n"   // 3
                               "8 answer text \"# +1\"\n"
                               "+1 late 20\n"               // 9
                               "+2 until current_room = room.garden within 90\n"  // from 11 of segment 1
                               "1 click actor 2 right\n"
                               "+5 screenshot s.png\n"       // 6
                               "+1 end\n",                   // 7
                               file, line, why))
      << line << ": " << why;
  ASSERT_EQ(file.untils.size(), 2u);
  const ScriptedUntil& u = file.untils[0];
  EXPECT_EQ(u.line, 4);
  EXPECT_EQ(u.segment, 0);
  EXPECT_EQ(u.from, 14);
  // Without "within", the default limit kDefaultUntilWithin applies.
  EXPECT_EQ(u.within, kDefaultUntilWithin);
  EXPECT_EQ(u.text, "talking = 0 and current_room = study or g7 >= -3");
  // "or" splits the condition into alternatives, each a list of comparisons joined by "and": here
  // two alternatives, the first with two comparisons.
  ASSERT_EQ(u.anyOf.size(), 2u);
  ASSERT_EQ(u.anyOf[0].size(), 2u);
  EXPECT_EQ(u.anyOf[0][0].variableName, "talking");
  // A name that is neither gNNN nor an engine variable keeps variable -1, along with its written
  // name.
  EXPECT_EQ(u.anyOf[0][0].variable, -1);
  EXPECT_EQ(u.anyOf[0][1].variable, 21);
  // A named value such as "study" is kept as written; "room.garden" is accepted, while "x.y.z" is
  // refused below.
  EXPECT_EQ(u.anyOf[0][1].valueName, "study");
  ASSERT_EQ(u.anyOf[1].size(), 1u);
  EXPECT_EQ(u.anyOf[1][0].variable, 7);
  EXPECT_EQ(u.anyOf[1][0].op, CompareOp::Ge);
  EXPECT_EQ(u.anyOf[1][0].value, -3);
  const ScriptedUntil& v = file.untils[1];
  EXPECT_EQ(v.segment, 1);
  EXPECT_EQ(v.from, 11);
  // "within 90" sets the limit in frames.
  EXPECT_EQ(v.within, 90);
  EXPECT_EQ(v.anyOf[0][0].valueName, "room.garden");

  struct Want {
    int64_t frame;
    int32_t segment;
    Kind kind;
    const char* target;
  } want[] = {
      {2, 0, Kind::Move, ""},          {10, 0, Kind::Move, ""},       {10, 0, Kind::Press, ""},
      {11, 0, Kind::Release, ""},      {14, 0, Kind::Character, ""},  {3, 1, Kind::MoveToObject, "door"},
      {3, 1, Kind::Press, ""},         {4, 1, Kind::Release, ""},     {1, 2, Kind::MoveToActor, "2"},
      {1, 2, Kind::Press, ""},         {2, 2, Kind::Release, ""},
  };
  // Events sort by segment, then frame, so the "2 move" comes before the click at 10. A click on
  // an object or an actor starts with a move to the target named in target, then a press, and a
  // release a frame later.
  ASSERT_EQ(file.events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(file.events[i].frame, want[i].frame) << i;
    EXPECT_EQ(file.events[i].segment, want[i].segment) << i;
    EXPECT_EQ(file.events[i].kind, want[i].kind) << i;
    EXPECT_EQ(file.events[i].target, want[i].target) << i;
  }
  // events[9] is the press from "click actor 2 right".
  EXPECT_TRUE(file.events[9].right);
  EXPECT_EQ(file.events[5].line, 5);
  ASSERT_EQ(file.checks.size(), 2u);
  EXPECT_EQ(file.checks[0].frame, 3);
  EXPECT_EQ(file.checks[0].segment, 1);
  // "end" becomes a check of kind End, stored with the other checks in segment 2 at frame 7.
  EXPECT_EQ(file.checks[1].kind, ScriptedCheck::Kind::End);
  EXPECT_EQ(file.checks[1].frame, 7);
  EXPECT_EQ(file.checks[1].segment, 2);
  ASSERT_EQ(file.answers.size(), 1u);
  EXPECT_EQ(file.answers[0].frame, 8);
  EXPECT_EQ(file.answers[0].segment, 1);
  // A '#' inside quotes is text, not a comment.
  EXPECT_EQ(file.answers[0].text, "# +1");
  ASSERT_EQ(file.late.size(), 1u);
  EXPECT_EQ(file.late[0].frame, 9);
  EXPECT_EQ(file.late[0].segment, 1);
  ASSERT_EQ(file.screenshots.size(), 1u);
  EXPECT_EQ(file.screenshots[0].frame, 6);
  EXPECT_EQ(file.screenshots[0].segment, 2);

  // "+N" needs a line before it, so a first line of "+0" is a bad frame number. A line after an
  // until must come at least one frame after it.
  struct Bad {
    const char* text;
    int32_t line;
    const char* why;
  } bad[] = {
      {"until\n", 1, "'until' takes a condition (\"until current_room = study\")"},
      {"until g1 = 1 within 0\n", 1, "'within' takes a number of frames from 1, not '0'"},
      {"until g1 = 1 within\n", 1, "'within' takes a number of frames from 1"},
      {"until g1 = 1 and\n", 1, "'until' takes comparisons VAR OP VALUE joined by 'and' and 'or'"},
      {"until g1 = 1 but g2 = 2\n", 1, "expected 'and', 'or' or 'within' after a comparison, not 'but'"},
      {"until g1 = x.y.z\n", 1, "the value must be a whole number from -2147483648 to 2147483647, not 'x.y.z'"},
      {"until g1 == 1\n", 1, "unknown comparison '==' (=, !=, <, <=, > or >=)"},
      {"until g1 = 1\n+0 key a\n", 2, "a line after 'until' comes 1 or more frames after the frame it waited for"},
      {"+0 key a\n", 1, "a line starts with a frame number from 1, not '+0'"},
      {"+x key a\n", 1, "'+N' takes a number of frames after the line before, not '+x'"},
      {"5 key a\n+99999999999 key b\n", 2, "'+N' takes a number of frames after the line before, not '+99999999999'"},
      {"0 until g1 = 1\n", 1, "a line starts with a frame number from 1, not '0'"},
      {"4 end now\n", 1, "'end' takes no value"},
      {"4 click object\n", 1, "'click object' takes a name (or number) and an optional button"},
      {"4 click actor -2\n", 1, "'-2' is not the name or number of an actor"},
      {"4 click object door middle\n", 1, "a button is left or right, not 'middle'"},
  };
  // line and why carry over from earlier cases, so each failing parse must set them again for
  // these checks to pass.
  for (const Bad& c : bad) {
    InputScriptFile f;
    EXPECT_FALSE(ParseInputScript(c.text, f, line, why)) << c.text;
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

// A recording writes lines that read back as what was recorded: every
// character code (a '#' would start a comment, a control character has no
// printable form), the function and held keys, and the answers.
TEST(InputScript, RecordedLinesReadBackAsRecorded) {
  // Escape, Return, Space, Backspace and Tab have names. '#' is written as its code 35, since it
  // would start a comment, and code 1 as "01", since a single character after "key" stands for
  // itself.
  struct Named {
    int32_t code;
    const char* line;
  } named[] = {{27, "7 key Escape"}, {13, "7 key Return"}, {32, "7 key Space"}, {8, "7 key Backspace"},
               {9, "7 key Tab"},     {'#', "7 key 35"},     {'a', "7 key a"},     {1, "7 key 01"},
               {127, "7 key 127"},   {255, "7 key 255"}};
  for (const Named& n : named) EXPECT_EQ(CharacterKeyLine(7, n.code), n.line);
  std::string text;
  // All codes from 1 to 255 share frame 7, so they parse back as Character events in the order
  // written.
  for (int32_t code = 1; code <= 255; ++code) text += CharacterKeyLine(7, code) + "\n";
  std::vector<ScriptedEvent> ev;
  int32_t line = 0;
  std::string why;
  ASSERT_TRUE(ParseInputScript(text, ev, line, why)) << line << ": " << why;
  ASSERT_EQ(ev.size(), 255u);
  for (int32_t code = 1; code <= 255; ++code) {
    EXPECT_EQ(ev[code - 1].kind, Kind::Character) << code;
    EXPECT_EQ(ev[code - 1].code, code);
  }

  EXPECT_EQ(FunctionKeyLine(4, kKeyF1 + 11), "4 key F12");
  // Only F1 to F12 have a line; past F12 the writer gives an empty string.
  EXPECT_EQ(FunctionKeyLine(4, kKeyF1 + 12), "");
  // The keys without a character, and the pad, read back as written.
  const std::string more = FunctionKeyLine(4, kKeyPageUp) + "\n" + FunctionKeyLine(4, kKeyDelete) + "\n" +
                           PadButtonLine(5, kPadRightShoulder, true) + "\n" + PadButtonLine(6, kPadRightShoulder, false) +
                           "\n" + PadAxisLine(7, kPadLeftX, -12000) + "\n";
  EXPECT_EQ(more, "4 key PageUp\n4 key Delete\n5 pad-press RightShoulder\n6 pad-release RightShoulder\n"
                  "7 pad-axis LeftX -12000\n");
  {
    std::vector<ScriptedEvent> back;
    ASSERT_TRUE(ParseInputScript(more, back, line, why)) << line << ": " << why;
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[0].code, kKeyPageUp);
    EXPECT_EQ(back[1].code, kKeyDelete);
    EXPECT_EQ(back[2].kind, Kind::PadPress);
    EXPECT_EQ(back[3].kind, Kind::PadRelease);
    EXPECT_EQ(back[3].code, kPadRightShoulder);
    EXPECT_EQ(back[4].value, -12000);
  }
  // A held-key mask gives one line per key set, here Up and then Shift.
  EXPECT_EQ(HeldKeyLines(5, kKeyUp | kKeyShift), (std::vector<std::string>{"5 key Up", "5 key Shift"}));
  ScriptedAnswer typed;
  typed.frame = 0;  // before the first frame: frame 1
  typed.word = AnswerWord::Text;
  // The newline becomes a space so the answer stays on one line; the quotes and '#' inside stay,
  // since the reader keeps everything between the first and last quote.
  typed.text = "a \"b\" # c\nd";
  EXPECT_EQ(AnswerLine(typed), "1 answer text \"a \"b\" # c d\"");
  InputScriptFile file;
  // The two ButtonLine calls give a right press at frame 2 and a left release at frame 3. Move,
  // press, release, close and scale make the five events, while the answer, late and seed lines go
  // to their own fields.
  ASSERT_TRUE(ParseInputScript(MoveLine(2, 639, 0) + "\n" + ButtonLine(2, true, true) + "\n" +
                                   ButtonLine(3, false, false) + "\n" + CloseLine(4) + "\n" + AnswerLine(typed) +
                                   "\n" + LateLine(5, 90000000) + "\n" + SeedLine(12) + "\n" + ScaleLine(6, 99) +
                                   "\n",
                               file, line, why))
      << line << ": " << why;
  ASSERT_EQ(file.events.size(), 5u);
  EXPECT_EQ(ScaleLine(6, 99), "6 scale 64");  // a larger scale is cut to the largest a file holds
  EXPECT_EQ(file.events[4].kind, Kind::Scale);
  EXPECT_EQ(file.events[4].code, 64);
  EXPECT_EQ(file.events[1].kind, Kind::Press);
  EXPECT_TRUE(file.events[1].right);
  EXPECT_EQ(file.events[2].kind, Kind::Release);
  EXPECT_FALSE(file.events[2].right);
  EXPECT_EQ(file.events[3].kind, Kind::Close);
  ASSERT_EQ(file.answers.size(), 1u);
  EXPECT_EQ(file.answers[0].text, "a \"b\" # c d");
  ASSERT_EQ(file.late.size(), 1u);
  EXPECT_EQ(file.late[0].ms, kMaxLateMs);  // a longer stall is cut to the longest a file holds
  // The seed line is read even though it follows lines that have frames.
  EXPECT_EQ(*file.seed, 12u);
}

}  // namespace
}  // namespace qm

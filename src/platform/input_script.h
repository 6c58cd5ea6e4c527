// Scripted input: a file of window events by frame, played into the engine
// through the same path as the window's own events (--input FILE).
//
// One event a line; '#' starts a comment; blank lines are skipped. Frames
// count from 1, as --frames and --screenshot do; the events of frame N reach
// the window layer just before frame N gathers its input.
//
//   N move X Y              the pointer to screen pixel X, Y (0..639, 0..479)
//   N press left|right      a button goes down where the pointer is
//   N release left|right
//   N click X Y [left|right] move and press in frame N, release in frame N+1
//   N key NAME|CODE         a key pressed and released: Escape Return Space
//                           Backspace Tab F1..F12 Up Down Left Right, one
//                           printable character, or a decimal code of two or
//                           more digits (1..255)
//   N close                 the window's close button
//   N scale S               from frame N on, scripts read S (1..64) as the
//                           picture's scale (headless runs; a recording
//                           writes the window's when it changes)
//   N answer WORD           queues an answer for the next box (headless runs):
//                           ok cancel yes no play quit restart options, or
//                           text "..." for the input box (everything between
//                           the first and the last '"' of the line, spaces
//                           kept; nothing but spaces may follow the last '"')
//   N late MS               before frame N the clock moves on MS milliseconds
//                           (1..86400000), then as ever to one frame period
//                           after frame N-1 at least (a recording's clock;
//                           headless runs only)
//   seed S                  the run's random seed (0..4294967295), unless
//                           --seed gives one
//   N expect VAR OP VALUE   after frame N, the variable (gNNN, an engine
//                           variable's name, or the name of a global the
//                           game's scripts declare) compares so with VALUE: OP is
//                           = != < <= > >=, VALUE a whole number
//   N expect-screenshot FILE  after frame N, the picture equals the PNG FILE
//                           pixel for pixel (FILE from the input file's folder)
//   N screenshot FILE       after frame N, the picture is written to FILE (a
//                           PNG, from the input file's folder)
//   N pad BUTTON            a pad button pressed in frame N, released in frame
//                           N+1: A B X Y Back Guide Start LeftStick RightStick
//                           LeftShoulder RightShoulder DPadUp DPadDown DPadLeft
//                           DPadRight
//   N pad-press BUTTON      the button goes down (and stays down)
//   N pad-release BUTTON
//   N pad-axis AXIS VALUE   a stick or trigger moves to VALUE (-32768..32767)
//                           and stays there: LeftX LeftY RightX RightY
//                           LeftTrigger RightTrigger
//   N click object NAME [left|right]  a click on the middle of the hotspot of
//                           the object NAME (or number) as drawn in frame N
//   N click actor NAME [left|right]   on the middle of the actor as drawn: NAME
//                           a constant of the game's scripts (`keeper` for
//                           `const keeper = 2`), or its number
//   N end                   the run ends after frame N
//   [N] until EXPR [within W]  waits, from frame N (else the frame of the
//                           latest line so far), for the first frame after
//                           which EXPR holds: the comparisons of `expect`
//                           (VALUE a number, or a room's, an object's or an
//                           actor's name) joined by `and` and `or` (`and`
//                           first). The lines after it count their frames
//                           from that frame. Not held W frames (600 unless
//                           given) after the wait began: the run fails.
// Before any line's frame, +N: N frames after the previous line's frame (an
// `until`'s, for the first line after it).
// The key names Shift and Control hold those keys during frame N, as the
// arrows do; PageUp, PageDown, Home, End, Insert and Delete are keys too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_script_state.h"

namespace qm {

// The answer's word as the input file writes it (`text "..."` for a text).
std::string AnswerWordText(const ScriptedAnswer& a);

inline constexpr uint32_t kMaxLateMs = 86400000;
inline constexpr int32_t kMaxPictureScale = 64;
inline constexpr int64_t kDefaultUntilWithin = 600;
inline constexpr int64_t kMaxScriptFrame = 100000000000;  // a line's frame, within its segment

// The operator as the file writes it.
const char* CompareOpText(CompareOp op);
bool Compare(int32_t a, CompareOp op, int32_t b);

// Everything an input file says, as read.
struct InputScriptFile {
  std::vector<ScriptedEvent> events;    // ordered by frame, file order within a frame
  std::vector<ScriptedAnswer> answers;  // in file order
  std::vector<LateFrame> late;          // ordered by frame, one a frame
  std::optional<uint32_t> seed;
  std::vector<ScriptedCheck> checks;    // in file order
  std::vector<ScriptedScreenshot> screenshots;
  std::vector<ScriptedUntil> untils;    // in file order: until k begins segment k + 1
};

// Reads the text of an input file (the events alone). On a bad line returns false with the
// line number (comment and blank lines count) and the reason.
// The answer lines go to `answers` when it is given (in file order).
bool ParseInputScript(std::string_view text, std::vector<ScriptedEvent>& events, int32_t& badLine,
                      std::string& why, std::vector<ScriptedAnswer>* answers = nullptr);
// Reads every kind of line.
bool ParseInputScript(std::string_view text, InputScriptFile& out, int32_t& badLine, std::string& why);

// The lines of an input file as a recording writes them (without the line break).
std::string MoveLine(int64_t frame, int32_t x, int32_t y);
std::string ButtonLine(int64_t frame, bool press, bool right);
// A character code as `key`: its name, the printable character, or its decimal code.
std::string CharacterKeyLine(int64_t frame, int32_t code);
// A key of KeyDown messages (KeyCode: F1..F12, PageUp, ...) as `key NAME`; empty for any other code.
std::string FunctionKeyLine(int64_t frame, int32_t code);
// A pad button going down or up, and a pad axis's new value.
std::string PadButtonLine(int64_t frame, int32_t button, bool down);
std::string PadAxisLine(int64_t frame, int32_t axis, int32_t value);
// One `key` line per held key of the key-state bits.
std::vector<std::string> HeldKeyLines(int64_t frame, uint32_t bits);
std::string CloseLine(int64_t frame);
std::string AnswerLine(const ScriptedAnswer& a);
std::string LateLine(int64_t frame, uint32_t ms);
std::string ScaleLine(int64_t frame, int32_t scale);
std::string SeedLine(uint32_t seed);

}  // namespace qm

// Scripted input as read from an input file and as played: the events, the
// answers for boxes, the late frames, the checks and the `until` lines.
//
// An `until` line divides the file: the lines before the first one are timed
// from the start of the run (segment 0), the lines after `until` number k
// from the frame at which its condition first held (segment k). A line's
// `frame` counts from its segment's start; the player turns it into a frame
// of the run when the segment begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm {

struct ScriptedEvent {
  enum class Kind : uint8_t { Move, Press, Release, Character, FunctionKey, HeldKey, Close, PadPress, PadRelease,
                              PadAxis, Scale, MoveToObject, MoveToActor };
  int64_t frame = 0;
  int32_t segment = 0;
  Kind kind = Kind::Move;
  int32_t x = 0, y = 0;  // Move: screen pixels
  bool right = false;    // Press, Release
  int32_t code = 0;      // Character: the character code; FunctionKey: its key code; HeldKey: key-state bits;
                         // PadPress, PadRelease: the button; PadAxis: the axis; Scale: the picture's scale
  int32_t value = 0;     // PadAxis: -32768..32767
  std::string target;    // MoveToObject, MoveToActor: the name (or number) as the file writes it
  int32_t line = 0;      // MoveToObject, MoveToActor: its line in the file
};

// A box's answer from the input file.
enum class AnswerWord : uint8_t { Ok, Cancel, Yes, No, Play, Quit, Restart, Options, Text };

struct ScriptedAnswer {
  int64_t frame = 0;
  int32_t segment = 0;
  AnswerWord word = AnswerWord::Ok;
  std::string text;  // Text: the bytes between the quotes
};

// A frame that begins late: before it the clock moves on `ms` milliseconds.
struct LateFrame {
  int64_t frame = 0;
  int32_t segment = 0;
  uint32_t ms = 0;
};

enum class CompareOp : uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

// An `expect` or `expect-screenshot` line: checked after its frame. An `end`
// line is one too: the run ends after its frame.
struct ScriptedCheck {
  enum class Kind : uint8_t { Variable, Picture, End };
  Kind kind = Kind::Variable;
  int64_t frame = 0;
  int32_t segment = 0;
  int32_t line = 0;          // its line in the file
  std::string variableName;  // Variable: as the file writes it
  int32_t variable = 0;      // its number; -1: a name the game's source-lines map gives
  CompareOp op = CompareOp::Eq;
  int32_t value = 0;
  std::string valueName;     // a value given by name (a room, an object, an actor...): looked up when checked
  std::string file;          // Picture: as the file writes it
};

// `until EXPR [within N]`: the comparisons of EXPR (an `or` of `and`s of
// comparisons, as `expect` writes them), waited for after frame `from` of
// segment `segment`; the lines after it are segment `segment` + 1.
struct ScriptedUntil {
  int32_t line = 0;
  std::string text;  // EXPR as the file writes it
  std::vector<std::vector<ScriptedCheck>> anyOf;
  int32_t segment = 0;
  int64_t from = 0;
  int64_t within = 600;
};

// A `screenshot` line.
struct ScriptedScreenshot {
  int64_t frame = 0;
  int32_t segment = 0;
  std::string file;  // as the file writes it
};

// Lines of segments that have not begun, with frames counted from their segment's start.
struct PendingLines {
  std::vector<ScriptedEvent> events;
  std::vector<ScriptedAnswer> answers;
  std::vector<LateFrame> late;
  std::vector<ScriptedCheck> checks;
  std::vector<ScriptedScreenshot> screenshots;
};

struct InputScriptState {
  std::vector<ScriptedEvent> events;  // ordered by frame, file order within a frame
  std::vector<ScriptedAnswer> answers;  // in file order; an answer is removed when a box takes it
  std::vector<LateFrame> late;
  size_t nextLate = 0;
  std::vector<ScriptedCheck> checks;
  std::vector<bool> checked;  // by check: done (passed or failed)
  int32_t failedChecks = 0;
  size_t next = 0;                    // the first event not delivered yet
  uint32_t heldKeys = 0;              // key-state bits held for the current frame
  // A reloaded game (--watch) replays the run's own recording up to the frame
  // the run had reached, as fast as it can: boxes take the recording's answers
  // in the window too, and nothing is shown until the replay is over.
  bool fastReplay = false;
  int64_t fastUntil = 0;  // the last frame replayed so
  // The `until` lines, and the frame at which each segment began (segment 0 at 0).
  std::vector<ScriptedUntil> untils;
  std::vector<int64_t> segmentStart{0};
  PendingLines pending;
  int32_t totalChecks = 0;  // the expectations and `until` lines of the whole file
  bool stop = false;        // the run ends before its next frame: an `end` line, or an `until` that failed
};

}  // namespace qm

#include "platform/recorder.h"

#include "core/engine.h"

namespace qm {

namespace {

bool RecorderActive(const RecorderState& r) { return r.file || r.keep; }

void WriteRecordLine(Engine& e, const std::string& line) {
  RecorderState& r = e.recorder;
  if (r.keep) {
    r.kept += line;
    r.kept += '\n';
  }
  if (!r.file) return;
  std::fputs(line.c_str(), r.file);
  std::fputc('\n', r.file);
}

// The frame whose input a message of the window reaches: the next one, unless
// the input file's events of this frame are being played.
int64_t MessageFrame(Engine& e) { return e.frame.framePasses + (e.recorder.delivering ? 0 : 1); }

void RecordPointerAt(Engine& e, int64_t frame, int32_t x, int32_t y) {
  RecorderState& r = e.recorder;
  if (x == r.pointerX && y == r.pointerY) return;
  r.pointerX = x;
  r.pointerY = y;
  WriteRecordLine(e, MoveLine(frame, x, y));
}

}  // namespace

void OpenRecording(Engine& e, uint32_t seed) {
  CloseRecording(e);
  const std::string& path = e.launch.recordPath;
  e.recorder = RecorderState{};
  e.recorder.keep = !e.launch.watchDir.empty();
  if (path.empty() && !e.recorder.keep) return;
  if (!path.empty()) {
    e.recorder.file = std::fopen(path.c_str(), "w");
    if (!e.recorder.file) ReportError(e, "Recording file '%s' cannot be written", path);
  }
  WriteRecordLine(e, "# recorded by quillmoor: replay it with --input (the same game, settings and saves)");
  WriteRecordLine(e, SeedLine(seed));
  if (e.recorder.file) std::fflush(e.recorder.file);
}

void CloseRecording(Engine& e) {
  RecorderState& r = e.recorder;
  r.keep = false;
  if (!r.file) return;
  std::fclose(r.file);
  r.file = nullptr;
}

void RecordFrameBegins(Engine& e, int64_t frame, uint32_t lateMs) {
  RecorderState& r = e.recorder;
  if (!RecorderActive(r)) return;
  if (lateMs > 0) WriteRecordLine(e, LateLine(frame, lateMs));
  if (r.file) std::fflush(r.file);
}

void RecordPointer(Engine& e, int64_t frame) {
  if (RecorderActive(e.recorder)) RecordPointerAt(e, frame, e.input.mouseX, e.input.mouseY);
}

void RecordScale(Engine& e, int64_t frame) {
  RecorderState& r = e.recorder;
  if (!RecorderActive(r) || e.window.pictureScale == r.scale) return;
  r.scale = e.window.pictureScale;
  WriteRecordLine(e, ScaleLine(frame, r.scale));
}

void RecordHeldKeys(Engine& e, int64_t frame, uint32_t keyStateBits) {
  if (!RecorderActive(e.recorder)) return;
  for (const std::string& line : HeldKeyLines(frame, keyStateBits)) WriteRecordLine(e, line);
}

void RecordMessage(Engine& e, const WindowMessage& m) {
  if (!RecorderActive(e.recorder)) return;
  const int64_t frame = MessageFrame(e);
  switch (m.type) {
    case MsgType::LeftDown:
    case MsgType::RightDown:
      // The replay presses where the pointer is: it goes where the press was first.
      RecordPointerAt(e, frame, e.input.clickX, e.input.clickY);
      WriteRecordLine(e, ButtonLine(frame, true, m.type == MsgType::RightDown));
      break;
    case MsgType::LeftUp:
    case MsgType::RightUp:
      WriteRecordLine(e, ButtonLine(frame, false, m.type == MsgType::RightUp));
      break;
    case MsgType::Character:
      WriteRecordLine(e, CharacterKeyLine(frame, m.a));
      break;
    case MsgType::KeyDown:
      if (const std::string line = FunctionKeyLine(frame, m.a); !line.empty()) WriteRecordLine(e, line);
      break;
    case MsgType::PadButton:
      WriteRecordLine(e, PadButtonLine(frame, m.a, m.b != 0));
      break;
    case MsgType::PadAxis:
      WriteRecordLine(e, PadAxisLine(frame, m.a, m.b));
      break;
    case MsgType::Close:
      // The player's close (a confirmed one is the program ending itself) is handled between frames:
      // after the frame that ran last, as a replayed close is.
      if (m.a == 0) WriteRecordLine(e, CloseLine(e.frame.framePasses < 1 ? 1 : e.frame.framePasses));
      break;
    default:
      break;
  }
}

void RecordAnswer(Engine& e, const ScriptedAnswer& a) {
  if (!RecorderActive(e.recorder)) return;
  WriteRecordLine(e, AnswerLine(a));
  if (e.recorder.file) std::fflush(e.recorder.file);
}

}  // namespace qm

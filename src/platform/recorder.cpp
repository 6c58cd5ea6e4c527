#include "platform/recorder.h"

#include <algorithm>
#include <climits>

#include "core/engine.h"

namespace qm {

namespace {

bool RecorderActive(const RecorderState& r) { return r.file || r.keep; }

void WriteFileLine(RecorderState& r, const std::string& line) {
  std::fputs(line.c_str(), r.file);
  std::fputc('\n', r.file);
}

// A line of the file with frames: as it stands before the first `until`, else +N after the line before.
void WriteTimedLine(RecorderState& r, int64_t frame, const std::string& rest, bool& justWaited) {
  if (r.afterUntil) {
    // A line made late for a frame before (a box's answer) comes as soon as it can.
    int64_t after = std::max<int64_t>(frame - r.previous, 0);
    if (after == 0 && justWaited) after = 1;
    WriteFileLine(r, "+" + std::to_string(after) + rest);
    r.previous += after;
  } else {
    WriteFileLine(r, std::to_string(frame) + rest);
    r.previous = std::max(r.previous, frame);
  }
  justWaited = false;
}

// Writes the lines of the frames up to `upTo` made so far, in frame order, then the waits met after frame
// `upTo - 1`... each before the lines that came after it.
void FlushTimedLines(RecorderState& r, int64_t upTo) {
  std::stable_sort(r.buffered.begin(), r.buffered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t done = 0;
  size_t wait = 0;
  bool justWaited = false;
  for (; done < r.buffered.size() && r.buffered[done].first <= upTo; ++done) {
    for (; wait < r.waits.size() && r.waits[wait].first < r.buffered[done].first; ++wait) {
      const auto& [frame, condition] = r.waits[wait];
      if (frame < r.previous) continue;  // met before a line of its own frame was written
      // A long wait is given room to grow.
      const int64_t waited = frame - r.previous;
      std::string line = "until " + condition;
      if (waited * 3 > kDefaultUntilWithin) line += " within " + std::to_string((waited * 3 + 99) / 100 * 100);
      WriteFileLine(r, line);
      r.previous = frame;
      r.afterUntil = true;
      justWaited = true;
    }
    WriteTimedLine(r, r.buffered[done].first, r.buffered[done].second, justWaited);
  }
  r.buffered.erase(r.buffered.begin(), r.buffered.begin() + static_cast<std::ptrdiff_t>(done));
  r.waits.erase(r.waits.begin(), r.waits.begin() + static_cast<std::ptrdiff_t>(wait));
}

void WriteRecordLine(Engine& e, const std::string& line) {
  RecorderState& r = e.recorder;
  if (r.keep) {
    r.kept += line;
    r.kept += '\n';
  }
  if (!r.file) return;
  if (r.untils && !line.empty() && line[0] >= '0' && line[0] <= '9') {
    const size_t space = line.find(' ');
    r.buffered.emplace_back(std::stoll(line.substr(0, space)), line.substr(space));
    return;
  }
  WriteFileLine(r, line);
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
    e.recorder.untils = !e.launch.recordFrames;
  }
  WriteRecordLine(e, "# recorded by quillmoor: replay it with --input (the same game, settings and saves)");
  WriteRecordLine(e, SeedLine(seed));
  if (e.recorder.file) std::fflush(e.recorder.file);
}

void CloseRecording(Engine& e) {
  RecorderState& r = e.recorder;
  r.keep = false;
  if (!r.file) return;
  FlushTimedLines(r, INT64_MAX);
  std::fclose(r.file);
  r.file = nullptr;
}

void RecordFrameBegins(Engine& e, int64_t frame, uint32_t lateMs) {
  RecorderState& r = e.recorder;
  if (!RecorderActive(r)) return;
  if (lateMs > 0) WriteRecordLine(e, LateLine(frame, lateMs));
  if (r.file && r.untils) FlushTimedLines(r, frame - 1);
  if (r.file) std::fflush(r.file);
}

bool RecordsUntils(const Engine& e) { return e.recorder.file && e.recorder.untils; }

void RecordUntil(Engine& e, int64_t frame, const std::string& condition) {
  if (RecordsUntils(e)) e.recorder.waits.emplace_back(frame, condition);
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

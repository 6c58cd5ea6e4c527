// Messages: the message stack, the text slots, measuring and wrapping,
// printed lines, debug output, the message box, and the talk machine.
#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "actor/actors.h"
#include "actor/akos.h"
#include "core/int32.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "core/vars.h"
#include "platform/speech.h"
#include "sound/talkie.h"
#include "text/text.h"

namespace qm {

namespace {

constexpr uint8_t kEscape = 127;
constexpr uint8_t kNewLine = 13;
constexpr int32_t kFirstActor = 1, kLastActor = 61;
constexpr int32_t kNarrator = 255;

bool IsActor(int32_t a) { return a >= kFirstActor && a <= kLastActor; }

// The actor record of a real actor (1..61, checked by the caller).
const Actor& ActorOf(Engine& e, int32_t a) { return e.actors.actors[a]; }
bool InCurrentRoom(Engine& e, int32_t a) { return ActorOf(e, a).room == e.room.currentRoom; }
void TalkChore(Engine& e, int32_t a, bool start) {
  const Actor& actor = ActorOf(e, a);
  StartAnim(e, a, start ? actor.talkStartChore : actor.talkStopChore, actor.direction);
}

// The byte at i of a zero-terminated text of at most `size` bytes (0 past it).
struct Text {
  const uint8_t* p;
  int32_t size;
  uint8_t at(int64_t i) const { return i >= 0 && i < size ? p[i] : 0; }
};

// The position after a 127 'T' / 't' token that starts at p (p at the 127), or -1 when no 127 closes it.
int64_t SkipTalkieToken(const Text& t, int64_t p) {
  for (int64_t i = p + 2;; ++i) {
    const uint8_t c = t.at(i);
    if (c == 0) return -1;
    if (c == kEscape) return i + 1;
  }
}

int32_t TalkieNumber(Engine& e, const std::string& digits) {
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) ReportError(e, "Talkie token number %s too large", digits.c_str());
  }
  return static_cast<int32_t>(v);
}

// Starts the talkie line of the token at p (p at the 127); returns the position after it.
int32_t PlayTalkieToken(Engine& e, const uint8_t* buffer, int32_t size, int32_t p) {
  const Text t{buffer, size};
  const int64_t end = SkipTalkieToken(t, p);
  if (end < 0) ReportError(e, "Talkie token not teminated");
  const std::string body(reinterpret_cast<const char*>(buffer + p + 2), static_cast<size_t>(end - 1 - (p + 2)));
  if (buffer[p + 1] == 'T') {
    const size_t comma = body.find(',');
    const int32_t offset = TalkieNumber(e, body.substr(0, comma));
    const int32_t length = comma == std::string::npos ? 0 : TalkieNumber(e, body.substr(comma + 1));
    PlayTalkieLine(e, offset, length);
  } else {
    PlayTalkieFile(e, body.c_str());
  }
  return static_cast<int32_t>(end);
}

// Whether a text holds a spoken line's token (127 T or 127 t).
bool HasTalkieToken(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (static_cast<uint8_t>(text[i]) == kEscape && (text[i + 1] == 'T' || text[i + 1] == 't')) return true;
  return false;
}

bool TalkTextHidden(Engine& e) { return IsTalkiePlaying(e) && ReadVar(e, kVarTextWithSpeech) == 0; }

// Erases the talk text now shown (slot 0's talk text rectangle).
void EraseTalkText(Engine& e) {
  TextState& t = e.text;
  TextSlot& s = t.slots[kSlotTalk];
  if (s.textLeft == -1) return;
  if (s.textLeft != s.textRight)
    EraseTextArea(e, ClampToInt32(int64_t{s.textLeft} - 8), s.textTop, ClampToInt32(int64_t{s.textRight} + 8), s.textBottom);
  t.textOnScreen = 0;
  s.textLeft = -1;
}

bool CameraMoving(Engine& e) {
  const ScreenState& s = e.screen;
  return s.cameraX / 8 != s.destX / 8 || s.cameraX != e.frame.lastDrawnCameraX;
}

// x of a new line starting at p: the origin, less half the line's width when centred (for talk
// never left of 0).
int32_t LineStartX(Engine& e, const uint8_t* text, int32_t p, int32_t originX, int32_t centre, bool clamp) {
  if (!centre) return originX;
  const int32_t x = ClampToInt32(int64_t{originX} - MeasureLine(e, text, p) / 2);
  return clamp ? std::max(0, x) : x;
}

// Talk text shown while talk_hold is set stays until a click, the talk stop key or a script ends it.
bool TalkHeld(Engine& e) {
  return EngineVarOr0(e, kVarTalkHold) != 0 && e.text.slots[kSlotTalk].textLeft != -1;
}

constexpr int32_t kScreenMargin = 8;  // talk placed by talk_placement keeps this far from the screen's sides
constexpr int32_t kBoxPadX = 6, kBoxPadY = 3;
constexpr int32_t kReadableChars = 40;

// The widest line of placed talk: 40 characters of ordinary text in the drawing charset, and no
// wider than the screen within its margins.
int32_t ReadableWidth(Engine& e) {
  static constexpr char kSample[] = "abcdefghijklmnopqrstuvwxyz ";
  int64_t total = 0;
  for (const char* c = kSample; *c; ++c) total += GlyphAdvance(e, static_cast<uint8_t>(*c));
  const int64_t wide = total * kReadableChars / (sizeof kSample - 1);
  return static_cast<int32_t>(std::clamp<int64_t>(wide, 1, kScreenWidth - 2 * kScreenMargin));
}

// The lines of the text from p up to its end or a 127 'h': how many, and the widest.
void MeasureLines(Engine& e, const uint8_t* text, int32_t p, int32_t& lines, int32_t& widest) {
  lines = 1;
  widest = MeasureLine(e, text, p);
  for (int32_t i = p; i < kTalkBuffer - 1 && text[i] != 0;) {
    if (text[i] == kEscape) {
      const uint8_t k = text[i + 1];
      if (k == 'h' || k == 0) break;
      if (k == 'T' || k == 't') {
        const int64_t end = SkipTalkieToken(Text{text, kTalkBuffer}, i);
        if (end < 0) break;
        i = static_cast<int32_t>(end);
        continue;
      }
      i += 2;
      if (k != 'n') continue;
    } else if (text[i++] != kNewLine) {
      continue;
    }
    ++lines;
    widest = std::max(widest, MeasureLine(e, text, i));
  }
}

// Whether another line follows the one that starts at p, before the text's end or a 127 'h'.
bool MoreLines(const uint8_t* text, int32_t p) {
  for (int32_t i = p; i < kTalkBuffer - 1 && text[i] != 0; ++i) {
    if (text[i] == kNewLine) return true;
    if (text[i] == kEscape) {
      const uint8_t k = text[i + 1];
      if (k == 'n') return true;
      if (k == 'h' || k == 0) return false;
      if (k == 'T' || k == 't') {
        const int64_t end = SkipTalkieToken(Text{text, kTalkBuffer}, i);
        if (end < 0) return false;
        i = static_cast<int32_t>(end) - 1;
      } else {
        ++i;
      }
    }
  }
  return false;
}

// Keeps a line in the talk log, the newest first; a text the log holds already is not kept twice.
void LogTalk(TextState& t, int32_t actor, const std::string& text) {
  if (text.empty()) return;
  for (int32_t i = 0; i < t.talkLogCount; ++i)
    if (std::strncmp(reinterpret_cast<const char*>(t.talkLog[i].text), text.c_str(), kTalkBuffer) == 0) return;
  for (int32_t i = std::min(t.talkLogCount, kTalkLogLines - 1); i > 0; --i) t.talkLog[i] = t.talkLog[i - 1];
  TalkLogLine& line = t.talkLog[0];
  line = TalkLogLine{};
  line.actor = actor;
  std::memcpy(line.text, text.data(), std::min<size_t>(text.size(), kTalkBuffer - 1));
  t.talkLogCount = std::min(t.talkLogCount + 1, kTalkLogLines);
}

}  // namespace

bool TalkLogLineAt(const Engine& e, int32_t n, int32_t& actor, std::string& text) {
  const TextState& t = e.text;
  if (n < 1 || n > t.talkLogCount) return false;
  const TalkLogLine& line = t.talkLog[n - 1];
  actor = line.actor;
  text.assign(reinterpret_cast<const char*>(line.text), strnlen(reinterpret_cast<const char*>(line.text), kTalkBuffer));
  return true;
}

// --- measuring and wrapping ---

int32_t MeasureLine(Engine& e, const uint8_t* text, int32_t p) {
  int64_t width = 1;
  for (int64_t i = p;;) {
    const uint8_t c = text[i];
    if (c == 0 || c == kNewLine) break;
    if (c == kEscape) {
      const uint8_t k = text[i + 1];
      if (k == 0 || k == 'h' || k == 'n') break;
      if (k == 'T' || k == 't') {
        const int64_t end = SkipTalkieToken(Text{text, INT32_MAX}, i);
        if (end < 0) break;
        i = end;
      } else {
        i += 2;
      }
      continue;
    }
    width += GlyphAdvance(e, c);
    ++i;
  }
  return ClampToInt32(width);
}

void WrapText(Engine& e, uint8_t* text, int32_t p, int32_t maxWidth) {
  int64_t width = 1;
  int64_t space = -1;
  for (int64_t i = p;;) {
    const uint8_t c = text[i];
    if (c == 0) return;
    if (c == kNewLine) {
      width = 1;
      space = -1;
      ++i;
      continue;
    }
    if (c == kEscape) {
      const uint8_t k = text[i + 1];
      if (k == 'h') return;
      if (k == 'n') {
        width = 1;
        space = -1;
        i += 2;
      } else if (k == 'w') {
        i += 2;  // a pause: the rest of the text follows on the same line
      } else if (k == 'T' || k == 't') {
        const int64_t end = SkipTalkieToken(Text{text, INT32_MAX}, i);
        if (end < 0) ReportError(e, "Talkie token not teminated");
        i = end;
      } else {
        ReportError(e, "Illegal ESCAPE_TOKEN in print string");
      }
      continue;
    }
    if (c == ' ') space = i;
    width += GlyphAdvance(e, c);
    if (width > maxWidth && space >= 0) {
      text[space] = kNewLine;
      width = 1;
      i = space + 1;
      space = -1;
      continue;
    }
    ++i;
  }
}

// --- the message stack ---

std::string CopyMessage(Engine& e, const std::string& message, int32_t capacity, bool cut) {
  uint8_t* stack = GetRawGlobAddr(e, kGlobTemp, kMessageStackGlob);
  if (!stack) ReportError(e, "Message stack not allocated");
  const int64_t size = GetGlobHeapSize(e, kGlobTemp, kMessageStackGlob);
  const size_t length = std::strlen(message.c_str());  // the message ends at its first 0
  if (static_cast<int64_t>(length) + 1 > std::min<int64_t>(size, kMessageStackSize))
    ReportError(e, "Message stack overflow");
  std::memcpy(stack, message.c_str(), length + 1);
  std::string out(reinterpret_cast<const char*>(stack), length);
  if (static_cast<int64_t>(length) + 1 > capacity) {
    if (!cut) ReportError(e, "Message too long");
    out.resize(static_cast<size_t>(capacity - 1));
  }
  return out;
}

// --- text slots ---

void BeginTextSlot(Engine& e, int32_t slot) {
  TextSlot& s = e.text.slots[slot];
  s.x = s.defaultX;
  s.y = s.defaultY;
  s.centre = s.defaultCentre;
  s.overhead = s.defaultOverhead;
  s.noTalkAnim = s.defaultNoTalkAnim;
  s.rightEdge = s.defaultRightEdge;
  s.colour = s.defaultColour;
  s.charset = s.defaultCharset;
}

void SaveTextSlot(Engine& e, int32_t slot) {
  TextSlot& s = e.text.slots[slot];
  s.defaultX = s.x;
  s.defaultY = s.y;
  s.defaultCentre = s.centre;
  s.defaultOverhead = s.overhead;
  s.defaultNoTalkAnim = s.noTalkAnim;
  s.defaultRightEdge = s.rightEdge;
  s.defaultColour = s.colour;
  s.defaultCharset = s.charset;
}

void SetTalkActor(Engine& e, int32_t actor) {
  e.text.talkActor = actor;
  if (IsActor(actor)) e.text.slots[kSlotTalk].colour = ActorOf(e, actor).talkColour;
}

// --- printed lines, debug output, the message box ---

void PrintLine(Engine& e, int32_t slot, const std::string& message, int32_t alsoBackground) {
  TextState& t = e.text;
  const std::string text = CopyMessage(e, message, kTalkBuffer, false);
  TextSlot& s = t.slots[slot];
  SpeakPrintedLine(e, e.room.currentRoom, s.x, s.y, text);
  t.eraseColour = ReadVar(e, kVarMessageDefault) & 0xFF;
  UseCharset(e, t.selectedCharset, s.colour);
  const int32_t lineHeight = FontHeight(e);
  std::vector<uint8_t> buffer(text.begin(), text.end());
  if (buffer.empty()) buffer.push_back(' ');  // an empty message prints one space
  buffer.push_back(0);
  buffer.push_back(0);
  const uint8_t* p = buffer.data();
  t.textX = LineStartX(e, p, 0, s.x, s.centre, false);
  t.textY = s.y;
  t.rightEdge = s.rightEdge;
  t.lineStart = 1;
  t.rectReset = 1;
  t.printMode = 1;
  for (int32_t i = 0; p[i] != 0;) {
    const uint8_t c = p[i];
    if (c == kEscape) {
      if (p[i + 1] == 0) {
        t.printMode = 0;
        ReportError(e, "Illegal ESCAPE_TOKEN in print string");
      }
      const bool newLine = p[i + 1] == 'n';
      if (p[i + 1] == 'T' || p[i + 1] == 't') {
        // A spoken line's token is not printed, up to and with its closing 127.
        const int64_t end = SkipTalkieToken(Text{p, static_cast<int32_t>(buffer.size())}, i);
        if (end < 0) {
          t.printMode = 0;
          ReportError(e, "Talkie token not teminated");
        }
        i = static_cast<int32_t>(end);
        continue;
      }
      i += 2;
      if (!newLine) continue;
    } else if (c != kNewLine) {
      // The characters up to the next escape, new line or end, drawn as one run.
      int32_t k = i + 1;
      while (p[k] != 0 && p[k] != kEscape && p[k] != kNewLine) ++k;
      DrawGlyphs(e, p + i, k - i, alsoBackground);
      i = k;
      continue;
    } else {
      ++i;
    }
    t.textX = LineStartX(e, p, i, s.x, s.centre, false);
    t.textY = ClampToInt32(int64_t{t.textY} + lineHeight);
    t.lineStart = 1;
  }
  t.printMode = 0;
  s.endX = s.defaultX = t.textX;
  s.endY = s.defaultY = t.textY;
}

void DebugPrint(Engine& e, const std::string& message) { CopyMessage(e, message, kSmallBuffer, true); }

void ShowMessageText(Engine& e, const std::string& message) {
  const std::string text = CopyMessage(e, message, kSmallBuffer, true);
  ShowMessageDialog(e, kDlgMessage, text);
  WriteVar(e, kVarTempArray, kAnswerOk);
}

// --- talk ---

void SpeakActorLine(Engine& e, int32_t actor, const std::string& text) {
  BeginTextSlot(e, kSlotTalk);
  SetTalkActor(e, actor);
  StartTalk(e, text);
}

void StartTalk(Engine& e, const std::string& message) {
  TextState& t = e.text;
  const std::string text = CopyMessage(e, message, kTalkBuffer, false);
  const int32_t a = t.talkActor;
  if (a == kNarrator) {
    if (!t.continueLine) StopTalking(e);
    WriteVar(e, kVarTalkingActor, kNarrator);
  } else if (IsActor(a) && InCurrentRoom(e, a)) {
    if (!t.continueLine) StopTalking(e);
    WriteVar(e, kVarTalkingActor, a);
    SetActorTalking(e, a, 1);
    if (!t.slots[kSlotTalk].noTalkAnim) TalkChore(e, a, true);
  } else {
    return;
  }
  std::memset(t.talkBuffer, 0, sizeof t.talkBuffer);
  std::memcpy(t.talkBuffer, text.data(), text.size());
  LogTalk(t, a, text);
  // A line without a voice of its own (or with voices off) is read aloud to a player who wants it.
  if (!HasTalkieToken(text) || ReadVar(e, kVarNoVoice) != 0) Speak(e, text);
  t.talkState = kTalkPrintNext;
  t.pausedPart = 0;
  t.talkPos = 0;
  t.talkDelay = 0;
  WriteVar(e, kVarTalkState, kTalkPrintNext);
  ProcessTalk(e);
}

void ProcessTalk(Engine& e) {
  TextState& t = e.text;
  if (t.talkState == kTalkEndedBySound && TalkHeld(e)) {
    // The voice has ended, the text stays: the speaker stops talking.
    const int32_t a = EngineVarOr0(e, kVarTalkingActor);
    if (IsActor(a)) {
      if (InCurrentRoom(e, a)) TalkChore(e, a, false);
      SetActorTalking(e, a, 0);
    }
    t.talkState = kTalkShowing;
  }
  if (t.talkState == kTalkEndedBySound) {
    StopTalking(e);
    return;
  }
  if (t.talkState == kTalkIdle) return;
  const bool hidden = TalkTextHidden(e);
  if (!hidden && CameraMoving(e)) return;

  TextSlot& s = t.slots[kSlotTalk];
  const int32_t a = ReadVar(e, kVarTalkingActor);
  if (a != kNarrator && s.overhead && IsActor(a)) {
    const Actor& g = ActorOf(e, a);
    const int64_t ty = g.talkOffsetY, tx = g.talkOffsetX;
    const int64_t tys = ty * g.scaleY / 255, txs = tx * g.scaleX / 255;
    const int64_t y = int64_t{g.y} - g.elevation + tys + (ty - tys) / 2;
    const int64_t x = int64_t{g.x} - e.screen.cameraX + 320 + txs + (tx - txs) / 2;
    s.y = ClampToInt32(std::max<int64_t>(y, 1));
    s.x = static_cast<int32_t>(std::clamp<int64_t>(x, 80, 560));
  }
  int32_t charset = t.selectedCharset;
  if (const int32_t chosen = EngineVarOr0(e, kVarTalkCharset)) charset = chosen;
  if (IsActor(a)) {
    const int32_t own = ActorOf(e, a).talkCharset;
    if (own != 0) charset = own;
  }
  UseCharset(e, charset, s.colour);
  t.rightEdge = s.rightEdge;
  const bool goOn = t.continueLine || t.pausedPart;
  if (goOn) {
    // Continued text widens the rectangle of the text already shown.
    t.rectLeft = s.textLeft;
    t.rectTop = s.textTop;
    t.rectRight = s.textRight;
    t.rectBottom = s.textBottom;
    t.rectReset = s.textLeft == -1 ? 1 : 0;
  }

  if (t.talkDelay > 0) return;
  if (t.talkState != kTalkPrintNext) {
    if (!IsTalkiePlaying(e) && !TalkHeld(e)) StopTalking(e);
    return;
  }

  if (IsActor(a) && !s.noTalkAnim) TalkChore(e, a, true);
  t.talkDelay = t.talkDelayBase;
  if (!goOn) {
    EraseTalkText(e);
    t.talkOriginX = s.x;
    t.talkOriginY = s.y;
    t.textX = s.x;
    t.textY = s.y;
    t.rectReset = 1;
  } else {
    t.textX = s.endX;
    t.textY = s.endY;
  }
  const int64_t room = int64_t{s.rightEdge} - s.x - 1;
  int64_t width = s.centre ? 2 * std::min<int64_t>(s.x, room) : room;
  uint8_t* buffer = t.talkBuffer;
  buffer[kTalkBuffer - 1] = 0;
  const int32_t placement = EngineVarOr0(e, kVarTalkPlacement);
  const bool placed = placement == 1 || placement == 2;
  const int32_t lineHeight = FontHeight(e);
  // A placed talk is wrapped to a readable width wherever its speaker stands.
  if (placed) width = ReadableWidth(e);
  WrapText(e, buffer, t.talkPos, ClampToInt32(width));
  const int32_t boxKind = EngineVarOr0(e, kVarTalkBox);
  const bool boxed = (boxKind == 1 || boxKind == 2) && !TalkTextHidden(e) && EngineVarOr0(e, kVarHideAllText) == 0;
  if (placed && !goOn) {
    int32_t lines = 0, widest = 0;
    MeasureLines(e, buffer, t.talkPos, lines, widest);
    const int64_t block = int64_t{lines} * lineHeight + (boxed ? 2 * kBoxPadY : 0);
    const int64_t foot = EngineVarOr0(e, kVarTalkFootRow) > 0 ? EngineVarOr0(e, kVarTalkFootRow) : kScreenHeight;
    int64_t bottom = foot;  // one past the block's last row
    int64_t x = kScreenWidth / 2;
    if (placement == 1 && IsActor(a) && s.overhead) {
      // Above the speaker's head: no lower than its talk position, clear of what of it was drawn.
      const Actor& g = ActorOf(e, a);
      bottom = s.y;
      if (g.drawnTop < kNothingDrawnTop) bottom = std::min<int64_t>(bottom, int64_t{g.drawnTop} - 2);
      x = s.x;
      if (bottom - block < 0) bottom = foot;  // no room above the head: at the foot
    }
    const int64_t half = (widest + 1) / 2 + (boxed ? kBoxPadX : 0);
    if (s.centre)
      x = std::clamp<int64_t>(x, kScreenMargin + half, std::max<int64_t>(kScreenWidth - kScreenMargin - half, kScreenMargin + half));
    else
      x = std::clamp<int64_t>(x, kScreenMargin, std::max<int64_t>(kScreenWidth - kScreenMargin - widest, kScreenMargin));
    const int64_t top = std::max<int64_t>(bottom - block, 0) + (boxed ? kBoxPadY : 0);
    t.talkOriginX = ClampToInt32(x);
    t.talkOriginY = ClampToInt32(top);
    t.textY = t.talkOriginY;
  }
  if (!goOn) t.textX = LineStartX(e, buffer, t.talkPos, t.talkOriginX, s.centre, true);
  t.lineStart = goOn ? 0 : 1;  // continued text goes on within its line
  t.printMode = 0;
  const int32_t unit = ReadVar(e, kVarTalkDelayUnit);

  int32_t state = kTalkShowing;
  int32_t p = t.talkPos;
  t.pausedPart = 0;
  // The box behind each whole line, drawn as the line begins; with the rectangle it covers.
  bool boxLine = boxed && !goOn;
  bool firstLine = true;
  bool anyBox = false;
  TextBacking boxes{0, 0, -1, -1};
  for (;;) {
    if (boxLine) {
      boxLine = false;
      const int32_t w = MeasureLine(e, buffer, p);
      if (w <= 1) continue;  // an empty line has no box
      TextBacking b{t.textX - kBoxPadX, t.textY - (firstLine ? kBoxPadY : 0), t.textX + w - 1 + kBoxPadX,
                    t.textY + lineHeight - 1 + (MoreLines(buffer, p) ? 0 : kBoxPadY)};
      DrawTextBacking(e, &b, 1, boxKind, s.colour);
      boxes = anyBox ? TextBacking{std::min(boxes.left, b.left), std::min(boxes.top, b.top),
                                   std::max(boxes.right, b.right), std::max(boxes.bottom, b.bottom)}
                     : b;
      anyBox = true;
      firstLine = false;
    }
    const uint8_t c = buffer[p];
    if (c == 0) break;
    bool newLine = false;
    if (c == kNewLine) {
      newLine = true;
      ++p;
    } else if (c == kEscape) {
      const uint8_t k = p + 1 < kTalkBuffer ? buffer[p + 1] : 0;
      if (k == 0) ReportError(e, "Illegal ESCAPE_TOKEN in print string");
      if (k == 'n') {
        newLine = true;
        p += 2;
      } else if (k == 'T' || k == 't') {
        p = PlayTalkieToken(e, buffer, kTalkBuffer, p);
        continue;
      } else if (k == 'h') {
        p += 2;
        state = kTalkIdle;
        t.continueLine = 1;
        break;
      } else if (k == 'w') {
        p += 2;
        state = kTalkPrintNext;
        t.pausedPart = 1;
        break;
      } else {
        if (!TalkTextHidden(e)) DrawGlyph(e, k, 0);
        t.talkDelay = ClampToInt32(int64_t{t.talkDelay} + unit);
        p += 2;
        continue;
      }
    } else {
      if (!TalkTextHidden(e)) DrawGlyph(e, c, 0);
      t.talkDelay = ClampToInt32(int64_t{t.talkDelay} + unit);
      ++p;
      continue;
    }
    if (newLine) {
      t.textX = LineStartX(e, buffer, p, t.talkOriginX, s.centre, true);
      t.textY = ClampToInt32(int64_t{t.textY} + lineHeight);
      t.lineStart = 1;
      boxLine = boxed;
    }
  }
  t.talkPos = p;
  if (anyBox) {
    // The box is part of the talk text's rectangle, and goes when the text is erased.
    if (t.rectReset) {
      t.rectLeft = boxes.left;
      t.rectTop = boxes.top;
      t.rectRight = boxes.right;
      t.rectBottom = boxes.bottom;
      t.rectReset = 0;
    } else {
      t.rectLeft = std::min(t.rectLeft, boxes.left);
      t.rectTop = std::min(t.rectTop, boxes.top);
      t.rectRight = std::max(t.rectRight, boxes.right);
      t.rectBottom = std::max(t.rectBottom, boxes.bottom);
    }
  }
  if (!t.rectReset) {
    s.textLeft = t.rectLeft;
    s.textTop = t.rectTop;
    s.textRight = t.rectRight;
    s.textBottom = t.rectBottom;
  }
  s.endX = t.textX;
  s.endY = t.textY;
  if (state != kTalkIdle) t.continueLine = 0;
  t.talkState = state;
}

void StopTalking(Engine& e) {
  TextState& t = e.text;
  t.talkState = kTalkIdle;
  t.talkDelay = 0;
  const int32_t a = EngineVarOr0(e, kVarTalkingActor);
  if (IsActor(a)) {
    if (InCurrentRoom(e, a)) TalkChore(e, a, false);
    SetActorTalking(e, a, 0);
  }
  SetEngineVarIfPresent(e, kVarTalkingActor, 0);
  t.continueLine = 0;
  t.pausedPart = 0;
  t.eraseColour = EngineVarOr0(e, kVarMessageDefault) & 0xFF;
  EraseTalkText(e);
  TextSlot& s = t.slots[kSlotTalk];
  s.endX = s.x;
  s.endY = s.y;
  StopTalkie(e);
}

void SubtractTalkDelay(Engine& e, int32_t jiffies) {
  e.text.talkDelay = std::max(0, ClampToInt32(int64_t{e.text.talkDelay} - jiffies));
}

int32_t TalkState(const Engine& e) { return e.text.talkState; }

void SetTalkEnded(Engine& e) {
  e.text.talkState = kTalkEndedBySound;
  e.text.talkDelay = 0;
}

void ClearTalkDelay(Engine& e) { e.text.talkDelay = 0; }

void EndTalkieLine(Engine& e) {
  const int32_t a = EngineVarOr0(e, kVarTalkingActor);
  if (TalkHeld(e) && e.text.talkState == kTalkShowing) {
    // The voice has ended, the text stays: the speaker stops talking.
    if (IsActor(a)) {
      if (InCurrentRoom(e, a)) TalkChore(e, a, false);
      SetActorTalking(e, a, 0);
    }
    e.text.talkDelay = 0;
    return;
  }
  SetTalkEnded(e);
  if (IsActor(a)) SetActorTalking(e, a, 0);
  // The talk ends now, not in the next frame: scripts never see it ended with its talker still named.
  // Its closing stop of the talkie does nothing, as the sound manager is emptying the line's slot.
  StopTalking(e);
}

}  // namespace qm

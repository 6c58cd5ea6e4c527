// The text layer's state: the six text slots, the talk machine, and the
// charset drawing state (current charset, colour map, text position, the
// rectangle drawn since the last reset, the text-on-screen flag).
#pragma once

#include <cstdint>

namespace qm {

inline constexpr int kTextSlots = 6;
inline constexpr int kTalkBuffer = 256;   // work buffer of printing and talk
inline constexpr int kSmallBuffer = 100;  // work buffer of debug output and the message box
inline constexpr int32_t kMessageStackSize = 500;
inline constexpr int32_t kMessageStackGlob = 6;  // temp glob holding the message stack

enum TextSlotNumber : int32_t { kSlotTalk = 0, kSlotPrint = 1, kSlotDebug = 2, kSlotSystem = 3 };

// One text slot: 22 32-bit fields, saved with the game in this order.
struct TextSlot {
  int32_t defaultX, defaultY;
  int32_t defaultCentre, defaultOverhead, defaultNoTalkAnim, defaultRightEdge, defaultColour, defaultCharset;
  int32_t x, y;
  int32_t endX, endY;
  int32_t centre, overhead, noTalkAnim, rightEdge, colour, charset;
  // Slot 0 only: the screen rectangle of the talk text now shown (left -1: none).
  int32_t textTop, textBottom, textRight, textLeft;
};
static_assert(sizeof(TextSlot) == 22 * 4, "a text slot is 22 32-bit fields");

inline constexpr int kTalkLogLines = 8;  // lines the talk log keeps

// A line said, as the talk log keeps it: who said it (255 the narrator) and its text with its tokens.
struct TalkLogLine {
  int32_t actor = 0;
  uint8_t text[kTalkBuffer] = {};
};

enum TalkStateValue : int32_t { kTalkIdle = 0, kTalkShowing = 1, kTalkEndedBySound = 3, kTalkPrintNext = 255 };

struct TextState {
  TextSlot slots[kTextSlots] = {};

  // The talk machine.
  int32_t talkState = kTalkIdle;
  int32_t talkDelay = 0;        // jiffies
  int32_t talkDelayBase = 60;   // saved with the game
  int32_t talkActor = 0;        // chosen by the begin command (255: the narrator)
  uint8_t talkBuffer[kTalkBuffer] = {};
  int32_t talkPos = 0;          // read position in the talk buffer
  int32_t talkOriginX = 0, talkOriginY = 0;
  int32_t continueLine = 0;     // set by 127 'h': the next talk goes on on the same text line
  int32_t pausedPart = 0;       // set by 127 'w': the rest goes on where the first part ended
  // The lines said last, the newest first (not saved: the player's own reading).
  TalkLogLine talkLog[kTalkLogLines] = {};
  int32_t talkLogCount = 0;

  // Charsets: the one chosen by the cursor command, and the one glyphs are drawn with.
  int32_t selectedCharset = 0;
  int32_t charset = 0;
  int32_t colourMap[16] = {};
  uint8_t translation[256] = {};  // 8-bit glyph colours
  int32_t textColour = 0;
  int32_t textX = 0, textY = 0;
  int32_t rightEdge = 639;
  int32_t lineStart = 1;
  int32_t rectLeft = 0, rectTop = 0, rectRight = 0, rectBottom = 0;
  int32_t rectReset = 1;
  int32_t textOnScreen = 0;
  int32_t printMode = 0;
  int32_t eraseColour = 0;
  int32_t printScroll = 0;  // the main band's scroll offset when the shown text was drawn
};

// Where the talk line is on screen, read from the state alone: the floors
// that draw under the text (the room's strips, the actors) keep its pixels.
// Slot 0's talk text rectangle, when talk text is shown.
inline bool TalkTextRect(const TextState& t, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  const TextSlot& s = t.slots[kSlotTalk];
  if (s.textLeft == -1) return false;
  left = s.textLeft;
  top = s.textTop;
  right = s.textRight;
  bottom = s.textBottom;
  return true;
}
// The rectangle of the talk text on screen: false when no text is on screen.
inline bool TalkTextOnScreen(const TextState& t, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  return t.textOnScreen != 0 && TalkTextRect(t, left, top, right, bottom);
}

}  // namespace qm

// Text on screen: charsets and glyph drawing, the drawing primitives of the
// scripts, the text slots, messages, wrapping and the talk machine.
//
// A charset glob is its whole "CHAR" block: the colour map at 14 (engine
// colours of glyph colours 1..15), bits per pixel at 29, the font height at
// 30, and 256 glyph offsets at 33, each counted from byte 29 (0: no glyph).
// A glyph is width, height, x offset and y offset (signed), then its pixels:
// with 1, 2 or 4 bits one unpadded bit stream, most significant bits first,
// colour 0 transparent; with 8 bits the transparent run-length code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/text_state.h"

namespace qm {

struct Engine;

inline constexpr int32_t kCharsetColourMap = 14;
inline constexpr int32_t kCharsetBitsPerPixel = 29;
inline constexpr int32_t kCharsetFontHeight = 30;
inline constexpr int32_t kCharsetGlyphTable = 33;
inline constexpr int32_t kCharsetHeaderSize = kCharsetGlyphTable + 4 * 256;
inline constexpr int32_t kMaxCharsetNumber = 10;  // the colour array's fixed size

// --- charsets ---

// The text layer at game start: the six slots, every charset's colours, the talk machine idle.
void ResetTextState(Engine& e);
// Loads charset n (checked against its block) and sets its colour entries 1..15 from its colour map.
void LoadCharset(Engine& e, int32_t n);
// Loads charset n when it is not resident, makes it current and copies its colours; variable 80 = n.
void SetCurrentCharset(Engine& e, int32_t n);
void NukeCharset(Engine& e, int32_t n);
// The current charset's colour entries 0..count-1 = the colours translated through the colour table.
void SetCharsetColours(Engine& e, const int32_t* colours, int32_t count);
// Stores entry i of charset n's 16 colours.
void SetCharsetColourEntry(Engine& e, int32_t n, int32_t i, int32_t colour);
int32_t CharsetColourEntry(Engine& e, int32_t n, int32_t i);
// Checks every glyph of charset n against its block; fatal, naming the charset, when one lies outside.
void CheckCharset(Engine& e, int32_t n);
// Makes charset n the one glyphs are drawn with, in text colour `colour`: the colour map and the
// translation of 8-bit glyphs follow. Fatal ("Printing with bad charset") when n is no charset.
void UseCharset(Engine& e, int32_t n, int32_t colour);
int32_t FontHeight(Engine& e);
// Width + x offset of character c in the drawing charset (0 when it has no glyph or none is set).
int32_t GlyphAdvance(Engine& e, uint8_t c);
// The same in charset n, which is loaded when needed; 0 for charset 0.
int32_t GlyphAdvanceIn(Engine& e, int32_t n, uint8_t c);
// Draws c at the text position into the front buffer (and the background) and advances.
void DrawGlyph(Engine& e, uint8_t c, int32_t alsoBackground);
// DrawGlyph for each of `count` characters in turn.
void DrawGlyphs(Engine& e, const uint8_t* chars, int32_t count, int32_t alsoBackground);
// The next drawn glyph starts the drawing rectangle afresh.
void ResetTextRect(Engine& e);

// --- the box behind talk text ---

// A rectangle of the screen, its edges inclusive.
struct TextBacking {
  int32_t left, top, right, bottom;
};
// Darkens the rectangles on the main band (kind 1, half-dark: each colour a darker one against which
// `textColour` shows at a contrast of at least 4.5:1) or fills them (kind 2, opaque: the palette's
// darkest colour), in the front buffer, marking their pixels as text.
void DrawTextBacking(Engine& e, const TextBacking* boxes, int32_t count, int32_t kind, int32_t textColour);

// --- the screen under text ---

void EraseTextArea(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t TextOverlaps(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t MaskHasBits(Engine& e, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t planeStart);
void ClearTextMask(Engine& e);
// The text mask cleared and the text-on-screen flag down (the reload-all step).
void ClearCharsetTextBuffer(Engine& e);
bool TextOnScreen(const Engine& e);
// Slot 0's talk text rectangle, when talk text is shown.
bool TalkTextRect(const Engine& e, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
// The rectangle of the talk text on screen: false when no text is on screen.
bool TalkTextOnScreen(const Engine& e, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);

// --- drawing primitives ---

void PlotPixel(Engine& e, int32_t x, int32_t y, int32_t value);
int32_t ReadPixel(Engine& e, int32_t fromBackground, int32_t x, int32_t y);
enum LineKind : int32_t { kLinePixel = 1, kLineActor = 2, kLineWiz = 3 };
void DrawLine(Engine& e, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t step, int32_t kind, int32_t value);
void DrawBox(Engine& e, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);

// --- messages ---

// Width in pixels of the line starting at p of a zero-terminated text, in the drawing charset.
int32_t MeasureLine(Engine& e, const uint8_t* text, int32_t p);
// Turns spaces into line breaks (13) so that lines fit maxWidth.
void WrapText(Engine& e, uint8_t* text, int32_t p, int32_t maxWidth);
// Copies a message through the message stack into a work buffer of `capacity` bytes; a longer
// one is "Message too long", or cut when `cut` is set.
std::string CopyMessage(Engine& e, const std::string& message, int32_t capacity, bool cut);
// Prints the message with the slot's settings.
void PrintLine(Engine& e, int32_t slot, const std::string& message, int32_t alsoBackground);
void StartTalk(Engine& e, const std::string& message);
// A costume's talkie event: the actor speaks `text` with the talk slot's defaults in its talk colour.
void SpeakActorLine(Engine& e, int32_t actor, const std::string& text);
void ProcessTalk(Engine& e);
// Line n of the talk log (1 the newest): who said it and its text; false when the log holds no such line.
bool TalkLogLineAt(const Engine& e, int32_t n, int32_t& actor, std::string& text);
void StopTalking(Engine& e);
void DebugPrint(Engine& e, const std::string& message);
void ShowMessageText(Engine& e, const std::string& message);
// Counts the talk delay down by the frame's jiffies, not below 0.
void SubtractTalkDelay(Engine& e, int32_t jiffies);
int32_t TalkState(const Engine& e);
// The sound manager ends talk: when the talkie line's slot is emptied, at once (StopTalking: idle,
// nobody talking, the text erased); when the talkie sound is stopped, state 3 with no delay, which the
// next ProcessTalk stops; when the talkie channel is stopped, no delay.
void EndTalkieLine(Engine& e);
void SetTalkEnded(Engine& e);
void ClearTalkDelay(Engine& e);
// Print command 254 (begin): the current fields from the defaults; for the talk slot the talking actor.
void BeginTextSlot(Engine& e, int32_t slot);
// Print command 255: the defaults from the current fields.
void SaveTextSlot(Engine& e, int32_t slot);
// Sets the talking actor chosen by a begin command; a real actor's talk colour becomes slot 0's colour.
void SetTalkActor(Engine& e, int32_t actor);

}  // namespace qm

// The text opcodes: printing and talk with their slot settings, stopping a
// talk, and the line, box and pixel helpers.
#include <string>
#include <vector>

#include "core/engine.h"
#include "script/arrays.h"
#include "script/handlers.h"
#include "script/interpreter.h"
#include "text/language.h"
#include "text/text.h"

namespace qm {

namespace {

// Which talking actor a print opcode names.
enum class PrintActor { Unchanged, Narrator, Popped };

// The zero-terminated text that follows in the code; pc moves past it.
std::string CodeString(Engine& e) {
  // Bytes are read up to and including the terminating zero, so pc ends on the byte after the
  // text. For example, "Hi" followed by a zero gives "Hi" and advances pc by 3.
  std::string s;
  for (uint8_t c; (c = FetchByte(e)) != 0;) s += static_cast<char>(c);
  return s;
}

// Only the low byte indexes the translation table, so colour 0x1FF reads entry 255.
int32_t Translate(Engine& e, int32_t colour) { return e.frame.colorTranslation[colour & 0xFF]; }

// The slot decides where finished text goes. Talk starts a talk, and a narrator print first sets
// talkActor to 255. Print goes to the print slot's line and debug goes to debug output. Any other
// slot, such as system, shows as message text.
void Emit(Engine& e, int32_t slot, PrintActor actor, const std::string& text) {
  switch (slot) {
    case kSlotTalk:
      if (actor == PrintActor::Narrator) e.text.talkActor = 255;
      StartTalk(e, text);
      break;
    case kSlotPrint: PrintLine(e, kSlotPrint, text, 1); break;
    case kSlotDebug: DebugPrint(e, text); break;
    default: ShowMessageText(e, text); break;
  }
}

// Each call handles one subcommand. Most subcommands change the slot's saved settings; 75 and 194
// emit text with them. Setting a position or either centring mode clears overhead.
void PrintCommand(Engine& e, int32_t slot, PrintActor actor) {
  const uint8_t sub = FetchByte(e);
  TextSlot& s = e.text.slots[slot];
  switch (sub) {
    // y was pushed last, so it pops first.
    case 65:
      s.y = Pop(e);
      s.x = Pop(e);
      s.overhead = 0;
      break;
    case 66: s.colour = Translate(e, Pop(e)); break;
    case 67: s.rightEdge = Pop(e); break;
    case 69:
      s.centre = 1;
      s.overhead = 0;
      break;
    case 71:
      s.centre = 0;
      s.overhead = 0;
      break;
    case 72:
      s.overhead = 1;
      s.noTalkAnim = 0;
      break;
    case 73:
      // The two values are discarded only to keep the stack balanced.
      Pop(e);
      Pop(e);
      break;
    case 74: s.noTalkAnim = 1; break;
    case 75: Emit(e, slot, actor, TranslateText(e, CodeString(e))); break;
    // The value pushed before the list becomes the first format argument, followed by the list in
    // order. For example, 7 then list {3,4} gives values {7,3,4}.
    case 194: {
      int32_t list[31];
      const int32_t n = PopList(e, list, 31);
      std::vector<int32_t> values{Pop(e)};
      values.insert(values.end(), list, list + n);
      const std::string format = TranslateText(e, CodeString(e));
      Emit(e, slot, actor, FormatText(e, format, values, true));
      break;
    }
    case 249: {
      int32_t list[16];
      const int32_t n = PopList(e, list, 16);
      // A single colour only sets the slot colour. With two or more, the charset colours are set
      // as well, and the first colour still becomes the slot colour.
      if (n != 1) SetCharsetColours(e, list, n);
      e.text.slots[slot].colour = Translate(e, list[0]);
      break;
    }
    // For actor prints, the talking actor is popped here; OpPrintEgo pushes it ahead of time.
    case 254:
      BeginTextSlot(e, slot);
      if (actor == PrintActor::Popped) SetTalkActor(e, Pop(e));
      if (actor == PrintActor::Narrator) e.text.talkActor = 255;
      break;
    case 255: SaveTextSlot(e, slot); break;
    default: IllegalSubopcode(e, sub);
  }
}

// Talk opcodes carry their text inline. They begin the talk slot and set the actor before
// starting, so the talk uses fresh slot settings.
void Talk(Engine& e, int32_t actor) {
  BeginTextSlot(e, kSlotTalk);
  SetTalkActor(e, actor);
  StartTalk(e, TranslateText(e, CodeString(e)));
}

}  // namespace

void OpPrintLine(Engine& e) { PrintCommand(e, kSlotTalk, PrintActor::Narrator); }
void OpPrintText(Engine& e) { PrintCommand(e, kSlotPrint, PrintActor::Unchanged); }
void OpPrintDebug(Engine& e) { PrintCommand(e, kSlotDebug, PrintActor::Unchanged); }
void OpPrintSystem(Engine& e) { PrintCommand(e, kSlotSystem, PrintActor::Unchanged); }
void OpPrintActor(Engine& e) { PrintCommand(e, kSlotTalk, PrintActor::Popped); }

// The ego goes on the stack for the begin command, which takes the talking
// actor from there; the other commands pop nothing of it.
void OpPrintEgo(Engine& e) {
  // The subcommand byte is only peeked at: pc is restored so PrintCommand reads the same byte
  // again.
  const int32_t pc = e.script.pc;
  if (FetchByte(e) == 254) Push(e, ReadVar(e, kVarEgo));
  e.script.pc = pc;
  PrintCommand(e, kSlotTalk, PrintActor::Popped);
}

// Only the low byte of the popped value names the actor.
void OpTalkActor(Engine& e) { Talk(e, Pop(e) & 0xFF); }
void OpTalkEgo(Engine& e) { Talk(e, ReadVar(e, kVarEgo)); }
void OpStopTalking(Engine& e) { StopTalking(e); }

void OpTalkLog(Engine& e) {
  const uint8_t sub = FetchByte(e);
  // The index is popped before the subcommand is checked. Sub 1 gives 0 when no log line exists at
  // that index.
  const int32_t n = Pop(e);
  int32_t actor = 0;
  std::string text;
  const bool found = TalkLogLineAt(e, n, actor, text);
  switch (sub) {
    case 1: Push(e, found ? actor : 0); return;
    case 2: Push(e, NewStringArray(e, kVarTempArray, text)); return;
    default: IllegalSubopcode(e, sub);
  }
}

void OpDrawLine(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const int32_t step = Pop(e), id = Pop(e);
  const int32_t y2 = Pop(e), x2 = Pop(e), y1 = Pop(e), x1 = Pop(e);
  // Sub 55 draws along the line with actors, 63 with Wiz images, and any other sub with pixels.
  const int32_t kind = sub == 55 ? kLineActor : sub == 63 ? kLineWiz : kLinePixel;
  DrawLine(e, x1, y1, x2, y2, step, kind, id);
}

// A colour with bit 15 copies the box from the background; 8192 and 16384
// keep their copying meaning; any other colour is translated and filled.
void OpDrawBox(Engine& e) {
  const int32_t colour = Pop(e);
  const int32_t y2 = Pop(e), x2 = Pop(e), y1 = Pop(e), x1 = Pop(e);
  int32_t value;
  // Bit 15 is tested first, so 0x8000|8192 still copies from the background.
  if (colour & 0x8000)
    value = -1;
  else if (colour == 8192 || colour == 16384)
    value = colour;
  else
    value = Translate(e, colour);
  DrawBox(e, x1, y1, x2, y2, value);
}

void OpGetPixel(Engine& e) {
  const uint8_t sub = FetchByte(e);
  const int32_t y = Pop(e), x = Pop(e);
  if (sub != 218 && sub != 219) return;
  const int32_t v = ReadPixel(e, sub == 219 ? 1 : 0, x, y);
  // Sub 219 reads layer 1 and 218 reads layer 0. A negative read stays -1 and is not translated.
  Push(e, v < 0 ? -1 : Translate(e, v));
}

}  // namespace qm

/*
 * Reads costume data from a loaded "AKOS" glob and runs the per-limb animation it describes.
 * OpenCostume finds the child blocks once. Most later reads go through the Costume* helpers, which
 * check that the bytes lie inside one block and otherwise raise CostumeFault. StartAnim turns a
 * chore and a facing into a sequence and calls SetupSequence, which fills each chosen limb's
 * AnimState from the "AKCH" table. AnimateActor then steps each limb that has a nonzero command
 * through StepLimb, which walks the "AKSQ" token stream; the events that stream raises are queued
 * with QueueAnimEvent, and actor variables and conditions are the state streams share.
 */
#include "actor/akos.h"

#include <string>
#include <utility>

#include "actor/actors.h"
#include "core/engine.h"
#include "platform/files.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "core/random.h"
#include "core/vars.h"
#include "sound/sound.h"

namespace qm {

namespace {

// Skips the 8-byte block header, so p points at the payload and size excludes the header; a
// missing block keeps its id so later faults can name it.
CostumePart Part(Engine& e, uint32_t id, const uint8_t* akos) {
  const uint8_t* b = findBlock(e, id, akos);
  if (!b) return CostumePart{nullptr, 0, id};
  return CostumePart{b + 8, static_cast<int32_t>(BlockSize(b)) - 8, id};
}

}  // namespace

void CostumeFault(Engine& e, const Costume& c, const CostumePart& part, const std::string& what) {
  ReportError(e, "costume %d: %s (%s block)", c.number, what, BlockIdString(part.id));
}

// Both checks run before any read; the widened int64 sum keeps at + count from overflowing when
// costume offsets are large.
void CostumeNeed(Engine& e, const Costume& c, const CostumePart& part, int64_t at, int64_t count) {
  if (!part) CostumeFault(e, c, part, "the block is missing");
  if (at < 0 || count < 0 || at + count > part.size)
    CostumeFault(e, c, part,
                 Format("%d bytes at %d lie outside its %d bytes", static_cast<int32_t>(count),
                        static_cast<int32_t>(at), part.size));
}

uint32_t CostumeU8(Engine& e, const Costume& c, const CostumePart& part, int64_t at) {
  CostumeNeed(e, c, part, at, 1);
  return part.p[at];
}
uint32_t CostumeU16(Engine& e, const Costume& c, const CostumePart& part, int64_t at) {
  CostumeNeed(e, c, part, at, 2);
  return ReadLE16(part.p + at);
}
// Sign-extends the checked 16-bit value, so bytes FF FF read as -1.
int32_t CostumeS16(Engine& e, const Costume& c, const CostumePart& part, int64_t at) {
  return static_cast<int16_t>(CostumeU16(e, c, part, at));
}
uint32_t CostumeU32(Engine& e, const Costume& c, const CostumePart& part, int64_t at) {
  CostumeNeed(e, c, part, at, 4);
  return ReadLE32(part.p + at);
}

Costume OpenCostume(Engine& e, int32_t number) {
  Costume c;
  c.number = number;
  const uint8_t* glob = GetGlobAddr(e, kGlobCostume, number);
  if (!glob) ReportError(e, "costume %d is not in memory (AKOS block)", number);
  const int64_t globSize = GetGlobHeapSize(e, kGlobCostume, number);
  // The AKOS block must fit inside the glob that holds it, because each child-block search and
  // size check relies on that outer size.
  if (globSize < 8 || BlockId(glob) != ID_AKOS || BlockSize(glob) < 8 || BlockSize(glob) > globSize)
    ReportError(e, "costume %d: its glob of %d bytes holds no whole AKOS block", number, static_cast<int32_t>(globSize));
  c.akos = glob;
  c.akhd = Part(e, ID_AKHD, glob);
  c.akpl = Part(e, ID_AKPL, glob);
  c.akch = Part(e, ID_AKCH, glob);
  c.aksq = Part(e, ID_AKSQ, glob);
  c.akst = Part(e, ID_AKST, glob);
  c.aksf = Part(e, ID_AKSF, glob);
  c.akfo = Part(e, ID_AKFO, glob);
  c.akof = Part(e, ID_AKOF, glob);
  c.akci = Part(e, ID_AKCI, glob);
  c.akcd = Part(e, ID_AKCD, glob);
  c.akct = Part(e, ID_AKCT, glob);
  c.akaxBlock = findBlock(e, ID_AKAX, glob);
  // Only these four are required; the others stay null parts, and the code that uses them tests
  // them first.
  const std::pair<const CostumePart*, uint32_t> required[] = {
      {&c.akhd, ID_AKHD}, {&c.akpl, ID_AKPL}, {&c.akch, ID_AKCH}, {&c.aksq, ID_AKSQ}};
  for (const auto& [part, id] : required)
    if (!*part) CostumeFault(e, c, CostumePart{nullptr, 0, id}, "the block is missing");
  // Steps back over the 8-byte header, since the palette code takes the whole block.
  c.akplBlock = c.akpl.p - 8;
  c.flags = static_cast<int32_t>(CostumeU16(e, c, c.akhd, 2));
  c.sequences = static_cast<int32_t>(CostumeU16(e, c, c.akhd, 4));
  c.codec = static_cast<int32_t>(CostumeU16(e, c, c.akhd, 8));
  // The size of AKPL is its colour count, one byte per colour.
  if (c.akpl.size < 1 || c.akpl.size > 64)
    CostumeFault(e, c, c.akpl, Format("%d colours, 1 to 64 allowed", c.akpl.size));
  return c;
}

// Bytes below 128 are one-byte items; otherwise two bytes form a big-endian value, so C0 01 gives
// 0xC001. Items from 0xC000 up are tokens and lower ones are cels.
int32_t StreamItem(Engine& e, const Costume& c, int64_t p, int32_t& length) {
  const uint32_t b = CostumeU8(e, c, c.aksq, p);
  if (b < 128) {
    length = 1;
    return static_cast<int32_t>(b);
  }
  length = 2;
  return static_cast<int32_t>((b << 8) | CostumeU8(e, c, c.aksq, p + 1));
}

namespace {

// The bytes of the cel entries of a multi-cel frame: count entries of x, y and a cel item from `at`.
int64_t EntryBytes(Engine& e, const Costume& c, int64_t at, int32_t count) {
  int64_t q = at;
  for (int32_t k = 0; k < count; ++k) {
    // Each entry is 4 bytes of x and y, followed by a cel item of one or two bytes, judged by the
    // same 128 rule as StreamItem.
    q += 4;
    q += CostumeU8(e, c, c.aksq, q) < 128 ? 1 : 2;
  }
  return q - at;
}

[[noreturn]] void UndefinedToken(Engine& e, int32_t actor, int32_t item, int64_t p) {
  // 0xC0FF gets its own message before the general one.
  if (item == 0xC0FF) ReportError(e, "No ending condition for actor (%d)", actor);
  ReportError(e, "UNDEFINED AKOS TOKEN(0x%04x):Offset = 0x%08x?", item, static_cast<int32_t>(p));
}

// The whole length of the item at p (tokens with their operands).
int64_t ItemLength(Engine& e, const Costume& c, int32_t actor, int64_t p, int32_t item, int32_t itemLength) {
  // A cel is only its own one or two bytes; tokens count their operands as well.
  if (item < 0xC000) return itemLength;
  switch (item) {
    case 0xC001: case 0xC060: case 0xC061: case 0xC086: case 0xC09F:
      return 2;
    case 0xC015: case 0xC042: case 0xC044: case 0xC050: case 0xC080: case 0xC081: case 0xC083: case 0xC088:
    case 0xC08C: case 0xC08D: case 0xC0A3:
      return 3;
    case 0xC030: case 0xC084: case 0xC08A: case 0xC08E: case 0xC0A0: case 0xC0A1: case 0xC0A2: case 0xC0A4:
    case 0xC0A5:
      return 4;
    case 0xC010: case 0xC016: case 0xC017: case 0xC018: case 0xC019: case 0xC031: case 0xC040:
    case 0xC090: case 0xC091: case 0xC092: case 0xC093: case 0xC094: case 0xC095:
      return 5;
    case 0xC085: case 0xC087: case 0xC089: case 0xC08B:
      return 6;
    case 0xC070: case 0xC071: case 0xC072: case 0xC073: case 0xC074: case 0xC075: case 0xC082:
      return 7;
    case 0xC020:
      // A count byte at p+2, then that many cel entries from p+3.
      return 3 + EntryBytes(e, c, p + 3, static_cast<int32_t>(CostumeU8(e, c, c.aksq, p + 2)));
    case 0xC025:
      return 7 + EntryBytes(e, c, p + 7, static_cast<int32_t>(CostumeU8(e, c, c.aksq, p + 6)));
    case 0xC021: case 0xC022: case 0xC045: case 0xC046: case 0xC047: case 0xC048: case 0xC0A6: case 0xC0A7:
      // These tokens store their own total length at p+2.
      return CostumeU8(e, c, c.aksq, p + 2);
    default:
      UndefinedToken(e, actor, item, p);
  }
}

// Selector 0..5 gives ==, !=, <, <=, >, >=; any other value falls back to >=.
bool Compare(int32_t which, int32_t a, int32_t b) {
  switch (which) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return a < b;
    case 3: return a <= b;
    case 4: return a > b;
    default: return a >= b;
  }
}

}  // namespace

// kNoPosition marks a limb with no sequence, which StartAnim's facing pass skips; command 0 keeps
// AnimateActor from stepping the limb.
void ResetAnimation(Engine& e, int32_t actor) {
  Actor& a = ActorSlot(e, actor);
  a.aux = ActorAux{};
  AnimState& s = a.anim;
  s.hiddenLimbs = 0;
  for (int n = 0; n < kLimbs; ++n) {
    s.command[n] = 0;
    s.current[n] = s.start[n] = s.end[n] = s.sequence[n] = kNoPosition;
  }
}

void SetupSequence(Engine& e, int32_t actor, int32_t sequence, int32_t limbMask) {
  Actor& a = ActorSlot(e, actor);
  const Costume c = OpenCostume(e, a.costume);
  // A sequence out of range, or one with a zero AKCH offset, leaves every limb as it was.
  if (sequence < 0 || sequence >= c.sequences) return;
  const int64_t offset = CostumeU16(e, c, c.akch, int64_t{2} * sequence);
  if (offset == 0) return;
  // At the sequence's offset: a 16-bit mask where bit 0x8000>>n means limb n has an entry, then
  // one entry per set bit in limb order.
  const uint32_t mask = CostumeU16(e, c, c.akch, offset);
  int64_t q = offset + 2;
  AnimState& s = a.anim;
  for (int n = 0; n < kLimbs; ++n) {
    if (!(mask & (0x8000u >> n))) continue;
    const uint32_t command = CostumeU8(e, c, c.akch, q++);
    const bool operands = command != 1 && command != 4 && command != 5;
    // A limb outside limbMask still has its 4 operand bytes skipped, so q stays aligned with the
    // next limb's entry.
    if (!(limbMask & (0x8000 >> n))) {
      if (operands) q += 4;
      continue;
    }
    int32_t start = 0;
    if (command == 4) {
      s.hiddenLimbs |= 1u << n;
      continue;
    }
    if (command == 5) {
      s.hiddenLimbs &= ~(1u << n);
      continue;
    }
    // Command 1 parks the limb at position 0 with command 0, so it stays still but keeps its
    // sequence number for later facing changes.
    if (command == 1) {
      s.command[n] = 0;
      s.start[n] = s.end[n] = s.current[n] = 0;
      s.sequence[n] = sequence;
    } else {
      start = static_cast<int32_t>(CostumeU16(e, c, c.akch, q));
      const int32_t length = static_cast<int32_t>(CostumeU16(e, c, c.akch, q + 2));
      q += 4;
      int32_t table = 0, count = 0;
      // AKSF rows are 6 bytes: the start position, then its frame table and frame count that token
      // 0xC088 jumps through. The loop stays inside size/6 rows, so plain reads suffice here.
      if (c.aksf) {
        const int32_t entries = c.aksf.size / 6;
        int32_t i = 0;
        for (; i < entries; ++i)
          if (static_cast<int32_t>(ReadLE16(c.aksf.p + 6 * i)) == start) break;
        if (i == entries) ReportError(e, "Sequence not found in actor %d costume %d", actor, c.number);
        table = ReadLE16(c.aksf.p + 6 * i + 2);
        count = ReadLE16(c.aksf.p + 6 * i + 4);
      }
      s.command[n] = static_cast<uint8_t>(command);
      s.sequence[n] = sequence;
      // For example, start 40 and length 12 give end 52; command 2 wraps back to 40 once it passes
      // 52.
      s.end[n] = start + length;
      s.start[n] = start;
      s.current[n] = start;
      s.frameTable[n] = table;
      s.frameCount[n] = count;
    }
    int32_t support = 0;
    // AKST rows are 8 bytes, a 32-bit start and its support value; a command-1 limb searches for
    // start 0.
    if (c.akst) {
      const int32_t entries = c.akst.size / 8;
      int32_t i = 0;
      for (; i < entries; ++i)
        if (ReadLE32(c.akst.p + 8 * i) == static_cast<uint32_t>(start)) break;
      if (i == entries) ReportError(e, "Sequence 0x%08x not found in actor %d costume", start, actor);
      support = static_cast<int32_t>(ReadLE32(c.akst.p + 8 * i + 4));
    }
    s.support[n] = support;
  }
}

// Chores 56..60 stand for the actor's own init, walk, stand, talk-start and talk-stop chores and
// are swapped for them before use.
void StartAnim(Engine& e, int32_t actor, int32_t chore, int32_t direction) {
  CheckRange(e, "StartAnim Illegal actor %d", actor, kFirstActor, kLastActor);
  if (chore < 0 || chore >= kChores) ReportError(e, "Illegal chore %d, actor %d", chore, actor);
  if (direction < 0 || direction > 3) ReportError(e, "Illegal direction %d, actor %d", direction, actor);
  Actor& a = ActorSlot(e, actor);
  switch (chore) {
    case 56: chore = a.initChore; break;
    case 57: chore = a.walkChore; break;
    case 58: chore = a.standChore; break;
    case 59: chore = a.talkStartChore; break;
    case 60: chore = a.talkStopChore; break;
    default: break;
  }
  // An actor outside the current room, or one with no costume, only records the new facing and the
  // restore flag.
  if (a.room == e.room.currentRoom && a.costume != 0) {
    a.startInitChore = 0;
    a.animCounter = 0;
    a.needsRedraw = 1;
    if (chore == a.initChore) ResetAnimation(e, actor);
    if (chore != kTurnChore) {
      // Four sequences per chore, one per facing: chore 3 facing 2 is sequence 14.
      SetupSequence(e, actor, chore * 4 + direction, 0xFFFF);
      a.currentChore = static_cast<uint8_t>(chore);
    }
    // A.direction still holds the old facing here. Each limb whose sequence has another facing is
    // set up again for its own chore, alone: sequence 13 turned to facing 2 becomes (13 & 0xFC) |
    // 2 = 14.
    if (direction != a.direction) {
      for (int n = 0; n < kLimbs; ++n) {
        const int32_t seq = a.anim.sequence[n];
        if (seq != kNoPosition && (seq & 3) != direction)
          SetupSequence(e, actor, (seq & 0xFC) | direction, 0x8000 >> n);
      }
    }
  }
  // Stored even when the room test failed, so the facing is right when the actor is drawn later.
  a.direction = static_cast<uint8_t>(direction);
  a.needsRestore = 1;
}

void AnimateActor(Engine& e, int32_t actor) {
  if (actor <= 0 || actor > kLastActor) return;
  Actor& a = ActorSlot(e, actor);
  if (a.costume == 0) return;
  // With animPeriod 3, calls one and two return early and the third steps and resets the count; a
  // period of 0 or 1 steps on every call.
  if (++a.animCount < a.animPeriod) return;
  a.animCount = 0;
  bool any = false;
  // Nothing in a step allocates a glob (events are only queued), so the costume's blocks stay put.
  const Costume c = OpenCostume(e, a.costume);
  for (int n = 0; n < kLimbs; ++n)
    if (a.anim.command[n] != 0 && StepLimb(e, actor, n, c)) any = true;
  if (any) a.needsRedraw = a.needsRestore = 1;
}

int32_t StepLimb(Engine& e, int32_t actor, int32_t limb, const Costume& c) {
  Actor& a = ActorSlot(e, actor);
  AnimState& s = a.anim;
  const int32_t command = s.command[limb];
  // p0 lets the return value report a move even when no cel was met.
  int64_t p = s.current[limb];
  const int64_t p0 = p;
  bool changed = false, skipping = false;
  auto var = [&](int64_t at) { return GetActorVar(e, actor, static_cast<int32_t>(CostumeU8(e, c, c.aksq, at))); };
  auto setVar = [&](int64_t at, int32_t v) {
    SetActorVar(e, actor, static_cast<int32_t>(CostumeU8(e, c, c.aksq, at)), v);
  };
  auto sound = [&](int32_t n) { return GetActorSoundEntry(e, actor, n); };
  auto target = [&](int64_t at) { return static_cast<int64_t>(CostumeU16(e, c, c.aksq, at)); };
  auto s16 = [&](int64_t at) { return CostumeS16(e, c, c.aksq, at); };
  auto u8 = [&](int64_t at) { return static_cast<int32_t>(CostumeU8(e, c, c.aksq, at)); };

  for (int32_t tokens = 0;; ++tokens) {
    // Every token read counts, including those passed while skipping, so a stream that loops among
    // tokens ends in a fault.
    if (tokens >= kMaxTokensPerStep)
      CostumeFault(e, c, c.aksq,
                   Format("limb %d of actor %d passed %d items from %d without reaching a cel or an end", limb,
                          actor, kMaxTokensPerStep, static_cast<int32_t>(p0)));
    // 1. Move on from the item at p.
    int32_t len = 0;
    switch (command) {
      // Command 2 loops: stepping past end wraps to start.
      case 2:
        StreamItem(e, c, p, len);
        p += len;
        if (p > s.end[limb]) p = s.start[limb];
        break;
      case 3:
        // Command 3 stops on the end item and stays there.
        if (p != s.end[limb]) {
          StreamItem(e, c, p, len);
          p += len;
        }
        break;
      case 6:
      // Commands 6 and 8 step over whole tokens with their operands. Leaving a condition token
      // still counts as a change, and leaving 0xC08E queues its event.
      case 8: {
        const int32_t item = StreamItem(e, c, p, len);
        if (item >= 0xC045 && item <= 0xC048) changed = true;
        if (item == 0xC08E) QueueAnimEvent(e, 7, actor, s16(p + 2), 0);
        p += ItemLength(e, c, actor, p, item, len);
        break;
      }
      default:
        break;
    }
    // 2. The item at p.
    const int32_t item = StreamItem(e, c, p, len);
    // While skipping, every item up to 0xC09F is stepped over unexecuted, cels included.
    if (skipping && item != 0xC09F) continue;
    // 3. A cel or a token that ends the step.
    if (item < 0xC000) {
      changed = true;
      break;
    }
    // These tokens hold the limb on themselves; the next step moves on from them.
    if (item == 0xC001 || item == 0xC020 || item == 0xC025 || item == 0xC08E) break;
    if (item == 0xC021 || item == 0xC022) {
      changed = true;
      break;
    }
    // 4. A command token.
    int64_t jump = -1;
    // Tokens that do not jump fall through to the next loop pass, which steps past them and reads
    // the following item within the same step.
    switch (item) {
      case 0xC010: setVar(p + 4, s16(p + 2)); break;
      case 0xC015: QueueAnimEvent(e, 3, actor, sound(u8(p + 2)), 0); break;
      case 0xC016: if (IsSoundRunning(e, sound(var(p + 4))) != 0) jump = target(p + 2); break;
      case 0xC017: if (IsSoundRunning(e, sound(var(p + 4))) == 0) jump = target(p + 2); break;
      case 0xC018: if (IsSoundRunning(e, sound(u8(p + 4))) != 0) jump = target(p + 2); break;
      case 0xC019: if (IsSoundRunning(e, sound(u8(p + 4))) == 0) jump = target(p + 2); break;
      case 0xC030: jump = target(p + 2); break;
      case 0xC031:
        if (var(p + 4) != 0) {
          setVar(p + 4, 0);
          jump = target(p + 2);
        }
        break;
      // Adds in unsigned arithmetic so the sum wraps instead of overflowing a signed int.
      case 0xC040: setVar(p + 4, static_cast<int32_t>(static_cast<uint32_t>(var(p + 4)) + static_cast<uint32_t>(s16(p + 2)))); break;
      case 0xC042: QueueAnimEvent(e, 9, actor, sound(u8(p + 2)), 0); break;
      case 0xC044: QueueAnimEvent(e, 9, actor, sound(var(p + 2)), 0); break;
      case 0xC045: SetUserCondition(e, actor, u8(p + 3), var(p + 4)); break;
      case 0xC046: setVar(p + 4, TestUserCondition(e, actor, u8(p + 3))); break;
      case 0xC047: SetTalkCondition(e, actor, u8(p + 3)); break;
      case 0xC048: setVar(p + 4, TestTalkCondition(e, actor, u8(p + 3))); break;
      case 0xC050: break;
      case 0xC060: SetActorVar(e, actor, 0, static_cast<int32_t>(static_cast<uint32_t>(GetActorVar(e, actor, 0)) + 1)); break;
      case 0xC061: QueueAnimEvent(e, 3, actor, sound(0), 0); break;
      case 0xC070: case 0xC071: case 0xC072: case 0xC073: case 0xC074: case 0xC075:
        // For example, 0xC072 jumps when the variable is below the signed operand at p+5.
        if (Compare(item - 0xC070, var(p + 4), s16(p + 5))) jump = target(p + 2);
        break;
      case 0xC080: QueueAnimEvent(e, 4, actor, u8(p + 2), 0); break;
      case 0xC081: QueueAnimEvent(e, 4, actor, var(p + 2), 0); break;
      case 0xC082: {
        const int32_t low = s16(p + 2), high = s16(p + 4);
        const int32_t span = high - low + 1;
        // An empty range gives its low end.
        const int32_t r = span > 0 ? low + NextRandom(e) % span : low;
        SetEngineVarIfPresent(e, kVarLastRandom, r);
        setVar(p + 6, r);
        break;
      }
      case 0xC083: QueueAnimEvent(e, 5, actor, u8(p + 2), 0); break;
      case 0xC084: QueueAnimEvent(e, 4, var(p + 2), var(p + 3), 0); break;
      case 0xC085: SetActorVar(e, var(p + 2), u8(p + 3), s16(p + 4)); break;
      case 0xC086: QueueAnimEvent(e, 1, actor, 0, 0); break;
      case 0xC087: QueueAnimEvent(e, 6, actor, s16(p + 2), s16(p + 4)); break;
      case 0xC088: {
        if (!c.akfo || !c.aksf) ReportError(e, "AKOS:NO CEL GOTO OFFSET TABLE!");
        const int32_t k = var(p + 2) - 1;
        const int32_t count = s.frameCount[limb];
        if (k < 0 || k > count - 1) ReportError(e, "AKOS:GOTO VAR TO INVALID FRAME! (min %d, max %d)", 0, count - 1);
        // The variable counts frames from 1, so value 1 picks the frame table's first entry.
        jump = CostumeU16(e, c, c.akfo, int64_t{s.frameTable[limb]} + 2 * int64_t{k});
        break;
      }
      case 0xC089: case 0xC08B: case 0xC08C: break;
      case 0xC08A: a.flip = static_cast<uint8_t>(CostumeU16(e, c, c.aksq, p + 2) & 0xFF); break;
      case 0xC08D: QueueAnimEvent(e, 3, actor, sound(var(p + 2)), 0); break;
      case 0xC090: case 0xC091: case 0xC092: case 0xC093: case 0xC094: case 0xC095:
        // A false condition starts skipping up to the next 0xC09F.
        if (!Compare(item - 0xC090, var(p + 4), s16(p + 2))) skipping = true;
        break;
      case 0xC09F: skipping = false; break;
      case 0xC0A0: QueueAnimEvent(e, 8, actor, static_cast<int32_t>(CostumeU16(e, c, c.aksq, p + 2)), 0); break;
      case 0xC0A1: if (a.talking) jump = target(p + 2); break;
      case 0xC0A2: if (!a.talking) jump = target(p + 2); break;
      case 0xC0A3: QueueAnimEvent(e, 8, actor, var(p + 2), 0); break;
      case 0xC0A4: if (EngineVarOr0(e, kVarTalkingActor) != 0) jump = target(p + 2); break;
      case 0xC0A5: if (EngineVarOr0(e, kVarTalkingActor) == 0) jump = target(p + 2); break;
      case 0xC0A6:
      case 0xC0A7: {
        // Layout: 2 length, 3 count, 4 the target of the other case, 6 the list of count targets.
        const bool randomCase = (item == 0xC0A6) == (a.talking == 0);
        const int32_t count = u8(p + 3);
        if (!randomCase || count == 0) {
          jump = target(p + 4);
        } else {
          const int32_t r = NextRandom(e) % count;
          SetEngineVarIfPresent(e, kVarLastRandom, r);
          jump = target(p + 6 + 2 * int64_t{r});
        }
        break;
      }
      default:
        UndefinedToken(e, actor, item, p);
    }
    // A taken jump ends the step with the limb resting on the target item; the next step moves on
    // from that item.
    if (jump >= 0) {
      p = jump;
      break;
    }
  }
  s.current[limb] = static_cast<int32_t>(p);
  // 1 when a cel or a condition change was met, or when the position moved at all; AnimateActor
  // then sets both redraw flags.
  return changed || p != p0 ? 1 : 0;
}

}  // namespace qm

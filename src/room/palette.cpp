/*
 * Keeps the working palette in e.palette.rgb, loads colours into it from a room's PALS block or
 * raw data, edits single entries, scales a range and pushes the result to the display. Each change
 * widens a dirty range and bumps a stamp; ApplyPalette sends the palette only when the range is
 * non-empty, then resets it. ScreenTransition clears dirty rows, consumes the flag set by
 * SetTransitionPending and may fill the screen with a fade colour. Per-actor colour overrides,
 * with -1 meaning unset, are merged with a costume's AKPL colours into costumeColourMap.
 */
#include "room/palette.h"

#include <algorithm>
#include <cstring>

#include "core/engine.h"
#include "core/sound_calls.h"
#include "platform/video.h"
#include "resources/blocks.h"
#include "resources/globs.h"
#include "room/drawing.h"
#include "core/vars.h"

namespace qm {

namespace {

// Together with kNoDirtyHigh this is an empty dirty range: low above any entry and high below any,
// so the first Widen sets both ends.
constexpr int32_t kNoDirtyLow = 1000;
constexpr int32_t kNoDirtyHigh = -1;
constexpr int32_t kAlwaysLoadedEntry = 15;
constexpr uint8_t kKeepThreshold = 252;

void Widen(PaletteState& p, int32_t low, int32_t high) {
  p.dirtyLow = std::min(p.dirtyLow, low);
  p.dirtyHigh = std::max(p.dirtyHigh, high);
}

// The colour loading rule over `count` triples (count already within 0..256 and the data).
void ApplyColors(Engine& e, const uint8_t* rgb, int32_t count) {
  PaletteState& p = e.palette;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* c = rgb + 3 * i;
    // Near-white colours, with all three channels at 252 or more, keep the current entry, except
    // entry 15, which always loads; e.g. (255,253,252) is skipped at entry 20 but copied at entry
    // 15.
    if (i != kAlwaysLoadedEntry && c[0] >= kKeepThreshold && c[1] >= kKeepThreshold && c[2] >= kKeepThreshold)
      continue;
    std::memcpy(p.rgb + 3 * i, c, 3);
  }
  // The whole loaded span is marked dirty, skipped entries included; with count 0 the high end
  // stays as it was, so a clean range stays clean for ApplyPalette.
  Widen(p, 0, count - 1);
  ++p.stamp;
}

// The "PALS" block at `pos` in room glob `n`, checked to lie inside the glob.
const uint8_t* RoomPals(Engine& e, int32_t n, int32_t pos) {
  const uint8_t* room = GetGlobAddr(e, kGlobRoom, n);
  const int32_t size = room ? GetGlobHeapSize(e, kGlobRoom, n) : 0;
  // The block must have a full 8-byte header at pos, and its stated size must be at least that
  // header and stay inside the glob.
  if (!room || pos < 0 || pos > size - 8 || BlockSize(room + pos) < 8 ||
      BlockSize(room + pos) > static_cast<uint32_t>(size - pos))
    ReportError(e, "Can't find palette in room %d", n);
  return room + pos;
}

// Palette `index` of a "PALS" block: its colours and their count (checked 0..256).
const uint8_t* PaletteColours(Engine& e, const uint8_t* pals, int32_t index, int32_t& count) {
  // Negative indexes are rejected before the unsigned cast.
  const uint8_t* block = index < 0 ? nullptr : findWrappedBlock(e, pals, static_cast<uint32_t>(index));
  if (!block) ReportError(e, "Invalid Palette %d\n", index);
  // Three bytes per colour, with a trailing partial triple dropped; e.g. a 776-byte block gives
  // 256 colours.
  count = static_cast<int32_t>((BlockSize(block) - 8) / 3);
  CheckRange(e, "Too many colors (%d) in Palette", count, 0, kPaletteEntries);
  return block + 8;
}

void LoadPalette(Engine& e, const uint8_t* pals, int32_t index) {
  int32_t count = 0;
  const uint8_t* colours = PaletteColours(e, pals, index, count);
  e.palette.loadedColors = count;
  ApplyColors(e, colours, count);
}

bool IsEntry(int32_t i) { return i >= 0 && i < kPaletteEntries; }

}  // namespace

void LoadRoomPalette(Engine& e, int32_t index, const uint8_t* container) {
  // A null container means the current room's PALS at its recorded position.
  if (!container) container = RoomPals(e, e.room.roomResource, e.room.palsPos);
  LoadPalette(e, container, index);
}

void LoadPaletteFromRoom(Engine& e, int32_t index, int32_t room) {
  CheckGlob(e, "LoadPaletteFromRoom", kGlobRoom, room);
  const uint8_t* glob = GetGlobAddr(e, kGlobRoom, room);
  // Here the PALS block is found by searching the room glob rather than by a stored position.
  const uint8_t* pals = glob ? findBlock(e, ID_PALS, glob) : nullptr;
  if (!pals) ReportError(e, "Can't find palette in room %d", room);
  LoadPalette(e, pals, index);
}

void LoadColors(Engine& e, const uint8_t* data, size_t size, int32_t count) {
  const size_t fits = std::min<size_t>(size / 3, kPaletteEntries);
  // count is clamped to the whole triples the buffer holds and to the palette size, and null data
  // loads nothing; e.g. 100 bytes with count 50 loads 33.
  count = data ? static_cast<int32_t>(std::clamp<int64_t>(count, 0, static_cast<int64_t>(fits))) : 0;
  ApplyColors(e, data, count);
}

void RemarkLoadedPalette(Engine& e) {
  PaletteState& p = e.palette;
  // Marks the first loadedColors entries dirty again without changing them, so ApplyPalette
  // resends them.
  const int32_t n = std::clamp(p.loadedColors, 0, kPaletteEntries);
  if (n == 0) return;
  Widen(p, 0, n - 1);
  // The restored colours may differ from what remap tables were made against.
  ++p.stamp;
}

void SetPaletteColor(Engine& e, int32_t index, int32_t red, int32_t green, int32_t blue) {
  // Out-of-range entries are ignored, and each channel is narrowed to a byte, so 300 stores 44.
  if (!IsEntry(index)) return;
  PaletteState& p = e.palette;
  p.rgb[3 * index] = static_cast<uint8_t>(red);
  p.rgb[3 * index + 1] = static_cast<uint8_t>(green);
  p.rgb[3 * index + 2] = static_cast<uint8_t>(blue);
  Widen(p, index, index);
  ++p.stamp;
}

void CopyPaletteColor(Engine& e, int32_t dst, int32_t src) {
  if (!IsEntry(dst) || !IsEntry(src)) return;
  PaletteState& p = e.palette;
  // memmove keeps dst equal to src correct.
  std::memmove(p.rgb + 3 * dst, p.rgb + 3 * src, 3);
  Widen(p, dst, dst);
  ++p.stamp;
}

void SetPaletteIntensity(Engine& e, int32_t first, int32_t last, int32_t redScale, int32_t greenScale,
                         int32_t blueScale) {
  if (last < first) return;
  first = std::max(first, 0);
  last = std::min(last, kPaletteEntries - 1);
  if (last < first) return;
  int32_t count = 0;
  // Scaling reads the room's palette 0, not the current colours, so repeated calls do not
  // compound.
  const uint8_t* source = PaletteColours(e, RoomPals(e, e.room.roomResource, e.room.palsPos), 0, count);
  // Entries the room's palette does not have are left as they are.
  last = std::min(last, count - 1);
  const uint32_t scales[3] = {static_cast<uint32_t>(redScale), static_cast<uint32_t>(greenScale),
                              static_cast<uint32_t>(blueScale)};
  PaletteState& p = e.palette;
  for (int32_t i = first; i <= last; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      const uint64_t s = source[3 * i + ch];
      // Each channel is source times scale over 255: 255 copies it, smaller scales darken it, and
      // larger ones brighten it up to 255; e.g. 200 at scale 300 gives 235.
      const uint64_t v = scales[ch] == 255 ? s : s * scales[ch] / 255;
      p.rgb[3 * i + ch] = static_cast<uint8_t>(std::min<uint64_t>(v, 255));
    }
    Widen(p, first, last);
    ++p.stamp;
  }
}

void ApplyPalette(Engine& e) {
  PaletteState& p = e.palette;
  if (p.dirtyHigh == kNoDirtyHigh) return;
  // All 256 entries are sent, not only the dirty span.
  PG_SetPalette(e, p.rgb, 0, kPaletteEntries - 1, 1);
  p.dirtyLow = kNoDirtyLow;
  p.dirtyHigh = kNoDirtyHigh;
}

int32_t GetPaletteStamp(const Engine& e) { return e.palette.stamp; }

void LoadTestPalette(Engine& e) {
  PaletteState& p = e.palette;
  // Builds four 64-entry ramps of 0..63 (grey, red, green, blue); entry 0 is then forced to black
  // and entry 255 to white, and the result is shown at once.
  for (int i = 0; i < 64; ++i) {
    const uint8_t c = static_cast<uint8_t>(i);
    const uint8_t ramps[4][3] = {{c, c, c}, {c, 0, 0}, {0, c, 0}, {0, 0, c}};
    for (int k = 0; k < 4; ++k) std::memcpy(p.rgb + 3 * (64 * k + i), ramps[k], 3);
  }
  std::memset(p.rgb, 0, 3);
  std::memset(p.rgb + 3 * 255, 255, 3);
  Widen(p, 0, kPaletteEntries - 1);
  ++p.stamp;
  ApplyPalette(e);
}

void ShowScreenNow(Engine& e) {
  RestoreBackgroundRect(e, 0, 0, kPictureWidth - 1, e.screen.bands[0].height - 1);
  ApplyPalette(e);
  EmptyDirtyRects(e);
  CopyBuffersToVideo(e);
}

void SetTransitionPending(Engine& e) { e.palette.transitionPending = 1; }

void ScreenTransition(Engine& e, int32_t effect) {
  // The range check's text carries the value, so the message says which effect was asked for.
  CheckRange(e, "Illegal fade type %d", effect, 0, 1);
  // Bands 0 and 2 are marked as having no dirty rows (top at height, bottom at 0), whether or not
  // a transition is pending.
  for (int band : {0, 2}) {
    VirtualScreen& s = e.screen.bands[band];
    for (int32_t i = 0; i < kScreenStrips; ++i) {
      s.topDirty[i] = s.height;
      s.bottomDirty[i] = 0;
    }
  }
  e.frame.lastDrawnCameraX = e.screen.cameraX;
  PaletteState& p = e.palette;
  if (!p.transitionPending) return;
  p.transitionPending = 0;
  // Effect 1 fills band 0's front buffer with the fade fill colour variable, once the band is
  // checked to fit that buffer, then marks every strip fully dirty and shows it; effect 0 skips
  // this.
  if (effect == 1) {
    VirtualScreen& s = e.screen.bands[0];
    if (s.height > 0) {
      if (s.height > kPictureHeight) ReportError(e, "Screen band 0 is %d rows high", s.height);
      uint8_t* front = GetGlobAddr(e, kGlobBuffer, 1);
      const int64_t bytes = static_cast<int64_t>(kPictureWidth) * s.height;
      if (!front || s.scrollOffset < 0 || s.scrollOffset + bytes > GetGlobHeapSize(e, kGlobBuffer, 1))
        ReportError(e, "ScreenTransition(): band 0's buffer does not hold its %d rows", s.height);
      std::memset(front + s.scrollOffset, static_cast<uint8_t>(ReadVar(e, kVarFadeFillColor)),
                  static_cast<size_t>(bytes));
      for (int32_t i = 0; i < kScreenStrips; ++i) {
        s.topDirty[i] = 0;
        s.bottomDirty[i] = s.height;
      }
    }
    EmptyDirtyRects(e);
    CopyBuffersToVideo(e);
  }
  // Both effects end by refilling the spool buffers and servicing the mixer, but only when a
  // transition was pending.
  FillSpoolBuffers(e);
  ServiceMixerFully(e);
}

// --- actor colours ---

namespace {

// The costume colours of an "AKPL" block: its payload, at most one an entry.
int32_t CostumeColourCount(const uint8_t* akpl) {
  // One colour per payload byte, clamped to 0..kActorColourEntries.
  const int64_t payload = static_cast<int64_t>(BlockSize(akpl)) - 8;
  return static_cast<int32_t>(std::clamp<int64_t>(payload, 0, kActorColourEntries));
}

}  // namespace

void InitActorPalettes(Engine& e) {
  for (int32_t a = 0; a < kActorRecords; ++a) ResetActorColours(e, a);
}

void ResetActorColours(Engine& e, int32_t actor) {
  if (actor < 0 || actor >= kActorRecords) return;
  // -1 marks an entry with no override.
  std::fill_n(e.palette.actorColours[actor], kActorColourEntries, -1);
}

void SetActorColor(Engine& e, int32_t actor, const uint8_t* akpl, int32_t colour, int32_t value) {
  // The actor table ends at actor 61: a 62 would name a record past it.
  CheckRange(e, "Actor %d out of range", actor, kFirstActor, kLastActor);
  if (!akpl) return;
  const int32_t count = CostumeColourCount(akpl);
  // Records value as the override for the first costume colour equal to `colour`; an unmatched
  // colour changes nothing.
  for (int32_t i = 0; i < count; ++i)
    if (akpl[8 + i] == colour) {
      e.palette.actorColours[actor][i] = value;
      return;
    }
}

void BuildCostumeColourMap(Engine& e, int32_t actor, const uint8_t* akpl) {
  CheckRange(e, "Actor %d out of range", actor, 0, kLastActor);
  if (!akpl) return;  // no costume, nothing to draw
  // The payload must hold 1..kActorColourEntries colours; each map entry takes the low byte of the
  // actor's override if set, e.g. 0x1F3 gives 0xF3, else the costume's own colour.
  const int32_t count = static_cast<int32_t>(BlockSize(akpl)) - 8;
  CheckRange(e, "set_actor_palette():RUDA colors (%d)", count, 1, kActorColourEntries);
  const int32_t* entries = e.palette.actorColours[actor];
  for (int32_t i = 0; i < count; ++i)
    e.palette.costumeColourMap[i] = static_cast<uint8_t>(entries[i] != -1 ? entries[i] & 0xFF : akpl[8 + i]);
}

}  // namespace qm

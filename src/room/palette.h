// The engine's colours: the 256-entry palette that every buffer pixel
// indexes, the loading of room palettes and other colour data into it, the
// script colour commands, the dirty range and stamp that tell the video
// layer and the image remapping that colours changed, and the screen
// transition made when the room changes.
//
// Colour loading rule: a loaded colour whose red, green and blue are all 252
// or more leaves the entry as it was (entry 15 excepted, which always takes
// the new colour); such near-whites mark entries that keep the engine's own colours.
//
// Entry numbers from scripts outside 0..255 write nothing and are not
// reported; counts of colours are bounded by 256 and by the data given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm {

struct Engine;

inline constexpr int32_t kPaletteEntries = 256;

// Palette `index` of the "WRAP" inside `container` (a "PALS" block); null: the current room's "PALS".
void LoadRoomPalette(Engine& e, int32_t index, const uint8_t* container = nullptr);
// Palette `index` of room `room`'s "PALS".
void LoadPaletteFromRoom(Engine& e, int32_t index, int32_t room);
// Up to `count` RGB triples of `data` (`size` bytes) with the colour loading rule.
void LoadColors(Engine& e, const uint8_t* data, size_t size, int32_t count);
// Entries 0 .. loaded colour count - 1 changed again (after a game is loaded).
void RemarkLoadedPalette(Engine& e);
void SetPaletteColor(Engine& e, int32_t index, int32_t red, int32_t green, int32_t blue);
void CopyPaletteColor(Engine& e, int32_t dst, int32_t src);
// Entries first..last from the current room's palette 0, each channel scaled by scale / 255.
void SetPaletteIntensity(Engine& e, int32_t first, int32_t last, int32_t redScale, int32_t greenScale,
                         int32_t blueScale);
// Hands all 256 entries to the video layer when any changed since the last time.
void ApplyPalette(Engine& e);
int32_t GetPaletteStamp(const Engine& e);
// The start-up test palette (ramps of grey, red, green and blue, black at 0 and white at 255), applied.
void LoadTestPalette(Engine& e);

// Actor colours. A costume's "AKPL" block lists, for each costume colour
// index, the engine colour it shows (1 to 64 bytes); an actor may replace
// any of them. `akpl` is the whole block of the actor's costume, as the
// costume's block search found it.
//
// Every actor's entries back to -1 (the costume's colours).
void InitActorPalettes(Engine& e);
// Actor `actor`'s entries back to -1, as when its costume changes.
void ResetActorColours(Engine& e, int32_t actor);
// The entry of the first costume colour index whose colour is `colour` gets
// `value`; a colour the costume lacks changes nothing. Actor 1..61.
void SetActorColor(Engine& e, int32_t actor, const uint8_t* akpl, int32_t colour, int32_t value);
// The costume colour map for drawing `actor`: the actor's entry where it has
// one (its low byte), else the costume's colour.
void BuildCostumeColourMap(Engine& e, int32_t actor, const uint8_t* akpl);

// The whole room view restored from the background, the palette applied, and
// the screen copied to the window at once.
void ShowScreenNow(Engine& e);
// Set by the frame loop once a room change has been shown; the next transition consumes it.
void SetTransitionPending(Engine& e);
// Effect 0: no fade; 1: the main band cleared to variable 92's colour and
// shown at once. Either clears the dirty ranges of bands 0 and 2.
void ScreenTransition(Engine& e, int32_t effect);

}  // namespace qm

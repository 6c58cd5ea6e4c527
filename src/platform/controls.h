// Play without a mouse: the keys and pad buttons that move the pointer, jump
// it from hotspot to hotspot and click, their names (as the settings and the
// input files write them) and the player's map of them.
//
// The map is read from the game's section of the settings:
//   KeyClick, KeyRightClick, KeyNextHotspot, KeyPreviousHotspot, KeyMarks,
//   KeyPause, KeyEscape            a key's name, or "none"
//   PadClick, PadRightClick, ...   a pad button's name, or "none"
//   MarksHeld                      1: the marks show while their key is held;
//                                  0 (the default): each press shows or hides them
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls_state.h"

namespace qm {

struct Engine;

// The settings' name of a control that can be mapped ("Click" for KeyClick
// and PadClick), null for the pointer's own moves, which stay on the arrows,
// the pad's cross and its left stick.
const char* ControlSettingName(Control c);

const char* PadButtonName(int32_t button);  // "A", "LeftShoulder", ...; "?" out of range
// The name the key help shows for a button, as the standard layout's glyphs
// name it: "A", "LB", "Start", "Up" (the cross), ...; "none" for no button.
const char* PadButtonGlyph(int32_t button);
const char* PadAxisName(int32_t axis);      // "LeftX", ...
// By name, in any case; nullopt for none.
std::optional<int32_t> PadButtonByName(std::string_view name);
std::optional<int32_t> PadAxisByName(std::string_view name);

// A key by its name: Return, Escape, Backspace, Tab, Space, PageUp, PageDown,
// Home, End, Insert, Delete, F1..F12, or one printable character.
std::optional<int32_t> KeyByName(std::string_view name);
std::string KeyName(int32_t key);

// The map a player has before changing anything.
ControlMap DefaultControlMap();
// The player's map as the game's section of the settings holds it now (an
// entry the engine cannot read keeps its default, and says why on stderr).
ControlMap ReadControlMap(Engine& e);
// Gives a control (Click to Escape) a key, as RemapKey does, and keeps the
// map in the settings (the Key entries of both controls that changed).
// False, changing nothing, for a control or a key that cannot be mapped.
bool GiveControlKey(Engine& e, Control c, int32_t key);
// The control a key or a pad button does under the map (None when nothing).
Control ControlOfKey(const ControlMap& m, int32_t key);
Control ControlOfPadButton(const ControlMap& m, int32_t button);

// Gives control `c` the key `key` (kNoKey: none). A control that had the key
// gets the one `c` had, so that no key does two things; that control is
// returned (None when no other had it).
Control RemapKey(ControlMap& m, Control c, int32_t key);

// A map's setting, as read: "none" (any case) is no key; an unknown name
// keeps `fallback` and says why.
int32_t ParseKeySetting(std::string_view text, int32_t fallback, std::string& why);
int32_t ParsePadSetting(std::string_view text, int32_t fallback, std::string& why);

// Whether the player shows the marks now (held, or toggled on).
bool MarksOn(const ControlsState& s);

// What the game gave for its room (its own places, its things' names) goes
// once another room is entered.
void KeepGivenForRoom(ControlsState& s, int32_t room);

// The pointer's step, in screen pixels, in the nth frame (from 1) a move key
// is held: it starts slow for aiming and grows to a run.
int32_t PointerKeyStep(int32_t heldFrames);
// The step a stick's deflection gives each frame (a dead zone near the middle).
int32_t PointerStickStep(int32_t value);

// The hotspot the pointer jumps to from (x, y): hotspots go left to right
// (then top to bottom) by their points, the room's things first, then the
// places of the game's own (the pointer on one of these is among them), and
// the order wraps around. -1 when there is none.
int32_t NextHotspot(const std::vector<Hotspot>& spots, int32_t x, int32_t y, bool forward);

// Marks every hotspot over a picture of 640 x 480 pixels 0xAARRGGBB (alpha
// 255 where a mark is drawn; the rest is left alone): an object's outline all
// round, an actor's corners, each two pixels of white between one of black so
// that it shows on any ground, and a cross where a click reaches it; its name,
// white in a black box with a white edge, above it (below its cross when there
// is no room above), within the picture.
void DrawMarks(const std::vector<Hotspot>& marks, uint32_t* pixels);

}  // namespace qm

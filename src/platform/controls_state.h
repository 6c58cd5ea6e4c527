// The state of play without a mouse: the player's map of keys and pad
// buttons, what the pad holds, the pointer's run, the marks shown.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qm {

// What a key or a pad button does.
enum class Control : uint8_t {
  None,
  Click,             // the left button, where the pointer is
  RightClick,        // the right button
  NextHotspot,       // the pointer jumps to the next hotspot
  PreviousHotspot,   // and to the one before
  Marks,             // every hotspot marked with its name
  Pause,             // the pause box (the game's pause key)
  Escape,            // the key Escape reaches the game (a cutscene skipped, a menu left)
  PointerLeft,       // held: the pointer moves
  PointerRight,
  PointerUp,
  PointerDown,
};
inline constexpr int kControlCount = 12;

// The pad's buttons and axes, in the standard layout (the names the key help
// shows: A is the lower face button, Start the right-hand middle one).
enum PadButton : int32_t {
  kPadA, kPadB, kPadX, kPadY, kPadBack, kPadGuide, kPadStart, kPadLeftStick, kPadRightStick,
  kPadLeftShoulder, kPadRightShoulder, kPadUp, kPadDown, kPadLeft, kPadRight,
  kPadButtonCount
};
enum PadAxis : int32_t { kPadLeftX, kPadLeftY, kPadRightX, kPadRightY, kPadLeftTrigger, kPadRightTrigger, kPadAxisCount };

// A key as the map holds it: a character code 1..255 (Return 13, Escape 27,
// Backspace 8, Tab 9, Space 32, printable characters as themselves), or
// kKeyDownBase + a key that arrives as a KeyDown message (PageUp, F1, ...).
inline constexpr int32_t kKeyDownBase = 0x100;
inline constexpr int32_t kNoKey = -1;

struct ControlMap {
  int32_t key[kControlCount] = {};  // by control: the key that does it, kNoKey for none
  int32_t pad[kControlCount] = {};  // the pad button, -1 for none
  bool marksHeld = false;
};

// A thing the player can click: an object of the room or an actor, where it
// shows on the screen (inclusive, screen pixels) and the point of it that a
// click reaches; or a place of the game's own (a button, an item of an
// inventory bar), which comes after the room's things.
struct Hotspot {
  int32_t number = 0;  // the object's or the actor's number (0 for a place of the game's own)
  bool actor = false;
  bool own = false;    // a place the game gave (kernel-set hotspot)
  int32_t left = 0, top = 0, right = -1, bottom = -1;
  int32_t x = 0, y = 0;
  std::string name;    // what its mark says ("" for nothing)
  bool operator==(const Hotspot&) const = default;
};

struct ControlsState {
  ControlMap map;                 // the player's, once the settings are read
  bool loaded = false;            // the settings were read (the map holds nothing before)
  uint32_t padHeld = 0;           // bit by PadButton
  int16_t axes[kPadAxisCount] = {};
  int32_t heldFrames = 0;         // frames a move key (or the cross) has been held
  bool marksKeyHeld = false;      // the marks' pad button is down
  bool marksToggled = false;      // shown by a press (toggle mode)
  bool pauseAsked = false;        // the pause box is wanted at the next input
  std::vector<Hotspot> marks;     // the marks shown now (none while hidden)
  // What the game gave for the room it is in (both go when another room is entered):
  int32_t givenRoom = 0;                  // the room they belong to
  std::vector<Hotspot> own;               // places of its own, in the order given
  std::map<int32_t, std::string> names;   // the names of its objects and actors, by number
  // A part of the screen the game's own panel or menu covers (inclusive screen
  // pixels; none while right < left): the room's things under it are out of reach.
  int32_t coverLeft = 0, coverTop = 0, coverRight = -1, coverBottom = -1;
  bool nextKeyToGame = false;             // the next key reaches the game as itself, whatever it does
};

}  // namespace qm

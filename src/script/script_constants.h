// The numbers a script passes to or reads from instructions and engine
// variables, by name: directions, the standard chores, special keys, sound
// channels and the like. One table, read by the instruction reference and by
// the tools that compile scripts.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

// Describes one group of constants. Its key ties it to each ScriptConstantInfo whose set field
// holds the same string, and ScriptConstant compares those strings by content, so a key changed
// here must also change in every row of that set.
struct ConstantSetInfo {
  // Compared with ScriptConstant's set argument character by character, so case and underscores
  // matter: "key_state" and "key" are separate sets.
  const char* key;    // the set's name, e.g. "direction"
  const char* title;  // a heading
  // Free text for the reference, naming the instructions and engine variables that take or give
  // the set's numbers.
  const char* about;  // where these numbers go
};

// One named number. Only the pair of set and name identifies a row: "stand" is 3 in chore and 252
// in animate, and "left" is 0 in direction but 1 in key_state.
struct ScriptConstantInfo {
  // Must equal a key of kConstantSets for the row to fall under a heading. A row with any other
  // string can still be found by ScriptConstant under that string.
  const char* set;   // the key of its set
  // ScriptConstant stops at the first match, so a later row with the same set and name could never
  // be looked up.
  const char* name;  // lower_snake_case, unique within the set
  // Some values are bases that a script adds to: animate face 248 plus direction up (3) gives 251,
  // sound on_channel 10000 plus channel 2 gives 10002, and class set 128 plus class 30 gives 158.
  // The wiz values are bits, so palette plus front is 0x11, which is 17.
  int32_t value;
  const char* meaning;
};

// Twenty-one sets, listed in the same order as their rows appear in kScriptConstants, where each
// set's rows sit together. A new set needs both a row here and rows there under its key.
inline constexpr ConstantSetInfo kConstantSets[] = {
    {"direction", "Directions",
     "An actor's facing: animate-actor, object-direction, the low two bits of an object's actor direction"},
    {"chore", "Chores",
     "Chore numbers of animate-actor; actor-command default-chores gives every actor the standard ones"},
    {"animate", "Special chores of animate-actor",
     "Add a direction to the first two; the engine acts on these itself instead of starting a chore"},
    {"key", "Keys",
     "Key codes in input_event and the key variables (pause_key, cutscene_exit_key, talk_stop_key); "
     "a printable key is its character code, control with a letter is 1 to 26"},
    {"input", "Clicks", "Input_event values of mouse clicks"},
    {"key_state", "Held keys", "Bits of key_state"},
    {"button", "Buttons", "Values of left_button_down and right_button_down"},
    {"channel", "Sound channels",
     "The four mixer channels, given to start-sound channel and in sound_channel, talkie_channel"},
    {"sound", "Sound numbers", "Special sound numbers of the sound instructions"},
    {"class", "Object classes", "Class numbers of class-of-is, set-class and object-at-with-classes"},
    {"actor", "Actors", "Actor numbers and the values that stand for no actor or no change"},
    {"draw", "Object drawing", "Values of draw-object and stamp-object"},
    {"wiz", "Image draw flags", "Bits of the flags of draw-wiz (added together)"},
    {"file", "Files", "File handles and the values of open-file and seek-file"},
    {"result", "Operation results", "Values of operation_result after a save or load"},
    {"save", "Save and load", "The kind of room-command save-load and save-load-named"},
    {"talk", "Talk state", "Values of talk_state"},
    {"line", "Line drawing", "The byte operand of draw-line"},
    {"pixel", "Pixel reading", "The byte operand of get-pixel"},
    {"box", "Box drawing", "Colour values of draw-box"},
    {"kernel", "Engine switches", "First item of the list of kernel-get and kernel-set"},
};

// A value alone does not pick out a name, because values repeat within a set: actor none and
// same_room are both 255, and draw no_state and keep_stamp_position are both -1. The animate
// ranges stay apart: turn_to covers 244 to 247, face covers 248 to 251, and stand is 252. Key f1
// is 0x170, which is 368, or 256 plus 112. Channel count 4 is a bound on channel numbers, not a
// channel.
inline constexpr ScriptConstantInfo kScriptConstants[] = {
    {"direction", "left", 0, "facing left"},
    {"direction", "right", 1, "facing right"},
    {"direction", "down", 2, "facing the player (toward the bottom of the screen); an actor's direction after a reset"},
    {"direction", "up", 3, "facing away from the player"},
    {"chore", "init", 1, "the init chore, started when the actor is shown"},
    {"chore", "walk", 2, "the walk chore"},
    {"chore", "stand", 3, "the stand chore"},
    {"chore", "talk_start", 4, "the chore that starts talking"},
    {"chore", "talk_stop", 5, "the chore that stops talking"},
    {"chore", "turn", 62, "turns the actor to the direction without animating it"},
    {"animate", "turn_to", 244, "244 + direction: the actor turns to the direction (set at once outside the room)"},
    {"animate", "face", 248, "248 + direction: the actor faces the direction at once"},
    {"animate", "stand", 252, "the actor stops and stands"},
    {"key", "backspace", 8, "backspace"},
    {"key", "tab", 9, "tab"},
    {"key", "return", 13, "return or enter"},
    {"key", "escape", 27, "escape"},
    {"key", "space", 32, "the space bar"},
    {"key", "f1", 0x170, "F1, the key that asks for help (256 + its key code)"},
    {"key", "quick_step", 96, "the back-quote key, which single-steps frames when the setting QuickStep is on"},
    {"input", "left_click", 0x8000, "a click of the left button"},
    {"input", "right_click", 0x4000, "a click of the right button"},
    {"key_state", "left", 1, "the left arrow is held"},
    {"key_state", "right", 2, "the right arrow is held"},
    {"key_state", "up", 4, "the up arrow is held"},
    {"key_state", "down", 8, "the down arrow is held"},
    {"key_state", "shift", 16, "shift is held"},
    {"key_state", "control", 32, "control is held"},
    {"button", "down", 128, "the button is held"},
    {"channel", "count", 4, "channels 0 to 3"},
    {"channel", "sound_default", 1, "the default channel of start-sound (sound_channel at start)"},
    {"channel", "talkie_default", 2, "the channel of talkie lines (talkie_channel at start)"},
    {"sound", "none", 0, "no sound"},
    {"sound", "talkie_line", 1, "the talkie line being spoken"},
    {"sound", "on_channel", 10000,
     "10000 + channel: whatever plays on that channel (stop-sound, is-sound-running, volume)"},
    {"class", "set", 128, "128 + class: the class must be set, or is set; a class alone: must be clear, or is cleared"},
    {"class", "flip_y", 29, "an actor of this class walking up or down faces the other way"},
    {"class", "flip_x", 30, "an actor of this class walking left or right faces the other way"},
    {"class", "untouchable", 32, "the object is never found at a point"},
    {"actor", "first", 1, "the first actor number"},
    {"actor", "last", 61, "the last actor number"},
    {"actor", "none", 255, "no actor: text without a speaker"},
    {"actor", "same_room", 255, "the room of put-actor-at and put-actor-at-object that keeps the actor's room"},
    {"draw", "keep_position", -100, "an x or y of draw-object that keeps the image where it is"},
    {"draw", "no_state", -1, "a state of draw-object that moves the image without drawing it"},
    {"draw", "keep_stamp_position", -1, "an x of stamp-object that keeps the image where it is"},
    {"wiz", "palette", 0x01, "load the image's colours into the palette first"},
    {"wiz", "remap", 0x02, "draw through the image's colour remap table"},
    {"wiz", "print", 0x04, "print the image instead of drawing it"},
    {"wiz", "mark_only", 0x08, "draw into the background and only mark the area for showing"},
    {"wiz", "front", 0x10, "draw onto the screen instead of into the background"},
    {"wiz", "polygon", 0x40, "stretch into a polygon: x is the polygon's id"},
    {"wiz", "mask_set", 0x80, "do not draw: set the image's shape in depth mask 1"},
    {"wiz", "mask_clear", 0x100, "do not draw: clear the image's shape from depth mask 1"},
    {"file", "none", -1, "no file: every file instruction accepts it and does nothing"},
    {"file", "read", 1, "open-file mode: read"},
    {"file", "write", 2, "open-file mode: write (any mode but 1)"},
    {"file", "from_start", 1, "seek-file origin: from the start"},
    {"file", "from_here", 2, "seek-file origin: from the current position"},
    {"file", "from_end", 3, "seek-file origin: from the end"},
    {"result", "saved", 201, "the game was saved"},
    {"result", "save_failed", 202, "the game could not be saved"},
    {"result", "loaded", 203, "the game was loaded"},
    {"result", "load_failed", 204, "the game could not be loaded"},
    {"save", "save", 1, "save the game"},
    {"save", "load", 2, "load the game"},
    {"talk", "quiet", 0, "no message or talk line is shown"},
    {"talk", "talkie_ended", 3, "a talkie line has ended"},
    {"line", "actor", 55, "draw the actor at each point"},
    {"line", "image", 63, "draw the image at each point"},
    {"pixel", "screen", 218, "the colour on the screen"},
    {"pixel", "background", 219, "the colour in the room's background"},
    {"box", "copy_background", 0x8000, "a colour with this bit copies the rectangle from the background"},
    {"kernel", "capture", 1,
     "kernel-get: capture left, top, right, bottom; kernel-set: draw a captured array "
     "(array, left, top, right, bottom)"},
    {"kernel", "picture_scale", 2,
     "kernel-get: how many screen pixels show each pixel of the picture, rounded down, at least 1 (1 in a "
     "headless run, unless its input file's scale lines give another)"},
    {"kernel", "erase_aux", 20, "kernel-set: erase the auxiliary animation of the actor"},
    {"kernel", "objects_off", 21, "kernel-set: object images are not drawn"},
    {"kernel", "objects_on", 22, "kernel-set: object images are drawn again"},
    {"kernel", "reload_all", 23, "kernel-set: clear the text and redraw everything now"},
    {"kernel", "actors_off", 24, "kernel-set: actors are not drawn"},
    {"kernel", "actors_on", 25, "kernel-set: actors are drawn again"},
    {"kernel", "reset_aux", 26, "kernel-set: reset the auxiliary state of the actor"},
    {"kernel", "save_version", 30,
     "kernel-get: the version of the game that made the saved game whose file name the string array names, as a new "
     "string (empty when the file names none)"},
    {"kernel", "save_age", 31,
     "kernel-get: how the saved game whose file name the string array names stands to this game: -1 no saved game, "
     "0 this version, 1 an older version (carried over by name), 2 another game or a newer version (refused)"},
    {"kernel", "hotspot", 40,
     "kernel-set: a place of the game's own that the hotspot keys jump to and the marks show (left, top, right, "
     "bottom in screen pixels, and a string array of its name or 0), after the room's things, until another room "
     "is entered or clear_hotspots"},
    {"kernel", "clear_hotspots", 41, "kernel-set: the places the game gave with hotspot go"},
    {"kernel", "hotspot_name", 42,
     "kernel-set: the name the marks show for an object or actor (its number, a string array), until another room "
     "is entered"},
    {"kernel", "unnamed_hotspot", 43,
     "kernel-get: an object or actor marked now that hotspot_name has not named yet, 0 when none"},
    {"kernel", "marks_shown", 44, "kernel-get: 1 while the player shows the hotspots' marks, else 0"},
    {"kernel", "control_key", 45,
     "kernel-get: the key of a control (1 click, 2 right click, 3 next hotspot, 4 hotspot before, 5 marks, 6 pause, "
     "7 Escape) as input_event gives keys, 0 for none; kernel-set: gives the control a key (0: none), and a control "
     "that had it the control's old one, kept in the settings"},
    {"kernel", "control_name", 46,
     "kernel-get: a control's key (then 1) or pad button (then 2) by name, as a new string (\"none\" for none)"},
    {"kernel", "next_key", 47,
     "kernel-set: 1: the next key reaches the input script as itself even when a control has it (a key without a "
     "character as 256 + its code); 0 takes it back"},
    {"kernel", "covered", 48,
     "kernel-set: the part of the screen a panel or a menu of the game's covers (left, top, right, bottom in screen "
     "pixels; right below left for none): the room's objects and actors under it are neither marked nor jumped to, "
     "until another room is entered"},
};

// The constant `name` of the set `set`, or null.
constexpr const ScriptConstantInfo* ScriptConstant(std::string_view set, std::string_view name) {
  // A linear scan over every row, usable in constant expressions. Both strings must match, because
  // names repeat across sets: ("animate", "stand") gives the row with 252, while ("chore",
  // "stand") gives the row with 3.
  for (const ScriptConstantInfo& c : kScriptConstants)
    if (set == c.set && name == c.name) return &c;
  // Returned when no row has both that set and that name, which includes a set key that does not
  // exist. Dereferencing this result in a constant expression fails to compile, so at run time the
  // caller must check for null.
  return nullptr;
}

}  // namespace qm

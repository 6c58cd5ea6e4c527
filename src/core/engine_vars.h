// The global variables that the engine itself reads or writes: one row each
// with its number, its constant's name (kVar + Name), the name a script
// author writes, and what it holds. The kVar constants of core/vars.h and the
// table below are both made from this list; variables not listed belong to
// the game's scripts alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm {

// X(number, Name, "author_name", "meaning")
#define QM_ENGINE_VARIABLES(X)                                                                                      \
  X(0, TempArray, "temp_array", "scratch: the array handle of the last string or array an instruction made")      \
  X(1, DebugMode, "debug_mode", "non-zero enables the debug keys")                                                 \
  X(2, MinJiffies, "min_jiffies", "frame period in sixtieths of a second, 0 to 600")                               \
  X(3, OverrideHit, "override_hit", "1 after the player skipped a cutscene to its override, 0 after it is handled") \
  X(4, EntryObject, "entry_object", "the object given to load-room-with-ego while the room changes, 0 after")      \
  X(5, LastRandom, "last_random", "the last number drawn by the random instructions")                              \
  X(6, KeptOnLoad1, "kept_on_load1", "the script's own value, left unchanged by loading a saved game")             \
  X(7, KeptOnLoad2, "kept_on_load2", "the script's own value, left unchanged by loading a saved game")             \
  X(8, OperationResult, "operation_result",                                                                        \
    "result of settings, file, save and load operations (201 saved, 202 save failed, 203 loaded, 204 load failed)") \
  X(9, Ego, "ego", "the player's actor")                                                                           \
  X(10, MaxActorNumber, "max_actor_number", "numbers up to this are actors, above it objects")                     \
  X(13, MouseRoomX, "mouse_room_x", "mouse x in room coordinates")                                                 \
  X(14, MouseRoomY, "mouse_room_y", "mouse y in room coordinates (-1 outside the room's view)")                    \
  X(15, MouseX, "mouse_x", "mouse x on the 640 by 480 screen")                                                     \
  X(16, MouseY, "mouse_y", "mouse y on the 640 by 480 screen")                                                     \
  X(17, LeftButtonDown, "left_button_down", "128 while the left button is held, else 0")                           \
  X(18, RightButtonDown, "right_button_down", "128 while the right button is held, else 0")                        \
  X(19, CursorState, "cursor_state", "the cursor state after a cursor command (above 0: shown)")                   \
  X(20, UserInputState, "user_input_state", "the user-input state after a cursor command (above 0: input on)")     \
  X(21, CurrentRoom, "current_room", "the room now entered")                                                       \
  X(22, RoomWidth, "room_width", "width of the current room in pixels")                                            \
  X(23, RoomHeight, "room_height", "height of the current room in pixels")                                         \
  X(24, CameraX, "camera_x", "the camera's x position")                                                            \
  X(25, CameraMinX, "camera_min_x", "the smallest x the camera goes to")                                           \
  X(26, CameraMaxX, "camera_max_x", "the largest x the camera goes to")                                            \
  X(27, RoomResource, "room_resource", "the room resource number of the current room")                            \
  X(28, CameraScript, "camera_script", "global script started when the camera moved")                              \
  X(29, EntryScriptBefore, "entry_script_before", "global script run before a room's entry code")                  \
  X(30, EntryScriptAfter, "entry_script_after", "global script run after a room's entry code")                     \
  X(31, ExitScriptBefore, "exit_script_before", "global script run before a room's exit code")                     \
  X(32, ExitScriptAfter, "exit_script_after", "global script run after a room's exit code")                        \
  X(33, InputScript, "input_script", "global script started on every key or click")                                \
  X(34, SentenceScript, "sentence_script", "global script that runs queued sentences")                             \
  X(35, InventoryScript, "inventory_script",                                                                       \
    "global script started with one argument when an object's owner or name, or the camera's actor, changes")      \
  X(36, CutsceneStartScript, "cutscene_start_script", "global script started by begin-cutscene")                   \
  X(37, CutsceneEndScript, "cutscene_end_script", "global script started by end-cutscene")                         \
  X(38, TalkCharset, "talk_charset", "non-zero: the charset of talk text, in place of the selected one")           \
  X(39, TalkBox, "talk_box", "behind talk text: 0 nothing, 1 a half-dark box, 2 an opaque box")                \
  X(40, QuitScript, "quit_script", "global script started when the window is closed")                              \
  X(41, OptionsScript, "options_script", "global script started by the options dialog")                            \
  X(42, TalkPlacement, "talk_placement",                                                                       \
    "0 talk text where the script puts it; 1 its last line ends above the talking actor's head; 2 at the foot")  \
  X(43, PauseKey, "pause_key", "key that opens the pause dialog")                                                  \
  X(44, CutsceneExitKey, "cutscene_exit_key", "key that skips a cutscene to its override")                         \
  X(45, TalkStopKey, "talk_stop_key", "key that stops the current talk line")                                      \
  X(46, TalkState, "talk_state", "non-zero while a message or talk line is shown; 3 when a talkie line has ended") \
  X(47, TextWithSpeech, "text_with_speech", "non-zero: talk text is shown while a talkie line plays")              \
  X(48, TalkDelayUnit, "talk_delay_unit", "how long talk text stays per character; 4 at start")                    \
  X(49, TalkingActor, "talking_actor", "the actor speaking the current line; 0 when none")                         \
  X(50, LastSound, "last_sound", "sound number of the last start-sound request")                                   \
  X(51, TalkieChannel, "talkie_channel", "channel for talkie lines (-1 means 1); 2 at start")                      \
  X(52, SoundChannel, "sound_channel", "default channel of start-sound; 1 at start")                               \
  X(53, TalkFootRow, "talk_foot_row", "the row above which talk text at the foot ends; 0: the screen's foot")     \
  X(54, ChannelEndAdjust0, "channel_end_adjust0", "end-sample adjustment of channel 0")                            \
  X(55, ChannelEndAdjust1, "channel_end_adjust1", "end-sample adjustment of channel 1")                            \
  X(56, ChannelEndAdjust2, "channel_end_adjust2", "end-sample adjustment of channel 2")                            \
  X(57, ChannelEndAdjust3, "channel_end_adjust3", "end-sample adjustment of channel 3 (also glob_load_count)")     \
  X(57, GlobLoadCount, "glob_load_count", "resources loaded from disk while the start-up screen was set up")        \
  X(58, VideoSpeed, "video_speed", "frames per second of the start-up video test")                                 \
  X(59, NewRoom, "new_room", "the room about to be entered, set before the exit code runs")                       \
  X(60, JiffyTimer1, "jiffy_timer1", "free-running counter of sixtieths of a second")                              \
  X(61, JiffyTimer2, "jiffy_timer2", "free-running counter of sixtieths of a second")                              \
  X(62, JiffyTimer3, "jiffy_timer3", "free-running counter of sixtieths of a second")                              \
  X(63, DateDay, "date_day", "day of the month (1..31), from get-date-time")                                       \
  X(64, DateHour, "date_hour", "hour (0..23), from get-date-time")                                                 \
  X(65, DateMonth, "date_month", "month (0..11), from get-date-time")                                              \
  X(66, DateYear, "date_year", "years since 1900, from get-date-time")                                             \
  X(67, DateExtra, "date_extra", "written by get-date-time with no fixed meaning")                                 \
  X(68, MaxRoom, "max_room", "number of rooms minus 1")                                                            \
  X(69, MaxScript, "max_script", "number of scripts minus 1")                                                      \
  X(70, MaxSound, "max_sound", "number of sounds minus 1")                                                         \
  X(71, MaxCostume, "max_costume", "number of costumes minus 1")                                                   \
  X(72, MaxImage, "max_image", "number of images minus 1")                                                         \
  X(73, MaxCharset, "max_charset", "number of charsets minus 1")                                                   \
  X(74, MaxObject, "max_object", "number of global objects minus 1")                                               \
  X(75, InputEvent, "input_event", "this frame's key, or a click (0x8000 left, 0x4000 right); 0 when none")        \
  X(76, PolygonHitOnly, "polygon_hit_only", "non-zero: an object with a polygon is hit only inside its polygon")    \
  X(77, TalkHold, "talk_hold", "non-zero: shown talk text stays until a click, the talk stop key or a script")  \
  X(78, StartValue78, "start_value78", "set to 1 at every start")                                                   \
  X(79, PlatformVersion, "platform_version", "40 on current systems")                                              \
  X(80, CurrentCharset, "current_charset", "the charset selected last")                                            \
  X(81, HideAllText, "hide_all_text", "from the setting HideAllText")                                              \
  X(82, NoVoice, "no_voice", "from the setting NoVoice")                                                           \
  X(83, MouseOverride, "mouse_override",                                                                           \
    "from the setting MouseOverride: non-zero makes a click of both buttons the cutscene exit key")               \
  X(84, SoundLookAhead, "sound_look_ahead", "look-ahead in samples for sound code records")                        \
  X(85, StartValue85, "start_value85", "set to 0 at every start")                                                  \
  X(86, KeyState, "key_state", "keys held now: bit 0 left, 1 right, 2 up, 3 down arrow, 4 shift, 5 control")       \
  X(87, SoundCallbackScript, "sound_callback_script",                                                              \
    "global script started for each finished sound, with the sound and its channel")                               \
  X(88, StartValue88, "start_value88", "set to 4 at every start")                                                  \
  X(89, VideoMode, "video_mode", "the video layer's mode")                                                         \
  X(90, DebugArray, "debug_array", "an array handle that the system information shows")                            \
  X(92, FadeFillColor, "fade_fill_color", "colour that fades fill with")                                           \
  X(93, MessageDefault, "message_default", "copied into the message state at the start of each message; 0 at start") \
  X(94, DefaultTalkColor, "default_talk_color", "talk colour given to actors when reset and to text; 255 at start") \
  X(95, RedrawAllActors, "redraw_all_actors", "non-zero redraws every actor each frame; 0 at start")

// One row of kEngineVars, each field taken from the matching argument of a QM_ENGINE_VARIABLES
// row. All three strings are literals, so their pointers stay valid for the whole program and can
// be read in constant expressions.
struct EngineVarInfo {
  // Numbers are neither dense nor unique: 11, 12 and 91 have no row, and 57 has two rows,
  // ChannelEndAdjust3 and GlobLoadCount. So the array index is not the variable number (index 11
  // holds number 13), and a number may match two rows.
  int32_t number;
  // Formed by the row macro, for example kVarTempArray for number 0.
  const char* constant;  // the name of its kVar constant
  // Every row uses lowercase letters, digits and underscores, such as mouse_room_x, and this is
  // the key EngineVarByName matches.
  const char* name;      // as a script author writes it
  // The human-readable description, which may quote value ranges and codes such as 201 to 204 for
  // operation results.
  const char* meaning;
};

// Turns one X row into a braced EngineVarInfo followed by a comma. The #Name stringizes the
// constant's suffix and joins the adjacent literal kVar, so row 9 yields kVarEgo. The trailing
// comma after the last row is allowed in the braced list below, and the macro is undefined right
// after use so only this table sees it.
#define QM_ENGINE_VAR_ROW(number, Name, name, meaning) EngineVarInfo{number, "kVar" #Name, name, meaning},
// An inline constexpr array has one definition shared by every file that includes this header and
// is usable in constant expressions. Its length is deduced from the rows, which stay in list
// order, ascending by number with the two rows for 57 side by side.
inline constexpr EngineVarInfo kEngineVars[] = {QM_ENGINE_VARIABLES(QM_ENGINE_VAR_ROW)};
#undef QM_ENGINE_VAR_ROW

// A name as scripts write them: letters, digits and '_', not starting with a digit.
constexpr bool IsScriptName(std::string_view name) {
  // Empty names and a leading digit are rejected before the loop, which then tests every character
  // against plain ASCII ranges, so any punctuation or non-ASCII byte fails. For example, camera_x
  // and _tmp pass, 2d fails on its first character and my-var on the hyphen.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  // Reached only when every character passed, so a name made of underscores alone, such as _, is
  // accepted.
  return true;
}

// The row with that author's name, or null.
constexpr const EngineVarInfo* EngineVarByName(std::string_view name) {
  // A linear, case-sensitive scan in table order that compares whole names: camera_x finds row 24,
  // while Camera_X or camera finds nothing. Author names in the list are distinct, so the first
  // match is the only one. Each v.name is measured up to its terminator to form a string_view,
  // which works in constant evaluation, so a lookup can run inside a static_assert. The returned
  // pointer refers into kEngineVars and stays valid. IsScriptName is not applied, so an ill-formed
  // name simply matches no row.
  for (const EngineVarInfo& v : kEngineVars)
    if (name == v.name) return &v;
  // Null is the only sign of failure, so a caller must check it before reading the row.
  return nullptr;
}

}  // namespace qm

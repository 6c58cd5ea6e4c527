/*
 * Describes every bytecode instruction in one constant table, and at compile time derives from it
 * a 256-entry lookup map and a dispatch table. Each instruction row gives its number, name,
 * operand kinds, handler, family, stack inputs, result and meaning. Rows with forms also point at
 * a sub-opcode table, where each entry carries the same kinds of fields for one form byte.
 * BuildMap fills unused numbers with an illegal row, and BuildDispatch copies the handlers and
 * works out the byte length of each inline-run instruction; static_asserts check the row count,
 * those lengths and the descriptions. The exported functions look rows up by number, by name or by
 * form, and turn the input notation into typed stack inputs.
 */
#include "script/opcodes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "script/handlers.h"

namespace qm {

namespace {

// The flag forms shared by start-script (94), start-object (96) and jump-to-script (213). Each
// entry lists the form byte, a name, its operand kinds, its stack inputs, its result and its
// meaning, and every table below keeps that field order. None of these forms adds operands or
// stack inputs, so StackInputsOf returns only the owning row's inputs, e.g. "script args[24]".
constexpr SubOpInfo kStartFlags[] = {
    {195, "recursive", "", "", "", "recursive: another instance of the script may run beside this one"},
    {199, "freeze-resistant", "", "", "",
     "freeze-resistant: freeze-scripts does not stop it; a running instance is stopped first"},
    {200, "both", "", "", "", "recursive and freeze-resistant"}};
// The only form of read-timer. Its result "ms" wins in StackResultOf for form 10. Any other form
// byte falls back to read-timer's own result, and by that row's subOther the script then gets 0.
constexpr SubOpInfo kReadTimer[] = {{10, "ms", "", "", "ms", "milliseconds since the timer was started"}};
// The single form of start-timer. Any other byte is fatal, as the start-timer row's subOther
// states, and the timer number always comes from that row's own "timer" input.
constexpr SubOpInfo kStartTimer[] = {{158, "start", "", "", "", "starts the timer from 0"}};
// Only the actor form (168) has an operand, a jump ("j") that follows the form byte. A script gets
// a per-frame wait by pointing that jump back at this instruction: each pass either yields and
// comes back here, or goes on. The other three forms take no operands and no stack inputs.
constexpr SubOpInfo kWait[] = {
    {168, "actor", "j", "actor", "",
     "while the actor is moving, jumps to the target (point it back at this wait) and yields; else goes on"},
    {169, "message", "", "", "", "waits while a message or talk line is shown (talk_state non-zero)"},
    {170, "camera", "", "", "", "waits until the camera has reached its destination"},
    {171, "sentence", "", "", "", "waits until the sentence queue is empty and the sentence script has ended"}};
// Every form reads a variable number ("v") after its form byte. The array-dim-info row also sets
// subDefault to "v", so SubOpcodeOperands returns "v" even for a form byte not listed here. Forms
// 1 and 3 give the same answer, the column count.
constexpr SubOpInfo kDimInfo[] = {{1, "columns", "v", "", "count", "the number of columns of the array"},
                                  {2, "rows", "v", "", "count", "the number of rows of the array"},
                                  {3, "columns-3", "v", "", "count", "the number of columns of the array"}};
// Every form names its array variable in the code ("v"). In the assign form, "values[]" has no
// digits, so ParseStackInputs records it as a list with capacity -1. In "values[31]" and
// "items[128]" the digits give the capacity. The copy and cat forms exist only to be fatal.
constexpr SubOpInfo kArrayCommand[] = {
    {7, "string", "v", "text$", "", "makes the variable a string array holding the text (up to 1024 characters)"},
    {194, "format", "v", "format$ value values[31]", "",
     "makes the variable a string array holding the format filled in: %d takes the next number, %s the next string "
     "array; the value comes first, then the list"},
    {206, "copy", "v", "", "", "fatal error: not available"},
    {207, "cat", "v", "", "", "fatal error: not available"},
    {208, "assign", "v", "values[] start", "",
     "elements start, start + 1, ... of row 0 = the values; an int32 array of the right size is made when the "
     "variable holds none"},
    {212, "assign-row", "v", "row items[128]", "", "elements 0, 1, ... of the row = the items; the array must exist"}};
// Bounds are highest indexes, not counts: a byte array with high_column 9 has columns 0 to 9, ten
// elements. The free form (204) pops nothing and leaves the variable 0. A form byte not listed
// here is fatal, by dim-array's subOther.
constexpr SubOpInfo kDim[] = {
    {2, "bit", "v", "high_column", "", "a one-row array of bytes, columns 0 to high_column (bits are kept as bytes)"},
    {3, "nibble", "v", "high_column", "",
     "a one-row array of bytes, columns 0 to high_column (nibbles are kept as bytes)"},
    {4, "byte", "v", "high_column", "", "a one-row array of bytes (0..255), columns 0 to high_column"},
    {5, "int16", "v", "high_column", "", "a one-row array of signed 16-bit numbers, columns 0 to high_column"},
    {6, "int32", "v", "high_column", "", "a one-row array of 32-bit numbers, columns 0 to high_column"},
    {7, "string", "v", "high_column", "", "a string array of high_column + 1 characters"},
    {204, "free", "v", "", "", "frees the array the variable holds and sets the variable to 0"}};
// As the one-row forms, but two bounds are popped, high_row before high_column in the listed
// order. A 2d array with bounds 3 and 4 therefore has 4 rows of 5 columns. The string form keeps
// one string per row. This table has no free form.
constexpr SubOpInfo kDim2d[] = {
    {2, "bit", "v", "high_row high_column", "", "an array of bytes, rows 0 to high_row, columns 0 to high_column"},
    {3, "nibble", "v", "high_row high_column", "", "an array of bytes, rows 0 to high_row, columns 0 to high_column"},
    {4, "byte", "v", "high_row high_column", "", "an array of bytes, rows 0 to high_row, columns 0 to high_column"},
    {5, "int16", "v", "high_row high_column", "", "an array of signed 16-bit numbers"},
    {6, "int32", "v", "high_row high_column", "", "an array of 32-bit numbers"},
    {7, "string", "v", "high_row high_column", "", "an array of characters, one string per row"}};
// Three ways to place and draw an object image. The draw-object row's own meaning adds that an x
// or y of -100 keeps the current position and a state of -1 draws nothing; other form bytes are
// fatal.
constexpr SubOpInfo kDrawObject[] = {
    {62, "at-state", "", "object x y state", "", "moves the object's image to (x, y) and draws it in that state"},
    {63, "state", "", "object state", "", "draws the object in that state (0 means 1) where it is"},
    {65, "at", "", "object x y", "", "moves the object's image to (x, y) and draws it in state 1"}};
// Several forms pop values that have no effect: ignore-four pops four, and screen-layout's second
// input is unused. They must still be listed so the stack stays balanced. Camera limits are
// clamped per the meaning, so in a room 640 pixels wide each limit ends up inside 160..480.
constexpr SubOpInfo kRoomCommand[] = {
    {172, "camera-limits", "", "min_x max_x", "",
     "the camera's x range, each limited to 160 .. room width - 160 (also in camera_min_x, camera_max_x)"},
    {174, "screen-layout", "", "top unused", "", "the room's view starts at screen row top"},
    {175, "set-color", "", "red green blue index", "", "sets palette colour index"},
    {179, "intensity", "", "scale first last", "", "scales palette colours first to last by scale"},
    {180, "save-load", "", "kind slot", "",
     "asks to save (kind 1) or load (kind 2) the game in slot; the result comes in operation_result"},
    {181, "transition", "", "effect", "", "the transition effect of the next room change"},
    {182, "intensity-rgb", "", "red green blue first last", "",
     "scales palette colours first to last by red, green, blue"},
    {186, "ignore-four", "", "unused1 unused2 unused3 unused4", "", "discards four values"},
    {187, "speed-entry", "", "index value", "",
     "entry index (0..58) of the speed table kept in saves = 16384 / (value * 76), 0 for 0"},
    {213, "palette", "", "palette", "", "loads the current room's palette number palette"},
    {220, "copy-color", "", "source destination", "", "copies palette colour source to destination"},
    {221, "save-load-named", "", "kind name$", "",
     "asks to save (kind 1) or load (kind 2) the game in slot 1 under that file name"},
    {234, "swap-objects", "", "object_a object_b", "", "stops both objects' scripts and swaps their room object rows"},
    {236, "palette-from-room", "", "palette room", "", "loads palette number palette of another room"}};
// The cursor and input states act as counters as well as switches. The on and off forms set them
// to 1 and 0, and the inc and dec forms move them by one. So cursor-off, cursor-inc, cursor-inc
// leaves cursor state 2, which warns because it is above 1.
constexpr SubOpInfo kCursorCommand[] = {
    {19, "image", "", "image", "", "the cursor becomes the image (colour 5 transparent)"},
    {20, "image-form-1", "", "image", "", "the cursor becomes the image, second form"},
    {144, "cursor-on", "", "", "", "cursor state = 1: the cursor is shown"},
    {145, "cursor-off", "", "", "", "cursor state = 0: the cursor is hidden"},
    {146, "input-on", "", "", "", "user-input state = 1: the input script runs on keys and clicks"},
    {147, "input-off", "", "", "", "user-input state = 0"},
    {148, "cursor-inc", "", "", "", "cursor state + 1 (a warning above 1)"},
    {149, "cursor-dec", "", "", "", "cursor state - 1"},
    {150, "input-inc", "", "", "", "user-input state + 1"},
    {151, "input-dec", "", "", "", "user-input state - 1"},
    {153, "cursor-id", "", "", "", "fatal error: cursors come from images"},
    {156, "charset", "", "charset", "", "selects the charset for text"},
    {157, "charset-colors", "", "colours[16]", "", "the current charset's colours"}};
// Shared by print-line, print-text, print-debug and print-system (180 to 183), which differ only
// in where the text goes. Forms 75 and 194 carry an "s" operand, the text stored in the code right
// after the form byte. The format form also pops a value and a list of up to 31 values. Forms 254
// and 255 restore and save the defaults of that print kind.
constexpr SubOpInfo kPrint[] = {
    {65, "at", "", "x y", "", "the text's position"},
    {66, "color", "", "colour", "", "the text colour"},
    {67, "right", "", "right", "", "the right margin"},
    {69, "center", "", "", "", "centres the text on its position"},
    {71, "left", "", "", "", "aligns the text left"},
    {72, "overhead", "", "", "", "talk text over the actor's head, with the talk animation"},
    {73, "ignore-two", "", "unused1 unused2", "", "discards two values"},
    {74, "no-talk-animation", "", "", "", "talking does not start the actor's talk chores"},
    {75, "text", "s", "", "", "prints the text that follows"},
    {194, "format", "s", "value values[31]", "",
     "prints the text that follows as a format: %d takes the next number, %s the next string array"},
    {249, "colors", "", "colours[16]", "",
     "one item: the text colour; more: the charset's colours, the text colour the first"},
    {254, "begin", "", "", "", "restores the saved settings of this kind of text"},
    {255, "save", "", "", "", "saves the current settings as the defaults of this kind of text"}};
// print-actor pops the speaking actor when it begins.
constexpr SubOpInfo kPrintActor[] = {
    {65, "at", "", "x y", "", "the text's position"},
    {66, "color", "", "colour", "", "the text colour"},
    {67, "right", "", "right", "", "the right margin"},
    {69, "center", "", "", "", "centres the text on its position"},
    {71, "left", "", "", "", "aligns the text left"},
    {72, "overhead", "", "", "", "talk text over the actor's head, with the talk animation"},
    {73, "ignore-two", "", "unused1 unused2", "", "discards two values"},
    {74, "no-talk-animation", "", "", "", "talking does not start the actor's talk chores"},
    {75, "text", "s", "", "", "the actor says the text that follows"},
    {194, "format", "s", "value values[31]", "",
     "the actor says the text that follows as a format: %d takes the next number, %s the next string array"},
    {249, "colors", "", "colours[16]", "",
     "one item: the text colour; more: the charset's colours, the text colour the first"},
    {254, "begin", "", "actor", "", "restores the saved talk settings; the actor speaks next, in its talk colour"},
    {255, "save", "", "", "", "saves the current settings as the talk defaults"}};
// print-ego pushes the ego itself when it begins.
constexpr SubOpInfo kPrintEgo[] = {
    {65, "at", "", "x y", "", "the text's position"},
    {66, "color", "", "colour", "", "the text colour"},
    {67, "right", "", "right", "", "the right margin"},
    {69, "center", "", "", "", "centres the text on its position"},
    {71, "left", "", "", "", "aligns the text left"},
    {72, "overhead", "", "", "", "talk text over the actor's head, with the talk animation"},
    {73, "ignore-two", "", "unused1 unused2", "", "discards two values"},
    {74, "no-talk-animation", "", "", "", "talking does not start the actor's talk chores"},
    {75, "text", "s", "", "", "the ego says the text that follows"},
    {194, "format", "s", "value values[31]", "",
     "the ego says the text that follows as a format: %d takes the next number, %s the next string array"},
    {249, "colors", "", "colours[16]", "",
     "one item: the text colour; more: the charset's colours, the text colour the first"},
    {254, "begin", "", "", "", "restores the saved talk settings; the ego speaks next, in its talk colour"},
    {255, "save", "", "", "", "saves the current settings as the talk defaults"}};
// SubOpcodeFor matches by value, so select (197) can stand first without being in byte order. The
// other forms change the actor chosen by the latest select. The list forms pop up to 8 conditions,
// 16 colours or 32 sounds.
constexpr SubOpInfo kActorCommand[] = {
    {197, "select", "", "actor", "", "the actor (1..61) that the other forms change"},
    {21, "user-conditions", "", "conditions[8]", "",
     "each item: condition (item & 127) on when bit 128 is set, off when clear"},
    {24, "talk-condition", "", "condition", "", "the talk condition (1..10), kept fixed"},
    {64, "default-clip", "", "left top right bottom", "", "the default clip rectangle of every actor"},
    {76, "costume", "", "costume", "", "the costume"},
    {77, "walk-speed", "", "speed_x speed_y", "", "pixels per step across and up or down"},
    {78, "sounds", "", "sounds[32]", "", "the sounds its costume's sound tokens play, queued for loading"},
    {79, "walk-chore", "", "chore", "", "the walk chore"},
    {80, "talk-chores", "", "start_chore stop_chore", "", "the chores that start and stop talking"},
    {81, "stand-chore", "", "chore", "", "the stand chore"},
    {82, "ignore-three", "", "unused1 unused2 unused3", "", "discards three values"},
    {83, "reset-settings", "", "", "", "resets the actor's settings and chores to their defaults"},
    {84, "elevation", "", "elevation", "", "pixels above its feet position (signed 16-bit)"},
    {85, "default-chores", "", "", "", "init, walk, stand, talk start, talk stop chores = 1, 2, 3, 4, 5"},
    {86, "colour", "", "colour value", "", "draws costume colour colour as value"},
    {87, "talk-colour", "", "colour", "", "the colour of its talk text"},
    {88, "name", "", "name$", "", "the actor's name (up to 256 characters)"},
    {89, "init-chore", "", "chore", "", "the init chore"},
    {91, "width", "", "width", "", "its width in pixels, for walking up to it"},
    {92, "scale", "", "scale", "", "its scale, 0..255 (255 full size)"},
    {93, "box-plane", "", "", "", "its depth plane follows its walk box again"},
    {94, "plane", "", "plane", "", "a fixed depth plane"},
    {95, "ignore-boxes", "", "", "", "it walks straight, ignoring walk boxes"},
    {96, "follow-boxes", "", "", "", "it walks along walk boxes"},
    {97, "animation-period", "", "period", "", "frames per animation step"},
    {99, "talk-position", "", "x y", "", "where its talk text appears, from its position"},
    {156, "talk-charset", "", "charset", "", "the charset of its talk text"},
    {198, "variable", "", "index value", "", "actor variable index (0..25) = value"},
    {215, "walk-option-on", "", "", "", "it never turns while walking"},
    {216, "walk-option-off", "", "", "", "it turns while walking"},
    {217, "reset-partial", "", "", "", "faces it down, shows it and resets its conditions"},
    {218, "draw-into-background", "", "", "", "draws it into the room's background where it stands"},
    {219, "draw-to-front", "", "", "", "it is drawn normally again"},
    {225, "talkie-line", "", "index line$", "", "talkie entry index (1..31) = the talkie line named by the text"}};
// Only byte, int16 and int32 can be redimensioned, and the data size stays the same. For example,
// a one-row byte array of 8 elements holds 8 bytes, so as int32 with high_row 0 and high_column 1
// it holds two numbers. Other form bytes are fatal.
constexpr SubOpInfo kRedim[] = {{4, "byte", "v", "high_row high_column", "",
                                 "the same bytes as bytes, rows 0 to high_row, columns 0 to high_column"},
                                {5, "int16", "v", "high_row high_column", "", "the same bytes as 16-bit numbers"},
                                {6, "int32", "v", "high_row high_column", "", "the same bytes as 32-bit numbers"}};
// A sound request is built over several start-sound instructions. Form 232 begins it with the
// sound, offset 0 and channel sound_channel. Setting forms and flag forms (9, 56, 164, 245, which
// pop nothing) follow, and form 255 queues the request and clears its flags for the next one.
constexpr SubOpInfo kStartSound[] = {
    {9, "soft", "", "", "", "flag: start without disturbing sound already queued"},
    {23, "variable", "", "sound variable value", "", "sound variable (0..25) of the playing sound = value"},
    {25, "volume", "", "sound volume", "", "the volume (0..255) of the channel that plays the sound"},
    {56, "immediate", "", "", "", "flag: start at once instead of at the end of the frame"},
    {164, "duplicate", "", "", "", "flag: queue even when the sound is already queued"},
    {224, "frequency", "", "frequency", "", "kept; sounds play at the output rate"},
    {230, "channel", "", "channel", "", "the channel (0..3)"},
    {231, "offset", "", "offset", "", "the byte offset to start at"},
    {232, "sound", "", "sound", "", "begins a request: the sound, offset 0, channel sound_channel"},
    {245, "loop", "", "", "", "flag: loop"},
    {255, "end", "", "", "", "queues the request built so far and clears its flags"}};
// Order of use: form 232 first picks the target sound, then each form 27 appends a source's
// samples to it, and form 217 restarts the target's ring. The append-sound-data row itself pops
// nothing.
constexpr SubOpInfo kAppendSoundData[] = {
    {27, "source", "", "source", "", "appends the samples of the source sound to the target"},
    {217, "reset", "", "", "", "restarts the target's ring of appended samples"},
    {232, "target", "", "sound", "", "the sound that later appends go to"}};
// Script, sound, costume and room come in runs of four by action: 100 to 103 load, 104 to 107
// free, 108 to 111 lock, 112 to 115 unlock and 120 to 123 queue. For example, 110 locks a costume.
// Images, charsets and floating objects use their own bytes outside those runs.
constexpr SubOpInfo kResourceCommand[] = {
    {100, "load-script", "", "script", "", "loads the script"},
    {101, "load-sound", "", "sound", "", "loads the sound"},
    {102, "load-costume", "", "costume", "", "loads the costume"},
    {103, "load-room", "", "room", "", "loads the room and its image"},
    {104, "free-script", "", "script", "", "frees the script"},
    {105, "free-sound", "", "sound", "", "frees the sound"},
    {106, "free-costume", "", "costume", "", "frees the costume"},
    {107, "free-room", "", "room", "", "frees the room and its image"},
    {108, "lock-script", "", "script", "", "keeps a global script (below 200) loaded"},
    {109, "lock-sound", "", "sound", "", "keeps the sound loaded"},
    {110, "lock-costume", "", "costume", "", "keeps the costume loaded"},
    {111, "lock-room", "", "room", "", "keeps the room and its image loaded"},
    {112, "unlock-script", "", "script", "", "lets a global script (below 200) be purged"},
    {113, "unlock-sound", "", "sound", "", "lets the sound be purged"},
    {114, "unlock-costume", "", "costume", "", "lets the costume be purged"},
    {115, "unlock-room", "", "room", "", "lets the room and its image be purged"},
    {116, "purge", "", "", "", "frees every resource not in use"},
    {117, "load-charset", "", "charset", "", "loads the charset"},
    {118, "free-charset", "", "charset", "", "frees the charset"},
    {119, "make-flobject", "", "object", "", "makes the object's image a floating object"},
    {120, "queue-script", "", "script", "", "loads a global script (below 200) in the background"},
    {121, "queue-sound", "", "sound", "", "loads the sound in the background"},
    {122, "queue-costume", "", "costume", "", "loads the costume in the background"},
    {123, "queue-room", "", "room", "", "loads the room and its image in the background"},
    {159, "unlock-image", "", "image", "", "lets the image be purged"},
    {192, "free-image", "", "image", "", "frees the image, also one captured by the script"},
    {201, "load-image", "", "image", "", "loads the image"},
    {202, "lock-image", "", "image", "", "keeps the image loaded"},
    {203, "queue-image", "", "image", "", "loads the image in the background"},
    {233, "keep-flobject", "", "object", "", "keeps the floating object when the room is left"},
    {235, "release-flobject", "", "object", "", "lets the floating object go with the room"}};
// The form byte only names the resource kind. The number comes from load-progress's own input, so
// StackInputsOf gives [number] for every form, and because these forms have no result,
// StackResultOf falls back to the row's "percent".
constexpr SubOpInfo kLoadProgress[] = {{18, "image", "", "", "", "of an image"},
                                       {226, "room", "", "", "", "of a room"},
                                       {227, "costume", "", "", "", "of a costume"},
                                       {228, "sound", "", "", "", "of a sound"},
                                       {229, "script", "", "", "", "of a script"}};
// Here the forms carry the result "size" while the resource-size row has none. StackResultOf
// therefore gives "size" for a listed form and "" for any other, which matches that row's subOther
// of no result.
constexpr SubOpInfo kResourceSize[] = {{13, "sound", "", "", "size", "the sound's length in samples"},
                                       {14, "room", "", "", "size", "the bytes of the room and its image"},
                                       {15, "image", "", "", "size", "the bytes of the image"},
                                       {16, "costume", "", "", "size", "the bytes of the costume"},
                                       {17, "script", "", "", "size", "the bytes of the script"}};
// As resource-size: only the two listed forms give a result ("bytes"). The heap-info row pops
// nothing and gives none for an unlisted form.
constexpr SubOpInfo kHeapInfo[] = {
    {11, "total-free", "", "", "bytes", "the free bytes of the resource heap"},
    {12, "largest-free", "", "", "bytes", "the largest free block of the resource heap"}};
// The file handle comes from read-file's own "file" input, and each form adds its own. The array
// form has a byte operand ("b") and reads size + 1 bytes: a size of 15 gives a 16-byte array.
constexpr SubOpInfo kReadFile[] = {
    {4, "byte", "", "", "value", "reads a byte"},
    {5, "word", "", "", "value", "reads a 16-bit little-endian number (0..65535)"},
    {6, "dword", "", "", "value", "reads a 32-bit little-endian number"},
    {8, "array", "b", "size", "array", "reads size + 1 bytes into a new byte array (the byte operand is not used)"}};
// The number forms write only the low bytes: the byte form given 300 writes 44, the low 8 bits. An
// unlisted form is fatal only after file and value have been popped, per write-file's subOther.
constexpr SubOpInfo kWriteFile[] = {
    {4, "byte", "", "value", "", "writes the low byte of the value"},
    {5, "word", "", "value", "", "writes the low 16 bits, little-endian"},
    {6, "dword", "", "value", "", "writes the value, 32-bit little-endian"},
    {8, "array", "b", "array", "", "writes rows x columns bytes of the array's data (the byte operand is not used)"}};
// The line number comes from talk-log's own "line" input, so both forms pop one value and differ
// only in their result, an actor number or a new string array.
constexpr SubOpInfo kTalkLog[] = {
    {1, "actor", "", "", "actor", "the actor who said line n of the talk log (1 the newest), 255 the narrator; 0 when the log holds no such line"},
    {2, "text", "", "", "string",
     "the text of line n of the talk log as it was said, with its voice: a new string array, empty when none"}};
// Shared by read-ini (243, input "key$") and read-ini-from (77, inputs "file$ section$ key$"). The
// same form therefore gives one or three string inputs, depending on the row, when StackInputsOf
// joins them.
constexpr SubOpInfo kReadIni[] = {
    {6, "number", "", "", "value", "the setting as a number, 0 when absent"},
    {7, "string", "", "", "string", "the setting as a new string array, empty when absent"}};
// Every input of write-ini sits in the forms, because the write-ini row's inputs are empty. An
// unlisted form pops nothing.
constexpr SubOpInfo kWriteIni[] = {
    {6, "number", "", "key$ value", "", "writes the number"},
    {7, "string", "", "key$ text$", "", "writes the text; an empty text removes the key"}};
// As write-ini's forms but also naming the file and section, so StackInputsOf gives four inputs
// for either form.
constexpr SubOpInfo kWriteIniTo[] = {
    {6, "number", "", "file$ section$ key$ value", "", "writes the number"},
    {7, "string", "", "file$ section$ key$ text$", "", "writes the text; an empty text removes the key"}};
// Only run-program and restart-with-text pop a string; the other forms pop nothing.
constexpr SubOpInfo kSystemCommand[] = {
    {22, "clear-object-queue", "", "", "", "drops the object images waiting to be drawn"},
    {26, "show-screen", "", "", "", "shows the screen now"},
    {158, "restart", "", "", "", "restarts the game"},
    {160, "ask-quit", "", "", "", "asks the player whether to quit"},
    {244, "quit", "", "", "", "quits at once"},
    {251, "run-program", "", "command$", "", "runs a program (here: only written to the debug output)"},
    {252, "restart-with-text", "", "text$", "", "restarts the game (the text is not used)"}};
// The single form adds no input. The title string is set-window-title's own "title$" input.
constexpr SubOpInfo kWindowTitle[] = {{243, "set", "", "", "", "sets the window title to the text"}};
// None of these forms has any effect, but the select, value and list forms still pop their inputs,
// up to 32 items for the list.
constexpr SubOpInfo kSystemWindow[] = {{57, "select", "", "index", "", "selects a window (no effect)"},
                                       {58, "value", "", "value", "", "no effect"},
                                       {59, "ignore-59", "", "", "", "no effect"},
                                       {60, "list", "", "value items[32]", "", "no effect"},
                                       {61, "ignore-61", "", "", "", "no effect"},
                                       {217, "ignore-217", "", "", "", "no effect"}};
// Both add forms pop an id and four corners, nine values in all. The delete range is inclusive at
// both ends: from_id 3 and to_id 5 delete ids 3, 4 and 5.
constexpr SubOpInfo kPolygonCommand[] = {
    {246, "add", "", "id x1 y1 x2 y2 x3 y3 x4 y4", "", "adds a polygon that lasts until deleted"},
    {247, "delete", "", "from_id to_id", "", "deletes every polygon whose id is in from_id..to_id"},
    {248, "add-room-local", "", "id x1 y1 x2 y2 x3 y3 x4 y4", "", "adds a polygon that goes with the room"}};

// Makes a row with no forms: a null sub table, a count of 0, and empty subDefault and subOther.
// For such a row SubOpcodeFor always returns null, SubOpcodeOperands returns "", and StackResultOf
// returns the row's own result.
constexpr OpcodeInfo Op(uint8_t n, const char* name, const char* code, OpHandler h, OpGroup g, const char* inputs,
                        const char* result, const char* meaning) {
  // Positional aggregate: the field order must follow OpcodeInfo's members, with subs, subCount
  // and subDefault sitting between the handler and the group.
  return OpcodeInfo{n, name, code, h, nullptr, 0, "", g, inputs, result, meaning, ""};
}
// Makes a row whose forms live in a sub-opcode table. N is deduced from the array reference, so
// subCount always matches the table's length. subDefault gives the operand kinds of a form byte
// not in the table and is "" unless passed.
template <size_t N>
constexpr OpcodeInfo OpForms(uint8_t n, const char* name, OpHandler h, OpGroup g, const SubOpInfo (&subs)[N],
                             const char* inputs, const char* result, const char* meaning, const char* subOther,
                             const char* subDefault = "") {
  // The operand kinds are always "o", the form byte that selects an entry of subs. N is narrowed
  // to uint8_t, which holds every table here; the longest, kActorCommand, has 34 entries.
  return OpcodeInfo{n, name, "o", h, subs, static_cast<uint8_t>(N), subDefault, g, inputs, result, meaning, subOther};
}

using G = OpGroup;

// One row per instruction number, listed in rising number order, though BuildMap places each row
// by its number, so the order does not matter to lookups. Numbers may share a handler: 101, 102
// and 189 all end the script, and 180 to 183 share kPrint. Names must be unique for OpcodeByName
// to tell rows apart, and the row count is pinned by a static_assert below.
constexpr OpcodeInfo kOpcodes[] = {
    Op(0, "push-byte", "b", OpPushByte, G::kStack, "", "value", "pushes the byte (0..255)"),
    Op(1, "push-word", "w", OpPushWord, G::kStack, "", "value", "pushes the signed word"),
    Op(2, "push-dword", "d", OpPushDword, G::kStack, "", "value", "pushes the dword"),
    Op(3, "push-var", "v", OpPushVar, G::kStack, "", "value", "pushes the variable's value"),
    Op(4, "push-string", "s", OpPushString, G::kStack, "", "",
       "puts the string on the string stack (nothing on the operand stack; push -1 to pass it as a string)"),
    Op(7, "read-array", "v", OpReadArray, G::kArrays, "column", "value",
       "element (0, column) of the array in the variable"),
    Op(11, "read-array-2d", "v", OpReadArray2d, G::kArrays, "row column", "value",
       "element (row, column) of the array in the variable"),
    Op(12, "dup", "", OpDup, G::kStack, "a", "a", "pushes a twice"),
    Op(13, "not", "", OpNot, G::kArithmetic, "a", "result", "1 if a is 0, else 0"),
    Op(14, "eq", "", OpEq, G::kArithmetic, "a b", "result", "1 if a = b, else 0"),
    Op(15, "ne", "", OpNe, G::kArithmetic, "a b", "result", "1 if a differs from b, else 0"),
    Op(16, "gt", "", OpGt, G::kArithmetic, "a b", "result", "1 if a > b, else 0"),
    Op(17, "lt", "", OpLt, G::kArithmetic, "a b", "result", "1 if a < b, else 0"),
    Op(18, "le", "", OpLe, G::kArithmetic, "a b", "result", "1 if a <= b, else 0"),
    Op(19, "ge", "", OpGe, G::kArithmetic, "a b", "result", "1 if a >= b, else 0"),
    Op(20, "add", "", OpAdd, G::kArithmetic, "a b", "result", "a + b (32-bit, wrapping)"),
    Op(21, "sub", "", OpSub, G::kArithmetic, "a b", "result", "a - b (32-bit, wrapping)"),
    Op(22, "mul", "", OpMul, G::kArithmetic, "a b", "result", "a * b (32-bit, wrapping)"),
    Op(23, "div", "", OpDiv, G::kArithmetic, "a b", "result", "a / b truncated toward zero; b = 0 is a fatal error"),
    Op(24, "and", "", OpAnd, G::kArithmetic, "a b", "result", "1 if both are non-zero, else 0 (both are evaluated)"),
    Op(25, "or", "", OpOr, G::kArithmetic, "a b", "result", "1 if either is non-zero, else 0 (both are evaluated)"),
    Op(26, "pop", "", OpPop, G::kStack, "a", "", "discards a"),
    Op(27, "is-any-of", "", OpIsAnyOf, G::kLists, "value items[128]", "result",
       "1 if the value equals an item, else 0"),
    Op(67, "write-var", "v", OpWriteVar, G::kStack, "value", "", "variable = value"),
    OpForms(69, "append-sound-data", OpAppendSoundData, G::kSound, kAppendSoundData, "", "",
            "appends one sound's samples to another's, for sound built while it plays", "nothing"),
    Op(70, "file-size", "", OpFileSize, G::kFiles, "name$", "size",
       "the size in bytes of the file, -1 when it cannot be opened"),
    Op(71, "write-array", "v", OpWriteArray, G::kArrays, "column value", "",
       "element (0, column) of the array in the variable = value"),
    Op(72, "array-to-number", "", OpArrayToNumber, G::kStrings, "string", "value",
       "the string array's text read as a signed decimal number"),
    Op(73, "get-sound-variable", "", OpGetSoundVariable, G::kSound, "sound variable", "value",
       "sound variable (0..25) of the playing sound"),
    Op(74, "make-array-room-local", "", OpMakeArrayRoomLocal, G::kArrays, "array", "",
       "the array is freed when the room is left"),
    Op(75, "write-array-2d", "v", OpWriteArray2d, G::kArrays, "row column value", "",
       "element (row, column) of the array in the variable = value"),
    Op(76, "skip-dwords", "dd", OpSkipDwords, G::kIgnored, "", "", "does nothing with its two dwords"),
    OpForms(77, "read-ini-from", OpReadIniFrom, G::kSettings, kReadIni, "file$ section$ key$", "",
            "reads a key of a section of another settings file", "fatal error \"read-ini option not implemented\""),
    OpForms(78, "write-ini-to", OpWriteIniTo, G::kSettings, kWriteIniTo, "", "",
            "writes a key of a section of another settings file", "nothing (nothing popped)"),
    Op(79, "inc-var", "v", OpIncVar, G::kStack, "", "", "variable = variable + 1"),
    Op(80, "reset-cutscenes", "", OpResetCutscenes, G::kWaiting, "", "", "forgets every cutscene level and override"),
    OpForms(81, "heap-info", OpHeapInfo, G::kResources, kHeapInfo, "", "", "statistics of the resource heap",
            "nothing (no result)"),
    Op(82, "object-at-with-classes", "", OpObjectAtWithClasses, G::kObjects, "x y classes[16]", "object",
       "the first object of the room at the point whose class matches the first item (128 + class: set; class: clear), "
       "0 "
       "when none"),
    Op(83, "inc-array", "v", OpIncArray, G::kArrays, "column", "",
       "element (0, column) of the array in the variable + 1"),
    Op(84, "object-draw-x", "", OpObjectDrawX, G::kObjects, "object", "x",
       "the x of the object's image in the room, 0 when it is not in the room"),
    Op(85, "object-draw-y", "", OpObjectDrawY, G::kObjects, "object", "y",
       "the y of the object's image in the room, 0 when it is not in the room"),
    Op(86, "capture-wiz", "", OpCaptureWiz, G::kImages, "image left top right bottom", "",
       "makes image number image from a rectangle of the screen; saved with the game"),
    Op(87, "dec-var", "v", OpDecVar, G::kStack, "", "", "variable = variable - 1"),
    OpForms(88, "read-timer", OpReadTimer, G::kWaiting, kReadTimer, "timer", "ms", "reads script timer 1..7",
            "the result 0"),
    OpForms(89, "start-timer", OpStartTimer, G::kWaiting, kStartTimer, "timer", "", "starts script timer 1..7",
            "fatal error \"TIMER command %d?\""),
    Op(90, "sound-position", "", OpSoundPosition, G::kSound, "sound", "position", "how far the playing sound has got"),
    Op(91, "dec-array", "v", OpDecArray, G::kArrays, "column", "",
       "element (0, column) of the array in the variable - 1"),
    Op(92, "jump-if", "j", OpJumpIf, G::kJumps, "condition", "", "jumps when the condition is non-zero"),
    Op(93, "jump-unless", "j", OpJumpUnless, G::kJumps, "condition", "", "jumps when the condition is 0"),
    OpForms(94, "start-script", OpStartScript, G::kScripts, kStartFlags, "script args[24]", "",
            "starts a global script with the arguments as its locals 0 to 23; the form gives its flags",
            "neither recursive nor freeze-resistant"),
    Op(95, "start-script-quick", "", OpStartScriptQuick, G::kScripts, "script args[24]", "",
       "starts a global script, neither recursive nor freeze-resistant"),
    OpForms(96, "start-object", OpStartObject, G::kScripts, kStartFlags, "object verb args[24]", "",
            "runs the object's code for the verb with the arguments; the form gives its flags",
            "neither recursive nor freeze-resistant"),
    OpForms(97, "draw-object", OpDrawObject, G::kObjects, kDrawObject, "", "",
            "draws an object's image in a state (an x or y of -100 keeps the position, a state of -1 draws nothing)",
            "fatal error \"Illegal draw-object subopcode\""),
    Op(98, "print-wiz", "", OpPrintWiz, G::kImages, "image", "",
       "prints the image on the printer; operation_result is 0 when the page came out, 1 when not"),
    OpForms(99, "array-dim-info", OpArrayDimInfo, G::kArrays, kDimInfo, "", "", "the size of the array in the variable",
            "fatal error \"Illegal subopcode\"", "v"),
    Op(100, "free-array-count", "", OpFreeArrayCount, G::kArrays, "", "count", "how many more arrays can be made"),
    Op(101, "end-script", "", OpEndScript, G::kScripts, "", "", "ends the running script"),
    Op(102, "end-script-2", "", OpEndScript, G::kScripts, "", "", "ends the running script (as end-script)"),
    Op(103, "end-cutscene", "", OpEndCutscene, G::kWaiting, "", "", "ends the innermost cutscene"),
    Op(104, "begin-cutscene", "", OpBeginCutscene, G::kWaiting, "args[24]", "",
       "begins a cutscene; the cutscene start script gets the arguments"),
    OpForms(105, "system-window", OpSystemWindow, G::kSystem, kSystemWindow, "", "",
            "window settings that have no effect", "fatal error \"Illegal system-window subopcode %d\""),
    Op(106, "freeze-scripts", "", OpFreezeScripts, G::kWaiting, "flag", "",
       "non-zero: freezes every other script except freeze-resistant ones (128 or more: those too) and the cutscene's; "
       "0: "
       "unfreezes them"),
    OpForms(107, "cursor-command", OpCursorCommand, G::kCursor, kCursorCommand, "", "",
            "the cursor and the user input switch; afterwards cursor_state and user_input_state hold them", "nothing"),
    Op(108, "break-here", "", OpBreakHere, G::kScripts, "", "", "the script goes on from here next frame"),
    Op(109, "class-of-is", "", OpClassOfIs, G::kObjects, "object classes[16]", "result",
       "1 when every item holds (128 + class: set; class: clear), else 0; an empty list gives all class bits"),
    Op(110, "set-class", "", OpSetClass, G::kObjects, "object classes[16]", "",
       "each item: 128 + class sets the class, class clears it, 0 clears every class"),
    Op(111, "get-state", "", OpGetState, G::kObjects, "object", "state", "the object's state"),
    Op(112, "set-state", "", OpSetState, G::kObjects, "object state", "", "sets the object's state"),
    Op(113, "set-owner", "", OpSetOwner, G::kObjects, "object owner", "",
       "gives the object to an owner (an actor; 0 nobody) and runs the inventory script"),
    Op(114, "get-owner", "", OpGetOwner, G::kObjects, "object", "owner", "the object's owner"),
    Op(115, "jump", "j", OpJump, G::kJumps, "", "", "jumps"),
    OpForms(116, "start-sound", OpStartSound, G::kSound, kStartSound, "", "",
            "builds a sound request over several instructions, one form each: sound, then settings, then end",
            "nothing"),
    Op(117, "stop-sound", "", OpStopSound, G::kSound, "sound", "",
       "stops the sound (10000 + k: whatever plays on channel k)"),
    Op(119, "stop-object-script", "", OpStopObjectScript, G::kScripts, "object", "", "stops the object's running code"),
    Op(120, "pan-camera-to", "", OpPanCameraTo, G::kRooms, "x", "", "the camera moves to x"),
    Op(121, "actor-follow-camera", "", OpActorFollowCamera, G::kRooms, "actor", "", "the camera follows the actor"),
    Op(122, "set-camera-at", "", OpSetCameraAt, G::kRooms, "x", "", "the camera jumps to x and stays there"),
    Op(123, "load-room", "", OpLoadRoom, G::kRooms, "room", "", "enters the room"),
    Op(124, "stop-script", "", OpStopScript, G::kScripts, "script", "", "stops the script (0: the running one)"),
    Op(125, "walk-actor-to-object", "", OpWalkActorToObject, G::kActors, "actor target distance", "",
       "walks to an object's walk-to point, or beside an actor (below 17) at the distance (0: by its width)"),
    Op(126, "walk-actor-to", "", OpWalkActorTo, G::kActors, "actor x y", "", "walks the actor to (x, y)"),
    Op(127, "put-actor-at", "", OpPutActorAt, G::kActors, "actor x y room", "",
       "puts the actor at (x, y) in the room (255: its own room)"),
    Op(128, "put-actor-at-object", "", OpPutActorAtObject, G::kActors, "actor object room", "",
       "puts the actor at the object's walk-to point in the room (255: its own room)"),
    Op(129, "face-actor", "", OpFaceActor, G::kActors, "actor target", "",
       "turns the actor left or right toward the target"),
    Op(130, "animate-actor", "", OpAnimateActor, G::kActors, "actor chore", "",
       "starts a chore; 244 + d turns to direction d, 248 + d faces d at once, 252 stands"),
    Op(131, "do-sentence", "", OpDoSentence, G::kBoxes, "verb object_a unused object_b", "",
       "queues a sentence for the sentence script"),
    Op(132, "pick-up-object", "", OpPickUpObject, G::kObjects, "object room", "",
       "the ego takes the object from the room (0: where it is) and the inventory script runs"),
    Op(133, "load-room-with-ego", "", OpLoadRoomWithEgo, G::kRooms, "object room x y", "",
       "enters the room with the ego at the object; then the ego walks to (x, y) unless x is -1"),
    Op(134, "closest-actor", "", OpClosestActor, G::kActors, "", "", "fatal error: removed"),
    Op(135, "random", "", OpRandom, G::kLists, "max", "number", "a random number 0..max (also in last_random)"),
    Op(136, "random-between", "", OpRandomBetween, G::kLists, "min max", "number",
       "a random number min..max (also in last_random); max below min warns and gives 0"),
    Op(138, "actor-moving", "", OpActorMoving, G::kActors, "actor", "moving",
       "non-zero while the actor walks or turns"),
    Op(139, "is-script-running", "", OpIsScriptRunning, G::kScripts, "script", "result",
       "1 when the global or room script runs, else 0"),
    Op(140, "actor-room", "", OpActorRoom, G::kActors, "actor", "room",
       "the actor's room, or the room of an object number"),
    Op(141, "object-x", "", OpObjectX, G::kActors, "object", "x",
       "the x of an actor, an object's walk-to point, or its owner; -1 when it is nowhere"),
    Op(142, "object-y", "", OpObjectY, G::kActors, "object", "y",
       "the y of an actor, an object's walk-to point, or its owner; -1 when it is nowhere"),
    Op(143, "object-direction", "", OpObjectDirection, G::kActors, "actor", "direction",
       "the direction the actor faces, or an object's walk-to direction"),
    Op(144, "actor-walk-box", "", OpActorWalkBox, G::kActors, "actor", "box", "the walk box the actor stands in"),
    Op(145, "actor-costume", "", OpActorCostume, G::kActors, "actor", "costume", "the actor's costume"),
    Op(146, "find-inventory", "", OpFindInventory, G::kObjects, "owner index", "object",
       "the owner's index-th object (from 1), 0 when none"),
    Op(147, "inventory-count", "", OpInventoryCount, G::kObjects, "owner", "count", "how many objects the owner has"),
    Op(149, "begin-override", "", OpBeginOverride, G::kWaiting, "", "",
       "marks the cutscene's override point; a jump must follow, which is passed over now and taken when the "
       "player skips the cutscene"),
    Op(150, "end-override", "", OpEndOverride, G::kWaiting, "", "", "drops the cutscene's override point"),
    Op(151, "new-name-of", "", OpNewNameOf, G::kObjects, "object name$", "", "renames an object (up to 9 at a time)"),
    Op(152, "is-sound-running", "", OpIsSoundRunning, G::kSound, "sound", "result",
       "whether the sound is playing (0 for sound 0)"),
    Op(153, "set-box-flags", "", OpSetBoxFlags, G::kBoxes, "boxes[65] flags", "", "sets the flags of the walk boxes"),
    Op(154, "set-box-path", "", OpSetBoxPath, G::kBoxes, "", "", "fatal error: not available"),
    OpForms(155, "resource-command", OpResourceCommand, G::kResources, kResourceCommand, "", "",
            "loads, frees, locks, unlocks and queues resources", "nothing (nothing popped)"),
    OpForms(156, "room-command", OpRoomCommand, G::kRooms, kRoomCommand, "", "", "room, palette and save settings",
            "nothing"),
    OpForms(157, "actor-command", OpActorCommand, G::kActors, kActorCommand, "", "",
            "changes a setting of the selected actor", "nothing"),
    Op(159, "actor-at", "", OpActorAt, G::kActors, "x y", "actor", "the actor at the point, 0 when none"),
    Op(160, "object-at", "", OpObjectAt, G::kObjects, "x y", "object",
       "the first object of the room at the point, 0 when none"),
    Op(161, "ignore-list", "", OpIgnoreList, G::kIgnored, "value items[100]", "", "discards a value and a list"),
    Op(162, "actor-elevation", "", OpActorElevation, G::kActors, "actor", "elevation", "the actor's elevation"),
    Op(163, "verb-entry-point", "", OpVerbEntryPoint, G::kObjects, "object verb", "offset",
       "where the object's code for the verb starts, 0 when it has none"),
    OpForms(164, "array-command", OpArrayCommand, G::kArrays, kArrayCommand, "", "", "fills the array in the variable",
            "nothing", "v"),
    Op(166, "draw-box", "", OpDrawBox, G::kDrawing, "x1 y1 x2 y2 colour", "",
       "fills a rectangle with the colour; a colour with bit 0x8000 copies it from the background"),
    Op(167, "pop-2", "", OpPop2, G::kStack, "a", "", "discards a"),
    Op(168, "actor-width", "", OpActorWidth, G::kActors, "actor", "width", "the actor's width"),
    OpForms(169, "wait", OpWait, G::kWaiting, kWait, "", "", "waits for something, checking again every frame",
            "goes on"),
    Op(170, "actor-scale", "", OpActorScale, G::kActors, "actor", "scale", "the actor's scale"),
    Op(171, "actor-anim-counter", "", OpActorAnimCounter, G::kActors, "actor", "counter",
       "the actor's animation counter"),
    Op(172, "draw-wiz-in-polygon", "", OpDrawWizInPolygon, G::kImages, "image polygon", "",
       "draws the image stretched onto the polygon"),
    Op(173, "is-in-list", "", OpIsInList, G::kLists, "value items[100]", "result",
       "1 if the value equals an item, else 0"),
    OpForms(174, "system-command", OpSystemCommand, G::kSystem, kSystemCommand, "", "",
            "restart, quit and other services", "nothing"),
    Op(175, "is-actor-in-box", "", OpIsActorInBox, G::kBoxes, "actor box", "result",
       "1 when the actor stands in the box, else 0"),
    Op(176, "delay", "", OpDelay, G::kWaiting, "jiffies", "", "the script sleeps that many sixtieths of a second"),
    Op(177, "delay-seconds", "", OpDelaySeconds, G::kWaiting, "seconds", "", "the script sleeps that many seconds"),
    Op(178, "delay-minutes", "", OpDelayMinutes, G::kWaiting, "minutes", "", "the script sleeps that many minutes"),
    Op(179, "stop-sentence", "", OpStopSentence, G::kBoxes, "", "",
       "empties the sentence queue and stops the sentence script"),
    OpForms(180, "print-line", OpPrintLine, G::kText, kPrint, "", "", "prints a line on the screen, spoken by no actor",
            "fatal error \"Illegal subopcode\""),
    OpForms(181, "print-text", OpPrintText, G::kText, kPrint, "", "", "prints text on the screen",
            "fatal error \"Illegal subopcode\""),
    OpForms(182, "print-debug", OpPrintDebug, G::kText, kPrint, "", "", "writes text to the debug output",
            "fatal error \"Illegal subopcode\""),
    OpForms(183, "print-system", OpPrintSystem, G::kText, kPrint, "", "", "shows text in a message box",
            "fatal error \"Illegal subopcode\""),
    OpForms(184, "print-actor", OpPrintActor, G::kText, kPrintActor, "", "",
            "an actor says text (the actor is popped by begin)", "fatal error \"Illegal subopcode\""),
    OpForms(185, "print-ego", OpPrintEgo, G::kText, kPrintEgo, "", "", "the ego says text (begin takes the ego itself)",
            "fatal error \"Illegal subopcode\""),
    Op(186, "talk-actor", "s", OpTalkActor, G::kText, "actor", "",
       "the actor says the text that follows, in its talk settings"),
    Op(187, "talk-ego", "s", OpTalkEgo, G::kText, "", "", "the ego says the text that follows, in its talk settings"),
    OpForms(188, "dim-array", OpDimArray, G::kArrays, kDim, "", "",
            "makes a new one-row array in the variable (freeing what it held)", "fatal error \"Illegal dim type\"",
            "v"),
    Op(189, "end-script-3", "", OpEndScript, G::kScripts, "", "", "ends the running script (as end-script)"),
    Op(190, "start-object-recursive", "", OpStartObjectRecursive, G::kScripts, "object verb args[24]", "",
       "runs the object's code for the verb, recursive"),
    Op(191, "start-script-recursive", "", OpStartScriptRecursive, G::kScripts, "script args[24]", "",
       "starts a global script, recursive"),
    OpForms(192, "dim-array-2d", OpDimArray2d, G::kArrays, kDim2d, "", "",
            "makes a new two-dimensional array in the variable", "fatal error \"Illegal dim type\"", "v"),
    Op(193, "ignore-string", "", OpIgnoreString, G::kIgnored, "value text$", "", "discards a value and a string"),
    Op(196, "abs", "", OpAbs, G::kArithmetic, "a", "result", "the absolute value of a"),
    Op(197, "distance-object-object", "", OpDistanceObjectObject, G::kObjects, "a b", "distance",
       "the distance between two actors or objects"),
    Op(198, "distance-object-point", "", OpDistanceObjectPoint, G::kObjects, "a x y", "distance",
       "the distance from an actor or object to the point"),
    Op(199, "distance-point-point", "", OpDistancePointPoint, G::kObjects, "x1 y1 x2 y2", "distance",
       "the distance between two points"),
    Op(200, "kernel-get", "", OpKernelGet, G::kSystem, "args[29]", "array",
       "first item 1: a new byte array holding the background rectangle left, top, right, bottom; 2: the "
       "picture's scale on the screen; 30 and 31: what a saved game's file says of its version (see the kernel "
       "constants); others: no result"),
    Op(201, "kernel-set", "", OpKernelSet, G::kSystem, "args[29]", "",
       "engine switches chosen by the first item (see the kernel constants)"),
    Op(202, "wait-frames", "", OpWaitFrames, G::kWaiting, "frames", "",
       "the script goes on that many frames later (0: at once; below 0: the next frame); frames is popped on the first run only"),
    Op(203, "pick-one-of", "", OpPickOneOf, G::kLists, "index items[100]", "item",
       "item number index (from 0); outside the list is a fatal error"),
    Op(204, "pick-one-of-default", "", OpPickOneOfDefault, G::kLists, "index items[100] default", "item",
       "item number index (from 0), or the default outside the list"),
    Op(205, "stamp-object", "", OpStampObject, G::kObjects, "object x y state", "",
       "draws the object's image in the state (0 means 1) at once, at (x, y) unless x is -1"),
    Op(206, "draw-wiz", "", OpDrawWiz, G::kImages, "image x y flags", "",
       "draws the image at (x, y) with the draw flags"),
    Op(207, "input-dialog", "", OpInputDialog, G::kSystem, "prompt$", "string",
       "asks the player for a line of text in a box captioned with the game's name; a new string array, empty "
       "when cancelled"),
    Op(208, "get-date-time", "", OpGetDateTime, G::kSystem, "", "",
       "writes the date and time into date_day, date_hour, date_month, date_year and date_extra"),
    Op(209, "stop-talking", "", OpStopTalking, G::kText, "", "", "stops the current talk line"),
    Op(210, "actor-variable", "", OpActorVariable, G::kActors, "actor index", "value", "actor variable index (0..25)"),
    Op(211, "no-op", "", OpNoOp, G::kIgnored, "", "", "does nothing"),
    Op(212, "shuffle-array", "v", OpShuffleArray, G::kArrays, "first last", "",
       "shuffles elements first to last of row 0"),
    OpForms(213, "jump-to-script", OpJumpToScript, G::kScripts, kStartFlags, "script args[24]", "",
            "ends the running script and starts another with the arguments; the form gives its flags",
            "neither recursive nor freeze-resistant"),
    Op(214, "bit-and", "", OpBitAnd, G::kArithmetic, "a b", "result", "the bits set in both"),
    Op(215, "bit-or", "", OpBitOr, G::kArithmetic, "a b", "result", "the bits set in either"),
    Op(216, "is-room-script-running", "", OpIsRoomScriptRunning, G::kScripts, "object", "result",
       "1 when code of that room object runs, else 0"),
    Op(217, "close-file", "", OpCloseFile, G::kFiles, "file", "", "closes the file"),
    Op(218, "open-file", "", OpOpenFile, G::kFiles, "name$ mode", "file",
       "opens the file for reading (mode 1) or writing (other modes); -1 when it cannot"),
    OpForms(219, "read-file", OpReadFile, G::kFiles, kReadFile, "file", "", "reads from the file",
            "fatal error \"Illegal read type\""),
    OpForms(220, "write-file", OpWriteFile, G::kFiles, kWriteFile, "file", "", "writes to the file",
            "fatal error \"Illegal write type\" (after popping file and value)"),
    Op(221, "find-all-objects", "", OpFindAllObjects, G::kArrays, "room", "array",
       "a new int32 array: element 0 the count, then the objects of the current room"),
    Op(222, "delete-file", "", OpDeleteFile, G::kFiles, "name$", "", "deletes the file"),
    Op(223, "rename-file", "", OpRenameFile, G::kFiles, "old_name$ new_name$", "", "renames the file"),
    Op(224, "draw-line", "b", OpDrawLine, G::kDrawing, "x1 y1 x2 y2 id step", "",
       "along the line every step pixels: byte 55 draws actor id, 63 image id, others a pixel of colour id"),
    Op(225, "get-pixel", "b", OpGetPixel, G::kDrawing, "x y", "colour",
       "byte 218: the colour on the screen, 219: in the background (-1 off the screen); other bytes: no result"),
    Op(226, "make-array-local", "", OpMakeArrayLocal, G::kArrays, "array", "",
       "the array is freed when the running script ends"),
    Op(227, "pick-var-random", "v", OpPickVarRandom, G::kArrays, "items[100]", "item",
       "deals the items in random order without repeats, the deck kept in the variable's array"),
    Op(228, "set-box-set", "", OpSetBoxSet, G::kBoxes, "set", "", "selects another set of walk boxes of the room"),
    Op(229, "input-dialog-with", "", OpInputDialogWith, G::kSystem, "caption$ prompt$ text$", "string",
       "asks the player for a line of text in a box of that caption (empty: the game's name) that starts with the "
       "text; a new string array, empty when cancelled"),
    OpForms(230, "talk-log", OpTalkLog, G::kText, kTalkLog, "line", "",
            "the lines said last (up to 8, each text once), as talk printed them", "fatal error \"Illegal subopcode\""),
    Op(233, "seek-file", "", OpSeekFile, G::kFiles, "file offset origin", "",
       "moves in the file: origin 1 from the start, 2 from here, 3 from the end"),
    OpForms(234, "redim-array", OpRedimArray, G::kArrays, kRedim, "", "",
            "gives the array in the variable new bounds and type of the same data size",
            "fatal error \"Illegal redim type\"", "v"),
    Op(235, "file-position", "", OpFilePosition, G::kFiles, "file", "position", "the position in the file"),
    Op(236, "copy-string", "", OpCopyString, G::kStrings, "string", "string", "a new string array with the same text"),
    Op(237, "string-width", "", OpStringWidth, G::kStrings, "string first last", "width",
       "the width in the current charset of characters first to last (last -1: all)"),
    Op(238, "string-length", "", OpStringLength, G::kStrings, "string", "length", "the number of characters"),
    Op(239, "substring", "", OpSubstring, G::kStrings, "string first last", "string",
       "a new string array of characters first to last (last -1: the whole text)"),
    Op(240, "concat-strings", "", OpConcatStrings, G::kStrings, "a b", "string",
       "a new string array, the text of a then b"),
    Op(241, "compare-strings", "", OpCompareStrings, G::kStrings, "a b", "result",
       "-1, 0 or 1 as a sorts before, with or after b"),
    OpForms(242, "load-progress", OpLoadProgress, G::kResources, kLoadProgress, "number", "percent",
            "how much of a resource queued for loading has arrived: 0..100, 100 when resident, -1 when not",
            "fatal error \"Illegal subopcode\""),
    OpForms(243, "read-ini", OpReadIni, G::kSettings, kReadIni, "key$", "", "reads a setting of the game's section",
            "fatal error \"read-ini option not implemented\""),
    OpForms(244, "write-ini", OpWriteIni, G::kSettings, kWriteIni, "", "", "writes a setting of the game's section",
            "nothing (nothing popped)"),
    Op(245, "string-fit-width", "", OpStringFitWidth, G::kStrings, "string first width", "index",
       "where the width from character first reaches width, or the length"),
    Op(246, "find-in-string", "", OpFindInString, G::kStrings, "string first last char", "index",
       "the index of the character between first and last (searching backward when first >= last), -1 when none"),
    Op(247, "find-box-at", "", OpFindBoxAt, G::kBoxes, "x y", "box", "the first walk box at the point, -1 when none"),
    OpForms(248, "resource-size", OpResourceSize, G::kResources, kResourceSize, "number", "", "the size of a resource",
            "nothing (no result)"),
    Op(249, "create-directory", "", OpCreateDirectory, G::kFiles, "path$", "", "makes the folder and its parents"),
    OpForms(250, "set-window-title", OpSetWindowTitle, G::kSystem, kWindowTitle, "title$", "", "the window's title",
            "nothing"),
    OpForms(251, "polygon-command", OpPolygonCommand, G::kImages, kPolygonCommand, "", "", "adds and deletes polygons",
            "nothing"),
    Op(252, "find-polygon-at", "", OpFindPolygonAt, G::kImages, "x y", "id",
       "the id of the first polygon at the point, 0 when none"),
};

// Builds the 256-entry map at compile time. Every byte first gets a row with its own number, a
// null name, null operand kinds and the OpIllegal handler. Then each table row is copied over its
// number. OpcodeFor on an unlisted byte such as 5 therefore yields a row with OpIllegal and a null
// name and code.
constexpr std::array<OpcodeInfo, 256> BuildMap() {
  std::array<OpcodeInfo, 256> map{};
  for (int i = 0; i < 256; ++i)
    map[i] = OpcodeInfo{static_cast<uint8_t>(i), nullptr, nullptr, OpIllegal, nullptr, 0, ""};
  // If two rows shared a number, the later one would replace the earlier in the map.
  for (const OpcodeInfo& op : kOpcodes) map[op.number] = op;
  return map;
}

// Evaluated while compiling, so lookups by number at run time cost only an index.
constexpr std::array<OpcodeInfo, 256> kMap = BuildMap();
// Adding or removing an instruction means changing 199 here, which catches a row lost or added by
// an edit. It does not detect two rows with the same number.
static_assert(sizeof kOpcodes / sizeof kOpcodes[0] == 199, "the opcode map has 199 opcodes");
// For each byte, holds the handler to call, whether the run loop has an inline form for it, and
// the byte length of that inline form.
constexpr OpcodeDispatch BuildDispatch() {
  OpcodeDispatch d{};
  for (int i = 0; i < 256; ++i) {
    const OpHandler h = kMap[i].handler;
    d.handler[i] = h;
    // Every byte starts as an ordinary handler call, and only the matches below upgrade it.
    d.inlineOp[i] = InlineOp::kHandler;
// QM_INLINE_OPCODES is an X-macro list of names. For each name this compares the row's handler
// with Op<name> and, when they are equal, marks the byte with the matching InlineOp.
#define QM_INLINE_OP_MATCH(name) \
  if (h == Op##name) d.inlineOp[i] = InlineOp::k##name;
    QM_INLINE_OPCODES(QM_INLINE_OP_MATCH)
#undef QM_INLINE_OP_MATCH
    int length = 1;
    // The length counts the opcode byte plus its operand bytes, and only for inline forms. Others
    // keep 1, and for them the code string is never read. Operand sizes follow the fetch helpers:
    // b is 1, d is 4, and w, v and j are 2. So push-word ("w") gives 3, push-dword ("d") gives 5,
    // and "dd" would give 9.
    for (const char* c = kMap[i].code; d.inlineOp[i] != InlineOp::kHandler && *c; ++c)
      length += *c == 'b' ? 1 : *c == 'd' ? 4 : 2;  // inline forms take only b, w, v, j and d operands
    // Every length fits in a byte: even eight dword operands would give only 33.
    d.inlineLength[i] = static_cast<uint8_t>(length);
  }
  return d;
}
constexpr OpcodeDispatch kDispatch = BuildDispatch();
// Checks all 256 lengths, including non-inline bytes, which all have length 1. The build fails if
// an inline form would be longer than kLongestInlineOp.
constexpr bool InlineFormsAreShort() {
  for (uint8_t length : kDispatch.inlineLength)
    if (length > kLongestInlineOp) return false;
  return true;
}
static_assert(InlineFormsAreShort(), "no inline form is longer than kLongestInlineOp");

// Only table rows are checked. The illegal filler rows made by BuildMap have a null code by
// design.
constexpr bool EveryRowKnowsItsOperands() {
  for (const OpcodeInfo& op : kOpcodes)
    if (!op.code) return false;
  return true;
}
static_assert(EveryRowKnowsItsOperands(), "every opcode of the map has its operand kinds");
// The descriptions are checked at compile time, so a row or form lacking them fails the build. The
// meanings must be non-empty, while inputs and result only have to be non-null: "" means none.
constexpr bool EveryRowSaysWhatItDoes() {
  for (const OpcodeInfo& op : kOpcodes) {
    if (!op.meaning || !*op.meaning || !op.inputs || !op.result) return false;
    // A row with forms must also say what an unlisted form byte does.
    if (op.subCount && (!op.subOther || !*op.subOther)) return false;
    for (uint8_t i = 0; i < op.subCount; ++i)
      if (!op.subs[i].meaning || !*op.subs[i].meaning || !op.subs[i].inputs || !op.subs[i].result) return false;
  }
  return true;
}
static_assert(EveryRowSaysWhatItDoes(), "every opcode and sub-opcode of the map has its meaning");

// Indexed by the numeric value of OpGroup, so the titles must stay in the enum's order. The
// static_assert below checks only their number, not that order.
constexpr const char* kGroupTitles[] = {"Constants, variables and the stack",
                                        "Arithmetic, comparison and logic",
                                        "Lists and random numbers",
                                        "Jumps",
                                        "Scripts",
                                        "Waiting, cutscenes and timers",
                                        "Arrays",
                                        "Strings",
                                        "Actors",
                                        "Objects and inventory",
                                        "Rooms, camera and palette",
                                        "Walk boxes and sentences",
                                        "Cursor and input",
                                        "Text",
                                        "Drawing",
                                        "Images and polygons",
                                        "Sound",
                                        "Resources",
                                        "Files",
                                        "Settings",
                                        "System",
                                        "Ignored"};
static_assert(sizeof kGroupTitles / sizeof kGroupTitles[0] == static_cast<size_t>(OpGroup::kCount),
              "every instruction family has a title");

// Accepts lowercase letters, digits and underscore only, the characters used by input names in the
// tables. An uppercase letter or any other character ends a name.
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

// A uint8_t index is always within the 256-entry map. For an unlisted number the row has the
// OpIllegal handler and null name and code, so callers must test name before using it.
const OpcodeInfo& OpcodeFor(uint8_t number) { return kMap[number]; }

// Returns the table built while compiling, so no setup call is needed before the first dispatch.
const OpcodeDispatch& OpcodeDispatchTable() { return kDispatch; }

const OpcodeInfo* OpcodeByName(std::string_view name) {
  // The names in order, made once: the assembler and the compiler ask for
  // every line they read.
  static const std::vector<std::pair<std::string_view, const OpcodeInfo*>> kByName = [] {
    // The vector is built on the first call. C++ makes that initialization run once even with
    // concurrent callers, and after that it is only read.
    std::vector<std::pair<std::string_view, const OpcodeInfo*>> v;
    // Each entry points at the map row, not the table row. Both hold the same data, and a pointer
    // into kMap is what OpcodeFor would give for the same number.
    for (const OpcodeInfo& op : kOpcodes) v.emplace_back(op.name, &kMap[op.number]);
    // Sorted by name so that lower_bound can work. stable_sort keeps table order among equal
    // names, so a duplicate name would always find the row listed first.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return v;
  }();
  // Binary search: at most about eight comparisons for 199 names.
  auto it = std::lower_bound(kByName.begin(), kByName.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  // lower_bound gives the first name not below the query, so an exact match must still be checked.
  // "pop" finds the row for 26, while "po" finds no row and returns null.
  return it != kByName.end() && it->first == name ? it->second : nullptr;
}

// Linear search over the row's forms by byte value. It returns null when the row has no forms
// (subCount 0) or the byte matches none of them.
const SubOpInfo* SubOpcodeFor(const OpcodeInfo& op, uint8_t value) {
  for (uint8_t i = 0; i < op.subCount; ++i)
    if (op.subs[i].value == value) return &op.subs[i];
  return nullptr;
}

// Gives the operand kinds that follow a form byte: the matching form's code, or the row's
// subDefault otherwise. For array-dim-info, byte 1 gives "v" from the form, and byte 9 also gives
// "v", from subDefault. For a row without forms the result is "".
const char* SubOpcodeOperands(const OpcodeInfo& op, uint8_t value) {
  const SubOpInfo* sub = SubOpcodeFor(op, value);
  return sub ? sub->code : op.subDefault;
}

const char* OpGroupTitle(OpGroup group) {
  // A group value outside the enum's range gives "" rather than reading past the titles.
  const size_t i = static_cast<size_t>(group);
  return i < static_cast<size_t>(OpGroup::kCount) ? kGroupTitles[i] : "";
}

// Parses an input notation such as "value items[128]" or "file$ section$ key$" into typed inputs.
// A name ending in "$" is a string, and a name followed by "[digits]" is a list with that
// capacity. Any other name keeps StackInput's default kind.
std::vector<StackInput> ParseStackInputs(const char* inputs) {
  std::vector<StackInput> out;
  // A null notation gives no inputs, the same as "".
  if (!inputs) return out;
  const std::string_view all(inputs);
  size_t i = 0;
  while (i < all.size()) {
    // Spaces only separate names, so runs of spaces and leading or trailing ones are skipped.
    if (all[i] == ' ') {
      ++i;
      continue;
    }
    // The name runs while IsNameChar holds. A token that begins with any other character gives an
    // empty name, and the rest of it is skipped below.
    size_t end = i;
    while (end < all.size() && IsNameChar(all[end])) ++end;
    StackInput in;
    in.name = all.substr(i, end - i);
    if (end < all.size() && all[end] == '$') {
      in.kind = StackInputKind::kString;
      ++end;
    } else if (end < all.size() && all[end] == '[') {
      in.kind = StackInputKind::kList;
      int32_t capacity = 0;
      bool digits = false;
      for (++end; end < all.size() && all[end] >= '0' && all[end] <= '9'; ++end) {
        capacity = capacity * 10 + (all[end] - '0');
        digits = true;
      }
      in.capacity = digits ? capacity : -1;
      // A missing closing bracket is tolerated: the digits read so far still set the capacity.
      if (end < all.size() && all[end] == ']') ++end;
    }
    out.push_back(in);
    while (end < all.size() && all[end] != ' ') ++end;  // nothing else belongs to a name
    i = end;
  }
  return out;
}

// The row's own inputs come first, then those of the selected form. Read-ini-from with form 7
// gives file, section and key (all strings), while write-file with form 8 gives file, then array.
std::vector<StackInput> StackInputsOf(const OpcodeInfo& op, uint8_t value) {
  std::vector<StackInput> out = ParseStackInputs(op.inputs);
  // A row without forms, or a form byte that matches none, adds nothing. The row's own inputs are
  // then the whole answer.
  if (op.subCount)
    if (const SubOpInfo* sub = SubOpcodeFor(op, value)) {
      const std::vector<StackInput> more = ParseStackInputs(sub->inputs);
      out.insert(out.end(), more.begin(), more.end());
    }
  return out;
}

// A listed form with a non-empty result wins. Otherwise the row's result is used, and "" means no
// result. Read-timer with form 10 gives "ms"; heap-info with form 11 gives "bytes", and with an
// unlisted form "".
const char* StackResultOf(const OpcodeInfo& op, uint8_t value) {
  if (op.subCount)
    if (const SubOpInfo* sub = SubOpcodeFor(op, value); sub && sub->result && *sub->result) return sub->result;
  return op.result ? op.result : "";
}

}  // namespace qm

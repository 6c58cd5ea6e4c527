// A box: the description of one modal dialog (its caption, texts, check
// boxes, radio buttons, buttons, a one-line edit, a read-only text), handed
// to the platform to run, and what the player left in it. The platform draws
// it its own way; the engine fills it in and reads the answer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

enum class BoxControlKind : uint8_t {
  Text,      // a static text
  Group,     // a group's title; the controls after it, up to the next group, belong to it
  CheckBox,
  Radio,     // one of the radio buttons of its group
  Button,
  Edit,      // the one-line edit: its text is the box's `editText`
  ReadOnly,  // a read-only text of several lines (its label), which the player can copy
};

struct BoxControl {
  BoxControlKind kind = BoxControlKind::Text;
  int32_t id = 0;
  std::string label;  // a '&' marks the next character as the control's key; "&&" is a '&'
  bool checked = false;
  bool enabled = true;
  bool hidden = false;
  // Button: pressing it puts the box's read-only text on the clipboard and
  // leaves the box open, instead of closing it with the button's id.
  bool copiesText = false;
};

struct BoxDescription {
  int32_t templateId = 0;
  std::string caption;
  bool isMessage = false;  // a message box: a headless run writes its caption and text on stderr
  int32_t points = 8;  // the font size of the layout, in points
  std::vector<BoxControl> controls;
  int32_t defaultButton = 1;  // Return
  int32_t escapeButton = 2;   // Escape, or the window's close button of the box
  // The one-line edit: its starting text (UTF-8), the most characters it
  // holds, and which typed characters it takes (all when empty).
  std::string editText;
  int32_t editLimit = 127;
  std::function<bool(uint32_t codePoint)> accepts;
  // A character key that presses the box's first button as well, in either
  // case for a letter (the pause key closes the pause box); 0: none.
  int32_t firstButtonKey = 0;
  // Closes the box by itself after this many milliseconds with `autoCloseButton` (0: never).
  uint32_t autoCloseMs = 0;
  int32_t autoCloseButton = 1;
  // What the box answers where no one can answer it (a headless run): the
  // button and, for the edit, the text.
  int32_t answerButton = 1;
  std::string answerText;
};

struct BoxResult {
  int32_t button = 0;                 // the id of the button that closed the box
  std::vector<BoxControl> controls;   // the controls as the box was left
  std::string editText;               // UTF-8
  bool shift = false;                 // Shift was held as the box closed
};

// A control of `kind` with its id and label, enabled and shown.
BoxControl MakeBoxControl(BoxControlKind kind, int32_t id, std::string label);

// Checks the radio button at `index` and unchecks the others of its group
// (the controls between the group titles around it).
void CheckRadio(std::vector<BoxControl>& controls, size_t index);

// The button that `key` (a character code) presses by itself: the box's
// first enabled button for its `firstButtonKey`, otherwise 0.
int32_t ButtonForKey(const BoxDescription& box, int32_t key);

// The control with `id`, or null.
BoxControl* FindControl(std::vector<BoxControl>& controls, int32_t id);
const BoxControl* FindControl(const std::vector<BoxControl>& controls, int32_t id);

// --- placement ---

struct BoxRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const BoxRect&) const = default;
};
// Where a box of `boxWidth` x `boxHeight` opens: centred across its owner and a
// quarter of the way down, when that keeps it on the screen; otherwise the
// same on the whole screen (negative when the box is larger than the screen).
// An owner of no size stands for the whole screen.
BoxRect CenterDialog(const BoxRect& owner, int32_t screenWidth, int32_t screenHeight, int32_t boxWidth,
                     int32_t boxHeight);

// --- text ---

// The game's text is 8 bits a character: the characters 32..126 and 160..255 of Unicode (Latin-1).
bool GameCodePageHas(uint32_t codePoint);
// UTF-8 to the game's code page: false (with `out` partly filled) when a character
// cannot be encoded or the UTF-8 is malformed.
bool EncodeGameText(std::string_view utf8, std::string& out);
// The game's code page to UTF-8 (characters outside it become '?').
std::string DecodeGameText(std::string_view text);

// A code page of 8-bit text: the Unicode character each code stands for, 0 for
// none. The game's own is Latin-1's 32..126 and 160..255; a translation may
// bring its own (the languages file), the same for 32..126.
using CodePage = std::array<uint32_t, 256>;
const CodePage& GameCodePage();
// The code of a character in `page`, -1 when it has none.
int32_t CodeOf(const CodePage& page, uint32_t codePoint);
// EncodeGameText and DecodeGameText in the code page `page`.
bool EncodeText(std::string_view utf8, const CodePage& page, std::string& out);
std::string DecodeText(std::string_view text, const CodePage& page);
// The first `most` characters of UTF-8 text (whole characters; malformed bytes count as one each).
std::string FirstCharacters(std::string_view utf8, size_t most);
// Appends the character `cp` (a Unicode code point) to `out` in UTF-8.
void AppendUtf8(std::string& out, uint32_t cp);
// Decodes one character of UTF-8 at `at` (moved past it); false when malformed.
bool NextCodePoint(std::string_view utf8, size_t& at, uint32_t& codePoint);

}  // namespace qm

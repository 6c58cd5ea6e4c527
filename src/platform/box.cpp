/*
 * Builds and places the boxes the engine describes, converts their text between UTF-8 and 8-bit
 * code pages, and runs a box as a plain message or input for a backend that draws none of its own.
 * Radio groups are found by their position between Group entries, and controls are found by id.
 * Text is encoded through NextCodePoint and CodeOf, and decoded through the page table and
 * AppendUtf8. GameCodePage is the identity table over GameCodePageHas and is built once.
 */
#include "platform/box.h"

#include "platform/platform.h"

namespace qm {

BoxControl MakeBoxControl(BoxControlKind kind, int32_t id, std::string label) {
  BoxControl c;
  c.kind = kind;
  c.id = id;
  c.label = std::move(label);
  return c;
}

// A group runs from just after the nearest Group before `index` to just before the next one.
// Example: with [Group, Radio, Radio, Group, Radio] and index 2 the range is 1..2, so control 1 is
// unchecked, control 2 checked, and control 4 left alone. Only Radio entries change, and an index
// past the end does nothing.
void CheckRadio(std::vector<BoxControl>& controls, size_t index) {
  if (index >= controls.size()) return;
  size_t first = index, last = index;
  while (first > 0 && controls[first - 1].kind != BoxControlKind::Group) --first;
  while (last + 1 < controls.size() && controls[last + 1].kind != BoxControlKind::Group) ++last;
  for (size_t i = first; i <= last; ++i)
    if (controls[i].kind == BoxControlKind::Radio) controls[i].checked = i == index;
}

BoxControl* FindControl(std::vector<BoxControl>& controls, int32_t id) {
  for (BoxControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

const BoxControl* FindControl(const std::vector<BoxControl>& controls, int32_t id) {
  for (const BoxControl& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

int32_t ButtonForKey(const BoxDescription& box, int32_t key) {
  // Only ASCII letters are folded, so 'p' matches 'P' while other characters must be equal. The id
  // returned is that of the first button that is both enabled and shown, so disabled or hidden
  // ones are passed over.
  const auto lower = [](int32_t k) { return k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k; };
  if (box.firstButtonKey == 0 || lower(key) != lower(box.firstButtonKey)) return 0;
  for (const BoxControl& c : box.controls)
    if (c.kind == BoxControlKind::Button && c.enabled && !c.hidden) return c.id;
  return 0;
}

BoxRect CenterDialog(const BoxRect& ownerIn, int32_t screenWidth, int32_t screenHeight, int32_t boxWidth,
                     int32_t boxHeight) {
  BoxRect owner = ownerIn;
  if (owner.width <= 0 || owner.height <= 0) owner = BoxRect{0, 0, screenWidth, screenHeight};
  // In 64 bits: a rectangle near the ends of the range must not wrap.
  const int64_t left = int64_t{owner.left} + (int64_t{owner.width} - boxWidth) / 2;
  // Example: an owner {100, 50, 800, 600} and a 400 x 200 box on a 1920 x 1080 screen give left
  // 100 + 200 = 300 and top 50 + 400 / 4 = 150. The fit test below is against the screen, not the
  // owner.
  const int64_t top = int64_t{owner.top} + (int64_t{owner.height} - boxHeight) / 4;
  BoxRect r{0, 0, boxWidth, boxHeight};
  if (left >= 0 && left <= int64_t{screenWidth} - boxWidth && top >= 0 && top <= int64_t{screenHeight} - boxHeight) {
    r.left = static_cast<int32_t>(left);
    r.top = static_cast<int32_t>(top);
  } else {
    // A box 1000 wide on a screen 800 wide gets left (800 - 1000) / 2 = -100 here, and the
    // division truncates toward zero.
    r.left = static_cast<int32_t>((int64_t{screenWidth} - boxWidth) / 2);
    r.top = static_cast<int32_t>((int64_t{screenHeight} - boxHeight) / 4);
  }
  return r;
}

bool GameCodePageHas(uint32_t c) { return (c >= 32 && c <= 126) || (c >= 160 && c <= 255); }

// s[at] is read unchecked, so `at` must be below s.size(). A bad lead byte, a cut-off sequence or
// a bad continuation byte moves `at` on by one byte only, so the caller resumes at the next byte.
// A whole sequence that is overlong, a surrogate or above U+10FFFF is stepped over in full but
// still returns false.
bool NextCodePoint(std::string_view s, size_t& at, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  size_t n = 0;
  uint32_t least = 0;
  if (b0 < 0x80) {
    cp = b0;
    ++at;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 1, cp = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2, cp = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3, cp = b0 & 0x07, least = 0x10000;
  } else {
    ++at;
    return false;
  }
  // The lead byte needs n bytes after it. With a lone "\xC3" as the last byte, size - at is 1,
  // which is not above n = 1.
  if (s.size() - at <= n) {
    ++at;
    return false;
  }
  for (size_t i = 1; i <= n; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) {
      ++at;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  at += n + 1;
  return cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

bool EncodeGameText(std::string_view utf8, std::string& out) { return EncodeText(utf8, GameCodePage(), out); }

std::string DecodeGameText(std::string_view text) { return DecodeText(text, GameCodePage()); }

// cp is not checked and must be a code point. Example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29
// = A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

const CodePage& GameCodePage() {
  static const CodePage page = [] {
    CodePage p{};
    for (uint32_t c = 0; c < 256; ++c) p[c] = GameCodePageHas(c) ? c : 0;
    return p;
  }();
  return page;
}

int32_t CodeOf(const CodePage& page, uint32_t codePoint) {
  // 0 marks an empty slot in a page, so searching for it would match any unused code.
  if (codePoint == 0) return -1;
  // A character is at its own code in most pages (every character once in a page).
  if (codePoint < page.size() && page[codePoint] == codePoint) return static_cast<int32_t>(codePoint);
  for (size_t c = 0; c < page.size(); ++c)
    if (page[c] == codePoint) return static_cast<int32_t>(c);
  return -1;
}

bool EncodeText(std::string_view utf8, const CodePage& page, std::string& out) {
  // Encoding stops at the first bad character, and `out` then holds the codes of the characters
  // before it.
  out.clear();
  size_t at = 0;
  while (at < utf8.size()) {
    uint32_t cp = 0;
    if (!NextCodePoint(utf8, at, cp)) return false;
    const int32_t code = CodeOf(page, cp);
    if (code < 0) return false;
    out.push_back(static_cast<char>(static_cast<unsigned char>(code)));
  }
  return true;
}

std::string DecodeText(std::string_view text, const CodePage& page) {
  std::string out;
  for (char ch : text) {
    const uint32_t cp = page[static_cast<unsigned char>(ch)];
    AppendUtf8(out, cp == 0 ? '?' : cp);
  }
  return out;
}

std::string FirstCharacters(std::string_view utf8, size_t most) {
  size_t at = 0, count = 0;
  // The text is cut only at character boundaries, and `most` of 0 gives an empty string.
  // NextCodePoint's result is ignored, so a malformed sequence still counts as one character and
  // is kept.
  while (at < utf8.size() && count < most) {
    uint32_t cp;
    NextCodePoint(utf8, at, cp);
    ++count;
  }
  return std::string(utf8.substr(0, at));
}

// The box as the simple boxes of a backend that draws none of its own: a
// message with its buttons, or the one-line input.
bool Platform::RunBox(const BoxDescription& box, BoxResult& result) {
  result.controls = box.controls;
  result.editText = box.editText;
  result.shift = false;
  std::string text, prompt;
  bool edit = false;
  for (const BoxControl& c : box.controls) {
    if (c.hidden) continue;
    if (c.kind == BoxControlKind::Edit) edit = true;
    // `text` takes the first non-empty label of a shown Text or ReadOnly control, and that is what
    // the message or the input shows.
    if (c.kind == BoxControlKind::Text || c.kind == BoxControlKind::ReadOnly)
      (text.empty() ? text : prompt) += c.label;
  }
  if (edit) {
    std::string typed = box.answerText.empty() ? box.editText : box.answerText;
    if (InputText(box.caption, text, typed)) {
      result.editText = typed;
      result.button = box.defaultButton;
    } else {
      result.button = box.escapeButton;
    }
    return true;
  }
  // Ids 1004 and 1005 together make a Yes/No box. Otherwise an escape button that exists and is
  // not the default makes OK/Cancel, and anything else is a plain OK.
  const bool yesNo = FindControl(box.controls, 1004) && FindControl(box.controls, 1005);
  const bool cancel = !yesNo && FindControl(box.controls, box.escapeButton) && box.escapeButton != box.defaultButton;
  const Buttons buttons = yesNo ? Buttons::YesNo : cancel ? Buttons::OkCancel : Buttons::Ok;
  int32_t fallback = kAnswerOk;
  // The fallback is MessageBox's answer when no one can answer, taken from answerButton: 1005
  // gives No, and the escape button gives Cancel.
  if (yesNo) fallback = box.answerButton == 1005 ? kAnswerNo : kAnswerYes;
  else if (cancel && box.answerButton == box.escapeButton) fallback = kAnswerCancel;
  const int32_t answer = MessageBox(box.caption, text, buttons, fallback);
  // The answer maps back to an id. OK in an OK/Cancel box returns answerButton, unless that is the
  // escape button, in which case it returns the default.
  if (yesNo) result.button = answer == kAnswerYes ? 1004 : 1005;
  else if (cancel && answer == kAnswerCancel) result.button = box.escapeButton;
  else if (cancel) result.button = box.answerButton != box.escapeButton ? box.answerButton : box.defaultButton;
  else result.button = box.answerButton;
  return true;
}

}  // namespace qm

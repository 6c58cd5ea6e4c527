/*
 * Parses a line-based input script into timed events, dialog answers, checks, screenshots, late
 * frames, `until` waits and a seed, and writes single lines back in the same format.
 * ParseInputScript splits the text at newlines and reads each line in turn. A quoted text answer
 * is taken whole before '#' comments are cut off. Other lines are dispatched on their first word
 * (`seed`, `until`) or their second word after a frame. Frame numbers are counted per segment, and
 * each `until` line starts a new segment. The writers at the end produce lines that this parser
 * reads back.
 */
#include "platform/input_script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/engine_vars.h"
#include "platform/controls.h"
#include "platform/platform.h"

namespace qm {

namespace {

// Splits at spaces, tabs and CRs, so CRLF text reads like LF text. The views point into `line`,
// which must outlive the result. A blank line gives an empty vector.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A decimal number without sign of at most 12 digits.
bool Number(std::string_view w, int64_t& v) {
  // Twelve digits keep v below 10^12, so it cannot overflow and callers can range-check
  // afterwards. An empty word, a sign or any other non-digit fails.
  if (w.empty() || w.size() > 12) return false;
  v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  // ASCII case folding. The cast to unsigned char keeps bytes above 127 valid for tolower.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool Button(std::string_view w, bool& right) {
  // Only left and right are accepted, in any case. On failure `right` is left untouched.
  if (SameNoCase(w, "left")) right = false;
  else if (SameNoCase(w, "right")) right = true;
  else return false;
  return true;
}

// The key of a `key` event.
bool Key(std::string_view w, ScriptedEvent& ev, std::string& why) {
  struct Named {
    const char* name;
    ScriptedEvent::Kind kind;
    int32_t code;
  };
  // Checked in order: these names (any case), then F1..F12, then one printable character, then a
  // decimal code. For example "f5" gives FunctionKey kKeyF1 + 4.
  static constexpr Named kNamed[] = {
      {"Escape", ScriptedEvent::Kind::Character, 27},   {"Return", ScriptedEvent::Kind::Character, 13},
      {"Space", ScriptedEvent::Kind::Character, 32},    {"Backspace", ScriptedEvent::Kind::Character, 8},
      {"Tab", ScriptedEvent::Kind::Character, 9},       {"Up", ScriptedEvent::Kind::HeldKey, kKeyUp},
      {"Down", ScriptedEvent::Kind::HeldKey, kKeyDown}, {"Left", ScriptedEvent::Kind::HeldKey, kKeyLeft},
      {"Right", ScriptedEvent::Kind::HeldKey, kKeyRight}, {"Shift", ScriptedEvent::Kind::HeldKey, kKeyShift},
      {"Control", ScriptedEvent::Kind::HeldKey, kKeyControl},
      {"PageUp", ScriptedEvent::Kind::FunctionKey, kKeyPageUp},
      {"PageDown", ScriptedEvent::Kind::FunctionKey, kKeyPageDown},
      {"Home", ScriptedEvent::Kind::FunctionKey, kKeyHome},
      {"End", ScriptedEvent::Kind::FunctionKey, kKeyEnd},
      {"Insert", ScriptedEvent::Kind::FunctionKey, kKeyInsert},
      {"Delete", ScriptedEvent::Kind::FunctionKey, kKeyDelete}};
  for (const Named& n : kNamed) {
    if (SameNoCase(w, n.name)) {
      ev.kind = n.kind;
      ev.code = n.code;
      return true;
    }
  }
  // "F0", "F13" and "Fx" fall through. A bare "F" is one character, so it becomes the character
  // 'F'.
  if (w.size() >= 2 && (w[0] == 'F' || w[0] == 'f')) {
    int64_t f;
    if (Number(w.substr(1), f) && f >= 1 && f <= 12) {
      ev.kind = ScriptedEvent::Kind::FunctionKey;
      ev.code = kKeyF1 + static_cast<int32_t>(f) - 1;
      return true;
    }
  }
  // One character is taken literally before numbers are tried. "7" is the character '7' (55),
  // while "07" is code 7. CharacterKeyLine writes two-digit codes for this reason.
  if (w.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(w[0]);
    // 33..126 leaves out space, which is written as Space, and DEL.
    if (c < 33 || c > 126) {
      why = "a key of one character must be printable";
      return false;
    }
    ev.kind = ScriptedEvent::Kind::Character;
    ev.code = c;
    return true;
  }
  int64_t code;
  // A multi-digit code: "27" gives Character 27, the same as Escape.
  if (Number(w, code)) {
    if (code < 1 || code > 255) {
      why = "key code " + std::string(w) + " is outside 1..255";
      return false;
    }
    ev.kind = ScriptedEvent::Kind::Character;
    ev.code = static_cast<int32_t>(code);
    return true;
  }
  why = "unknown key '" + std::string(w) + "'";
  return false;
}

struct AnswerName {
  const char* name;
  AnswerWord word;
};
// Answer words as scripts write them, read without regard to case. They are shared by ParseAnswer
// and AnswerWordText.
constexpr AnswerName kAnswerNames[] = {
    {"ok", AnswerWord::Ok},     {"cancel", AnswerWord::Cancel},   {"yes", AnswerWord::Yes},
    {"no", AnswerWord::No},     {"play", AnswerWord::Play},       {"quit", AnswerWord::Quit},
    {"restart", AnswerWord::Restart}, {"options", AnswerWord::Options}, {"text", AnswerWord::Text},
};

// An answer line's word; a text line was taken apart before.
bool ParseAnswer(const std::vector<std::string_view>& w, ScriptedAnswer& a, std::string& why) {
  // The three words are the frame, `answer` and the answer word.
  if (w.size() != 3) {
    why = "'answer' takes 1 value";
    return false;
  }
  for (const AnswerName& n : kAnswerNames) {
    // `text` is skipped here because a text answer needs quotes. A bare `answer text` reaches the
    // specific message below.
    if (n.word != AnswerWord::Text && SameNoCase(w[2], n.name)) {
      a.word = n.word;
      return true;
    }
  }
  if (SameNoCase(w[2], "text")) {
    why = "'answer text' takes a text in double quotes";
    return false;
  }
  why = "unknown answer '" + std::string(w[2]) +
        "' (ok, cancel, yes, no, play, quit, restart, options or text \"...\")";
  return false;
}

// Operators compare exactly, so "==" is unknown. The same table turns an op back into text in
// CompareOpText.
constexpr std::pair<std::string_view, CompareOp> kCompareOps[] = {
    {"=", CompareOp::Eq}, {"!=", CompareOp::Ne}, {"<", CompareOp::Lt},
    {"<=", CompareOp::Le}, {">", CompareOp::Gt}, {">=", CompareOp::Ge}};

// A name a value may have: NAME, or KIND.NAME (room.hall, object.lamp, actor.keeper...).
bool ValueName(std::string_view w) {
  // Splits at the first dot only. Each side must pass IsScriptName.
  const size_t dot = w.find('.');
  if (dot == std::string_view::npos) return IsScriptName(w);
  return IsScriptName(w.substr(0, dot)) && IsScriptName(w.substr(dot + 1));
}

// `VAR OP VALUE`, as `expect` and `until` write it.
bool ParseComparison(std::string_view name, std::string_view opText, std::string_view valueText, ScriptedCheck& c,
                     std::string& why) {
  // The variable is resolved in this order: gNNN (g0..g65535), an engine variable's name, then any
  // script name with variable -1. For example "g100" gives 100, while "gold" fails Number and goes
  // on to the name lookups.
  int64_t number = 0;
  if (name.size() >= 2 && name[0] == 'g' && Number(name.substr(1), number)) {
    if (number > 65535) {
      why = "variable " + std::string(name) + " is past g65535";
      return false;
    }
    c.variable = static_cast<int32_t>(number);
  } else if (const EngineVarInfo* v = EngineVarByName(name)) {
    c.variable = v->number;
  } else {
    // A global the game's scripts name (or `talking`): looked up in the game's source-lines map when checked.
    if (!IsScriptName(name)) {
      why = "unknown variable '" + std::string(name) + "' (gNNN, an engine variable's name or a global of the game's scripts)";
      return false;
    }
    c.variable = -1;
  }
  c.variableName = std::string(name);
  bool known = false;
  // Every entry is compared, but at most one matches because the texts are distinct.
  for (const auto& [text, op] : kCompareOps) {
    if (opText == text) {
      c.op = op;
      known = true;
    }
  }
  if (!known) {
    why = "unknown comparison '" + std::string(opText) + "' (=, !=, <, <=, > or >=)";
    return false;
  }
  std::string_view digits = valueText;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.remove_prefix(1);
  int64_t value = 0;
  // A non-negative word that passes ValueName is stored as valueName, and no number is parsed or
  // stored for it.
  if (!negative && ValueName(valueText)) {
    c.valueName = std::string(valueText);
    return true;
  }
  // The magnitude is checked before the sign is applied. "-2147483648" gives 2147483648, and its
  // negation equals INT32_MIN, so it passes. "2147483648" fails.
  if (!Number(digits, value) || (negative ? -value < INT32_MIN : value > INT32_MAX)) {
    why = "the value must be a whole number from -2147483648 to 2147483647, not '" + std::string(valueText) + "'";
    return false;
  }
  c.value = static_cast<int32_t>(negative ? -value : value);
  return true;
}

// `N expect VAR OP VALUE`.
bool ParseExpectation(const std::vector<std::string_view>& w, ScriptedCheck& c, std::string& why) {
  // The five words are the frame, `expect`, the variable, the operator and the value.
  if (w.size() != 5) {
    why = "'expect' takes a variable, an operator and a value (\"expect g100 = 1\")";
    return false;
  }
  return ParseComparison(w[2], w[3], w[4], c, why);
}

// `until EXPR [within N]`: the words after `until`.
bool ParseUntil(std::vector<std::string_view> w, ScriptedUntil& u, std::string& why) {
  // `w` is taken by value because a trailing `within N` is cut from it. A trailing `within` with
  // no number is caught first.
  if (!w.empty() && w.back() == "within") {
    why = "'within' takes a number of frames from 1";
    return false;
  }
  if (w.size() >= 2 && w[w.size() - 2] == "within") {
    int64_t n = 0;
    if (!Number(w.back(), n) || n < 1 || n > kMaxScriptFrame) {
      why = "'within' takes a number of frames from 1, not '" + std::string(w.back()) + "'";
      return false;
    }
    // The frame budget is 1..kMaxScriptFrame. The two words are removed before the condition is
    // read.
    u.within = n;
    w.resize(w.size() - 2);
  }
  if (w.empty()) {
    why = "'until' takes a condition (\"until current_room = study\")";
    return false;
  }
  // The result is an OR of AND groups, and each `or` opens a new group. "a = 1 and b = 2 or c = 3"
  // gives [[a = 1, b = 2], [c = 3]].
  u.anyOf.emplace_back();
  for (size_t i = 0;;) {
    // This also rejects a trailing `and` or `or`: i then equals w.size(), which leaves fewer than
    // three words.
    if (w.size() - i < 3) {
      why = "'until' takes comparisons VAR OP VALUE joined by 'and' and 'or'";
      return false;
    }
    ScriptedCheck c;
    c.line = u.line;
    if (!ParseComparison(w[i], w[i + 1], w[i + 2], c, why)) return false;
    u.anyOf.back().push_back(std::move(c));
    i += 3;
    if (i == w.size()) break;
    if (w[i] == "or") {
      u.anyOf.emplace_back();
    } else if (w[i] != "and") {
      why = "expected 'and', 'or' or 'within' after a comparison, not '" + std::string(w[i]) + "'";
      return false;
    }
    ++i;
  }
  // The condition is rebuilt from its words with single spaces, without the `within` part.
  for (size_t i = 0; i < w.size(); ++i) {
    if (i) u.text += ' ';
    u.text += w[i];
  }
  return true;
}

// `N answer text "..."`: the words before the first quote, and the text up to the last one.
bool SplitTextAnswer(std::string_view line, std::string_view& head, std::string& text, std::string& why) {
  // Without a quote this returns false with `why` untouched. The caller only calls it when a quote
  // exists.
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return false;
  head = line.substr(0, open);
  // The text runs from the first quote to the last, so inner quotes are kept. `"say "hi""` gives
  // `say "hi"`.
  const size_t close = line.rfind('"');
  if (close == open) {
    why = "the text has no closing '\"'";
    return false;
  }
  for (char c : line.substr(close + 1)) {
    if (c != ' ' && c != '\t' && c != '\r') {
      why = "nothing may follow the text's closing '\"'";
      return false;
    }
  }
  text.assign(line.substr(open + 1, close - open - 1));
  return true;
}

bool ParseLine(const std::vector<std::string_view>& w, int64_t frame, int32_t segment, std::vector<ScriptedEvent>& out,
               std::string& why) {
  // w[0] is the frame, already read by the caller. w[1] names the event, and the lambdas below
  // read its values from w[2] on.
  if (w.size() < 2) {
    why = "the frame number is not followed by an event";
    return false;
  }
  const std::string_view what = w[1];
  auto args = [&](size_t least, size_t most) {
    // Counts the values after the frame and the event word. w.size() >= 2 here, so the subtraction
    // cannot wrap.
    if (w.size() - 2 >= least && w.size() - 2 <= most) return true;
    why = "'" + std::string(what) + "' takes " +
          (least == most ? std::to_string(least) : std::to_string(least) + " or " + std::to_string(most)) +
          (most == 1 ? " value" : " values");
    return false;
  };
  auto point = [&](ScriptedEvent& ev) {
    int64_t x, y;
    // Number rejects signs, so x is 0..639 and y is 0..479. Callers run args first, so w[2] and
    // w[3] exist.
    if (!Number(w[2], x) || x > 639) {
      why = "x must be 0..639, not '" + std::string(w[2]) + "'";
      return false;
    }
    if (!Number(w[3], y) || y > 479) {
      why = "y must be 0..479, not '" + std::string(w[3]) + "'";
      return false;
    }
    ev.x = static_cast<int32_t>(x);
    ev.y = static_cast<int32_t>(y);
    return true;
  };
  auto button = [&](std::string_view b, bool& right) {
    if (Button(b, right)) return true;
    why = "a button is left or right, not '" + std::string(b) + "'";
    return false;
  };
  ScriptedEvent ev;
  ev.frame = frame;
  ev.segment = segment;
  // A click's button: down at the frame where the pointer is, up a frame later.
  auto pressAndRelease = [&](bool right) {
    // This changes ev, which is left at Release and frame + 1. "10 click 5 6 right" gives Move@10,
    // Press@10 and Release@11, all with the right button.
    ev.kind = ScriptedEvent::Kind::Press;
    ev.right = right;
    out.push_back(ev);
    ev.kind = ScriptedEvent::Kind::Release;
    ev.frame = frame + 1;
    out.push_back(ev);
  };
  // Checked before plain `click` so that `object` and `actor` are not read as an x coordinate.
  if (what == "click" && w.size() >= 3 && (w[2] == "object" || w[2] == "actor")) {
    // A click on a named object's hotspot or actor, wherever it is drawn when the click comes.
    if (w.size() < 4 || w.size() > 5) {
      why = "'click " + std::string(w[2]) + "' takes a name (or number) and an optional button";
      return false;
    }
    int64_t number = 0;
    if (!ValueName(w[3]) && !Number(w[3], number)) {
      why = "'" + std::string(w[3]) + "' is not the name or number of an " + std::string(w[2]);
      return false;
    }
    bool right = false;
    if (w.size() == 5 && !button(w[4], right)) return false;
    // The target travels only on the move event. It is cleared so the press and release carry
    // none.
    ev.kind = w[2] == "object" ? ScriptedEvent::Kind::MoveToObject : ScriptedEvent::Kind::MoveToActor;
    ev.target = std::string(w[3]);
    out.push_back(ev);
    ev.target.clear();
    pressAndRelease(right);
    return true;
  }
  if (what == "move") {
    if (!args(2, 2) || !point(ev)) return false;
    ev.kind = ScriptedEvent::Kind::Move;
    out.push_back(ev);
  } else if (what == "press" || what == "release") {
    if (!args(1, 1) || !button(w[2], ev.right)) return false;
    ev.kind = what == "press" ? ScriptedEvent::Kind::Press : ScriptedEvent::Kind::Release;
    out.push_back(ev);
  } else if (what == "click") {
    // Two or three values; a third is the button at w[4].
    if (!args(2, 3) || !point(ev)) return false;
    bool right = false;
    if (w.size() == 5 && !button(w[4], right)) return false;
    ev.kind = ScriptedEvent::Kind::Move;
    out.push_back(ev);
    pressAndRelease(right);
  } else if (what == "key") {
    if (!args(1, 1) || !Key(w[2], ev, why)) return false;
    out.push_back(ev);
  } else if (what == "pad" || what == "pad-press" || what == "pad-release") {
    if (!args(1, 1)) return false;
    const auto b = PadButtonByName(w[2]);
    if (!b) {
      why = "unknown pad button '" + std::string(w[2]) +
            "' (A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder, DPadUp, "
            "DPadDown, DPadLeft or DPadRight)";
      return false;
    }
    ev.code = *b;
    // `pad` presses at this frame and releases a frame later. `pad-press` and `pad-release` each
    // give one event.
    ev.kind = what == "pad-release" ? ScriptedEvent::Kind::PadRelease : ScriptedEvent::Kind::PadPress;
    out.push_back(ev);
    if (what == "pad") {
      ev.kind = ScriptedEvent::Kind::PadRelease;
      ev.frame = frame + 1;
      out.push_back(ev);
    }
  } else if (what == "pad-axis") {
    if (!args(2, 2)) return false;
    const auto a = PadAxisByName(w[2]);
    if (!a) {
      why = "unknown pad axis '" + std::string(w[2]) +
            "' (LeftX, LeftY, RightX, RightY, LeftTrigger or RightTrigger)";
      return false;
    }
    std::string_view digits = w[3];
    const bool negative = !digits.empty() && digits[0] == '-';
    if (negative) digits.remove_prefix(1);
    int64_t v = 0;
    // A negative value may reach 32768, so "-32768" is accepted. "-0" gives 0.
    if (!Number(digits, v) || (negative ? v > 32768 : v > 32767)) {
      why = "a pad axis's value is -32768..32767, not '" + std::string(w[3]) + "'";
      return false;
    }
    ev.kind = ScriptedEvent::Kind::PadAxis;
    ev.code = *a;
    ev.value = static_cast<int32_t>(negative ? -v : v);
    out.push_back(ev);
  } else if (what == "close") {
    if (!args(0, 0)) return false;
    ev.kind = ScriptedEvent::Kind::Close;
    out.push_back(ev);
  } else if (what == "scale") {
    int64_t scale = 0;
    // This checks the word count itself instead of using args, so the message can give the allowed
    // range.
    if (w.size() != 3 || !Number(w[2], scale) || scale < 1 || scale > kMaxPictureScale) {
      why = "'scale' takes a whole number from 1 to " + std::to_string(kMaxPictureScale);
      return false;
    }
    ev.kind = ScriptedEvent::Kind::Scale;
    ev.code = static_cast<int32_t>(scale);
    out.push_back(ev);
  } else {
    why = "unknown event '" + std::string(what) +
          "' (move, press, release, click, key, pad, pad-press, pad-release, pad-axis, close, scale, answer, late, expect, "
          "expect-screenshot, screenshot, end or until)";
    return false;
  }
  return true;
}

}  // namespace

const char* CompareOpText(CompareOp op) {
  // The literals are NUL-terminated, so data() is a usable C string.
  for (const auto& [text, o] : kCompareOps)
    if (o == op) return text.data();
  // Reached only for an op outside the table.
  return "?";
}

bool Compare(int32_t a, CompareOp op, int32_t b) {
  switch (op) {
    case CompareOp::Eq: return a == b;
    case CompareOp::Ne: return a != b;
    case CompareOp::Lt: return a < b;
    case CompareOp::Le: return a <= b;
    case CompareOp::Gt: return a > b;
    case CompareOp::Ge: return a >= b;
  }
  // Reached only for a value outside the enum's named cases.
  return false;
}

std::string AnswerWordText(const ScriptedAnswer& a) {
  // The text is written between quotes without escaping. It still reads back, because the reader
  // closes the text at the last quote.
  if (a.word == AnswerWord::Text) return "text \"" + a.text + "\"";
  for (const AnswerName& n : kAnswerNames)
    if (n.word == a.word) return n.name;
  return "?";
}

bool ParseInputScript(std::string_view text, InputScriptFile& out, int32_t& badLine, std::string& why) {
  // `out` is reset first. On failure it keeps whatever was read before the bad line.
  out = InputScriptFile{};
  std::vector<ScriptedEvent>& events = out.events;
  std::vector<ScriptedAnswer>* answers = &out.answers;
  int32_t lineNumber = 0;
  size_t pos = 0;
  // The timing of lines: their segment (the `until` lines so far), the frame of the line before
  // (for +N) and the latest frame of the segment (where an `until` begins to wait).
  int32_t segment = 0;
  // `previous` is the base for +N. `latest` is where an `until` without a frame begins waiting.
  // Both return to 0 at each `until`.
  int64_t previous = 0, latest = 0;
  auto fail = [&](std::string reason) {
    badLine = lineNumber;
    why = std::move(reason);
    return false;
  };
  // A line's frame: N, or +N frames after the line before.
  auto lineFrame = [&](std::string_view w, int64_t& frame) {
    // With previous = 10, "+5" gives frame 15. n is capped before the sum, so the addition cannot
    // overflow. An absolute frame must be at least 1. "+0" is allowed but yields 0 at the start of
    // a segment, which fails below.
    const bool relative = !w.empty() && w[0] == '+';
    int64_t n = 0;
    if (!Number(relative ? w.substr(1) : w, n) || n > kMaxScriptFrame ||
        (relative ? previous + n > kMaxScriptFrame : n < 1))
      return fail(relative ? "'+N' takes a number of frames after the line before, not '" + std::string(w) + "'"
                           : "a line starts with a frame number from 1, not '" + std::string(w) + "'");
    frame = relative ? previous + n : n;
    if (frame < 1)
      return fail(segment > 0 ? "a line after 'until' comes 1 or more frames after the frame it waited for"
                              : "a line starts with a frame number from 1, not '" + std::string(w) + "'");
    // Every line with a frame moves `previous`, including answers, checks and `until N`.
    previous = frame;
    latest = std::max(latest, frame);
    return true;
  };
  while (pos < text.size()) {
    // The last line needs no newline. A final newline adds no empty line because pos then equals
    // the size.
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // An answer's text may hold anything, '#' too: it is taken before comments are.
    {
      std::string_view head;
      std::string answerText;
      std::string textWhy;
      const std::vector<std::string_view> hw =
          line.find('"') != std::string_view::npos ? Words(line.substr(0, line.find('"'))) : std::vector<std::string_view>{};
      if (hw.size() == 3 && hw[1] == "answer" && SameNoCase(hw[2], "text")) {
        ScriptedAnswer a;
        int64_t frame = 0;
        // The frame is read before the quotes, so a bad frame is reported first.
        if (!lineFrame(hw[0], frame)) return false;
        if (!SplitTextAnswer(line, head, answerText, textWhy)) return fail(textWhy);
        a.frame = frame;
        a.segment = segment;
        a.word = AnswerWord::Text;
        a.text = std::move(answerText);
        if (answers) answers->push_back(std::move(a));
        continue;
      }
    }
    // '#' starts a comment anywhere else on a line.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "seed") {
      int64_t seed = 0;
      // A seed line has no frame and leaves the timing unchanged. A second seed line is an error
      // once out.seed holds a value.
      if (w.size() != 2 || !Number(w[1], seed) || seed > UINT32_MAX)
        return fail("'seed' takes a number from 0 to 4294967295");
      if (out.seed) return fail("the seed is given twice");
      out.seed = static_cast<uint32_t>(seed);
      continue;
    }
    // `until` may follow a frame. The wait then starts at that frame instead of the segment's
    // latest.
    if (w[0] == "until" || (w.size() >= 2 && w[1] == "until")) {
      ScriptedUntil u;
      u.line = lineNumber;
      u.segment = segment;
      u.from = latest;
      if (w[0] != "until") {
        if (!lineFrame(w[0], u.from)) return false;
        w.erase(w.begin());
      }
      w.erase(w.begin());
      if (!ParseUntil(w, u, why)) {
        badLine = lineNumber;
        return false;
      }
      out.untils.push_back(std::move(u));
      // Frames after this count from the frame the wait ends on. After "until current_room =
      // study", "+3 key a" is frame 3 of segment 1.
      ++segment;
      previous = latest = 0;
      continue;
    }
    int64_t frame = 0;
    if (!lineFrame(w[0], frame)) return false;
    if (w.size() >= 2 && (w[1] == "expect" || w[1] == "expect-screenshot" || w[1] == "screenshot" || w[1] == "end")) {
      ScriptedCheck c;
      c.frame = frame;
      c.segment = segment;
      c.line = lineNumber;
      if (w[1] == "expect") {
        if (!ParseExpectation(w, c, why)) {
          badLine = lineNumber;
          return false;
        }
        out.checks.push_back(std::move(c));
        continue;
      }
      if (w[1] == "end") {
        if (w.size() != 2) return fail("'end' takes no value");
        c.kind = ScriptedCheck::Kind::End;
        out.checks.push_back(std::move(c));
        continue;
      }
      // `screenshot` and `expect-screenshot` take one file name. The first only saves a picture,
      // while the second becomes a Picture check.
      if (w.size() != 3) return fail("'" + std::string(w[1]) + "' takes a file name (a PNG file)");
      if (w[1] == "screenshot") {
        out.screenshots.push_back({frame, segment, std::string(w[2])});
        continue;
      }
      c.kind = ScriptedCheck::Kind::Picture;
      c.file = std::string(w[2]);
      out.checks.push_back(std::move(c));
      continue;
    }
    if (w.size() >= 2 && (w[1] == "answer" || w[1] == "late")) {
      if (w[1] == "late") {
        int64_t ms = 0;
        if (w.size() != 3 || !Number(w[2], ms) || ms < 1 || ms > kMaxLateMs)
          return fail("'late' takes a number of milliseconds from 1 to " + std::to_string(kMaxLateMs));
        // Only one `late` is allowed per frame of a segment. The sort below relies on this, since
        // ties cannot occur.
        for (const LateFrame& l : out.late)
          if (l.frame == frame && l.segment == segment)
            return fail("frame " + std::to_string(frame) + " is late twice");
        out.late.push_back({frame, segment, static_cast<uint32_t>(ms)});
        continue;
      }
      ScriptedAnswer a;
      if (!ParseAnswer(w, a, why)) {
        badLine = lineNumber;
        return false;
      }
      a.frame = frame;
      a.segment = segment;
      if (answers) answers->push_back(std::move(a));
      continue;
    }
    // ParseLine can append up to three events, such as a click's move, press and release. All of
    // them get this line's number.
    const size_t before = events.size();
    if (!ParseLine(w, frame, segment, events, why)) {
      badLine = lineNumber;
      return false;
    }
    for (size_t i = before; i < events.size(); ++i) events[i].line = lineNumber;
  }
  // Stable, so events at the same frame keep their file order, for example a press written before
  // a release.
  std::stable_sort(events.begin(), events.end(), [](const ScriptedEvent& a, const ScriptedEvent& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.frame < b.frame;
  });
  std::sort(out.late.begin(), out.late.end(), [](const LateFrame& a, const LateFrame& b) {
    return a.segment != b.segment ? a.segment < b.segment : a.frame < b.frame;
  });
  return true;
}

// On failure both outputs are cleared, so callers never see a partial script.
bool ParseInputScript(std::string_view text, std::vector<ScriptedEvent>& events, int32_t& badLine,
                      std::string& why, std::vector<ScriptedAnswer>* answers) {
  InputScriptFile file;
  const bool ok = ParseInputScript(text, file, badLine, why);
  events = std::move(file.events);
  if (answers) *answers = std::move(file.answers);
  if (!ok) {
    events.clear();
    if (answers) answers->clear();
  }
  return ok;
}

// --- writing ---

std::string MoveLine(int64_t frame, int32_t x, int32_t y) {
  // The writers always give absolute frames, never +N.
  return std::to_string(frame) + " move " + std::to_string(x) + " " + std::to_string(y);
}

std::string ButtonLine(int64_t frame, bool press, bool right) {
  return std::to_string(frame) + (press ? " press " : " release ") + (right ? "right" : "left");
}

std::string CharacterKeyLine(int64_t frame, int32_t code) {
  std::string key;
  // Named keys come first and match the names Key reads.
  switch (code) {
    case 27: key = "Escape"; break;
    case 13: key = "Return"; break;
    case 32: key = "Space"; break;
    case 8: key = "Backspace"; break;
    case 9: key = "Tab"; break;
    default:
      // '#' is written as a code, because as a character it would start a comment.
      if (code > 32 && code < 127 && code != '#') {
        key.assign(1, static_cast<char>(code));
      } else {
        char digits[8];
        // Two digits at least, so Key reads a number and not one character. Code 7 gives "07".
        std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(code & 0xFF));
        key = digits;
      }
  }
  return std::to_string(frame) + " key " + key;
}

std::string FunctionKeyLine(int64_t frame, int32_t code) {
  // An empty string means no line: the code is out of range or has no name. Callers must skip it.
  if (code < 0 || code >= kKeyDownBase) return {};
  const std::string name = KeyName(kKeyDownBase + code);
  if (name == "none") return {};
  return std::to_string(frame) + " key " + name;
}

std::string PadButtonLine(int64_t frame, int32_t button, bool down) {
  return std::to_string(frame) + (down ? " pad-press " : " pad-release ") + PadButtonName(button);
}

std::string PadAxisLine(int64_t frame, int32_t axis, int32_t value) {
  return std::to_string(frame) + " pad-axis " + PadAxisName(axis) + " " + std::to_string(value);
}

// One line per set bit, in the table's order. Bits not in the table are ignored.
std::vector<std::string> HeldKeyLines(int64_t frame, uint32_t bits) {
  static constexpr std::pair<uint32_t, const char*> kHeld[] = {{kKeyLeft, "Left"},   {kKeyRight, "Right"},
                                                               {kKeyUp, "Up"},       {kKeyDown, "Down"},
                                                               {kKeyShift, "Shift"}, {kKeyControl, "Control"}};
  std::vector<std::string> out;
  for (const auto& [bit, name] : kHeld)
    if (bits & bit) out.push_back(std::to_string(frame) + " key " + name);
  return out;
}

std::string CloseLine(int64_t frame) { return std::to_string(frame) + " close"; }

std::string AnswerLine(const ScriptedAnswer& a) {
  // The frame is raised to 1 because the reader rejects frame 0.
  std::string line = std::to_string(a.frame < 1 ? 1 : a.frame) + " answer " + AnswerWordText(a);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';  // one line, whatever the box was given
  return line;
}

std::string ScaleLine(int64_t frame, int32_t scale) {
  // The scale is clamped to 1..kMaxPictureScale, the range the reader accepts.
  return std::to_string(frame) + " scale " +
         std::to_string(scale < 1 ? 1 : scale > kMaxPictureScale ? kMaxPictureScale : scale);
}

std::string LateLine(int64_t frame, uint32_t ms) {
  // Milliseconds are capped at kMaxLateMs, the reader's upper bound.
  return std::to_string(frame) + " late " + std::to_string(ms > kMaxLateMs ? kMaxLateMs : ms);
}

std::string SeedLine(uint32_t seed) { return "seed " + std::to_string(seed); }

}  // namespace qm

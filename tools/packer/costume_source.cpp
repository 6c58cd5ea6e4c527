/*
 * Builds a costume from a manifest entry. Its TOML keys name PNG pictures, cels cut from whole
 * files or from sheet grid cells, transparency and colour options, auxiliary frames and per-chore
 * animation texts. CostumeEntry::Load runs its steps in a fixed order because each feeds the next:
 * limb names and options come first, then the sheet and the cel sources. The colour step turns
 * every cel into costume colour indices and sets the transparency the auxiliary frames reuse. The
 * chores come last, and AnimParser reads their texts against the cel names. The finished
 * CostumeParts go to BuildCostume, and each error names the manifest line and key path.
 */
#include "packer/costume_source.h"

#include <libimagequant.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "packer/costume_encoders.h"
#include "packer/costume_tokens.h"
#include "packer/png_image.h"
#include "packer/sources.h"

namespace qm {

namespace {

// ---------------------------------------------------------------- words

struct Word {
  std::string text;
  int line = 0;
};

// Splits on spaces, tabs and line ends. Each bracket or parenthesis is a word of its own, and '#'
// starts a comment to the end of the line. Each word keeps its 0-based line within the text. ':',
// ',' and '@' stay inside words, so "a@3,-2" and "start:" are single words.
std::vector<Word> Words(std::string_view text) {
  std::vector<Word> out;
  int line = 0;
  std::string cur;
  const auto flush = [&] {
    if (!cur.empty()) out.push_back({cur, line});
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      flush();
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '\n') {
      flush();
      ++line;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      flush();
    } else if (c == '[' || c == ']' || c == '(' || c == ')') {
      flush();
      out.push_back({std::string(1, c), line});
    } else {
      cur += c;
    }
  }
  flush();
  return out;
}

// 1..64 letters, digits or '_', not starting with a digit.
bool Identifier(std::string_view s) {
  if (s.empty() || s.size() > 64 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The whole word must parse and fall in lo..hi inclusive: "12x" and "" both fail.
std::optional<int32_t> Number(std::string_view s, int32_t lo, int32_t hi) {
  int64_t v = 0;
  const char* end = s.data() + s.size();
  const auto [p, ec] = std::from_chars(s.data(), end, v);
  if (ec != std::errc() || p != end || v < lo || v > hi) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Words of the animation texts besides those of the commands.
constexpr std::string_view kKeywords[] = {"loop", "hold", "frames", "when", "silent", "talking", "random",
                                          "else",  "move", "hide",  "show",    "off",    "nodraw", "mirror"};

// A token row's text template split at whitespace into pattern words, such as "{x}" placeholders
// and literal words.
std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

[[noreturn]] void Bad(const Word& w, const std::string& what) { throw AnimTextError(w.line, "'" + w.text + "': " + what); }

// Turns one limb's animation text into a LimbAnim. Parse walks words_ once and pushes one AnimOp
// per item, recording its line in lines_. It then checks that every used label exists, and Check
// applies the rules about where cels must stand.
class AnimParser {
 public:
  AnimParser(std::string_view text, const std::map<std::string, int, std::less<>>& cels)
      : words_(Words(text)), cels_(cels) {}

  LimbAnim Parse() {
    LimbAnim a;
    if (words_.empty()) throw AnimTextError(0, "no animation: give cels, or 'hide', 'show' or 'off'");
    // A lone hide, show or off gives a command with no ops; any other lone word is parsed as a
    // stream.
    if (words_.size() == 1) {
      const std::string& w = words_[0].text;
      if (w == "hide") a.command = LimbAnim::Command::Hide;
      if (w == "show") a.command = LimbAnim::Command::Show;
      if (w == "off") a.command = LimbAnim::Command::Off;
      if (a.command != LimbAnim::Command::Stream) return a;
    }
    size_t i = 0;
    // nodraw counts only as the very first word.
    if (words_[0].text == "nodraw") {
      a.drawn = false;
      ++i;
    }
    std::vector<std::pair<std::string, const Word*>> uses;  // labels used, for the check at the end
    std::set<std::string> labels;
    const Word* openWhen = nullptr;
    while (i < words_.size()) {
      const Word& w = words_[i];
      AnimOp op;
      op.kind = AnimOp::Kind::Token;
      // A word of two or more characters ending in ':' defines a label, so "walk2:" defines walk2.
      if (w.text.size() >= 2 && w.text.back() == ':') {
        op.kind = AnimOp::Kind::Label;
        op.label = w.text.substr(0, w.text.size() - 1);
        if (!Identifier(op.label)) Bad(w, "a label is a name of letters, digits and '_'");
        if (!labels.insert(op.label).second) Bad(w, "the label is given twice");
        ++i;
      } else if (w.text == "[") {
        i = Frame(i, op);
      } else if (w.text == "loop" || w.text == "hold") {
        // loop and hold must be the last word of the text.
        if (i + 1 != words_.size()) Bad(words_[i + 1], "nothing may follow '" + w.text + "': it ends the stream");
        op.kind = w.text == "loop" ? AnimOp::Kind::Loop : AnimOp::Kind::Hold;
        ++i;
      } else if (w.text == "frames") {
        // A frame table adds no op, so continue skips the push below.
        i = List(i + 1, a.frames, uses);
        if (a.frames.empty()) Bad(w, "a frame table needs at least one label");
        continue;
      } else if (w.text == "when" && i + 2 < words_.size() &&
                 (words_[i + 1].text == "silent" || words_[i + 1].text == "talking") && words_[i + 2].text == "random") {
        op.kind = AnimOp::Kind::Random;
        op.token = words_[i + 1].text == "silent" ? kTokenRandomSilent : kTokenRandomTalking;
        i = List(i + 3, op.targets, uses);
        if (op.targets.empty() || op.targets.size() > 120) Bad(w, "a random branch takes 1..120 labels");
        if (i + 2 >= words_.size() || words_[i].text != "else" || words_[i + 1].text != "goto")
          Bad(w, "a random branch ends with 'else goto LABEL'");
        op.target = words_[i + 2].text;
        uses.emplace_back(op.target, &words_[i + 2]);
        i += 3;
      } else if (const size_t n = Command(i, op); n > 0) {
        if (!op.target.empty()) uses.emplace_back(op.target, &w);
        // Tokens 0xC090..0xC095 open a when block and 0xC09F closes it; only one may be open at a
        // time.
        if (op.token >= 0xC090 && op.token <= 0xC095) {
          if (openWhen) Bad(w, "a 'when' block cannot hold another (the first 'end' ends both)");
          openWhen = &w;
        } else if (op.token == 0xC09F) {
          if (!openWhen) Bad(w, "'end' without 'when'");
          openWhen = nullptr;
        }
        i += n;
      } else if (const auto c = cels_.find(w.text); c != cels_.end()) {
        op = AnimOp::CelItem(c->second);
        ++i;
      } else {
        Bad(w, Identifier(w.text) ? "no cel or command of that name" : "not a cel, a command or a label");
      }
      a.ops.push_back(std::move(op));
      // lines_ runs parallel to a.ops, so Check can name the line of op k.
      lines_.push_back(w.line);
    }
    if (openWhen) Bad(*openWhen, "the 'when' block has no 'end'");
    // Labels are checked only after the whole text, so jumps may go forward.
    for (const auto& [label, word] : uses)
      if (!labels.count(label)) Bad(*word, "no label '" + label + "' in this stream");
    Check(a);
    return a;
  }

 private:
  // What the engine does with a stream decides where cels must stand.
  void Check(const LimbAnim& a) {
    const auto drawable = [](const AnimOp& op) {
      return op.kind == AnimOp::Kind::Cel || op.kind == AnimOp::Kind::Frame ||
             (op.kind == AnimOp::Kind::Token && op.token == kTokenEmpty);
    };
    if (a.ops.empty()) throw AnimTextError(words_.back().line, "no items");
    // A plain stream holds only cels, loop and hold. It skips the first-item and ending rules, so
    // "a b c" is valid with no loop.
    bool plain = true;
    for (const AnimOp& op : a.ops)
      plain = plain && (op.kind == AnimOp::Kind::Cel || op.kind == AnimOp::Kind::Loop || op.kind == AnimOp::Kind::Hold);
    bool shown = false;
    for (size_t k = 0; k < a.ops.size(); ++k) {
      const AnimOp& op = a.ops[k];
      if (!plain && k == 0 && !drawable(op) && op.kind != AnimOp::Kind::Label)
        throw AnimTextError(lines_[k], "the first item of a stream is shown, not performed: start with a cel, a frame or 'empty'");
      if (op.kind == AnimOp::Kind::Label) {
        // Labels in a row all land on the first non-label item after them.
        size_t next = k + 1;
        while (next < a.ops.size() && a.ops[next].kind == AnimOp::Kind::Label) ++next;
        if (next == a.ops.size() || !drawable(a.ops[next]))
          throw AnimTextError(lines_[k], "label '" + op.label +
                                             "': a jump shows the item it lands on and passes over commands: "
                                             "put a cel, a frame or 'empty' after it");
      }
      // shown records whether a drawable item came anywhere earlier in the stream.
      if ((op.kind == AnimOp::Kind::Loop || op.kind == AnimOp::Kind::Hold) && !shown)
        throw AnimTextError(lines_[k], "'loop' and 'hold' need a cel before them");
      shown = shown || drawable(op);
    }
    const AnimOp& last = a.ops.back();
    const bool ends = last.kind == AnimOp::Kind::Loop || last.kind == AnimOp::Kind::Hold ||
                      (last.kind == AnimOp::Kind::Token && (last.token == kTokenGoto || last.token == kTokenFrameGoto)) ||
                      last.kind == AnimOp::Kind::Random;
    if (!plain && !ends)
      throw AnimTextError(lines_.back(), "a stream with commands ends with 'loop', 'hold' or a 'goto'");
  }

  // "( a b c )" from words_[i]; returns the index after ")".
  size_t List(size_t i, std::vector<std::string>& out, std::vector<std::pair<std::string, const Word*>>& uses) {
    // The index is clamped, so a list missing at the very end reports the last word.
    if (i >= words_.size() || words_[i].text != "(") Bad(words_[std::min(i, words_.size() - 1)], "expected '(' and labels");
    for (++i; i < words_.size() && words_[i].text != ")"; ++i) {
      if (!Identifier(words_[i].text)) Bad(words_[i], "expected a label");
      out.push_back(words_[i].text);
      uses.emplace_back(words_[i].text, &words_[i]);
    }
    if (i >= words_.size()) Bad(words_.back(), "the list has no ')'");
    return i + 1;
  }

  // "[ cel cel@x,y ... move x,y ]".
  size_t Frame(size_t i, AnimOp& op) {
    op.kind = AnimOp::Kind::Frame;
    const Word& open = words_[i];
    for (++i; i < words_.size() && words_[i].text != "]"; ++i) {
      const Word& w = words_[i];
      if (w.text == "move") {
        // move must be followed by exactly one x,y word and then ']'.
        if (i + 2 >= words_.size() || words_[i + 2].text != "]") Bad(w, "'move x,y' comes last in a frame");
        int32_t x = 0, y = 0;
        if (!Pair(words_[i + 1].text, x, y)) Bad(words_[i + 1], "expected x,y");
        op.moved = true;
        op.moveX = static_cast<int16_t>(x);
        op.moveY = static_cast<int16_t>(y);
        ++i;
        continue;
      }
      const size_t at = w.text.find('@');
      const std::string name = w.text.substr(0, at);
      const auto c = cels_.find(name);
      if (c == cels_.end()) Bad(w, "no cel '" + name + "'");
      // A cel without '@' is placed at offset 0,0.
      FrameCel f{c->second, 0, 0};
      if (at != std::string::npos) {
        int32_t x = 0, y = 0;
        if (!Pair(w.text.substr(at + 1), x, y)) Bad(w, "expected cel@x,y");
        f.dx = static_cast<int16_t>(x);
        f.dy = static_cast<int16_t>(y);
      }
      op.cels.push_back(f);
    }
    if (i >= words_.size()) Bad(open, "the frame has no ']'");
    // The frame's cel count must fit in one byte.
    if (op.cels.empty() || op.cels.size() > 255) Bad(open, "a frame holds 1..255 cels");
    return i + 1;
  }

  // Splits "x,y" at the first comma; each side must be a whole number in the int16 range, so
  // "3,-2" gives 3 and -2.
  static bool Pair(std::string_view s, int32_t& x, int32_t& y) {
    const size_t comma = s.find(',');
    if (comma == std::string_view::npos) return false;
    const auto a = Number(s.substr(0, comma), -32768, 32767), b = Number(s.substr(comma + 1), -32768, 32767);
    if (!a || !b) return false;
    x = *a;
    y = *b;
    return true;
  }

  // The longest command whose words match at words_[i]; its word count, or 0.
  size_t Command(size_t i, AnimOp& best) {
    // Every token row with text and a Fixed or LengthByte layout is tried. A pattern no longer
    // than the best so far is skipped, so the longest match wins, and on equal lengths the first
    // row wins.
    size_t bestCount = 0;
    for (const TokenInfo& t : CostumeTokens()) {
      if (!*t.text || (t.layout != TokenLayout::Fixed && t.layout != TokenLayout::LengthByte)) continue;
      const std::vector<std::string> pattern = Split(t.text);
      if (i + pattern.size() > words_.size() || pattern.size() <= bestCount) continue;
      AnimOp op;
      op.kind = AnimOp::Kind::Token;
      op.token = t.token;
      bool ok = true;
      for (size_t k = 0; ok && k < pattern.size(); ++k) {
        const std::string& p = pattern[k];
        const std::string& w = words_[i + k].text;
        // A pattern word is literal unless it is exactly three characters starting with '{'.
        if (p.size() != 3 || p[0] != '{') {
          ok = p == w;
          continue;
        }
        const char name = p[1];
        if (name == 't') {
          ok = Identifier(w);
          op.target = w;
          continue;
        }
        // The operand's slot among the non-target operands, in the row's order.
        int slot = 0;
        const TokenOperand* operand = nullptr;
        for (const TokenOperand& o : t.operands) {
          if (!o.name || o.name == 't') continue;
          if (o.name == name) {
            operand = &o;
            break;
          }
          ++slot;
        }
        int32_t lo = 0, hi = 0;
        OperandRange(*operand, lo, hi);
        const auto v = Number(w, lo, hi);
        if (!v) {
          // The words so far match: a number out of range is this command's error.
          if (Number(w, INT32_MIN, INT32_MAX) && k > 0)
            Bad(words_[i + k], "outside " + std::to_string(lo) + ".." + std::to_string(hi));
          ok = false;
        } else {
          op.values[slot] = *v;
        }
      }
      if (ok) {
        best = op;
        bestCount = pattern.size();
      }
    }
    return bestCount;
  }

  std::vector<Word> words_;
  std::vector<int> lines_;  // the line of each op
  const std::map<std::string, int, std::less<>>& cels_;
};

// ---------------------------------------------------------------- the entry

constexpr std::string_view kEntryKeys[] = {"number",  "name", "room",        "cels",    "chores", "limbs", "sheet", "grid",
                                           "palette", "transparent", "colours", "codec",  "aux"};
// Chore names by number; the entry at 0 is empty, and the lookup starts at 1.
constexpr std::string_view kChoreNames[] = {"", "init", "walk", "stand", "talk", "talk_stop"};
constexpr std::string_view kDirections[] = {"left", "right", "down", "up"};
constexpr int kMaxSheetSide = 4096;

// The defaulted <=> lets Rgb key the nearest_ cache.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  auto operator<=>(const Rgb&) const = default;
};

// Squared distance: enough for comparing, with no square root.
int Distance(const Rgb& a, const Rgb& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Three bytes per palette entry: red, green, blue.
Rgb PaletteRgb(const Image& image, uint8_t index) {
  return {image.palette[3 * index], image.palette[3 * index + 1], image.palette[3 * index + 2]};
}

// A cel's pixels before they become costume colours.
struct CelSource {
  // The cel's table and path are kept for error messages, and left and top place a sheet cell
  // inside the picture.
  const toml::table* table = nullptr;
  std::string path;
  std::string name;
  const Image* image = nullptr;
  std::string file;
  int left = 0, top = 0, width = 0, height = 0;  // in the image
  int hotX = 0, hotY = 0;                         // from the cell's corner
  int16_t moveX = 0, moveY = 0;
};

// Lets unique_ptr free each libimagequant object through its own destroy function, including when
// Fail throws midway.
template <typename T, void (*Free)(T*)>
struct LiqDeleter {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using LiqPtr = std::unique_ptr<T, LiqDeleter<T, Free>>;

class CostumeEntry {
 public:
  CostumeEntry(const std::filesystem::path& dir, const std::filesystem::path& manifest, const toml::table& t,
               std::string path)
      : dir_(dir), manifest_(manifest.string()), t_(t), path_(std::move(path)) {}

  // Every key must be one of kEntryKeys.
  Bytes Load() {
    for (const auto& [key, node] : t_) {
      bool ok = false;
      for (std::string_view k : kEntryKeys) ok = ok || key.str() == k;
      if (!ok) Fail(node, path_ + "." + std::string(key.str()), "unknown key");
    }
    Limbs();
    // colourCount_ stays 0 when colours is not given, meaning the smallest list that fits.
    if (const toml::node* c = t_.get("codec")) parts_.codec = static_cast<int>(OneOf(*c, "codec", {1, 16, 32}));
    if (const toml::node* c = t_.get("colours")) colourCount_ = static_cast<int>(OneOf(*c, "colours", {16, 32, 64}));
    if (const toml::node* p = t_.get("palette")) palette_ = &LoadImage(*p, path_ + ".palette");
    Sheet();
    Cels();
    Colours();
    AuxFrames();
    Chores();
    try {
      return BuildCostume(parts_);
    } catch (const PackError& e) {
      // Fail is [[noreturn]], so no value is needed after the catch.
      Fail(t_, path_, e.what());
    }
  }

 private:
  // extraLines moves the reported line from the string's first line down to the line inside an
  // animation text.
  [[noreturn]] void Fail(const toml::node& node, const std::string& path, const std::string& what, int extraLines = 0) const {
    std::string w = manifest_;
    if (node.source().begin.line) w += ":" + std::to_string(node.source().begin.line + extraLines);
    throw PackError(w + ": " + path + ": " + what);
  }

  // Floats and strings are refused, and lo and hi are inclusive.
  int64_t Int(const toml::node& node, const std::string& path, int64_t lo, int64_t hi) const {
    const std::optional<int64_t> v = node.is_integer() ? node.value<int64_t>() : std::nullopt;
    if (!v) Fail(node, path, "must be an integer");
    if (*v < lo || *v > hi) Fail(node, path, std::to_string(*v) + " outside " + std::to_string(lo) + ".." + std::to_string(hi));
    return *v;
  }

  int64_t OneOf(const toml::node& node, const std::string& key, std::initializer_list<int64_t> values) const {
    // The value must first be an integer in 0..0xFFFF, then one of `values`.
    const int64_t v = Int(node, path_ + "." + key, 0, 0xFFFF);
    for (int64_t a : values)
      if (a == v) return v;
    std::string list;
    for (int64_t a : values) list += (list.empty() ? "" : ", ") + std::to_string(a);
    Fail(node, path_ + "." + key, std::to_string(v) + " is not one of " + list);
  }

  // [x, y] of integers in lo..hi.
  std::pair<int, int> Point(const toml::node& node, const std::string& path, int lo, int hi) const {
    const toml::array* a = node.as_array();
    if (!a || a->size() != 2) Fail(node, path, "must be a pair [x, y]");
    return {static_cast<int>(Int((*a)[0], path + "[0]", lo, hi)), static_cast<int>(Int((*a)[1], path + "[1]", lo, hi))};
  }

  std::string Text(const toml::node& node, const std::string& path) const {
    const std::optional<std::string> s = node.value<std::string>();
    if (!node.is_string() || !s) Fail(node, path, "must be a string");
    return *s;
  }

  // Why a true-colour frame needs a palette.
  static std::string TrueColour(const std::string& file) {
    return file +
           " is a true-colour picture (not indexed): without 'palette' a frame's colour indices are the game's "
           "colours; give an indexed PNG, or 'palette' to map its colours to that picture's palette";
  }

  // Pictures are cached by file name. std::map keeps each element in place across later inserts,
  // which palette_, sheet_ and CelSource::image rely on.
  const Image& LoadImage(const toml::node& node, const std::string& path) {
    const std::string name = Text(node, path);
    if (name.empty()) Fail(node, path, "expects a file name relative to the game folder");
    auto it = images_.find(name);
    if (it == images_.end()) {
      PictureLimits limits;
      limits.maxWidth = kMaxSheetSide;
      limits.maxHeight = kMaxSheetSide;
      // Any width up to 4096, not only multiples of 8.
      limits.widthMultipleOf8 = false;
      try {
        it = images_.emplace(name, LoadPngImage(dir_ / name, limits)).first;
      } catch (const PackError& e) {
        Fail(node, path, e.what());
      }
    }
    return it->second;
  }

  void Limbs() {
    // Without a limbs key, the costume has the single limb "body", limb 0.
    limbNames_ = {"body"};
    const toml::node* l = t_.get("limbs");
    if (!l) return;
    const toml::array* a = l->as_array();
    if (!a || a->empty() || a->size() > kCostumeLimbs) Fail(*l, path_ + ".limbs", "must be an array of 1..16 limb names");
    limbNames_.clear();
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string at = path_ + ".limbs[" + std::to_string(i) + "]";
      const std::string name = Text((*a)[i], at);
      if (!Identifier(name)) Fail((*a)[i], at, "a limb name is letters, digits and '_'");
      if (std::find(limbNames_.begin(), limbNames_.end(), name) != limbNames_.end()) Fail((*a)[i], at, "named twice");
      limbNames_.push_back(name);
    }
  }

  void Sheet() {
    const toml::node* s = t_.get("sheet");
    const toml::node* g = t_.get("grid");
    if (!s && !g) return;
    // When only one of the pair is given, the error points at that one.
    if (!s || !g) Fail(s ? *s : *g, path_, "'sheet' and 'grid' go together");
    sheet_ = &LoadImage(*s, path_ + ".sheet");
    std::tie(gridW_, gridH_) = Point(*g, path_ + ".grid", 1, kMaxSheetSide);
  }

  void Cels() {
    const toml::node* c = t_.get("cels");
    const toml::array* a = c ? c->as_array() : nullptr;
    if (!a || a->empty()) Fail(c ? *c : t_, path_ + ".cels", "must be an array of tables ([[" + path_ + ".cels]])");
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string at = path_ + ".cels[" + std::to_string(i) + "]";
      const toml::table* cel = (*a)[i].as_table();
      if (!cel) Fail((*a)[i], at, "must be a table");
      for (const auto& [key, node] : *cel) {
        const std::string_view k = key.str();
        if (k != "name" && k != "file" && k != "cell" && k != "hotspot" && k != "move")
          Fail(node, at + "." + std::string(k), "unknown key");
      }
      CelSource s;
      s.table = cel;
      s.path = at;
      const toml::node* name = cel->get("name");
      if (!name) Fail(*cel, at, "missing 'name'");
      s.name = Text(*name, at + ".name");
      if (!UsableCelName(s.name))
        Fail(*name, at + ".name", "'" + s.name + "': a cel name is letters, digits and '_', and not an animation word");
      if (celIndex_.count(s.name)) Fail(*name, at + ".name", "'" + s.name + "' is given twice");
      const toml::node* file = cel->get("file");
      const toml::node* cell = cel->get("cell");
      if (!!file == !!cell) Fail(*cel, at, "give either 'file' or 'cell'");
      if (file) {
        s.image = &LoadImage(*file, at + ".file");
        s.file = Text(*file, at + ".file");
        s.width = s.image->width;
        s.height = s.image->height;
      } else {
        if (!sheet_) Fail(*cell, at + ".cell", "a cell of the sheet: give 'sheet' and 'grid'");
        s.image = sheet_;
        s.file = Text(*t_.get("sheet"), path_ + ".sheet");
        // Partial cells at the right and bottom edges are dropped; a 100-pixel-wide sheet with a
        // 32-pixel grid has 3 columns, so cell 7 is column 1, row 2.
        const int columns = sheet_->width / gridW_, rows = sheet_->height / gridH_;
        int col = 0, row = 0;
        if (cell->is_array()) {
          std::tie(col, row) = Point(*cell, at + ".cell", 0, kMaxSheetSide);
        } else {
          const int64_t n = Int(*cell, at + ".cell", 0, kMaxSheetSide * kMaxSheetSide);
          // A grid wider than the sheet gives 0 columns. col and row then stay 0, and the check
          // below fails because 0 >= 0.
          if (columns > 0) {
            col = static_cast<int>(n % columns);
            row = static_cast<int>(n / columns);
          }
        }
        if (col >= columns || row >= rows)
          Fail(*cell, at + ".cell", "outside the sheet's " + std::to_string(columns) + " x " + std::to_string(rows) + " cells");
        s.left = col * gridW_;
        s.top = row * gridH_;
        s.width = gridW_;
        s.height = gridH_;
      }
      // A picture loaded with a reduction needs a palette to map its colours to.
      if (!palette_ && s.image->reduction)
        Fail(file ? *file : *cell, at + (file ? ".file" : ".cell"), "cel '" + s.name + "': " + TrueColour(s.file));
      // The default hotspot is the bottom centre: a 16 x 40 cell gives (8, 39).
      s.hotX = s.width / 2;
      s.hotY = s.height - 1;
      if (const toml::node* h = cel->get("hotspot"))
        std::tie(s.hotX, s.hotY) = Point(*h, at + ".hotspot", -kMaxSheetSide, kMaxSheetSide);
      if (const toml::node* m = cel->get("move")) {
        const auto [x, y] = Point(*m, at + ".move", -32768, 32767);
        s.moveX = static_cast<int16_t>(x);
        s.moveY = static_cast<int16_t>(y);
      }
      // celIndex_ maps a name to its place in sources_, which is also its place in parts_.cels,
      // since Colours makes the cels in that order.
      celIndex_[s.name] = static_cast<int>(sources_.size());
      sources_.push_back(std::move(s));
    }
  }

  // Which pixels are transparent, and the engine colour of the others.
  void Colours() {
    std::optional<uint8_t> clearIndex;
    std::optional<Rgb> clearRgb;
    // With a palette, transparent is an RGB "#rrggbb"; without one, it is a colour index, 0 when
    // not given.
    if (const toml::node* tr = t_.get("transparent")) {
      if (palette_) {
        clearRgb = HexColour(*tr, path_ + ".transparent");
      } else {
        clearIndex = static_cast<uint8_t>(Int(*tr, path_ + ".transparent", 0, 255));
      }
    } else if (!palette_) {
      clearIndex = 0;
    }
    clearIndex_ = clearIndex;
    clearRgb_ = clearRgb;
    // Engine colour per pixel (-1 transparent), and the colours' weights.
    std::map<uint8_t, size_t> used;
    std::map<uint8_t, Rgb> rgbOf;
    std::vector<std::vector<int>> engine(sources_.size());
    for (size_t k = 0; k < sources_.size(); ++k) {
      const CelSource& s = sources_[k];
      const Image& im = *s.image;
      // With a palette and no transparent key, pixels matching the top-left pixel of the whole
      // picture are transparent; for a sheet cell, that is the sheet's corner.
      const Rgb corner = PaletteRgb(im, im.pixels[0]);
      std::vector<int>& out = engine[k];
      out.assign(static_cast<size_t>(s.width) * s.height, -1);
      for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
          const uint8_t idx = im.pixels[static_cast<size_t>(s.top + y) * im.width + s.left + x];
          const Rgb rgb = PaletteRgb(im, idx);
          int e = -1;
          if (palette_) {
            if (rgb == (clearRgb ? *clearRgb : corner)) continue;
            e = Nearest(rgb);
          } else {
            if (idx == *clearIndex) continue;
            e = idx;
          }
          out[static_cast<size_t>(y) * s.width + x] = e;
          // used counts pixels per engine colour; rgbOf keeps the colour's RGB, which is the
          // target palette's entry when a palette is given.
          ++used[static_cast<uint8_t>(e)];
          rgbOf.emplace(static_cast<uint8_t>(e), palette_ ? PaletteRgb(*palette_, static_cast<uint8_t>(e)) : rgb);
        }
    }
    // At most 63 colours besides the transparent one: more are reduced.
    const size_t limit = static_cast<size_t>(colourCount_ ? colourCount_ : kMaxCostumeColours) - 1;
    std::map<uint8_t, uint8_t> remap;
    for (const auto& [e, n] : used) remap[e] = e;
    // After Reduce, remap sends each used colour to one of at most `limit` chosen colours.
    if (used.size() > limit) Reduce(used, rgbOf, limit, remap);
    std::set<uint8_t> kept;
    for (const auto& [e, r] : remap) kept.insert(r);
    int size = colourCount_;
    // The smallest list with room for entry 0 as well: 15 colours fit 16, 16 to 31 fit 32, and 32
    // or more need 64.
    if (!size) size = kept.size() < 16 ? 16 : kept.size() < 32 ? 32 : 64;
    // The transparent entry: an engine colour no opaque pixel has.
    uint8_t clear = 0;
    // Without a palette, no opaque pixel can have the transparent index, since those pixels were
    // skipped above.
    if (clearIndex) {
      clear = *clearIndex;
    } else {
      // The palette entry nearest the transparent colour; if an opaque colour already uses it, the
      // lowest engine colour no kept colour uses.
      const int want = Nearest(clearRgb ? *clearRgb : PaletteRgb(*sources_[0].image, sources_[0].image->pixels[0]));
      clear = static_cast<uint8_t>(want);
      if (kept.count(clear))
        for (int c = 0; c < 256; ++c)
          if (!kept.count(static_cast<uint8_t>(c))) {
            clear = static_cast<uint8_t>(c);
            break;
          }
    }
    // Every entry starts as the transparent colour, so unused slots after the kept colours hold it
    // too.
    parts_.colours.assign(static_cast<size_t>(size), clear);
    std::map<uint8_t, uint8_t> indexOf;
    uint8_t next = 1;
    // Kept colours take costume indices from 1 in ascending engine colour order.
    for (uint8_t e : kept) {
      parts_.colours[next] = e;
      indexOf[e] = next++;
    }
    // Cels are made only now, once remap and indexOf are final.
    for (size_t k = 0; k < sources_.size(); ++k) MakeCel(sources_[k], engine[k], remap, indexOf);
  }

  // Auxiliary frames: pictures in engine colours, with see-through pixels
  // and, with `copy`, pixels that show the background.
  void AuxFrames() {
    const toml::node* x = t_.get("aux");
    if (!x) return;
    const toml::array* a = x->as_array();
    if (!a) Fail(*x, path_ + ".aux", "must be an array of tables ([[" + path_ + ".aux]])");
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string at = path_ + ".aux[" + std::to_string(i) + "]";
      const toml::table* t = (*a)[i].as_table();
      if (!t) Fail((*a)[i], at, "must be a table");
      for (const auto& [key, node] : *t) {
        const std::string_view k = key.str();
        if (k != "file" && k != "hotspot" && k != "copy" && k != "erase") Fail(node, at + "." + std::string(k), "unknown key");
      }
      const toml::node* file = t->get("file");
      if (!file) Fail(*t, at, "missing 'file'");
      const Image& im = LoadImage(*file, at + ".file");
      if (!palette_ && im.reduction) Fail(*file, at + ".file", TrueColour(Text(*file, at + ".file")));
      // As for cels, the default hotspot is the bottom centre.
      int hotX = im.width / 2, hotY = im.height - 1;
      if (const toml::node* h = t->get("hotspot")) std::tie(hotX, hotY) = Point(*h, at + ".hotspot", -kMaxSheetSide, kMaxSheetSide);
      std::optional<uint8_t> copyIndex;
      std::optional<Rgb> copyRgb;
      if (const toml::node* c = t->get("copy")) {
        if (palette_) {
          copyRgb = HexColour(*c, at + ".copy");
        } else {
          copyIndex = static_cast<uint8_t>(Int(*c, at + ".copy", 0, 255));
        }
      }
      CostumeAuxFrame f;
      f.width = im.width;
      f.height = im.height;
      // The frame's offset is the negated hotspot, so the hotspot lands on the actor's point.
      f.x = static_cast<int16_t>(-hotX);
      f.y = static_cast<int16_t>(-hotY);
      if (const toml::node* e = t->get("erase")) {
        if (!e->is_boolean()) Fail(*e, at + ".erase", "must be true or false");
        f.erase = *e->value<bool>();
      }
      // -1 see-through, -2 copied, else the engine colour.
      std::vector<int> px(im.pixels.size());
      std::set<int> used;
      const Rgb corner = PaletteRgb(im, im.pixels[0]);
      for (size_t k = 0; k < px.size(); ++k) {
        const uint8_t idx = im.pixels[k];
        const Rgb rgb = PaletteRgb(im, idx);
        if (palette_) {
          // With a palette, see-through is the transparent colour or else this frame's own corner
          // colour; then comes the copy colour, and otherwise the nearest palette entry.
          px[k] = rgb == (clearRgb_ ? *clearRgb_ : corner) ? -1 : (copyRgb && rgb == *copyRgb) ? -2 : Nearest(rgb);
        } else {
          // Colours always sets clearIndex_ when there is no palette, so the dereference has a
          // value.
          px[k] = idx == *clearIndex_ ? -1 : (copyIndex && idx == *copyIndex) ? -2 : idx;
        }
        if (px[k] >= 0) used.insert(px[k]);
      }
      // Stand-ins for the see-through and copied pixels: colours the frame does not draw.
      std::vector<uint8_t> spare;
      // The two lowest engine colours the frame does not draw.
      for (int c = 0; c < 256 && spare.size() < 2; ++c)
        if (!used.count(c)) spare.push_back(static_cast<uint8_t>(c));
      if (spare.size() < 2) Fail(*file, at + ".file", "draws all 256 colours: none is left to stand for see-through pixels");
      f.transparent = spare[0];
      f.copy = spare[1];
      for (int v : px) f.colours.push_back(v == -1 ? spare[0] : v == -2 ? spare[1] : static_cast<uint8_t>(v));
      parts_.auxFrames.push_back(std::move(f));
    }
  }

  Rgb HexColour(const toml::node& node, const std::string& at) const {
    const std::string s = node.is_string() ? *node.value<std::string>() : "";
    unsigned v = 0;
    // Exactly "#rrggbb" in hex digits, either case: "#FF8000" gives 255, 128, 0.
    if (s.size() != 7 || s[0] != '#' || s.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos ||
        std::sscanf(s.c_str() + 1, "%6x", &v) != 1)
      Fail(node, at, "with 'palette', a colour is \"#rrggbb\"");
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }

  // The palette entry nearest to a colour (the first of equals), remembered per colour.
  int Nearest(const Rgb& rgb) {
    const auto known = nearest_.find(rgb);
    if (known != nearest_.end()) return known->second;
    // The strict < keeps the first of equally near entries.
    int best = 0, bestDistance = INT32_MAX;
    for (int i = 0; i < 256; ++i) {
      const int d = Distance(rgb, PaletteRgb(*palette_, static_cast<uint8_t>(i)));
      if (d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    nearest_.emplace(rgb, best);
    return best;
  }

  // Too many colours: libimagequant picks `limit` of them from the used
  // ones (weighted by their pixels); each colour goes to the used colour
  // nearest to its pick.
  void Reduce(const std::map<uint8_t, size_t>& used, const std::map<uint8_t, Rgb>& rgbOf, size_t limit,
              std::map<uint8_t, uint8_t>& remap) {
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> order;
    for (const auto& [e, n] : used) {
      const Rgb c = rgbOf.at(e);
      // Each colour's weight is capped at 64 copies: a colour of 1000 pixels weighs the same as
      // one of 64.
      const size_t copies = std::min<size_t>(n, 64);
      for (size_t k = 0; k < copies; ++k) rgba.insert(rgba.end(), {c.r, c.g, c.b, 255});
      order.push_back(e);
    }
    // The quantizer sees one row of width copies.
    const int width = static_cast<int>(rgba.size() / 4);
    LiqPtr<liq_attr, liq_attr_destroy> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), static_cast<int>(limit)) != LIQ_OK)
      Fail(t_, path_, "cannot start the colour quantizer");
    LiqPtr<liq_image, liq_image_destroy> image(liq_image_create_rgba(attr.get(), rgba.data(), width, 1, 0));
    liq_result* quantized = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &quantized) != LIQ_OK || !quantized)
      Fail(t_, path_, "colour quantization failed");
    LiqPtr<liq_result, liq_result_destroy> result(quantized);
    // With dithering off, every copy of a colour maps to the same pick.
    liq_set_dithering_level(result.get(), 0);
    std::vector<uint8_t> mapped(static_cast<size_t>(width));
    if (liq_write_remapped_image(result.get(), image.get(), mapped.data(), mapped.size()) != LIQ_OK)
      Fail(t_, path_, "colour quantization failed while remapping");
    const liq_palette* pal = liq_get_palette(result.get());
    // Each pick becomes the used colour nearest to it.
    std::vector<uint8_t> pickColour(pal->count);
    // Each pick becomes the nearest colour actually used, so remap only ever points at real engine
    // colours found in the cels.
    for (unsigned k = 0; k < pal->count; ++k) {
      const Rgb want{pal->entries[k].r, pal->entries[k].g, pal->entries[k].b};
      int bestDistance = INT32_MAX;
      for (const auto& [e, n] : used) {
        const int d = Distance(want, rgbOf.at(e));
        if (d < bestDistance) {
          bestDistance = d;
          pickColour[k] = e;
        }
      }
    }
    size_t at = 0;
    for (const auto& [e, n] : used) {
      // mapped[at] is the first copy of this colour; at moves on by the same capped copy count
      // used to build the row.
      remap[e] = pickColour[mapped[at]];
      at += std::min<size_t>(n, 64);
    }
  }

  void MakeCel(const CelSource& s, const std::vector<int>& engine, const std::map<uint8_t, uint8_t>& remap,
               const std::map<uint8_t, uint8_t>& indexOf) {
    // The bounding box of opaque pixels, which is what the cel is cropped to.
    int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (engine[static_cast<size_t>(y) * s.width + x] >= 0) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
    if (x1 < 0) x0 = x1 = y0 = y1 = 0;  // nothing opaque: one transparent pixel
    CostumeCel c;
    c.name = s.name;
    c.width = x1 - x0 + 1;
    c.height = y1 - y0 + 1;
    if (c.width > kMaxCelSide || c.height > kMaxCelSide)
      Fail(*s.table, s.path, s.file + ": '" + s.name + "' covers " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) + " pixels (at most 255 each way)");
    // For example, a 16 x 40 cell with hotspot (8, 39) and opaque pixels from x 3..12 and y 5..39
    // gives a 10 x 35 cel at (3 - 8, 5 - 39) = (-5, -34).
    const int ox = x0 - s.hotX, oy = y0 - s.hotY;
    if (ox < -32768 || ox > 32767 || oy < -32768 || oy > 32767) Fail(*s.table, s.path, "the hot spot lies too far away");
    c.x = static_cast<int16_t>(ox);
    c.y = static_cast<int16_t>(oy);
    c.moveX = s.moveX;
    c.moveY = s.moveY;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const int e = engine[static_cast<size_t>(y) * s.width + x];
        // Transparent pixels take costume index 0; others go through remap and then indexOf.
        c.indices.push_back(e < 0 ? 0 : indexOf.at(remap.at(static_cast<uint8_t>(e))));
      }
    parts_.cels.push_back(std::move(c));
  }

  void Chores() {
    const toml::node* c = t_.get("chores");
    if (!c) return;
    const toml::array* a = c->as_array();
    if (!a) Fail(*c, path_ + ".chores", "must be an array of tables ([[" + path_ + ".chores]])");
    // stated keeps the path of each chore's table, to name it when the chore comes again.
    std::map<int, std::string> stated;
    for (size_t i = 0; i < a->size(); ++i) {
      const std::string at = path_ + ".chores[" + std::to_string(i) + "]";
      const toml::table* t = (*a)[i].as_table();
      if (!t) Fail((*a)[i], at, "must be a table");
      for (const auto& [key, node] : *t) {
        const std::string_view k = key.str();
        bool ok = k == "chore" || k == "all";
        for (std::string_view d : kDirections) ok = ok || k == d;
        if (!ok) Fail(node, at + "." + std::string(k), "unknown key");
      }
      const toml::node* chore = t->get("chore");
      if (!chore) Fail(*t, at, "missing 'chore'");
      int number = -1;
      if (chore->is_string()) {
        const std::string name = *chore->value<std::string>();
        // Names give chores 1..5 (init to talk_stop); a number may be any chore 0..63.
        for (size_t k = 1; k < std::size(kChoreNames); ++k)
          if (name == kChoreNames[k]) number = static_cast<int>(k);
        if (number < 0) Fail(*chore, at + ".chore", "'" + name + "': a chore is init, walk, stand, talk, talk_stop or a number 0..63");
      } else {
        number = static_cast<int>(Int(*chore, at + ".chore", 0, kCostumeChores - 1));
      }
      if (const auto [it, fresh] = stated.try_emplace(number, at); !fresh)
        Fail(*chore, at + ".chore", "chore " + std::to_string(number) + " is already given by " + it->second);
      std::map<int, std::map<int, LimbAnim>> dirs;
      std::set<int> mirrors;
      for (int d = 0; d < kCostumeDirections; ++d) {
        const toml::node* v = t->get(kDirections[d]);
        if (!v) continue;
        // "mirror" is a marker, not an animation text, and only left and right may use it.
        if (v->is_string() && *v->value<std::string>() == "mirror") {
          if (d > 1) Fail(*v, at + "." + std::string(kDirections[d]), "only left and right mirror each other");
          mirrors.insert(d);
          continue;
        }
        dirs[d] = Direction(*v, at + "." + std::string(kDirections[d]));
      }
      if (mirrors.size() == 2) Fail(*t, at, "left and right cannot both be 'mirror'");
      if (const toml::node* all = t->get("all")) {
        const std::map<int, LimbAnim> anims = Direction(*all, at + ".all");
        std::set<int> given;
        for (const auto& [d, limbs] : dirs) given.insert(d);
        // Not for a side whose other side is given: it mirrors that one.
        for (int d = 0; d < kCostumeDirections; ++d)
          if (!given.count(d) && !mirrors.count(d) && !(d < 2 && given.count(1 - d))) dirs[d] = anims;
      }
      // A side left out, or "mirror", is the other side flipped.
      for (int d : {0, 1}) {
        // A missing side copies the other side's limbs with mirrored flipped. When neither side is
        // given, both stay empty.
        if (dirs.count(d)) continue;
        const int other = 1 - d;
        if (!dirs.count(other)) {
          if (mirrors.count(d)) Fail(*t, at, std::string(kDirections[d]) + " mirrors " + std::string(kDirections[other]) + ", which is not given");
          continue;
        }
        dirs[d] = dirs[other];
        for (auto& [limb, anim] : dirs[d]) anim.mirrored = !anim.mirrored;
      }
      if (dirs.empty()) Fail(*t, at, "gives no direction (left, right, down, up or all)");
      // Sequence number = chore x 4 + direction: walk facing right is 2 x 4 + 1 = 9.
      for (auto& [d, limbs] : dirs) parts_.sequences[number * kCostumeDirections + d] = std::move(limbs);
    }
  }

  // One direction: a text for the first limb, or a table of texts by limb.
  std::map<int, LimbAnim> Direction(const toml::node& v, const std::string& at) {
    std::map<int, LimbAnim> out;
    // A plain string animates limb 0 only.
    if (v.is_string()) {
      out[0] = Anim(v, at);
      return out;
    }
    const toml::table* t = v.as_table();
    if (!t || t->empty()) Fail(v, at, "must be an animation text or a table of them by limb");
    for (const auto& [key, node] : *t) {
      const std::string limb(key.str());
      const auto it = std::find(limbNames_.begin(), limbNames_.end(), limb);
      if (it == limbNames_.end()) Fail(node, at + "." + limb, "no limb '" + limb + "' (see 'limbs')");
      // The limb's number is its place in limbNames_.
      out[static_cast<int>(it - limbNames_.begin())] = Anim(node, at + "." + limb);
    }
    return out;
  }

  LimbAnim Anim(const toml::node& node, const std::string& at) {
    const std::string text = Text(node, at);
    try {
      LimbAnim a = ParseLimbAnim(text, celIndex_);
      a.where = at;
      return a;
    } catch (const AnimTextError& e) {
      // A multi-line string that starts with a line break loses it: its text begins a line later.
      const int lines = static_cast<int>(node.source().end.line) - static_cast<int>(node.source().begin.line);
      const int breaks = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      Fail(node, at, e.what(), e.line + std::max(0, lines - breaks));
    }
  }

  std::filesystem::path dir_;
  std::string manifest_;
  const toml::table& t_;
  std::string path_;
  std::vector<std::string> limbNames_;
  std::map<std::string, Image> images_;
  const Image* palette_ = nullptr;
  const Image* sheet_ = nullptr;
  int gridW_ = 0, gridH_ = 0;
  int colourCount_ = 0;
  std::optional<uint8_t> clearIndex_;
  std::optional<Rgb> clearRgb_;
  std::map<Rgb, int> nearest_;
  std::vector<CelSource> sources_;
  std::map<std::string, int, std::less<>> celIndex_;
  CostumeParts parts_;
};

}  // namespace

// A cel name must be an identifier that is neither an animation keyword nor any word of any token
// row's text, so cel names and command words never collide.
bool UsableCelName(std::string_view name) {
  if (!Identifier(name)) return false;
  for (std::string_view k : kKeywords)
    if (name == k) return false;
  for (const TokenInfo& t : CostumeTokens())
    for (const std::string& w : Split(t.text))
      if (w == name) return false;
  return true;
}

LimbAnim ParseLimbAnim(std::string_view text, const std::map<std::string, int, std::less<>>& cels) {
  return AnimParser(text, cels).Parse();
}

// An entry with a cels key is built from parts.
bool IsCostumeFromParts(const toml::table& entry) { return entry.contains("cels"); }

Bytes LoadCostumeFromParts(const std::filesystem::path& gameDir, const std::filesystem::path& manifest,
                           const toml::table& entry, const std::string& path) {
  return CostumeEntry(gameDir, manifest, entry, path).Load();
}

}  // namespace qm

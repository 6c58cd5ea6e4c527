/*
 * Turns a Quill source into the token and comment lists the parser reads. LoadSource comes first:
 * it re-encodes a file that is not wholly UTF-8 as Latin-1, resets the source's token, comment and
 * line tables, and runs Tokenize. Tokenize walks the bytes once. It converts string and character
 * text to the game's code page and inserts automatic semicolons at line breaks. It always closes
 * the list with a kEnd token. LineText rebuilds the line table that LoadSource cleared, on first
 * use, to quote a line in messages; Describe and CharacterName phrase tokens and characters for
 * those messages.
 */
#include "packer/quill_lexer.h"

#include <algorithm>
#include <cstdio>

#include "platform/box.h"

namespace qm::quill {

// ASCII only: a name starts with a letter or '_', and digits may follow (checked by IsDigit in the
// name loop).
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for anything that is not a hex digit, which callers test with `< 0`.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Describe(const Tok& t) {
  switch (t.kind) {
    case TokKind::kIdent: return "'" + t.text + "'";
    case TokKind::kNumber: return "the number " + std::to_string(t.number);
    case TokKind::kString: return "a string";
    case TokKind::kPunct: return "'" + t.text + "'";
    case TokKind::kSemi: return t.automatic ? "the end of the line" : "';'";
    case TokKind::kEnd: return "the end of the file";
  }
  return "?";
}

// Tokenize takes the first entry whose characters match, so each two-character operator must stay
// ahead of its one-character prefix ("==" before "=", "++" before "+"). ';' is not here: it is
// handled after this table as a kSemi token.
const char* const kPuncts[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=", "*=", "/=",
                               "+",  "-",  "*",  "/",  "%",  "<",  ">",  "=",  "!",  "(",  ")",  "{",
                               "}",  "[",  "]",  ",",  ".",  ":",  "&",  "|"};

// A higher number binds tighter; -1 marks a token that is no binary operator ('!', '=', brackets).
// For `a || b && c`, && (1) outranks || (0), so b && c groups first.
int BinaryPrecedence(std::string_view op) {
  if (op.size() == 1) {
    switch (op[0]) {
      case '|': return 2;
      case '&': return 3;
      case '<': case '>': return 5;
      case '+': case '-': return 6;
      case '*': case '/': case '%': return 7;
      default: return -1;
    }
  }
  if (op == "||") return 0;
  if (op == "&&") return 1;
  if (op == "==" || op == "!=") return 4;
  if (op == "<=" || op == ">=") return 5;
  return -1;
}

// The name of a character of the source, for messages: itself in quotes
// and its code point.
std::string CharacterName(uint32_t cp) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  // Control characters (below 0x20, 0x7F and 0x80 to 0x9F) are shown only by code: a tab gives
  // "(U+0009)", while 'é' gives "'é' (U+00E9)".
  return (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0) ? "'" + utf8 + "' (" : "(") + std::string(code) + ")";
}

// Splits a file into tokens. A line break ends a statement after a name, a
// number, a string, ')', ']', '}', '++' or '--' (a ';' is put there).
// Sources are UTF-8: the text of strings and characters is turned into the
// game's 8-bit code page here; columns count characters.
void Tokenize(SourceText& src, int fileIndex, std::vector<Diag>& diags) {
  const std::string& s = src.text;
  // Room for more tokens than a source has: the room not used is never touched.
  src.toks.reserve(s.size() / 2 + 16);
  size_t i = 0;
  int line = 1;
  size_t lineStart = 0;
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) i = lineStart = 3;
  // The column of a byte: the characters before it on its line, plus one.
  // Counted on from the last byte asked about, so a long line is read once.
  size_t countedTo = lineStart;
  int countedChars = 0;
  auto column = [&](size_t at) {
    // Restart the count when asked about an earlier byte or when a newer line has begun.
    // Continuation bytes (10xxxxxx) are not counted, so for `é=` the '=' at byte 2 has column 2.
    if (at < countedTo || countedTo < lineStart) {
      countedTo = lineStart;
      countedChars = 0;
    }
    for (; countedTo < at && countedTo < s.size(); ++countedTo)
      if ((static_cast<unsigned char>(s[countedTo]) & 0xC0) != 0x80) ++countedChars;
    return countedChars + 1;
  };
  bool badUtf8 = false;  // said once a file: the rest of such a file is no better
  // Decides whether a line break ends a statement: true only after a name, number, string, ')',
  // ']', '}', '++' or '--'.
  auto ends = [&](const std::vector<Tok>& t) {
    if (t.empty()) return false;
    const Tok& b = t.back();
    if (b.kind == TokKind::kIdent || b.kind == TokKind::kNumber || b.kind == TokKind::kString) return true;
    return b.kind == TokKind::kPunct &&
           (b.text == ")" || b.text == "]" || b.text == "}" || b.text == "++" || b.text == "--");
  };
  auto make = [&](TokKind k, size_t at) {
    Tok t;
    t.kind = k;
    t.file = fileIndex;
    t.line = line;
    t.col = column(at);
    t.offset = static_cast<uint32_t>(at);
    return t;
  };
  // A token that ends where the reading is now.
  auto push = [&](Tok t) {
    // The end is taken from the reading position, so push must come after the token's bytes are
    // consumed.
    t.end = static_cast<uint32_t>(i);
    src.toks.push_back(std::move(t));
  };
  // A comment from `at` to where the reading is now, kept for the token that follows it.
  auto comment = [&](size_t at, int atLine, int atCol) {
    Comment k;
    k.offset = static_cast<uint32_t>(at);
    k.end = static_cast<uint32_t>(i);
    k.line = atLine;
    k.col = atCol;
    k.text = s.substr(at, i - at);
    // `before` is the index of the token that will follow the comment; `trailing` marks a comment
    // on the same line as the token before it.
    k.before = src.toks.size();
    k.trailing = !src.toks.empty() && src.toks.back().line == atLine;
    src.comments.push_back(std::move(k));
  };
  auto error = [&](size_t at, const std::string& m) { diags.push_back(Diag{fileIndex, line, column(at), m, false}); };
  // One character at `i` (moved past it), of a source that must be UTF-8;
  // false, said once, when it is not.
  auto character = [&](uint32_t& cp) {
    const size_t at = i;
    if (NextCodePoint(s, i, cp)) return true;
    if (!badUtf8) error(at, "this source is not UTF-8 text (a file's text is read as UTF-8)");
    badUtf8 = true;
    cp = static_cast<unsigned char>(s[at]);
    return false;
  };
  // A character of a string or a character literal in the game's code page.
  auto encode = [&](size_t at, uint32_t cp, bool valid, std::string& out) {
    if (!valid) {
      out += static_cast<char>(cp);
    } else if (cp < 0x80 || GameCodePageHas(cp)) {
      out += static_cast<char>(cp);
    } else {
      error(at, "the character " + CharacterName(cp) +
                    " is not in the game's text, which has the Latin-1 characters only (32 to 126, 160 to 255)");
      out += '?';
    }
  };
  std::string pinned;  // the id of an `@id(name)` waiting for its string
  size_t pinnedAt = 0;
  while (i < s.size()) {
    const char c = s[i];
    // A pinned id lapses at the line break, so `@id(...)` and its string must share a line.
    if (!pinned.empty() && c == '\n') {
      error(pinnedAt, "@id(" + pinned + ") pins the id of the next string on its line, and this line has none");
      pinned.clear();
    }
    if (c == '@') {
      // @id(name): the id of the string that follows, for translators.
      const size_t at = i++;
      std::string word, name;
      while (i < s.size() && IsNameStart(s[i])) word += s[i++];
      bool good = word == "id" && i < s.size() && s[i] == '(';
      if (good) {
        ++i;
        while (i < s.size() && (IsNameStart(s[i]) || IsDigit(s[i]) || s[i] == '.' || s[i] == '-')) name += s[i++];
        good = !name.empty() && i < s.size() && s[i] == ')';
        if (good) ++i;
      }
      // On a malformed annotation, reading skips to its ')' or to the line end, so one error
      // covers it.
      if (!good) {
        error(at, "an annotation is @id(name), a name of letters, digits, '_', '.' and '-'");
        while (i < s.size() && s[i] != '\n' && s[i] != ')') ++i;
        if (i < s.size() && s[i] == ')') ++i;
        continue;
      }
      pinned = name;
      pinnedAt = at;
      continue;
    }
    if (c == '\n') {
      // The automatic semicolon is made before `line` advances, so it carries the line of the
      // statement it ends.
      if (ends(src.toks)) {
        Tok t = make(TokKind::kSemi, i);
        t.automatic = true;
        push(t);
      }
      ++line;
      lineStart = ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    // A line comment stops before its '\n', so that the break can still end a statement; its
    // non-ASCII bytes go through `character` so that bad UTF-8 is reported here too.
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      const size_t at = i;
      const int atCol = column(at);
      while (i < s.size() && s[i] != '\n') {
        uint32_t cp;
        if (static_cast<unsigned char>(s[i]) < 0x80) ++i;
        else character(cp);
      }
      size_t end = i;
      while (end > at && s[end - 1] == '\r') --end;
      // `comment` takes its end from `i`, so `i` is swapped to the end without trailing '\r' and
      // then swapped back to resume at the '\n'.
      std::swap(i, end);
      comment(at, line, atCol);
      std::swap(i, end);
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t at = i;
      const int atLine = line;
      const int atCol = column(at);
      i += 2;
      // Line breaks inside a block comment advance `line` but never add a semicolon.
      while (i < s.size() && !(s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/')) {
        if (s[i] == '\n') {
          ++line;
          lineStart = i + 1;
        }
        uint32_t cp;
        if (static_cast<unsigned char>(s[i]) < 0x80) ++i;
        else character(cp);
      }
      // An unclosed block comment is reported at its start, kept as a comment, and ends
      // tokenizing.
      if (i >= s.size()) {
        diags.push_back(Diag{fileIndex, atLine, atCol, "this comment has no end ('*/')", false});
        comment(at, atLine, atCol);
        break;
      }
      i += 2;
      comment(at, atLine, atCol);
      continue;
    }
    if (IsNameStart(c)) {
      Tok t = make(TokKind::kIdent, i);
      while (i < s.size() && (IsNameStart(s[i]) || IsDigit(s[i]))) t.text += s[i++];
      push(t);
      continue;
    }
    if (IsDigit(c)) {
      Tok t = make(TokKind::kNumber, i);
      const size_t at = i;
      int64_t v = 0;
      // Once the value passes 0xFFFFFFFF, accumulation stops, so the int64 cannot overflow:
      // 4294967295 fits, while 4294967296 is reported and becomes 0.
      bool big = false;
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        if (i >= s.size() || HexDigit(s[i]) < 0) error(at, "a hexadecimal number needs digits after '0x'");
        while (i < s.size() && HexDigit(s[i]) >= 0) {
          if (!big) v = v * 16 + HexDigit(s[i]);
          big = big || v > 0xFFFFFFFFll;
          ++i;
        }
      } else {
        while (i < s.size() && IsDigit(s[i])) {
          if (!big) v = v * 10 + (s[i] - '0');
          big = big || v > 0xFFFFFFFFll;
          ++i;
        }
      }
      // `12ab` is reported but still read on, as the number 12 and then the name `ab`.
      if (i < s.size() && IsNameStart(s[i])) error(at, "a number runs into a name: put a space between them");
      if (big) {
        error(at, "this number does not fit in 32 bits");
        v = 0;
      }
      t.number = v;
      push(t);
      continue;
    }
    if (c == '\'') {
      // A character's code: 'p', '\n', '\x1b', 'é'.
      Tok t = make(TokKind::kNumber, i);
      const size_t at = i++;
      int value = -1;
      // An escape not listed below, such as '\q', leaves `value` at -1 and is reported. '\x' needs
      // exactly two hex digits: '\x1b' is 27.
      if (i < s.size() && s[i] == '\\' && i + 1 < s.size()) {
        const char e = s[i + 1];
        i += 2;
        if (e == 'n') value = 10;
        else if (e == 't') value = 9;
        else if (e == 'r') value = 13;
        else if (e == '\\' || e == '\'' || e == '"') value = static_cast<unsigned char>(e);
        else if (e == 'x' && i + 1 < s.size() && HexDigit(s[i]) >= 0 && HexDigit(s[i + 1]) >= 0) {
          value = HexDigit(s[i]) * 16 + HexDigit(s[i + 1]);
          i += 2;
        }
      } else if (i < s.size() && s[i] != '\'' && s[i] != '\n') {
        const size_t charAt = i;
        uint32_t cp = 0;
        const bool valid = character(cp);
        std::string one;
        encode(charAt, cp, valid, one);
        // The character becomes one code-page byte: 'é' (U+00E9) gives 233 when the code page has
        // it, else '?' after the error.
        value = static_cast<unsigned char>(one[0]);
      }
      // To recover, skip to the closing quote on this line and give the token the value 0.
      if (value < 0 || i >= s.size() || s[i] != '\'') {
        error(at, "a character is one character or escape in single quotes ('p', '\\n')");
        while (i < s.size() && s[i] != '\'' && s[i] != '\n') ++i;
        if (i < s.size() && s[i] == '\'') ++i;
        value = 0;
      } else {
        ++i;
      }
      t.number = value;
      push(t);
      continue;
    }
    if (c == '"') {
      Tok t = make(TokKind::kString, i);
      const size_t at = i++;
      bool closed = false;
      // A string never spans lines. Escapes stay unread in the text (backslash and next character
      // copied as written), and the compiler reads them later.
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n') {
          t.text += s[i++];
          // Only the backslash is kept here; the next loop pass encodes the character after it.
          if (static_cast<unsigned char>(s[i]) >= 0x80) continue;  // a character, turned below (and refused as an escape)
          t.text += s[i++];
          continue;
        }
        if (s[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
          t.text += s[i++];
          continue;
        }
        const size_t charAt = i;
        uint32_t cp = 0;
        const bool valid = character(cp);
        encode(charAt, cp, valid, t.text);
      }
      if (!closed) error(at, "this string has no closing '\"' on its line");
      // A pending `@id` attaches to this string and is then cleared, so it pins one string only.
      t.id = std::move(pinned);
      pinned.clear();
      push(t);
      continue;
    }
    bool found = false;
    for (const char* p : kPuncts) {
      if (p[0] != c) continue;
      const size_t n = p[1] ? 2 : 1;
      if (n == 1 || (i + 1 < s.size() && s[i + 1] == p[1])) {
        Tok t = make(TokKind::kPunct, i);
        t.text = p;
        // The parser reads binary precedence from the token rather than recomputing it.
        t.precedence = static_cast<int8_t>(BinaryPrecedence(t.text));
        i += n;
        push(t);
        found = true;
        break;
      }
    }
    if (found) continue;
    if (c == ';') {
      Tok t = make(TokKind::kSemi, i);
      ++i;
      push(t);
      continue;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    // A stray non-ASCII character is reported only when it is valid UTF-8, since bad UTF-8 has
    // already been reported once for the file.
    if (u >= 0x80) {
      const size_t at = i;
      uint32_t cp = 0;
      if (character(cp)) error(at, "unexpected character " + CharacterName(cp));
      continue;
    }
    char buf[48];
    if (u >= 0x20 && u < 0x7F)
      std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
    else
      std::snprintf(buf, sizeof buf, "unexpected byte 0x%02x", u);
    error(i, buf);
    ++i;
  }
  // An `@id` pending at the end of a file with no final line break is reported here.
  if (!pinned.empty())
    error(pinnedAt, "@id(" + pinned + ") pins the id of the next string on its line, and this line has none");
  // A file without a final line break still gets its last statement ended, and the kEnd token
  // always closes the list.
  if (ends(src.toks)) {
    Tok t = make(TokKind::kSemi, i);
    t.automatic = true;
    push(t);
  }
  push(make(TokKind::kEnd, i));
}

void LoadSource(SourceText& src, std::string text, int fileIndex, std::vector<Diag>& diags) {
  // A file that is not UTF-8 as a whole was written in Latin-1 (as older
  // games' sources were): it is read so, said once, where its first byte
  // that is not UTF-8 stands.
  const size_t mark = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Advance over well-formed code points; `at` stops at the first byte that is not UTF-8, or at
  // the end.
  size_t at = mark;
  for (;;) {
    size_t next = at;
    uint32_t cp;
    if (at >= text.size() || !NextCodePoint(text, next, cp)) break;
    at = next;
  }
  if (at < text.size()) {
    // The line and column of that first bad byte; this column counts bytes, not characters.
    const size_t lineStart = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    diags.push_back(Diag{fileIndex, line, static_cast<int>(at - lineStart) + 1, "not UTF-8: read as Latin-1", true});
    std::string utf8 = text.substr(0, mark);
    utf8.reserve(text.size() + text.size() / 8);
    // Every byte after the mark becomes the code point of the same value, so 0xE9 becomes the two
    // bytes of 'é'.
    for (const char c : std::string_view(text).substr(mark)) AppendUtf8(utf8, static_cast<unsigned char>(c));
    text = std::move(utf8);
  }
  src.text = std::move(text);
  src.toks.clear();
  src.comments.clear();
  // Cleared so that LineText rebuilds the line table for the new text.
  src.lineStarts.clear();
  Tokenize(src, fileIndex, diags);
}

std::string LineText(const SourceText& src, int line) {
  // The table of line starts is built on the first call and reused after that; a line number
  // outside the file gives an empty string.
  if (src.lineStarts.empty()) {
    src.lineStarts.push_back(0);
    for (size_t i = 0; i < src.text.size(); ++i)
      if (src.text[i] == '\n') src.lineStarts.push_back(i + 1);
  }
  if (line < 1 || static_cast<size_t>(line) > src.lineStarts.size()) return "";
  const size_t at = src.lineStarts[static_cast<size_t>(line) - 1];
  size_t end = src.text.find('\n', at);
  std::string t = src.text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!t.empty() && t.back() == '\r') t.pop_back();
  if (line == 1 && t.rfind("\xEF\xBB\xBF", 0) == 0) t.erase(0, 3);  // the mark of a UTF-8 file
  return t;
}

}  // namespace qm::quill

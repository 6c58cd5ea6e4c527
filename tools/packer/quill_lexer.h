// The tokens of a Quill source (docs/language.md), shared by every tool that
// reads Quill: the compiler, and tools that format a source, extract its
// texts for translation or answer an editor. A source is read as UTF-8 (or,
// when it is not UTF-8 as a whole, as Latin-1, with a warning); each token
// has its exact place (byte range, line, column in characters); a line
// break that ends a statement is a token of its own (an automatic ';');
// comments are kept beside the tokens, each with the index of the token it
// precedes; a string keeps its text as written between its quotes (escapes
// not yet read), turned into the game's 8-bit code page.
//
//   quill::SourceText src;
//   std::vector<quill::Diag> diags;
//   quill::LoadSource(src, text, 0, diags);  // src.toks, src.comments
//
// The character '@' begins an annotation of the source: `@id(name)` pins the
// id the next string on its line has for translators.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm::quill {

enum class TokKind { kIdent, kNumber, kString, kPunct, kSemi, kEnd };

struct Tok {
  TokKind kind = TokKind::kEnd;
  std::string text;    // the identifier, the punctuation, a string's raw inside
  int64_t number = 0;  // of a number
  int file = 0;
  int line = 1;
  int col = 1;             // in characters, from 1
  bool automatic = false;  // a ';' the end of a line put there
  int8_t precedence = -1;  // of a binary operator (0: ||, up to 7: * / %), -1 for any other token
  uint32_t offset = 0;     // the bytes of the (UTF-8) source it stands on: [offset, end)
  uint32_t end = 0;        // an automatic ';' and the end of the file take none
  std::string id;          // of a string: the id an `@id(name)` before it on its line pins, else empty
};

// A comment as written, with its markers (`// ...`, `/* ... */`).
struct Comment {
  std::string text;
  uint32_t offset = 0, end = 0;
  int line = 1, col = 1;
  size_t before = 0;      // the index of the token it precedes
  bool trailing = false;  // it follows a token on its line (`a = 1 // why`)
};

struct Diag {
  int file, line, col;
  std::string message;
  bool warning;
};

struct SourceText {
  std::string name;  // as messages show it
  std::filesystem::path path;
  std::string text;  // UTF-8, whatever the file was
  std::vector<Tok> toks;
  std::vector<Comment> comments;
  mutable std::vector<size_t> lineStarts;  // where each line begins, once a message needs a line
};

// Takes `text` as the source's (turning a Latin-1 file into UTF-8) and splits
// it into tokens; problems go to `diags`, named by `fileIndex`.
void LoadSource(SourceText& src, std::string text, int fileIndex, std::vector<Diag>& diags);

// Splits `src.text` into tokens and comments. A line break ends a statement
// after a name, a number, a string, ')', ']', '}', '++' or '--' (a ';' is put
// there). The text of strings and characters is turned into the game's 8-bit
// code page; columns count characters.
void Tokenize(SourceText& src, int fileIndex, std::vector<Diag>& diags);

// The text of line `line` (from 1) of the source, without its line break.
std::string LineText(const SourceText& src, int line);

// A token for messages: 'name', the number 3, a string, the end of the line.
std::string Describe(const Tok& t);

// The level of a binary operator (0: ||, up to 7: * / %), -1 for none.
int BinaryPrecedence(std::string_view op);

// A character of the source for messages: itself in quotes and its code point.
std::string CharacterName(uint32_t cp);

bool IsNameStart(char c);
bool IsDigit(char c);
int HexDigit(char c);  // -1 for none

}  // namespace qm::quill

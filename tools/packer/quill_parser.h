// Reads one Quill source into its syntax tree (quill_syntax.h). The parser
// never gives up on a file: after an error it notes it, skips to the end of
// the statement (or, after an error in a statement's head, to its block,
// which it reads), keeps a kError node where the tokens it skipped were, and
// reads on. Nesting (blocks, brackets, calls, unary operators) deeper than
// kMaxQuillNesting is an error, never a deep recursion; chains of operators
// and of `else if`s are read without recursion.
//
//   quill::SyntaxTree tree = quill::ParseQuill(text, "scripts/boot.quill");
//   for (int32_t k : tree.root().kids) ... tree.at(k) ...
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "packer/quill_syntax.h"

namespace qm::quill {

inline constexpr int kMaxQuillNesting = 200;

// The words of the language: no name may be one.
bool IsQuillKeyword(std::string_view name);

// Parses `text` (UTF-8, or Latin-1 as the lexer takes it), named `file` in
// messages, its ranges marked with `fileIndex`.
SyntaxTree ParseQuill(std::string text, const std::filesystem::path& file, int fileIndex = 0);

}  // namespace qm::quill

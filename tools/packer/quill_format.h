// The one layout of Quill sources (docs/language.md, Layout), for
// `quillkit fmt` and the language server: every line indented by four spaces
// a block deep (a line inside brackets that go on from the line before one
// step more, unless it is indented further; a comment alone on its line
// indented further, as a column of comments goes on), no spaces at the ends of lines,
// no more than one blank line in a row, none at the start, and one line
// break at the end. What a line holds is left as written: spaces between
// its tokens, comments lined up in columns, the text of block comments.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The source laid out; text that cannot be read as Quill tokens is laid out
// as far as its lines can be, never changed inside a string or a comment.
std::string FormatQuill(std::string_view text);

}  // namespace qm

// Quill's one layout: what quillkit fmt and the language server make of a
// source. Each case is written out by hand, before and after.
#include <gtest/gtest.h>

#include <string>

#include "packer/quill_format.h"

namespace qm {
namespace {

TEST(QuillFormat, LaysOutIndentationBlankLinesAndEnds) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  // Each out is written by hand; inside a block at depth 1, a bracket continuation goes to 8
  // spaces unless the author already lined it up further.
  const Case cases[] = {
      {"blocks four spaces deep, a closing brace with its block's opener",
       "fn f(a) {\nif a {\n  x = 1\n} else {\n        x = 2\n}\n}\n",
       "fn f(a) {\n    if a {\n        x = 1\n    } else {\n        x = 2\n    }\n}\n"},
      {"spaces at line ends, runs of blank lines, blank lines at the start and the end",
       "\n\nx = 1   \n\n\n\ny = 2\n\n\n", "x = 1\n\ny = 2\n"},
      {"a line break at the end of the file", "x = 1", "x = 1\n"},
      {"a line inside brackets one step deeper, or as the author lined it up",
       "if x {\nf(1,\n2)\nf(1,\n           2)\n}\n", "if x {\n    f(1,\n        2)\n    f(1,\n           2)\n}\n"},
      {"what a line holds stays: spaces between tokens, trailing comments in a column",
       "global a     // one\nglobal bb    // two\n             // and more\n",
       "global a     // one\nglobal bb    // two\n             // and more\n"},
      {"a comment alone takes the depth of the code after it, inside a block it ends",
       "fn f() {\n// before\nx = 1\n        // at the end\n}\n", "fn f() {\n    // before\n    x = 1\n        // at the end\n}\n"},
      {"a comment alone at a block's end, written less deep, goes inside the block",
       "fn f() {\nx = 1\n// last\n}\n", "fn f() {\n    x = 1\n    // last\n}\n"},
      {"a block comment's lines are its own", "if x {\n/* one\n   two\n*/\n}\n", "if x {\n    /* one\n   two\n*/\n}\n"},
      {"switch and case", "switch n {\ncase 1 {\nx = 1\n}\n}\n", "switch n {\n    case 1 {\n        x = 1\n    }\n}\n"},
      {"a Latin-1 file keeps its bytes", "say(\"caf\xe9\")  \n", "say(\"caf\xe9\")\n"},
  };
  // SCOPED_TRACE labels any failure with the case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FormatQuill(c.in), c.out);
    // Each expected output must itself be stable under formatting, so formatting twice gives the
    // same result as formatting once.
    EXPECT_EQ(FormatQuill(c.out), c.out);  // laid out once is laid out
  }
}

}  // namespace
}  // namespace qm

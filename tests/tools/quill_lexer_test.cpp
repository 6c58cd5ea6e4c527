// The tokens of a Quill source as the tools that read it see them: each at
// its exact place, comments kept beside them for the token they precede.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/quill_lexer.h"

namespace qm::quill {
namespace {

TEST(QuillLexer, TokensAndCommentsKeepTheirExactPlaces) {
  // Bytes counted by hand: "é" is two bytes and one column.
  const std::string text = "// greeting\nsay(\"Caf\xc3\xa9\") // trailing\r\n/* block */ x = 1\n";
  SourceText src;
  std::vector<Diag> diags;
  LoadSource(src, text, 0, diags);
  EXPECT_TRUE(diags.empty());
  struct Want {
    TokKind kind;
    std::string text;
    uint32_t offset, end;
    int line, col;
  };
  const Want want[] = {
      {TokKind::kIdent, "say", 12, 15, 2, 1},   {TokKind::kPunct, "(", 15, 16, 2, 4},
      {TokKind::kString, "Caf\xe9", 16, 23, 2, 5},  // the text in the game's code page
      {TokKind::kPunct, ")", 23, 24, 2, 11},    {TokKind::kSemi, "", 37, 37, 2, 25},  // the line's end, at its '\n'
      {TokKind::kIdent, "x", 50, 51, 3, 13},    {TokKind::kPunct, "=", 52, 53, 3, 15},
      {TokKind::kNumber, "", 54, 55, 3, 17},    {TokKind::kSemi, "", 55, 55, 3, 18},
      {TokKind::kEnd, "", 56, 56, 4, 1},
  };
  ASSERT_EQ(src.toks.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Tok& t = src.toks[i];
    const Want& w = want[i];
    EXPECT_EQ(t.kind, w.kind) << i;
    EXPECT_EQ(t.text, w.text) << i;
    EXPECT_EQ(t.offset, w.offset) << i;
    EXPECT_EQ(t.end, w.end) << i;
    EXPECT_EQ(t.line, w.line) << i;
    EXPECT_EQ(t.col, w.col) << i;
  }
  EXPECT_TRUE(src.toks[4].automatic);
  EXPECT_EQ(src.toks[7].number, 1);
  struct WantComment {
    std::string text;
    uint32_t offset, end;
    int line, col;
    size_t before;
    bool trailing;
  };
  const WantComment comments[] = {
      {"// greeting", 0, 11, 1, 1, 0, false},
      {"// trailing", 25, 36, 2, 13, 4, true},  // without the line's '\r'
      {"/* block */", 38, 49, 3, 1, 5, false},
  };
  ASSERT_EQ(src.comments.size(), std::size(comments));
  for (size_t i = 0; i < std::size(comments); ++i) {
    const Comment& c = src.comments[i];
    const WantComment& w = comments[i];
    EXPECT_EQ(c.text, w.text) << i;
    EXPECT_EQ(c.offset, w.offset) << i;
    EXPECT_EQ(c.end, w.end) << i;
    EXPECT_EQ(c.line, w.line) << i;
    EXPECT_EQ(c.col, w.col) << i;
    EXPECT_EQ(c.before, w.before) << i;
    EXPECT_EQ(c.trailing, w.trailing) << i;
    EXPECT_EQ(src.text.substr(c.offset, c.end - c.offset), w.text) << i;
  }
  EXPECT_EQ(LineText(src, 2), "say(\"Caf\xc3\xa9\") // trailing");
}

}  // namespace
}  // namespace qm::quill

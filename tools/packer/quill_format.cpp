#include "packer/quill_format.h"

#include <algorithm>
#include <vector>

#include "packer/quill_lexer.h"

namespace qm {

std::string FormatQuill(std::string_view text) {
  quill::SourceText src;
  std::vector<quill::Diag> diags;
  quill::LoadSource(src, std::string(text), 0, diags);
  // The tokens are read from the text as UTF-8 (a Latin-1 file turned into
  // it); the lines are the file's own, so that its bytes stay as they are.
  const std::string& utf8 = src.text;
  std::vector<std::string> lines;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  const size_t count = lines.size();

  // For each line: the block depth before its first token, whether it starts
  // inside brackets, and whether it lies inside a block comment or a string
  // begun on a line before (left alone).
  std::vector<int> depth(count + 1, -1), brackets(count + 1, 0);
  std::vector<bool> untouched(count + 1, false);
  int blocks = 0, open = 0;
  for (const quill::Tok& t : src.toks) {
    if (t.kind == quill::TokKind::kEnd) break;
    if (t.automatic) continue;
    const size_t line = static_cast<size_t>(t.line - 1);
    if (line < count && depth[line] < 0) {
      // The line's first token: a closing brace belongs to the block outside.
      int d = blocks, b = open;
      if (t.kind == quill::TokKind::kPunct && (t.text == "}" || t.text == ")" || t.text == "]")) {
        if (t.text == "}") d = std::max(0, d - 1);
        else b = std::max(0, b - 1);
      }
      depth[line] = d;
      brackets[line] = b;
    }
    if (t.kind == quill::TokKind::kPunct) {
      if (t.text == "{") ++blocks;
      else if (t.text == "}") blocks = std::max(0, blocks - 1);
      else if (t.text == "(" || t.text == "[") ++open;
      else if (t.text == ")" || t.text == "]") open = std::max(0, open - 1);
    }
    // A token running over lines (a string): its later lines are its own.
    if (t.end > t.offset && t.end <= utf8.size()) {
      const std::string_view body(utf8.data() + t.offset, t.end - t.offset);
      for (size_t k = 0, n = static_cast<size_t>(t.line); k < body.size(); ++k)
        if (body[k] == '\n' && n < count) untouched[n++] = true;
    }
  }
  for (const quill::Comment& c : src.comments) {
    if (c.end <= c.offset || c.end > utf8.size()) continue;
    const std::string_view body(utf8.data() + c.offset, c.end - c.offset);
    for (size_t k = 0, n = static_cast<size_t>(c.line); k < body.size(); ++k)
      if (body[k] == '\n' && n < count) untouched[n++] = true;
  }
  // Lines with only a comment take the depth of the code after them, unless
  // that code closes a block (a comment at a block's end stays inside it).
  std::vector<bool> commentOnly(count + 1, false);
  for (size_t l = count; l-- > 0;) {
    if (depth[l] >= 0) continue;
    commentOnly[l] = true;
    size_t k = l + 1;
    while (k < count && depth[k] < 0) ++k;
    depth[l] = k < count ? depth[k] : 0;
    brackets[l] = k < count ? brackets[k] : 0;
    if (k < count) {
      const std::string& after = lines[k];
      const size_t first = after.find_first_not_of(" \t");
      if (first != std::string::npos && after[first] == '}') ++depth[l];
    }
  }

  std::string out;
  int blank = 0;
  bool started = false;
  for (size_t l = 0; l < count; ++l) {
    std::string line = lines[l];
    if (untouched[l]) {
      out += line + "\n";
      started = true;
      blank = 0;
      continue;
    }
    const size_t end = line.find_last_not_of(" \t");
    if (end == std::string::npos) {
      if (started) ++blank;
      continue;
    }
    line.erase(end + 1);
    if (blank) out += "\n";
    blank = 0;
    started = true;
    const size_t first = line.find_first_not_of(" \t");
    size_t indent = static_cast<size_t>(depth[l]) * 4;
    if (brackets[l] > 0 || commentOnly[l]) {
      // A line that goes on inside brackets: one step more than its block,
      // or as far as the author lined it up; a comment alone on its line
      // that goes on in a column of comments stays in the column.
      size_t written = 0;
      for (size_t k = 0; k < first; ++k) written += line[k] == '\t' ? 4 : 1;
      indent = std::max(commentOnly[l] ? indent : indent + 4, written);
    }
    out += std::string(indent, ' ') + line.substr(first) + "\n";
  }
  return out;
}

}  // namespace qm

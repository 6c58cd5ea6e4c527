/*
 * Finds the name nearest a mistyped one by counting edits, and turns a name between Quill's
 * underscore form and the opcode table's hyphen form. Nearest drops each candidate whose length
 * alone is too far off before it pays for EditDistance's table.
 */
#include "packer/quill_names.h"

#include <algorithm>

namespace qm::quill {

size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back, one back, this one.
  std::vector<size_t> back2(b.size() + 1), back(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) back[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + change});
      // Swapping two neighbours costs one edit, read from two rows back: "ab" to "ba" gives 1, not
      // 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) row[j] = std::min(row[j], back2[j - 2] + 1);
    }
    std::swap(back2, back);
    std::swap(back, row);
  }
  return back[b.size()];
}

std::string Nearest(std::string_view name, const std::vector<std::string>& candidates) {
  if (candidates.empty()) return "";
  // For example, "prnt" (4 characters) allows 1 edit and "print_txt" (9) allows 2. A name under 3
  // characters never gets an answer, because equal names are skipped.
  const size_t allowed = name.size() < 3 ? 0 : name.size() < 6 ? 1 : 2;
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const std::string& c : candidates) {
    if (c == name) continue;
    const size_t longer = std::max(c.size(), name.size()), shorter = std::min(c.size(), name.size());
    if (longer - shorter > allowed) continue;  // too far apart in length alone
    const size_t d = EditDistance(name, c);
    // A tie goes to the alphabetically smaller name, so the candidates' order does not change the
    // answer.
    if (d < bestDistance || (d == bestDistance && c < best)) {
      best = c;
      bestDistance = d;
    }
  }
  return bestDistance <= allowed ? best : "";
}

std::string Mnemonic(std::string_view name) {
  std::string m(name);
  std::replace(m.begin(), m.end(), '_', '-');
  return m;
}

std::string QuillName(std::string_view mnemonic) {
  std::string m(mnemonic);
  std::replace(m.begin(), m.end(), '-', '_');
  return m;
}

}  // namespace qm::quill

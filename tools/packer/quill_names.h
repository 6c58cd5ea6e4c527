// Near names for Quill's messages ("did you mean ...?"): the name nearest a
// mistyped one among the names of its kind, for the compiler and for tools
// that answer an editor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm::quill {

// The edits that turn `a` into `b`: characters put in, taken out or
// changed, and two neighbours swapped.
size_t EditDistance(std::string_view a, std::string_view b);

// The candidate nearest to a mistyped `name`, "" when none is near enough:
// one edit for a name of 3 to 5 characters, two for a longer one, none for
// a shorter one (every short name is near every other). The first in
// alphabetical order among the nearest.
std::string Nearest(std::string_view name, const std::vector<std::string>& candidates);

// An instruction's name in the opcode table ("print-text") from its name in
// Quill ("print_text"), and back.
std::string Mnemonic(std::string_view name);
std::string QuillName(std::string_view mnemonic);

}  // namespace qm::quill

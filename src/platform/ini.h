// A small ini file editor with the rules of the system's private-profile
// service: sections and keys compare without regard to case, values are
// trimmed, a write replaces or inserts one line and keeps every other line of
// the file as it was (comments, unknown lines, other sections), a write with
// no value removes the key. Files are written atomically (a new file, then a
// rename), so a crash in the middle of a write loses nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class IniFile {
 public:
  // Parses text; anything that is not a section or key line is kept as it is
  // and otherwise ignored. Reading stops at a NUL byte.
  void Parse(std::string_view text);
  std::string Text() const;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // An absent value removes the key (and nothing else).
  void Put(std::string_view section, std::string_view key, const std::optional<std::string>& value);

  // File helpers. Load of a missing or unreadable file gives an empty document.
  static IniFile Load(const std::string& path, bool* existed = nullptr);
  bool Save(const std::string& path) const;

 private:
  // Index range [first, last) of a section's lines after its header; npos when absent.
  bool FindSection(std::string_view section, size_t& header, size_t& end) const;
  std::vector<std::string> lines_;
  bool endsWithNewline_ = true;
};

// A key as the file's reader will take it once written: spaces, tabs and CRs
// around it trimmed. Absent when the key cannot stand as one key on one line:
// it holds a line break, '=', '[' or ']'.
std::optional<std::string> IniKeyAsRead(std::string_view key);

// Decimal conversion of ini text: leading blanks skipped, optional sign,
// digits up to the first non-digit; no digits gives 0. Wraps like a 32-bit
// machine would for absurdly long numbers.
int32_t IniTextToNumber(std::string_view text);

}  // namespace qm

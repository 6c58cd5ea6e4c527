// The game's translations as the engine holds them: each language's code and
// its texts (the bytes of a text as the game holds them -> the bytes of its
// translation), its code page and the charsets drawn with its letters, and
// the language shown (-1: the game's own texts).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm {

struct Language {
  std::string code;
  std::unordered_map<std::string, std::string> texts;
  // The Unicode character of each code of its texts (0: none); ownCodePage
  // is false when the language writes in the game's own code page (Latin-1).
  std::array<uint32_t, 256> codePage{};
  bool ownCodePage = false;
  // Charset number -> its whole "CHAR" block with the language's glyphs.
  std::map<int32_t, std::vector<uint8_t>> charsets;
};

struct LanguageState {
  std::vector<Language> languages;
  int32_t current = -1;
};

}  // namespace qm

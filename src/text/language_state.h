// The game's translations as the engine holds them: each language's code and
// its texts (the bytes of a text as the game holds them -> the bytes of its
// translation), and the language shown (-1: the game's own texts).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qm {

struct Language {
  std::string code;
  std::unordered_map<std::string, std::string> texts;
};

struct LanguageState {
  std::vector<Language> languages;
  int32_t current = -1;
};

}  // namespace qm

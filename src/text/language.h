// Translations: the languages file beside the game (NAME.lng, docs/formats.md)
// read into the language state, the language chosen (the --language option,
// the "Language" setting, else the desktop's locale) and switched while the
// game runs, and the translation of a text about to be shown.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "text/language_state.h"

namespace qm {

struct Engine;

// Reads a languages file into `out`: false with `problem` set when it is
// damaged (nothing outside `data` is read).
bool ReadLanguagesFile(std::span<const uint8_t> data, LanguageState& out, std::string& problem);

// Reads FILEPREFIX.lng when the game has one (fatal when damaged) and chooses
// the language: --language, else the "Language" setting, else (in a window)
// the desktop's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
void LoadLanguages(Engine& e);

// Shows the game in the language of `code` from the next text on ("", or a
// code the game has no translation for: its own texts). A code the game
// lacks is matched by its language alone ("de_AT" -> "de").
void SetLanguage(Engine& e, const std::string& code);
// The code of the language shown, "" for the game's own texts.
std::string CurrentLanguage(const Engine& e);

// The desktop's language as a locale variable names it ("de_DE.UTF-8" -> "de_DE"); "" for none or C.
std::string LocaleLanguage(const char* language, const char* lcAll, const char* lcMessages, const char* lang);

// The charset n drawn with the letters of the language shown, null when the game's own serves.
const std::vector<uint8_t>* LanguageCharset(const Engine& e, int32_t n);

// The text in the language shown, or the text itself when it has no translation there.
std::string TranslateText(const Engine& e, const std::string& text);

}  // namespace qm

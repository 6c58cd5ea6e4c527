// A game's texts for translators, and its translations packed for the
// engine (docs/translating.md): the texts a player sees or hears, found by
// the compiler in the scripts and read from the game's texts file (the
// boxes); the catalogue template made of them; a catalogue brought up to
// date with them; the PO files of po/ compiled into the languages file
// beside the game (docs/formats.md, "The languages file"); the checks of a
// translation; and the pseudo-language "xx".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "packer/block_writer.h"
#include "packer/charset_source.h"
#include "packer/po_file.h"
#include "packer/quill.h"

namespace qm {

// One text of the game as a translator sees it.
struct GameText {
  std::string id;        // the entry's context: "FILE#N" or the id `@id(name)` pins
  std::string source;    // UTF-8, as written (escapes and {codes} unread)
  std::string file;      // relative to the game's folder, with '/'
  int line = 0;
  std::string notes;     // for translators: the comment above, who says it, what to keep
  bool message = false;  // read as a message (talk and print: {wait}, {voice NAME})
  bool box = false;      // a text of the engine's boxes (the texts file)
  bool wraps = false;    // talk: the engine wraps it to the screen
  std::string bytes;     // the bytes the game holds for it
};

// The ids the game's catalogues already give: each id "FILE#N" with the text
// it stands for (the template's, else the translations'), and the highest N
// each file has given (obsolete entries too).
struct KnownIds {
  struct Text {
    std::string id, file, source;
  };
  std::vector<Text> texts;
  std::map<std::string, uint64_t> highest;
};
// The ids of po/*.pot and po/*.po (none when the game has no po/ folder).
KnownIds KnownIdsOf(const std::filesystem::path& gameDir);
// Adds the ids of a catalogue: their numbers, and (when it `describes` them,
// as the template does) the text each stands for, where no catalogue before did.
void AddKnownIds(KnownIds& known, const PoCatalog& po, bool describes);
// Gives the texts of each file the ids they had, so that a string added or
// removed leaves every other id alone: a text found again (the same source,
// in order, or moved within its file) keeps its id; a text changed in place
// (between two texts that kept theirs) keeps the id of the text that stood
// there; a new text is numbered after the highest its file ever gave. Texts
// of a file no catalogue knows keep their places' numbers.
void KeepIds(std::vector<GameText>& texts, const KnownIds& known);

// The texts of the game's scripts (as the compiler gave them) and of its
// texts file, in the order of their files and places, each id once; their
// ids are those po/ already gives them (KeepIds).
std::vector<GameText> GameTextsOf(const std::filesystem::path& gameDir, const std::vector<QuillText>& scripts,
                                  const Bytes& inf);
// Packs the game's scripts to find their texts; throws PackError as the packer does.
std::vector<GameText> ExtractGameTexts(const std::filesystem::path& gameDir);

// The catalogue template (the .pot) of the texts.
PoCatalog TemplateOf(const std::vector<GameText>& texts, const std::string& game);
// `po` brought up to date with the template, as msgmerge does: an entry whose
// id is kept keeps its translation (fuzzy, with its previous source, when the
// source changed); a new id with the source of an entry whose id went takes
// that translation as fuzzy; a new text comes untranslated; an entry whose id
// went is kept obsolete.
PoCatalog MergeCatalog(const PoCatalog& po, const PoCatalog& pot);

// The placeholders of a text that a translation must keep, in order: {codes},
// %s and %d, and the escapes \n \t \r \xHH.
std::vector<std::string> PlaceholdersOf(const std::string& text);

// The pseudo-language: every letter accented, the text 40 % longer,
// brackets at both ends; placeholders kept.
std::string PseudoText(const std::string& source);
PoCatalog PseudoCatalog(const PoCatalog& pot);

// A language's code ("de", "pt_BR", "xx"): letters, then '_' or '-' and more;
// false for anything else.
bool IsLanguageCode(const std::string& code);

// The languages file: a "LANG" block for each po/LANG.po, in the order of
// their codes (empty when the game has no po/ folder or no PO file). Throws
// PackError naming the PO file and the id of an entry that cannot be packed.
// A translated line speaks the voice of its language (`voices`: each
// language's talkie lines by the source lines' names); one without is
// subtitled only, without the source language's voice, unless
// `fallbackVoices`. A language whose letters go beyond the game's code page
// gets its own, and the charsets of `fonts` (by number) made again with its
// letters.
Bytes BuildLanguagesFile(const std::filesystem::path& gameDir, const std::vector<GameText>& texts, QuillGame& quill,
                         bool fallbackVoices = false, const std::map<int32_t, FontCharsetRecipe>& fonts = {},
                         const std::map<std::string, TalkieIndex>& voices = {});

// The problems of a translation, one line each ("po/de.po:12: ..."); `errors`
// counts those that fail the check (placeholders, ids gone, damaged files),
// the rest are warnings (untranslated, fuzzy, too wide).
struct CheckReport {
  std::vector<std::string> lines;
  int errors = 0;
};
// `widthOf` gives a text's width in pixels in the game's talk charset (and
// -1 when it cannot tell), for the text in `page`, the code page the
// language is packed in (the game's when null); `screenWidth` is the width a
// line may take.
CheckReport CheckTranslation(const std::filesystem::path& poFile, const std::vector<GameText>& texts,
                             int (*widthOf)(const std::string& codePageText, void* ctx), void* ctx, int screenWidth,
                             const CodePage* page = nullptr);

}  // namespace qm

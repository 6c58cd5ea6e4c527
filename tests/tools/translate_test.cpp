// Translations: the texts the compiler finds for translators, PO catalogues
// written and merged as msgmerge does, the checks of a translation, and the
// languages file the engine reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/engine.h"
#include "game/frame.h"
#include "packer/game_builder.h"
#include "packer/manifest.h"
#include "packer/po_file.h"
#include "packer/sound_block.h"
#include "packer/sound_source.h"
#include "packer/voice_files.h"
#include "packer/quill.h"
#include "packer/translate_texts.h"
#include "platform/box.h"
#include "platform/dialogs.h"
#include "support/run_program.h"
#include "support/test_engine.h"
#include "text/language.h"

namespace qm {
namespace {

// Compiles `source` as scripts/talk.quill in a fresh game and collects its texts, passing "." as
// the game directory.
std::vector<GameText> TextsOf(const std::string& source) {
  QuillGame game;
  const QuillUnit unit = CompileQuill(source, "scripts/talk.quill", game);
  return GameTextsOf(".", unit.texts, {});
}

TEST(TranslateTexts, ExtractsEachTextWithItsIdPlaceCommentSpeakerAndPlaceholders) {
  // Two comment lines above a talk call become its notes; a // comment on the same line as a var
  // does not.
  const std::string source =
      "const keeper = 2\n"
      "var name = \"lamp\"  // a name\n"
      "// The keeper greets Wren.\n"
      "// He is tired.\n"
      "talk_actor(keeper, \"Hello,{wait} Wren.\")\n"
      "\n"
      "@id(farewell) talk_ego(\"Goodbye.\\nSee you.\")\n"
      "print_text.text(\"%s\")\n"
      "print_text.text(\"Back\")\n";
  const std::vector<GameText> texts = TextsOf(source);
  // The ids count every string in order, the pinned "farewell" and the skipped "%s" included, so
  // "Back" is #5.
  ASSERT_EQ(texts.size(), 4u);  // "%s" has nothing to translate
  struct Want {
    const char* id;
    const char* source;
    int line;
    const char* notes;
  };
  const Want want[] = {
      {"scripts/talk.quill#1", "lamp", 2, "A name or a word shown on the screen."},
      {"scripts/talk.quill#2", "Hello,{wait} Wren.", 5,
       "The keeper greets Wren.\nHe is tired.\nSaid by keeper.\nKeep: {wait}"},
      {"farewell", "Goodbye.\\nSee you.", 7, "Said by ego.\nKeep: \\n"},
      {"scripts/talk.quill#5", "Back", 9, ""},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(texts[i].id, want[i].id);
    EXPECT_EQ(texts[i].source, want[i].source);
    EXPECT_EQ(texts[i].file, "scripts/talk.quill");
    EXPECT_EQ(texts[i].line, want[i].line);
    EXPECT_EQ(texts[i].notes, want[i].notes);
  }
  // Talk is read as a message: {wait} is the engine's code 127 'w'.
  EXPECT_TRUE(texts[1].message);
  EXPECT_EQ(texts[1].bytes, "Hello,\x7fw Wren.");
  // Text printed on the screen is not a message, so its {…} codes are not read as the engine's.
  EXPECT_FALSE(texts[0].message);
}

TEST(TranslateTexts, AnIdPinnedOnNoStringIsAnError) {
  QuillGame game;
  // Each of the three must throw: an @id before a var with no string, an @id on its own line, and
  // @name.
  EXPECT_THROW(CompileQuill("@id(x) var a = 1\n", "t.quill", game), PackError);
  EXPECT_THROW(CompileQuill("@id(x)\ntalk_ego(\"a\")\n", "t.quill", game), PackError);
  EXPECT_THROW(CompileQuill("@name(x) talk_ego(\"a\")\n", "t.quill", game), PackError);
}

// msgfmt, gettext's own compiler, takes the file as a translator's tools would.
void ExpectMsgfmtTakes(const std::string& file) {
  // std::system returns 0 only when msgfmt ran and accepted the file; msgfmt must be on the PATH,
  // and its errors are thrown away.
  const int status = std::system(("msgfmt --check -o /dev/null '" + file + "' 2>/dev/null").c_str());
  EXPECT_EQ(status, 0) << file;
}

TEST(TranslateTexts, AFixedTypoMakesOnlyItsEntryFuzzyAndAGoneTextObsolete) {
  test::TempDir dir;
  const std::string before =
      "talk_ego(\"Good mornig.\")\n"
      "talk_ego(\"The lamp is out.\")\n"
      "talk_ego(\"Goodbye.\")\n";
  const std::string after =
      "talk_ego(\"Good morning.\")\n"
      "talk_ego(\"The lamp is out.\")\n";
  // The template from the old texts, given a German header and one translation per entry in source
  // order.
  PoCatalog de = TemplateOf(TextsOf(before), "t");
  de.header = PoHeader("t", "de");
  const char* german[] = {"Guten Morgn.", "Die Lampe ist aus.", "Auf Wiedersehen."};
  for (size_t i = 0; i < 3; ++i) de.entries[i].translation = german[i];
  WritePoFile(de, dir.file("de.po"));
  ExpectMsgfmtTakes(dir.file("de.po"));

  const PoCatalog pot = TemplateOf(TextsOf(after), "t");
  // The old German file merged against the new template and written over itself, as a translation
  // update does.
  WritePoFile(MergeCatalog(ReadPoFile(dir.file("de.po")), pot), dir.file("de.po"));
  ExpectMsgfmtTakes(dir.file("de.po"));
  const PoCatalog merged = ReadPoFile(dir.file("de.po"));
  ASSERT_EQ(merged.entries.size(), 3u);
  // The corrected entry keeps its German text but is marked fuzzy with the old source as previous;
  // "Goodbye." is gone from the game, so its entry is kept at the end as obsolete, translation and
  // all.
  EXPECT_EQ(merged.entries[0].source, "Good morning.");
  EXPECT_EQ(merged.entries[0].translation, "Guten Morgn.");
  EXPECT_TRUE(merged.entries[0].fuzzy);
  EXPECT_EQ(merged.entries[0].previous, "Good mornig.");
  EXPECT_EQ(merged.entries[1].translation, "Die Lampe ist aus.");
  EXPECT_FALSE(merged.entries[1].fuzzy);
  EXPECT_TRUE(merged.entries[2].obsolete);
  EXPECT_EQ(merged.entries[2].translation, "Auf Wiedersehen.");
  EXPECT_EQ(PoHeaderField(merged.header, "Language"), "de");
}

// The texts of one script of a game in `dir`, with the ids its catalogues in po/ give them.
std::vector<GameText> TextsIn(const test::TempDir& dir, const std::string& source) {
  QuillGame game;
  const QuillUnit unit = CompileQuill(source, dir.file("scripts/talk.quill"), game);
  return GameTextsOf(dir.path(), unit.texts, {});
}

TEST(TranslateTexts, AStringAddedOrRemovedLeavesEveryOtherIdAndTranslation) {
  test::TempDir dir;
  // po/ must exist before the catalogues are written into it.
  std::filesystem::create_directories(dir.file("po"));
  const std::vector<GameText> before = TextsIn(dir,
                                               "talk_ego(\"One.\")\n"
                                               "talk_ego(\"Two.\")\n"
                                               "talk_ego(\"Three.\")\n"
                                               "talk_ego(\"Four.\")\n");
  // The template written here is where GameTextsOf finds the ids already given.
  WritePoFile(TemplateOf(before, "t"), dir.file("po/t.pot"));
  PoCatalog de = TemplateOf(before, "t");
  de.header = PoHeader("t", "de");
  const char* german[] = {"Eins.", "Zwei.", "Drei.", "Vier."};
  for (size_t i = 0; i < 4; ++i) de.entries[i].translation = german[i];
  WritePoFile(de, dir.file("po/de.po"));

  // A new line at the top, "Three." gone, "Two." said twice; then `translate update`.
  const std::vector<GameText> after = TextsIn(dir,
                                              "talk_ego(\"Zero.\")\n"
                                              "talk_ego(\"One.\")\n"
                                              "talk_ego(\"Two.\")\n"
                                              "talk_ego(\"Four.\")\n"
                                              "talk_ego(\"Two.\")\n");
  // The template is rewritten with the new texts before the merge, so the next pack reads the ids
  // it gave.
  const PoCatalog pot = TemplateOf(after, "t");
  WritePoFile(pot, dir.file("po/t.pot"));
  WritePoFile(MergeCatalog(ReadPoFile(dir.file("po/de.po")), pot), dir.file("po/de.po"));
  ExpectMsgfmtTakes(dir.file("po/t.pot"));
  ExpectMsgfmtTakes(dir.file("po/de.po"));
  const PoCatalog merged = ReadPoFile(dir.file("po/de.po"));
  const struct {
    const char* id;
    const char* source;
    const char* translation;
    bool obsolete;
  } want[] = {
      {"scripts/talk.quill#5", "Zero.", "", false}, {"scripts/talk.quill#1", "One.", "Eins.", false},
      {"scripts/talk.quill#2", "Two.", "Zwei.", false}, {"scripts/talk.quill#4", "Four.", "Vier.", false},
      {"scripts/talk.quill#6", "Two.", "", false},  {"scripts/talk.quill#3", "Three.", "Drei.", true},
  };
  ASSERT_EQ(merged.entries.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(merged.entries[i].context, want[i].id);
    EXPECT_EQ(merged.entries[i].source, want[i].source);
    EXPECT_EQ(merged.entries[i].translation, want[i].translation);
    EXPECT_EQ(merged.entries[i].obsolete, want[i].obsolete);
    // A text moved or repeated is matched by id, so nothing becomes fuzzy.
    EXPECT_FALSE(merged.entries[i].fuzzy);
  }
  // Packed again with no update between, the ids are the same.
  const std::vector<GameText> again = TextsIn(dir, "talk_ego(\"Zero.\")\ntalk_ego(\"One.\")\ntalk_ego(\"Two.\")\n"
                                                   "talk_ego(\"Four.\")\ntalk_ego(\"Two.\")\n");
  // Packing twice from the same catalogues gives every text the same id, in the same order.
  ASSERT_EQ(again.size(), after.size());
  for (size_t i = 0; i < again.size(); ++i) EXPECT_EQ(again[i].id, after[i].id);
}

TEST(TranslateTexts, ADamagedPoFileIsAnErrorNamingItsLine) {
  test::TempDir dir;
  struct Case {
    const char* text;
    const char* where;
  };
  // The lines msgfmt --check names for the same files.
  const Case cases[] = {
      {"msgid \"a\"\nmsgstr \"b\"\nmsgid\n", "bad.po:4: syntax error"},
      {"msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\nmsgstr \"d\"\n", "bad.po:5: end-of-line within string"},
      {"msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n", "bad.po:3: duplicate message definition"},
      {"#, fuzzy\nmsgid \"a\"\nmsgstr[0] \"b\"\n", "bad.po:2: missing 'msgid_plural' section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("bad.po", c.text);
    try {
      ReadPoFile(dir.file("bad.po"));
      ADD_FAILURE() << "read";
    } catch (const PackError& e) {
      // The error holds the file name and line, as in "bad.po:4: syntax error".
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
}

TEST(TranslateTexts, CheckReportsEachKindOfProblemOnce) {
  test::TempDir dir;
  const std::vector<GameText> texts = TextsOf(
      "talk_ego(\"One{wait} two.\")\n"
      "talk_ego(\"Three.\")\n"
      "talk_ego(\"Four.\")\n"
      "print_text.text(\"Wide\")\n"
      "talk_ego(\"Five %s.\")\n"
      "talk_ego(\"Six.\")\n");
  PoCatalog po = TemplateOf(texts, "t");
  // Each of the six entries carries at most one problem, and one entry is added that no text
  // matches.
  po.entries[0].translation = "Eins zwei.";  // {wait} left out
  po.entries[1].translation = "Drei.";
  po.entries[1].fuzzy = true;
  // entries[2] untranslated
  po.entries[3].translation = "Breit breit breit";
  po.entries[4].translation = "Fünf %s %d.";  // %d added
  po.entries[5].translation = "Sechs.";
  PoEntry gone;
  gone.context = "scripts/talk.quill#99";
  gone.source = "Gone.";
  gone.translation = "Weg.";
  po.entries.push_back(gone);
  WritePoFile(po, dir.file("de.po"));
  // Every character is 40 pixels wide: "Breit breit breit" takes 680 of 640.
  const CheckReport r = CheckTranslation(
      dir.file("de.po"), texts, [](const std::string& t, void*) { return static_cast<int>(t.size()) * 40; }, nullptr,
      640);
  // One line per kind is expected; the entries still fine, "Sechs.", add nothing.
  const char* kinds[] = {"leaves out {wait}", "fuzzy", "untranslated", "too wide: 680 pixels", "adds %d",
                         "no longer in the game"};
  ASSERT_EQ(r.lines.size(), 6u);
  for (const char* k : kinds) {
    int found = 0;
    for (const std::string& l : r.lines) found += l.find(k) != std::string::npos;
    EXPECT_EQ(found, 1) << k;
  }
  // Three of the six problems count as errors, the others only as lines of the report.
  EXPECT_EQ(r.errors, 3);
}

// A language with letters beyond Latin-1 is measured in the code page it is
// packed in; in the game's own its text cannot be written, and was passed over.
TEST(TranslateTexts, CheckMeasuresALanguageInItsOwnCodePage) {
  test::TempDir dir;
  const std::vector<GameText> texts = TextsOf("print_text.text(\"Wide\")\n");
  PoCatalog po = TemplateOf(texts, "t");
  // Each letter is one byte in the code page built below, so the 13 characters measure 13 * 40
  // pixels, over the 480 allowed.
  po.entries[0].translation = "Широко широко";  // 13 letters: 520 pixels at 40 each
  WritePoFile(po, dir.file("ru.po"));
  CodePage page = GameCodePage();
  uint8_t code = 128;
  // Codes 128 to 133 get the six Cyrillic letters the text uses; the rest of the page is the
  // game's own.
  for (uint32_t cp : {0x0428u, 0x0438u, 0x0440u, 0x043Eu, 0x043Au, 0x0448u}) page[code++] = cp;  // Ш и р о к ш
  auto width = [](const std::string& t, void*) { return static_cast<int>(t.size()) * 40; };
  const CheckReport r = CheckTranslation(dir.file("ru.po"), texts, width, nullptr, 480, &page);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find("too wide: 520 pixels"), std::string::npos) << r.lines[0];
  // Without the page the text cannot be written in the game's code page and is not measured, so no
  // line is reported.
  EXPECT_TRUE(CheckTranslation(dir.file("ru.po"), texts, width, nullptr, 480).lines.empty());
}

using TextMap = std::map<std::string, std::string>;

// Writes po/CODE.po of `dir` with one translation for each text, in order.
void WriteTranslation(const test::TempDir& dir, const std::string& code, const std::vector<GameText>& texts,
                      const std::vector<std::string>& translations) {
  // Translations are given in the texts' order; texts beyond the list stay untranslated.
  PoCatalog po = TemplateOf(texts, "t");
  po.header = PoHeader("t", code);
  for (size_t i = 0; i < translations.size(); ++i) po.entries[i].translation = translations[i];
  std::filesystem::create_directories(dir.file("po"));
  WritePoFile(po, dir.file("po/" + code + ".po"));
}

TEST(TranslateTexts, ThePackedLanguageHoldsEachTranslationAsTheCodeHoldsItsSource) {
  test::TempDir dir;
  QuillGame game;
  // The line w_hi lies at offset 100 with size 20 in the talkie file; wholeGame lets the compiler
  // resolve {voice} against it.
  TalkieIndex talkie{{"w_hi", TalkieLine{100, 20}}};
  game.talkie = &talkie;
  game.wholeGame = true;
  const QuillUnit unit = CompileQuill(
      "talk_ego(\"{voice w_hi}Hello,{wait} you.\")\nprint_text.text(\"Back\")\nprint_text.text(\"Left alone\")\n",
      "scripts/talk.quill", game);
  const std::vector<GameText> texts = GameTextsOf(".", unit.texts, {});
  // "Left alone" is given no translation, and the packed language has no entry for it.
  WriteTranslation(dir, "de", texts, {"{voice w_hi}Hallo,{wait} du.", "Zur\u00fcck"});
  LanguageState s;
  std::string problem;
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback);
    const Bytes file = BuildLanguagesFile(dir.path(), texts, game, fallback);
    ASSERT_TRUE(ReadLanguagesFile(file, s, problem)) << problem;
    ASSERT_EQ(s.languages.size(), 1u);
    EXPECT_EQ(s.languages[0].code, "de");
    // Latin-1, {wait} as 127 'w'; the English voice only when the game falls back to it.
    const TextMap want = {
        {"\x7fT100,20\x7fHello,\x7fw you.", std::string(fallback ? "\x7fT100,20\x7f" : "") + "Hallo,\x7fw du."},
        {"Back", "Zur\xfc" "ck"}};
    // Copied into a std::map so the comparison does not depend on the order of the packed texts.
    const TextMap packed(s.languages[0].texts.begin(), s.languages[0].texts.end());
    EXPECT_EQ(packed, want);
  }
}

TEST(TranslateTexts, ATranslatedLineSpeaksItsLanguagesVoiceOrNoneUnlessTheGameFallsBack) {
  test::TempDir dir;
  QuillGame game;
  TalkieIndex talkie{{"w_hi", TalkieLine{100, 20}}, {"w_bye", TalkieLine{120, 30}}};
  game.talkie = &talkie;
  game.wholeGame = true;
  const QuillUnit unit =
      CompileQuill("talk_ego(\"{voice w_hi}Hello.\")\ntalk_ego(\"{voice w_bye}Bye.\")\n", "scripts/talk.quill", game);
  const std::vector<GameText> texts = GameTextsOf(".", unit.texts, {});
  WriteTranslation(dir, "de", texts, {"{voice w_hi}Hallo.", "{voice w_bye}Tsch\u00fcss."});
  WriteTranslation(dir, "fr", texts, {"{voice w_hi}Bonjour.", "{voice w_bye}Salut."});
  // German has a voice for the first line only; French has none.
  const std::map<std::string, TalkieIndex> voices = {{"de", {{"w_hi", TalkieLine{150, 40}}}}};
  const struct {
    bool fallback;
    const char *deHello, *deBye, *frHello;
  } cases[] = {
      {false, "\x7fT150,40\x7fHallo.", "Tsch\xfcss.", "Bonjour."},
      {true, "\x7fT150,40\x7fHallo.", "\x7fT120,30\x7fTsch\xfcss.", "\x7fT100,20\x7f" "Bonjour."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fallback);
    LanguageState s;
    std::string problem;
    // The empty argument before the voices is passed as {}.
    ASSERT_TRUE(ReadLanguagesFile(BuildLanguagesFile(dir.path(), texts, game, c.fallback, {}, voices), s, problem));
    ASSERT_EQ(s.languages.size(), 2u);
    EXPECT_EQ(s.languages[0].texts.at("\x7fT100,20\x7fHello."), c.deHello);
    EXPECT_EQ(s.languages[0].texts.at("\x7fT120,30\x7f" "Bye."), c.deBye);
    EXPECT_EQ(s.languages[1].texts.at("\x7fT100,20\x7fHello."), c.frHello);
  }
}

// The sample in German: its keeper's goodbye speaks voices/de/k_bye.wav, packed as every talkie line is.
TEST(TranslateTexts, TheSamplesGermanLinesSpeakItsGermanVoices) {
  // QM_SOURCE_DIR is set by the build to the source tree, which holds the sample game.
  const std::filesystem::path sample = std::filesystem::path(QM_SOURCE_DIR) / "games/sample";
  const GameFiles files = PackGame(sample.string());
  LanguageState s;
  std::string problem;
  ASSERT_TRUE(ReadLanguagesFile(files.languages, s, problem)) << problem;
  const Language* de = nullptr;
  for (const Language& l : s.languages)
    if (l.code == "de") de = &l;
  ASSERT_NE(de, nullptr);
  // The line's source and its German text as the game holds them, each with its voice's token.
  auto voiceOf = [&](const std::string& bytes) {
    // Returns the talkie bytes the token at the start of `bytes` points to, or empty bytes when
    // there is no token there or it points past the file.
    const size_t open = bytes.find("\x7fT"), comma = bytes.find(',', open), close = bytes.find('\x7f', open + 1);
    if (open != 0 || comma == std::string::npos || close == std::string::npos) return Bytes{};
    // The offset runs from byte 2, after "\x7fT", to the comma, and the size from the comma to the
    // closing \x7f.
    const size_t offset = std::stoul(bytes.substr(2, comma - 2)), size = std::stoul(bytes.substr(comma + 1, close - comma - 1));
    if (offset + size > files.talkie.size()) return Bytes{};
    return Bytes(files.talkie.begin() + static_cast<ptrdiff_t>(offset), files.talkie.begin() + static_cast<ptrdiff_t>(offset + size));
  };
  const struct {
    const char* text;
    const char* voice;
  } cases[] = {{"Come back any time, Wren.", "k_bye"}, {"I would rather not.", "w_rather_not"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voice);
    const auto it = std::find_if(de->texts.begin(), de->texts.end(),
                                 [&](const auto& kv) { return kv.first.find(c.text) != std::string::npos; });
    ASSERT_NE(it, de->texts.end());
    // Each voice file packed again on its own and reduced to its inner sound block, to compare
    // with what the tokens point to.
    const Bytes english = InnerSoundBlock(SoundBlock(SoundFromAudioFile(sample / "voices" / (std::string(c.voice) + ".wav"), 0, true, true)));
    const Bytes german = InnerSoundBlock(SoundBlock(SoundFromAudioFile(sample / "voices/de" / (std::string(c.voice) + ".wav"), 0, true, true)));
    // The source's token must point at the English voice and the German text's token at the German
    // one.
    EXPECT_EQ(voiceOf(it->first), english);
    EXPECT_EQ(voiceOf(it->second), german);
  }
}

TEST(TranslateTexts, RightToLeftLanguagesAreRefusedNamingTheEntry) {
  QuillGame game;
  const QuillUnit unit = CompileQuill("talk_ego(\"Hello.\")\n", "scripts/talk.quill", game);
  const std::vector<GameText> texts = GameTextsOf(".", unit.texts, {});
  const struct {
    const char* code;
    const char* translation;
    const char* error;
  } cases[] = {
      {"ar", "\u0645\u0631\u062d\u0628\u0627", "po/ar.po: right-to-left languages cannot be packed"},
      {"de", "\u05e9\u05dc\u05d5\u05dd", "po/de.po: 'scripts/talk.quill#1': right-to-left text cannot be packed"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case, so po/ holds only that one catalogue.
    test::TempDir dir;
    WriteTranslation(dir, c.code, texts, {c.translation});
    try {
      BuildLanguagesFile(dir.path(), texts, game);
      ADD_FAILURE() << c.code;
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// The letters beyond ASCII that a language's code page holds: the codes 128..255.
TEST(TranslateTexts, ALanguageBeyondLatin1GetsItsOwnCodePageUpTo128LettersBeyondAscii) {
  QuillGame game;
  const QuillUnit unit = CompileQuill("talk_ego(\"Hello.\")\ntalk_ego(\"Caf\u00e9.\")\ntalk_ego(\"Bye.\")\n",
                                      "scripts/talk.quill", game);
  const std::vector<GameText> texts = GameTextsOf(".", unit.texts, {});
  // Polish: "Cześć." and "Żółw." (ó is Latin-1's 243 and keeps it); the source's é (233) is kept for
  // its untranslated texts while other codes are free.
  {
    test::TempDir dir;
    // Café is left untranslated, so its é must keep its code.
    WriteTranslation(dir, "pl", texts, {"Cze\u015b\u0107.", "", "\u017b\u00f3\u0142w."});
    LanguageState s;
    std::string problem;
    ASSERT_TRUE(ReadLanguagesFile(BuildLanguagesFile(dir.path(), texts, game), s, problem)) << problem;
    const Language& pl = s.languages.at(0);
    ASSERT_TRUE(pl.ownCodePage);
    const struct {
      uint32_t character;
      int code;
    } codes[] = {{0x015B, 128}, {0x0107, 129}, {0x017B, 130}, {0x0142, 131}, {0x00F3, 243}, {0x00E9, 233}, {'C', 'C'}};
    for (const auto& c : codes) EXPECT_EQ(pl.codePage[static_cast<size_t>(c.code)], c.character) << c.code;
    // Cześć becomes C, z, e, then 0x80 and 0x81; Żółw becomes 0x82, 0xF3, 0x83 and w.
    EXPECT_EQ(pl.texts.at("Hello."), "Cze\x80\x81.");
    EXPECT_EQ(pl.texts.at("Bye."), "\x82\xf3\x83w.");
  }
  // Russian with too many letters: 128 Cyrillic letters beyond ASCII fit, the 129th is named with its entry.
  std::string many, more;
  // Builds the UTF-8 of every code point U+0400 to U+047F, 128 of them, by decoding byte 0x80
  // through a one-entry code page made for each.
  for (uint32_t cp = 0x0400; cp < 0x0480; ++cp) many += DecodeText(std::string(1, '\x80'), [cp] {
    CodePage p{};
    p[0x80] = cp;
    return p;
  }());
  more = "\u0500";
  // The third text is plain ASCII, or with `over` one more letter, U+0500, beyond those 128.
  for (bool over : {false, true}) {
    test::TempDir dir;
    WriteTranslation(dir, "ru", texts, {many, "", over ? more : "Ok."});
    try {
      BuildLanguagesFile(dir.path(), texts, game);
      // Reached only when the build threw nothing, which must be the case without the extra
      // letter.
      EXPECT_FALSE(over);
    } catch (const PackError& e) {
      EXPECT_TRUE(over) << e.what();
      EXPECT_NE(std::string(e.what()).find("po/ru.po: 'scripts/talk.quill#3': the character U+0500 is one more than"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(TranslateTexts, PseudoTextIsAccentedLongerAndBracketedKeepingPlaceholders) {
  const struct {
    const char* source;
    const char* pseudo;
  } cases[] = {
      {"Back", "[B\u00e1\u00e7k~~]"},
      {"{voice w_hi}Hi, %s!", "{voice w_hi}[H\u00ee, %s!~~]"},
      {"One{wait}\\nTwo", "[\u00d6\u00f1\u00e9{wait}\\nTw\u00f6~~~]"},
  };
  for (const auto& c : cases) EXPECT_EQ(PseudoText(c.source), c.pseudo) << c.source;
}

// A languages file as docs/formats.md lays it out, written here byte by byte.
// Version 2 adds to each language the bytes of `letters` (its code page and charsets).
std::string U16(size_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Little-endian, low half first.
std::string U32(size_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// Writes "LNGS", the version (2 when `letters` is given, else 1) and the language count; each
// language is a "LANG" block with a 32-bit body size, its code after a length byte, the text
// count, each source and translation after a 16-bit length, and `letters` last.
std::string LanguagesFile(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& langs,
                          const std::string* letters = nullptr) {
  std::string out = "LNGS" + U32(letters ? 2 : 1) + U32(langs.size());
  for (const auto& [code, texts] : langs) {
    std::string b = std::string(1, static_cast<char>(code.size())) + code + U32(texts.size());
    for (const auto& [k, v] : texts) b += U16(k.size()) + k + U16(v.size()) + v;
    if (letters) b += *letters;
    out += "LANG" + U32(b.size()) + b;
  }
  return out;
}

// A "CHAR" block of the header's size with no glyphs, `bits` per pixel.
std::string EmptyCharset(int bits) {
  // 33 + 4 * 256 = 1057 bytes, all zero but the tag, the size and the bits per pixel.
  std::string b(33 + 4 * 256, '\0');
  b.replace(0, 4, "CHAR");
  // The block size is written big-endian into bytes 6 and 7: 1057 is 0x0421, so 0x04 then 0x21.
  b[6] = static_cast<char>(b.size() >> 8);
  b[7] = static_cast<char>(b.size() & 0xFF);
  b[29] = static_cast<char>(bits);
  return b;
}

bool Read(const std::string& bytes, LanguageState& s, std::string& problem) {
  // A view of the string's bytes, unsigned, as ReadLanguagesFile takes them.
  return ReadLanguagesFile(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), s, problem);
}

TEST(Languages, TheEngineShowsTheChosenLanguageAndFallsBackToTheSource) {
  test::TestEngine e;
  std::string problem;
  ASSERT_TRUE(Read(LanguagesFile({{"de", {{"Hello", "Hallo"}, {"Back", "Zur\xfc" "ck"}}}, {"fr", {{"Hello", "Bonjour"}}}}),
                   e->language, problem))
      << problem;
  const struct {
    const char* code;
    const char* hello;
    const char* back;
  } cases[] = {{"de", "Hallo", "Zur\xfc" "ck"}, {"de_AT", "Hallo", "Zur\xfc" "ck"}, {"fr", "Bonjour", "Back"},
               {"", "Hello", "Back"},           {"it", "Hello", "Back"}};
  for (const auto& c : cases) {
    SetLanguage(*e, c.code);
    EXPECT_EQ(TranslateText(*e, "Hello"), c.hello) << c.code;
    EXPECT_EQ(TranslateText(*e, "Back"), c.back) << c.code;
  }
}

TEST(Languages, ADamagedFileIsRefusedWithItsReason) {
  const std::string good = LanguagesFile({{"de", {{"Hello", "Hallo"}}}});
  const struct {
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"LNGX" + good.substr(4), "does not begin with LNGS"},
      {good.substr(0, good.size() - 2), "runs past the end"},
      {good + "x", "holds more than its languages"},
      {good.substr(0, 20) + std::string(1, '\x40') + good.substr(21), "code runs past"},
      {LanguagesFile({{"", {}}}), "not a language's code"},
  };
  // Version 2: the code page (a count, then a code and a character each) and the charsets.
  const std::string charset = EmptyCharset(1);
  const struct {
    std::string letters;
    const char* problem;
  } v2[] = {
      {U16(1) + "\x41" + U32(0x15B) + std::string(1, '\0'), "gives code 65, one of ASCII's"},
      {U16(2) + "\x80" + U32(0x15B) + "\x80" + U32(0x107) + std::string(1, '\0'), "gives code 128 twice"},
      {U16(1) + "\x80" + U32(0xD800) + std::string(1, '\0'), "no character of its own"},
      {U16(1) + "\x80" + U32(0xE9) + std::string(1, '\0'), "gives one character two codes"},
      {U16(200), "code page runs past its block"},
      {U16(0) + "\x01\x01" + "CHAX" + charset.substr(4), "charset 1 is not a charset's block"},
      {U16(0) + "\x01\x01" + charset.substr(0, 100), "charset 1 is not a charset's block"},
      {U16(0) + "\x01\x01" + EmptyCharset(3), "has 3 bits per pixel"},
      {U16(0) + "\x02\x01" + charset, "its charsets run past its block"},
  };
  for (const auto& c : v2) {
    LanguageState s;
    std::string problem;
    EXPECT_FALSE(Read(LanguagesFile({{"pl", {}}}, &c.letters), s, problem)) << c.problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
  for (const auto& c : cases) {
    LanguageState s;
    std::string problem;
    EXPECT_FALSE(Read(c.bytes, s, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

TEST(Languages, ALanguageWithItsOwnLettersDrawsItsCharsetsWhileItIsShown) {
  test::TestEngine e;
  // One pair, code 0x80 for ś, and one charset numbered 2 drawn with 2 bits per pixel.
  const std::string letters = U16(1) + "\x80" + U32(0x15B) + "\x01\x02" + EmptyCharset(2);
  std::string problem;
  // 0x80 is the ś of the language's page and 0xE6 Latin-1's æ.
  ASSERT_TRUE(Read(LanguagesFile({{"pl", {{"Hello", "Cze\x80\xe6"}}}}, &letters), e->language, problem)) << problem;
  const Language& pl = e->language.languages.at(0);
  EXPECT_EQ(pl.codePage[0x80], 0x15Bu);
  EXPECT_EQ(pl.codePage[0xE6], 0xE6u);  // the rest is the game's
  // A code the language does not give and the game's page leaves empty stays 0.
  EXPECT_EQ(pl.codePage[0x81], 0u);
  for (const char* code : {"pl", "", "pl_PL", "de"}) {
    SCOPED_TRACE(code);
    SetLanguage(*e, code);
    const bool shown = CurrentLanguage(*e) == "pl";
    // Charset 2 is replaced only while Polish is shown, pl_PL included; the file gives no charset
    // 1.
    EXPECT_EQ(LanguageCharset(*e, 2) != nullptr, shown);
    EXPECT_EQ(LanguageCharset(*e, 1), nullptr);
    EXPECT_EQ(DecodeText(TranslateText(*e, "Hello"), ShownCodePage(*e)), shown ? "Cze\u015b\u00e6" : "Hello");
    // Keys typed reach the game in the code page shown: 's' with an acute is
    // code 128 in Polish, and has no code in the game's own.
    e->input.keyCount = 0;
    // Typed characters come in as code points and are turned into codes of the page shown; ś has
    // none in the game's page and is dropped.
    for (int32_t typed : {0x15B, int32_t{'a'}, 0xE6}) DispatchMessage(*e, WindowMessage{MsgType::Character, typed, kTypedCharacter});
    const std::vector<int32_t> keys(e->input.keys, e->input.keys + e->input.keyCount);
    EXPECT_EQ(keys, shown ? std::vector<int32_t>({0x80, 'a', 0xE6}) : std::vector<int32_t>({'a', 0xE6}));
  }
}

TEST(Languages, TheDesktopsLocaleNamesItsLanguage) {
  const struct {
    // The four values stand for LANGUAGE, LC_ALL, LC_MESSAGES and LANG, taken in that order.
    const char *language, *all, *messages, *lang, *want;
  } cases[] = {
      {"de_DE:en", "fr_FR.UTF-8", nullptr, nullptr, "de_DE"}, {"", "", "pl_PL.UTF-8@euro", "en_GB", "pl_PL"},
      {nullptr, nullptr, nullptr, "fr_CA.UTF-8", "fr_CA"},   {nullptr, "C", nullptr, "de", ""},
      {nullptr, nullptr, nullptr, "POSIX", ""},
  };
  // The first value set and not empty wins, cut at ':' and stripped of its encoding and modifier;
  // "C" and "POSIX" give no language, even with LANG set to "de".
  for (const auto& c : cases) EXPECT_EQ(LocaleLanguage(c.language, c.all, c.messages, c.lang), c.want);
}

}  // namespace
}  // namespace qm

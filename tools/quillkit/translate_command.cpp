/*
 * Serves the translate command, which works on a game's texts in its po folder. extract writes the
 * NAME.pot template; update also merges that template into each .po file and counts fuzzy,
 * untranslated and obsolete entries. pseudo writes an xx.po catalog built from the template. check
 * loads the game's manifest, measures each translation's lines with glyph widths read from the
 * game's charset glob 1, or from the language's own charset when it has its own code page, and
 * totals the errors found.
 */
#include "quillkit/translate_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <string>

#include "packer/files.h"
#include "packer/manifest.h"
#include "packer/translate_texts.h"
#include "resources/index_format.h"
#include "text/language.h"
#include "text/language_state.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

std::string LowerName(const fs::path& gameDir) {
  std::string name = GameNameOf(gameDir);
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::vector<fs::path> LanguageFiles(const fs::path& gameDir) {
  std::vector<fs::path> out;
  // With the error_code overload a missing po folder gives an empty list instead of throwing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(gameDir / "po", ec))
    if (entry.path().extension() == ".po") out.push_back(entry.path());
  // Sorting fixes the order in which files are updated and checked.
  std::sort(out.begin(), out.end());
  return out;
}

// A charset glob's widths: glyph offsets at 33 (counted from 29), a glyph's
// width and x offset its first two bytes; checked against the block.
struct Widths {
  int advance[256] = {};
};

// A null block, or one too short, leaves the widths of the remaining characters at zero.
Widths CharsetWidths(const Bytes* block) {
  Widths w;
  if (!block) return w;
  const Bytes& b = *block;
  for (int c = 0; c < 256; ++c) {
    const size_t at = 33 + 4 * static_cast<size_t>(c);
    if (at + 4 > b.size()) break;
    // Little-endian 32-bit offset, taken relative to byte 29 of the block.
    const uint32_t off = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
    // An offset of zero, or one whose four glyph bytes would run past the block, leaves the
    // character at width zero.
    if (off == 0 || 29 + static_cast<uint64_t>(off) + 4 > b.size()) continue;
    const uint8_t* g = b.data() + 29 + off;
    // Byte 0 plus byte 2 read as signed, so g[0]=7 and g[2]=0xFF give 6.
    w.advance[c] = g[0] + static_cast<int8_t>(g[2]);
  }
  return w;
}

// The ctx pointer must point to a Widths, as the check branch passes it. With width 5 for every
// letter, "ab\ncde" splits into lines of 10 and 15 and returns 15.
int WidestLine(const std::string& text, void* ctx) {
  const Widths& w = *static_cast<const Widths*>(ctx);
  int widest = 0, line = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The two characters backslash and n, as escaped in the po text, end a line; ++i skips the n.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      widest = std::max(widest, line);
      line = 0;
      ++i;
      continue;
    }
    line += w.advance[static_cast<uint8_t>(text[i])];
  }
  return std::max(widest, line);
}

}  // namespace

int TranslateCommand(int argc, char** argv) {
  // argv[2] names the action and argv[3] the game folder.
  if (argc != 4) {
    std::cerr << "quillkit translate: takes extract, update, check or pseudo, and a game's folder\n";
    return 2;
  }
  const std::string what = argv[2];
  const fs::path gameDir = argv[3];
  const fs::path pot = gameDir / "po" / (LowerName(gameDir) + ".pot");
  if (what == "extract" || what == "update") {
    const PoCatalog templ = TemplateOf(ExtractGameTexts(gameDir), LowerName(gameDir));
    WritePoFile(templ, pot);
    std::cout << "wrote " << pot.generic_string() << ": " << templ.entries.size() << " texts\n";
    if (what == "extract") return 0;
    for (const fs::path& file : LanguageFiles(gameDir)) {
      const PoCatalog merged = MergeCatalog(ReadPoFile(file), templ);
      WritePoFile(merged, file);
      size_t fuzzy = 0, untranslated = 0, obsolete = 0;
      // An obsolete entry is counted only as obsolete, and an empty translation as untranslated
      // even when it is marked fuzzy.
      for (const PoEntry& e : merged.entries) {
        if (e.obsolete) ++obsolete;
        else if (e.translation.empty()) ++untranslated;
        else if (e.fuzzy) ++fuzzy;
      }
      std::cout << "updated " << file.generic_string() << ": " << fuzzy << " fuzzy, " << untranslated
                << " untranslated, " << obsolete << " obsolete\n";
    }
    return 0;
  }
  if (what == "pseudo") {
    const PoCatalog templ = TemplateOf(ExtractGameTexts(gameDir), LowerName(gameDir));
    const fs::path file = gameDir / "po" / "xx.po";
    WritePoFile(PseudoCatalog(templ), file);
    std::cout << "wrote " << file.generic_string() << "\n";
    return 0;
  }
  if (what == "check") {
    std::vector<QuillText> scripts;
    PackOptions options;
    options.texts = &scripts;
    PackWarnings warnings;
    const GameBuilder game = LoadManifest(gameDir, &warnings, options);
    const std::vector<GameText> texts = ExtractGameTexts(gameDir);
    const Widths gameWidths = CharsetWidths(game.GlobBlock(kGlobCharset, 1));
    // A language with letters beyond the game's code page is measured as it
    // is packed: in its own code page, with the talk charset drawn with its letters.
    LanguageState packed;
    std::string problem;
    // Without languages in the manifest, packed stays empty and every file is measured with the
    // game's widths.
    if (!game.Languages().empty() && !ReadLanguagesFile(game.Languages(), packed, problem))
      throw PackError("the translations as packed: " + problem);
    int errors = 0;
    const std::vector<fs::path> files = LanguageFiles(gameDir);
    for (const fs::path& file : files) {
      const Language* lang = nullptr;
      // If several languages match the file's stem, the last one wins.
      for (const Language& l : packed.languages)
        if (l.code == file.stem().string() && l.ownCodePage) lang = &l;
      Widths widths = gameWidths;
      if (lang)
        if (auto c = lang->charsets.find(1); c != lang->charsets.end()) widths = CharsetWidths(&c->second);
      const CheckReport r =
          CheckTranslation(file, texts, WidestLine, &widths, 640, lang ? &lang->codePage : nullptr);
      for (const std::string& line : r.lines) std::cout << line << "\n";
      errors += r.errors;
    }
    std::cout << files.size() << " translation" << (files.size() == 1 ? "" : "s") << " checked, " << errors
              << " error" << (errors == 1 ? "" : "s") << "\n";
    // Any error in any file makes the status 1.
    return errors ? 1 : 0;
  }
  std::cerr << "quillkit translate: takes extract, update, check or pseudo, not '" << what << "'\n";
  return 2;
}

}  // namespace qm

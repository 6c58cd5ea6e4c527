// PO files, the translators' catalogues, read and written with libgettextpo:
// each entry's context (the text's id), its source text and translation,
// its references (file:line), the notes for translators, and its fuzzy and
// obsolete marks. The header entry (the empty source text) is kept apart.
//
//   PoCatalog po = ReadPoFile("games/sample/po/de.po");  // PackError "FILE:LINE: ..." when damaged
//   WritePoFile(po, "games/sample/po/de.po");
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct PoEntry {
  std::string context;  // msgctxt: the text's id
  std::string source;   // msgid
  std::string translation;  // msgstr; empty: not translated
  std::string previous;     // the source the translation was made for, when it changed (#| msgid)
  std::vector<std::pair<std::string, int>> references;  // #: file:line
  std::string notes;        // #. the notes for translators, a line each
  std::string comments;     // #  the translator's own comments
  bool fuzzy = false;
  bool obsolete = false;
  int line = 0;  // where the entry stands in the file read (0: made here)
};

struct PoCatalog {
  std::string header;  // the header entry's text ("Project-Id-Version: ...\n...")
  std::vector<PoEntry> entries;
};

// Reads a PO file (UTF-8). A damaged file is a PackError naming the file and
// the line of the first fault.
PoCatalog ReadPoFile(const std::filesystem::path& file);
// Writes the catalogue, replacing the file.
void WritePoFile(const PoCatalog& po, const std::filesystem::path& file);

// A header for a new catalogue of the game, in `language` (empty: a template).
std::string PoHeader(const std::string& game, const std::string& language);
// A field of the header ("Language"), empty when absent.
std::string PoHeaderField(const std::string& header, const std::string& field);

}  // namespace qm

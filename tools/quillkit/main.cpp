// quillkit: builds a game's index and data files from its folder, prints
// the block tree of any game file, assembles and disassembles scripts, and
// draws a packed game's rooms.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/source_lines.h"
#include "save/save_versions.h"
#include "packer/assembler.h"
#include "packer/disassembler.h"
#include "packer/dump.h"
#include "packer/files.h"
#include "packer/game_reader.h"
#include "packer/manifest.h"
#include "packer/quill.h"
#include "packer/quill_format.h"
#include "packer/starter.h"
#include "packer/reference.h"
#include "packer/render.h"
#include "quillkit/export_web.h"
#include "quillkit/lsp.h"
#include "quillkit/release.h"
#include "quillkit/test_command.h"
#include "quillkit/translate_command.h"
#include "resources/blocks.h"

namespace {

// CommandUsage cuts this text into entries at each line that begins "  quillkit ", and main prints
// all of it after a usage error. Each command's first line must begin with that prefix, and its
// continuation lines must not. The "test" entry shows the rule: its second line begins with spaces
// and "[--junit", so it stays part of the test entry.
constexpr const char* kUsage =
    "usage:\n"
    "  quillkit new DIR [--kit]         write a starter game in Quill into the new folder DIR\n"
    "                                   (--kit: played with the adventure kit, copied in)\n"
    "  quillkit pack GAMEDIR OUT/NAME [--list-colours] [--sources FILE]\n"
    "                                   build OUT/NAME.KZ0 and OUT/NAME.KZ1 from GAMEDIR/game.toml;\n"
    "                                   --list-colours lists the colours a reduction changed,\n"
    "                                   --sources writes the files the pack read into FILE\n"
    "  quillkit dump FILE               print the block tree of a game file\n"
    "  quillkit dump SAVE INDEX         a save game, its snapshot split by the game's maxima\n"
    "  quillkit save-info SAVE [GAME]  a saved game's game and version; with GAME (a game's folder,\n"
    "                                   its packed NAME.KZ0 or its NAME.lines), what a load into it\n"
    "                                   would carry over, drop and start again, or why it refuses it\n"
    "  quillkit fmt [--check] PATH...   lay out Quill sources in the language's one layout\n"
    "                                   (docs/language.md); a folder: every .quill file in it;\n"
    "                                   --check changes nothing, lists the files it would change\n"
    "                                   and ends with status 1 if there are any\n"
    "  quillkit lsp [GAMEDIR]           a language server for Quill on standard input and output\n"
    "                                   (docs/editors.md); GAMEDIR: the game's folder, else found\n"
    "                                   from the editor's workspace or the files it opens\n"
    "  quillkit asm FILE.asm [-o OUT] [--raw]\n"
    "                                   assemble a script into a SCRP block (OUT: FILE.scrp),\n"
    "                                   or into bare code with --raw\n"
    "  quillkit asm FILE.quill [-o OUT] [--raw] [--listing]\n"
    "                                   compile a Quill script the same way; --listing prints\n"
    "                                   the assembly it compiles to\n"
    "  quillkit disasm FILE [--raw] [-o OUT]\n"
    "                                   disassemble a SCRP, ENCD, EXCD or LSCR block file,\n"
    "                                   or a file of bare code with --raw\n"
    "  quillkit disasm --game NAME.KZ0 --script N [-o OUT]\n"
    "                                   disassemble global script N of a packed game\n"
    "  quillkit disasm --game NAME.KZ0 --room R [--entry | --exit | --local N | --object OBJ [--verb V]] [-o OUT]\n"
    "                                   disassemble the code of room R: all of it, or the part named\n"
    "                                   (every disasm: --stack notes each instruction's stack inputs\n"
    "                                   and result in its comment)\n"
    "  quillkit render NAME.KZ0 ROOM [--state OBJ=STATE ...] [--boxes] [--polygons] -o FILE.png\n"
    "                                   draw room ROOM (a number or a room name) with its\n"
    "                                   objects, object OBJ in state STATE, running no script;\n"
    "                                   --boxes draws its walk boxes and their numbers over it,\n"
    "                                   --polygons its polygons and their ids\n"
    "  quillkit render NAME.KZ0 --costume N [--steps S] -o FILE.png\n"
    "                                   draw costume N as the engine does: a row for each chore\n"
    "                                   and direction, S animation steps (default 8) across\n"
    "  quillkit render NAME.KZ0 --charset N --text TEXT [--color C] -o FILE.png\n"
    "                                   draw a line of text in charset N as the engine prints it,\n"
    "                                   in colour C (15 when not given) on colour 0\n"
    "  quillkit reference [FILE]        write the instruction reference (docs/instructions.md)\n"
    "                                   to FILE, or to standard output\n"
    "  quillkit test GAMEDIR [-j JOBS] [--engine PATH] [--artifacts DIR] [--report FILE.html]\n"
    "                [--junit FILE.xml] [--accept [NAME...]]\n"
    "                                   pack the game and play each of its [[tests]] headless,\n"
    "                                   side by side; exit status 0 only when all pass. A picture\n"
    "                                   that differs is written as NAME.actual.png and NAME.diff.png\n"
    "                                   (beside it, or in DIR); --accept makes the pictures shown\n"
    "                                   the expected ones of the tests named (all when none is);\n"
    "                                   --report writes a page of the results and pictures,\n"
    "                                   --junit a JUnit XML file\n"
    "  quillkit export-web GAMEDIR OUTDIR [--engine DIR]\n"
    "                                   pack the game and write a folder a web server serves as\n"
    "                                   the game: index.html, the web engine, the game's files\n"
    "  quillkit release GAMEDIR OUT [--engine PATH] [--web-engine DIR] [--no-web] [-j JOBS]\n"
    "                                   the game as players get it, from its [release] table:\n"
    "                                   a Debian package, a portable folder and its .tar.gz,\n"
    "                                   and a zip of the web export for a game site\n"
    "  quillkit translate extract|update|check|pseudo GAMEDIR\n"
    "                                   the game's texts for translators (docs/translating.md):\n"
    "                                   extract writes po/GAME.pot, update merges it into every\n"
    "                                   po/LANG.po, check reports what a translation lacks (exit\n"
    "                                   status 1 on an error), pseudo writes po/xx.po\n";

// A command line that does not fit its command.
struct UsageError {
  // The reason printed after "quillkit COMMAND: ". main then prints the whole usage text and ends
  // with status 2.
  std::string message;
};

// The lines of kUsage for one command (from "  quillkit COMMAND" to the next
// command's line); empty for a command it does not name.
std::string CommandUsage(const std::string& command) {
  // The head ends in a space so that a command matches only a whole word. For example, "dump"
  // gives "  quillkit dump ", which matches both dump lines. An empty command gives a head with
  // two spaces, which matches no line, so the result is empty.
  const std::string text = kUsage, head = "  quillkit " + command + " ";
  std::string out;
  bool in = false;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // The line is kept with its newline, so the entries join back into the text as kUsage lays
    // them out.
    const std::string line = text.substr(at, end - at + 1);
    at = end == std::string::npos ? text.size() : end + 1;
    // Only a command line changes `in`: it turns on for the entry wanted and off for any other.
    // Continuation lines keep the state of the command line above them, and the leading "usage:"
    // line is skipped because `in` starts false.
    if (line.rfind("  quillkit ", 0) == 0) in = line.rfind(head, 0) == 0;
    if (in) out += line;
  }
  return out;
}

// quillkit fmt [--check] PATH...: status 0 when every file is laid out (or
// was rewritten), 1 with --check when one would change, 2 for a file that
// cannot be read or written.
int Fmt(int argc, char** argv) {
  namespace fs = std::filesystem;
  // With --check, no file is written; the files that would change are only listed.
  bool check = false;
  std::vector<fs::path> files;
  // Options and paths may come in any order; every argument other than --check is a path.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") {
      check = true;
      continue;
    }
    std::error_code ec;
    // A path that cannot be examined counts as no folder here, so it becomes a file. Reading it
    // below then fails with status 2.
    if (fs::is_directory(a, ec)) {
      std::vector<fs::path> found;
      // Walking with an error code stops quietly at the first error, and only .quill files are
      // kept.
      for (fs::recursive_directory_iterator it(a, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && qm::IsQuillFile(it->path())) found.push_back(it->path());
      // Directory iteration has no set order, so sorting keeps the order of rewrites and of
      // --check's list the same from run to run.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.emplace_back(a);
    }
  }
  // "quillkit fmt --check" with no path lands here too.
  if (files.empty()) throw UsageError{"fmt takes the Quill files or folders to lay out: quillkit fmt [--check] PATH..."};
  int status = 0;
  for (const fs::path& f : files) {
    std::string text;
    try {
      // A file that cannot be read ends the whole run with status 2, and later files are not
      // looked at.
      const qm::Bytes b = qm::ReadWholeFile(f);
      text.assign(b.begin(), b.end());
    } catch (const qm::PackError& e) {
      std::cerr << "quillkit fmt: " << e.what() << "\n";
      return 2;
    }
    const std::string laid = qm::FormatQuill(text);
    // Text already in the layout is never rewritten, so its file is left untouched.
    if (laid == text) continue;
    // The --check run keeps going after the first change so that it lists every file that would
    // change.
    if (check) {
      std::cout << f.string() << "\n";
      status = 1;
      continue;
    }
    // The file is truncated and rewritten in place. A write or flush failure ends the run with
    // status 2.
    std::ofstream out(f, std::ios::binary | std::ios::trunc);
    if (!(out << laid) || !out.flush()) {
      std::cerr << "quillkit fmt: cannot write " << f.string() << "\n";
      return 2;
    }
  }
  return status;
}

// quillkit save-info SAVE [GAME]: exit status 0 when the file is a saved
// game that a load into GAME would take, 1 otherwise.
int SaveInfo(int argc, char** argv) {
  // argv holds the program and "save-info", so 3 means SAVE alone and 4 means SAVE with GAME.
  if (argc != 3 && argc != 4) throw UsageError{"save-info takes a saved game and a game: quillkit save-info SAVE [GAME]"};
  namespace fs = std::filesystem;
  // The lambda reads the whole file as bytes. It returns false only when the file cannot be
  // opened.
  auto read = [](const fs::path& p, std::string& text) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  };
  std::string save;
  if (!read(argv[2], save)) {
    std::cerr << "quillkit save-info: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::optional<qm::NameMap> game;
  if (argc == 4) {
    fs::path g = argv[3];
    std::string text;
    std::error_code ec;
    bool ok = true;
    // The name map comes from the ".lines" text of a pack made in memory, so the game's current
    // sources decide the answer rather than an older packed copy.
    if (fs::is_directory(g, ec)) {
      try {
        text = qm::PackGame(g).lines;  // the game as it is now, packed in memory
      } catch (const qm::PackError& e) {
        std::cerr << "quillkit save-info: " << e.what() << "\n";
        return 1;
      }
    } else {
      // Any other path is taken as a packed game's file with its extension swapped. For example,
      // "out/GAME.KZ0" becomes "out/GAME.lines", and "out/GAME.lines" stays as it is.
      if (g.extension() != ".lines") g.replace_extension(".lines");
      ok = read(g, text);
    }
    qm::SourceLinesState lines;
    // When the file could not be read, the parse is skipped and its problem is given as the
    // reason.
    const std::string problem = ok ? qm::ParseSourceLines(text, lines) : "cannot read it";
    // A lines file that parses but carries no game name is refused as well, with a hint to pack
    // again.
    if (!problem.empty() || lines.names.game.empty()) {
      std::cerr << "quillkit save-info: " << g.string() << ": "
                << (problem.empty() ? "no name map in it (pack the game again)" : problem) << "\n";
      return 1;
    }
    game = lines.names;
  }
  std::vector<std::string> lines;
  // Without GAME, the pointer is null and the save is described alone. The status then follows
  // DescribeSave's answer.
  const bool loads = qm::DescribeSave(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(save.data()), save.size()),
                                      game ? &*game : nullptr, lines);
  for (const std::string& l : lines) std::cout << l << "\n";
  return loads ? 0 : 1;
}

// Writes a starter game into one new folder, plain or with the adventure kit. It prints the
// commands that pack, play and (with the kit) test it.
int New(int argc, char** argv) {
  bool kit = false;
  std::vector<std::string> folders;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Any other argument starting with '-' is an unknown option, so a folder named that way cannot
    // be given here either.
    if (arg == "--kit")
      kit = true;
    else if (!arg.empty() && arg[0] == '-')
      throw UsageError{"unknown option " + arg};
    else
      folders.push_back(arg);
  }
  // Exactly one folder: none, or two, is a usage error.
  if (folders.size() != 1) throw UsageError{"new takes one folder: quillkit new DIR [--kit]"};
  const std::string dir = folders[0];
  // Such a folder's name would be taken for an option by every command after.
  const std::string name = std::filesystem::path(dir).lexically_normal().filename().string();
  if (!name.empty() && name[0] == '-')
    throw UsageError{"a game's folder name cannot start with '-': '" + dir + "'"};
  // Either writer reports its failure as a PackError, which becomes status 1 with the reason on
  // stderr.
  try {
    if (kit)
      qm::WriteKitStarterGame(dir);
    else
      qm::WriteStarterGame(dir);
  } catch (const qm::PackError& e) {
    std::cerr << "quillkit new: " << e.what() << "\n";
    return 1;
  }
  std::cout << "wrote a new game in " << dir << "\n"
            << "  pack it:  quillkit pack " << dir << " " << dir << "/out/GAME\n"
            << "  play it:  quillmoor --game " << dir << "/out/GAME.KZ0\n";
  if (kit)
    std::cout << "  test it:  quillkit test " << dir << "\n"
              << "  the adventure kit it uses is in " << dir << "/kit (docs/kit.md)\n";
  else
    std::cout << "  then grow it with the tutorial of docs/language.md\n";
  return 0;
}

// Writes the files a pack read, one a line, and the manifest first (also
// after a pack that failed: what it read so far).
void WriteSourcesList(const std::string& path, const std::string& gameDir, const qm::FileReadLog& log) {
  // The manifest's path is made absolute and normal, so the list names it the same way from any
  // working folder.
  std::string text = std::filesystem::absolute(std::filesystem::path(gameDir) / "game.toml").lexically_normal().string() + "\n";
  // The log's own entries follow the manifest, one per line.
  for (const std::string& f : log.Files()) text += f + "\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // A list that cannot be written is only warned about; the pack's own result and status do not
  // change.
  if (!out) std::cerr << "quillkit pack: warning: cannot write the list of sources " << path << "\n";
}

// Packs GAMEDIR into OUT/NAME and its sibling files. With --sources, it also writes the list of
// files read, on success and on failure alike.
int Pack(int argc, char** argv) {
  std::vector<std::string> files;
  qm::PackOptions options;
  std::optional<std::string> sourcesList;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list-colours")
      options.listColours = true;
    else if (arg == "--sources") {
      // The check keeps ++i from stepping past the last argument.
      if (i + 1 >= argc) throw UsageError{"--sources needs a file"};
      sourcesList = argv[++i];
    } else if (!arg.empty() && arg[0] == '-')
      throw UsageError{"unknown option " + arg};
    else
      files.push_back(arg);
  }
  // Exactly two positional arguments: the game folder and the output stem.
  if (files.size() != 2) throw UsageError{"pack needs GAMEDIR and OUT/NAME"};
  const std::string& gameDir = files[0];
  const std::string& out = files[1];
  const std::filesystem::path target(out);
  // The last part of OUT/NAME is the stem of every file written. For example, "out/" has an empty
  // name and "out/.." names a parent, so both are refused with status 2 before anything is packed.
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    std::cerr << "quillkit pack: '" << out << "' names no game (expected OUT/NAME)\n";
    return 2;
  }
  qm::PackWarnings warnings;
  qm::FileReadLog read;
  qm::GameFiles game;
  try {
    game = qm::PackGame(gameDir, &warnings, options);
  } catch (...) {
    if (sourcesList) WriteSourcesList(*sourcesList, gameDir, read);
    throw;
  }
  if (sourcesList) WriteSourcesList(*sourcesList, gameDir, read);
  for (const std::string& w : warnings) std::cerr << "quillkit pack: warning: " << w << "\n";
  const qm::GameFiles& files_ = game;
  // The files go into the folder part of OUT/NAME, each named by the stem.
  qm::WriteGameFiles(files_, target.parent_path(), name);
  // The talkie, music and .inf files are reported only when the pack made them non-empty, and the
  // warning count only when there were warnings.
  std::cout << "packed " << out << ".KZ0 (" << files_.index.size() << " bytes) and " << out << ".KZ1 ("
            << files_.data.size() << " bytes)"
            << (files_.talkie.empty() ? "" : ", " + out + ".KZ2 (" + std::to_string(files_.talkie.size()) + " bytes)")
            << (files_.music.empty() ? "" : ", " + out + ".KZ4 (" + std::to_string(files_.music.size()) + " bytes)")
            << (files_.inf.empty() ? "" : ", " + out + ".inf (" + std::to_string(files_.inf.size()) + " bytes)")
            << (warnings.empty() ? "" : ", " + std::to_string(warnings.size()) +
                                            (warnings.size() == 1 ? " warning" : " warnings"))
            << "\n";
  return 0;
}

// Prints a game file's size and then its block tree. With an index file, it passes the index's
// maxima along for splitting a save's snapshot. Status 1 for a file that cannot be read, and 1
// when the dump says no.
int Dump(const std::string& path, const std::string& indexPath = "") {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "quillkit dump: cannot open " << path << "\n";
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() is tested: reaching the end of the file sets eof and fail, not bad.
  if (in.bad()) {
    std::cerr << "quillkit dump: cannot read " << path << "\n";
    return 1;
  }
  std::optional<qm::Maxima> maxima;
  if (!indexPath.empty()) {
    // Here an index that cannot be opened reads as no bytes, and MaximaOfIndex judges it like any
    // other.
    std::ifstream index(indexPath, std::ios::binary);
    const std::vector<uint8_t> ib((std::istreambuf_iterator<char>(index)), std::istreambuf_iterator<char>());
    maxima = qm::MaximaOfIndex(ib);
    if (!maxima) {
      std::cerr << "quillkit dump: " << indexPath << " is no index file with maxima\n";
      return 1;
    }
  }
  std::cout << path << ": " << bytes.size() << " bytes\n";
  return qm::DumpGameFile(bytes, std::cout, maxima) ? 0 : 1;
}

// Reads a whole file as bytes. It throws a PackError that names the path, so main reports it with
// status 1.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw qm::PackError("cannot open " + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw qm::PackError("cannot read " + path);
  return bytes;
}

// The game's map from code to source lines (NAME.lines beside NAME.KZ0),
// empty when there is none; a damaged one is warned about and left out.
qm::SourceLinesState ReadSourceLines(const std::string& game) {
  qm::SourceLinesState s;
  // The lines file sits beside the game: "out/GAME.KZ0" gives "out/GAME.lines".
  const std::string path = std::filesystem::path(game).replace_extension(".lines").string();
  std::string problem;
  // The warning is given only when the reader returns true and still leaves a problem. In every
  // case, s is returned as the reader left it.
  if (qm::ReadSourceLinesFile(path, s, problem) && !problem.empty())
    std::cerr << "quillkit: warning: " << path << ", " << problem << " (source lines left out)\n";
  return s;
}

// The source line of the code at an offset from `base` in a unit of the map, as "file:line".
std::function<std::string(size_t)> SourceOf(const qm::SourceLinesState& s, qm::SourceUnitKind kind, int32_t number,
                                            size_t base) {
  // With no units in the map, this returns an empty function, so the disassembly gets no source
  // lookup.
  if (s.units.empty()) return {};
  // The closure keeps a reference to `s`, so the caller must keep the state alive for as long as
  // it uses the function. Both callers declare it before the disassembly that uses it.
  return [&s, kind, number, base](size_t at) -> std::string {
    // The map counts offsets from `base`. For example, with base 8 an instruction at offset 3 of
    // the code is looked up at 11.
    const qm::SourceLine* l = qm::FindSourceLine(s, kind, number, static_cast<int64_t>(base + at));
    // A line's file number counts from 1 into s.files. When no line is found, the result is an
    // empty string.
    return l ? s.files[static_cast<size_t>(l->file - 1)] + ":" + std::to_string(l->line) : std::string();
  };
}

// Writes the bytes, truncating any old file. Failing to open or to write throws a PackError that
// names the path.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw qm::PackError("cannot write " + path);
}

// The options of asm and disasm: flags, options with a value, one file.
struct Args {
  // The one positional argument; a second is a usage error.
  std::string file;
  // The values are kept as typed. Callers parse the numbers later, so each reports its own range.
  std::optional<std::string> out, game, script, room, local, object, verb;
  bool raw = false, entry = false, exit = false, stack = false, listing = false;
};

// `withGame` is true for disasm and false for asm. Only disasm knows --stack, --game and the room
// options, and only asm knows --listing; each command's other ones fall through to "unknown
// option".
Args ParseArgs(int argc, char** argv, bool withGame) {
  Args a;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // The lambda consumes the next argument as the value by advancing the loop's `i`, and fails
    // when the option is last.
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      into = argv[++i];
    };
    if (arg == "-o") {
      value(a.out);
    } else if (arg == "--raw") {
      a.raw = true;
    } else if (!withGame && arg == "--listing") {
      a.listing = true;
    } else if (withGame && arg == "--stack") {
      a.stack = true;
    } else if (withGame && arg == "--game") {
      value(a.game);
    } else if (withGame && arg == "--script") {
      value(a.script);
    } else if (withGame && arg == "--room") {
      value(a.room);
    } else if (withGame && arg == "--local") {
      value(a.local);
    } else if (withGame && arg == "--object") {
      value(a.object);
    } else if (withGame && arg == "--verb") {
      value(a.verb);
    } else if (withGame && arg == "--entry") {
      a.entry = true;
    } else if (withGame && arg == "--exit") {
      a.exit = true;
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else if (a.file.empty()) {
      a.file = arg;
    } else {
      throw UsageError{"more than one file: " + a.file + " and " + arg};
    }
  }
  return a;
}

// Assembles an .asm file, or compiles a .quill file, into a SCRP block (or bare code with --raw).
// The output is written only when the source builds.
int Asm(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, false);
  if (a.file.empty()) throw UsageError{"asm needs a source file"};
  // The default output swaps the extension: "a.quill" gives "a.scrp", and with --raw "a.bin".
  const std::string target =
      a.out ? *a.out : std::filesystem::path(a.file).replace_extension(a.raw ? ".bin" : ".scrp").string();
  std::error_code ec;
  // For a target that does not exist yet, equivalent reports an error and false, so only an
  // existing file that is the source is refused.
  if (std::filesystem::equivalent(target, a.file, ec))
    throw UsageError{"the output " + target + " is the source itself"};
  qm::Bytes code;
  try {
    if (qm::IsQuillFile(a.file)) {
      // Alone, a script knows no names of a game: `quillkit pack` gives them.
      qm::QuillGame game;
      // The QuillGame is default-built and empty, so the script is compiled on its own.
      qm::QuillUnit unit = qm::CompileQuillFile(a.file, game);
      for (const std::string& w : unit.warnings) std::cerr << w << "\n";
      if (a.listing) std::cout << unit.assembly;
      code = std::move(unit.code);
    } else {
      // With an .asm file, --listing is refused, since there is no compiled assembly to show.
      if (a.listing) throw UsageError{"--listing shows the assembly a .quill file compiles to"};
      code = qm::AssembleFile(a.file);
    }
  } catch (const qm::PackError& e) {
    std::cerr << e.what() << "\n";  // "FILE:LINE: message" lines, as compilers print them
    return 1;
  }
  // Without --raw, the code is wrapped by ScriptBlock; the byte count printed below is of the code
  // alone.
  const qm::Bytes out = a.raw ? code : qm::ScriptBlock(code);
  WriteFile(target, std::string(out.begin(), out.end()));
  std::cout << "assembled " << target << " (" << code.size() << " bytes of code)\n";
  return 0;
}

// A decimal number of at most `max`; nullopt for anything else.
std::optional<int32_t> Decimal(const std::string& text, int32_t max) {
  // At most nine digits keeps v * 10 within int32_t: 999999999 is the largest value reachable.
  // Signs, spaces and empty text are refused. For example, "007" gives 7, and "65536" with max
  // 0xFFFF gives nullopt.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v <= max ? std::optional<int32_t>(v) : std::nullopt;
}

// A number option's value, or a usage error.
int32_t Number(const std::optional<std::string>& text, const char* option, int32_t max) {
  // `text` is dereferenced, so callers pass only an option that was given.
  const std::optional<int32_t> n = Decimal(*text, max);
  if (!n) throw UsageError{std::string(option) + " needs a number 0 to " + std::to_string(max) + ", not '" + *text + "'"};
  return *n;
}

// The code of a room of a packed game: all of it, or the part the options name.
std::string RoomCodeText(const Args& a) {
  // Disasm calls this only when --game and --room are both present.
  if (a.script) throw UsageError{"--room and --script exclude each other"};
  const int32_t room = Number(a.room, "--room", 0xFFFF);
  // The room's code can be narrowed by at most one of these selectors; --verb further narrows
  // --object.
  const int chosen = (a.entry ? 1 : 0) + (a.exit ? 1 : 0) + (a.local ? 1 : 0) + (a.object ? 1 : 0);
  if (chosen > 1) throw UsageError{"give one of --entry, --exit, --local N and --object OBJ"};
  if (a.verb && !a.object) throw UsageError{"--verb goes with --object"};
  // -1 stands for an option not given, since every accepted value is 0 or more.
  const int32_t local = a.local ? Number(a.local, "--local", 255) : -1;
  const int32_t object = a.object ? Number(a.object, "--object", 0xFFFF) : -1;
  const int32_t verb = a.verb ? Number(a.verb, "--verb", 255) : -1;
  const std::vector<uint8_t> bytes = qm::ReadPackedGlob(*a.game, qm::kGlobRoom, room);
  std::vector<qm::RoomCode> parts;
  try {
    // Errors from reading the room are prefixed with the game and room number.
    parts = qm::CodeOfRoom(bytes);
  } catch (const qm::PackError& e) {
    throw qm::PackError(*a.game + ": room " + std::to_string(room) + ": " + e.what());
  }
  // `lines` lives until the function returns, so the SourceOf closures built in the loop can refer
  // to it.
  const qm::SourceLinesState lines = ReadSourceLines(*a.game);
  std::string text, there;
  int shown = 0;
  for (const qm::RoomCode& c : parts) {
    // Every part's name is collected, whether chosen or not, for the error below when none
    // matches.
    there += (there.empty() ? "" : ", ") + qm::RoomCodeName(c);
    // With no selector, every part is shown. For example, "--object 12" keeps each verb part of
    // object 12, and adding "--verb 3" keeps only the one for verb 3.
    const bool wanted = chosen == 0 || (a.entry && c.kind == qm::RoomCode::kEntry) ||
                        (a.exit && c.kind == qm::RoomCode::kExit) ||
                        (local >= 0 && c.kind == qm::RoomCode::kLocal && c.number == local) ||
                        (object >= 0 && c.kind == qm::RoomCode::kVerb && c.number == object &&
                         (verb < 0 || c.verb == verb));
    if (!wanted) continue;
    // A blank line separates parts after the first.
    if (shown++) text += "\n";
    // The source lookup uses the part's offset in the room block as its base, so offsets in the
    // map count from the block's start.
    text += "; " + qm::RoomCodeName(c) + " of room " + std::to_string(room) + " of " + *a.game + ", code from offset " +
            std::to_string(c.start) + " of the room block (" + std::to_string(c.code.size()) + " bytes)\n" +
            qm::Disassemble(c.code, a.stack, SourceOf(lines, qm::SourceUnitKind::Room, room, c.start));
  }
  // When nothing matched, the error lists what the room has, or "none".
  if (shown == 0)
    throw qm::PackError("room " + std::to_string(room) + " of " + *a.game + " has no such code (it has: " +
                        (there.empty() ? std::string("none") : there) + ")");
  return text;
}

// Writing the text over the input would lose it.
void CheckOutputIsNoInput(const Args& a) {
  // Without -o, the text goes to standard output, so no file is at risk.
  if (!a.out) return;
  std::error_code ec;
  // The output is compared with the file, the game's index and that index's data file, skipping
  // any that is not in use. A missing output never matches.
  for (const std::string& input : {a.file, a.game.value_or(""), a.game ? qm::DataFileOf(*a.game).string() : ""})
    if (!input.empty() && std::filesystem::equivalent(*a.out, input, ec))
      throw UsageError{"the output " + *a.out + " is the input " + input};
}

// Disassembles one of three sources: a room's code with --game and --room, a global script with
// --game and --script, or a block or bare-code file. Each output is a header line and the listing,
// written to -o or printed.
int Disasm(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, true);
  std::vector<uint8_t> bytes;
  std::string header;
  std::span<const uint8_t> code;
  // Room-part options without --room are refused before any reading.
  if (!a.room && (a.entry || a.exit || a.local || a.object || a.verb))
    throw UsageError{"--entry, --exit, --local, --object and --verb go with --game and --room"};
  if (a.room && !a.game) throw UsageError{"--room goes with --game"};
  if (a.game && a.room) {
    if (!a.file.empty() || a.raw) throw UsageError{"--game takes no file and no --raw"};
    // The output is checked before the room is read, so a clash never loses the input.
    CheckOutputIsNoInput(a);
    const std::string text = RoomCodeText(a);
    if (a.out)
      WriteFile(*a.out, text);
    else
      std::cout << text;
    return 0;
  }
  if (a.game) {
    if (!a.file.empty() || a.raw) throw UsageError{"--game takes no file and no --raw"};
    if (!a.script) throw UsageError{"--game needs --script N or --room R"};
    // The script number is parsed once here; the same text is parsed again below for the source
    // lookup, which can then rely on it.
    const std::optional<int32_t> n = Decimal(*a.script, 0xFFFF);
    if (!n) throw UsageError{"--script needs a script number, not '" + *a.script + "'"};
    bytes = qm::ReadPackedGlob(*a.game, qm::kGlobScript, *n);
    code = qm::CodeOfBlock(bytes).code;
    header = "; global script " + std::to_string(*n) + " of " + *a.game;
  } else {
    if (a.file.empty()) throw UsageError{"disasm needs a file, or --game NAME.KZ0 --script N"};
    if (a.script) throw UsageError{"--script goes with --game"};
    // A file that cannot be read throws a PackError, and main reports it.
    bytes = ReadFile(a.file);
    if (a.raw) {
      // `code` is a view of `bytes`, so `bytes` stays declared at function scope for the whole
      // disassembly.
      code = bytes;
      header = "; " + a.file;
    } else {
      qm::CodeBlock c;
      try {
        c = qm::CodeOfBlock(bytes);
      } catch (const qm::PackError& e) {
        // The error from a file that is no code block gets a hint about --raw.
        throw qm::PackError(a.file + ": " + e.what() + " (--raw reads a file of bare code)");
      }
      code = c.code;
      header = "; " + a.file + ": " + qm::BlockIdString(c.id) + " block";
      // The number appears in the header only when the block carries one (0 or more).
      if (c.number >= 0) header += ", local script " + std::to_string(c.number);
      header += ", code from offset " + std::to_string(c.start);
    }
  }
  header += " (" + std::to_string(code.size()) + " bytes)\n";
  CheckOutputIsNoInput(a);
  qm::SourceLinesState lines;
  std::function<std::string(size_t)> sourceOf;
  // Source lines are looked up only for a global script, with offsets in the map taken as the code
  // offset plus 8. Other files get an empty lookup.
  if (a.game && a.script) {
    lines = ReadSourceLines(*a.game);
    sourceOf = SourceOf(lines, qm::SourceUnitKind::Script, *Decimal(*a.script, 0xFFFF), 8);
  }
  const std::string text = header + qm::Disassemble(code, a.stack, sourceOf);
  if (a.out) {
    WriteFile(*a.out, text);
  } else {
    std::cout << text;
  }
  return 0;
}

// Parses OBJ=STATE, object 0 to 65535 and state 0 to 255. For example, "12=3" gives {12, 3}. "12"
// (no '=') and "=3" (no object) are usage errors.
qm::StateOverride ParseState(const std::string& text) {
  const size_t eq = text.find('=');
  const std::optional<int32_t> object = Decimal(text.substr(0, eq), 0xFFFF);
  // Without '=', the first substr takes the whole text and the state stays empty, so the check
  // below refuses it.
  const std::optional<int32_t> state = eq == std::string::npos ? std::nullopt : Decimal(text.substr(eq + 1), 255);
  if (!object || !state)
    throw UsageError{"--state needs OBJ=STATE, an object number and a state 0 to 255, not '" + text + "'"};
  return {*object, *state};
}

// Draws a room, a costume sheet or a line of text from a packed game into a PNG. The options
// decide which of the three, and the checks below refuse mixtures.
int Render(int argc, char** argv) {
  std::vector<std::string> files;
  std::vector<qm::StateOverride> states;
  std::optional<std::string> out, text;
  std::optional<int32_t> costume, charset, colour;
  // Costume sheets use 8 steps a row unless --steps says otherwise.
  int32_t steps = 8;
  bool boxes = false, polygons = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each of these options takes the next argument as its value; one given twice keeps the last
    // value, except --state, which adds up.
    if (arg == "-o" || arg == "--state" || arg == "--costume" || arg == "--steps" || arg == "--charset" ||
        arg == "--text" || arg == "--color") {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      const std::string value = argv[++i];
      if (arg == "-o") {
        out = value;
      } else if (arg == "--costume") {
        costume = Decimal(value, 0xFFFF);
        if (!costume) throw UsageError{"--costume needs a costume number, not '" + value + "'"};
      } else if (arg == "--steps") {
        const std::optional<int32_t> n = Decimal(value, 64);
        if (!n || *n < 1) throw UsageError{"--steps needs a number of steps 1 to 64, not '" + value + "'"};
        steps = *n;
      } else if (arg == "--text") {
        text = value;
      } else if (arg == "--charset") {
        charset = Decimal(value, 0xFFFF);
        if (!charset) throw UsageError{"--charset needs a charset number, not '" + value + "'"};
      } else if (arg == "--color") {
        colour = Decimal(value, 255);
        if (!colour) throw UsageError{"--color needs a colour 0 to 255, not '" + value + "'"};
      } else {
        // Only --state is left in this branch, and each one adds an override.
        states.push_back(ParseState(value));
      }
    } else if (arg == "--boxes") {
      boxes = true;
    } else if (arg == "--polygons") {
      polygons = true;
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError{"unknown option " + arg};
    } else {
      files.push_back(arg);
    }
  }
  // --charset and --text must be given together or not at all.
  if (charset.has_value() != text.has_value()) throw UsageError{"--charset and --text go together"};
  if (charset && costume) throw UsageError{"give one of --costume and --charset"};
  if (charset && !states.empty()) throw UsageError{"--state goes with a room, not with --charset"};
  if (!charset && colour) throw UsageError{"--color goes with --charset"};
  // The argument counts are checked here, so files[0] (and files[1] for a room) exist below.
  if (charset && files.size() != 1) throw UsageError{"render --charset needs the game's NAME.KZ0 and no room"};
  if (!charset && (costume ? files.size() != 1 : files.size() != 2))
    throw UsageError{costume ? "render --costume needs the game's NAME.KZ0 and no room"
                             : "render needs the game's NAME.KZ0 and a room"};
  if (!out) throw UsageError{"render needs -o FILE.png"};
  if (costume && boxes) throw UsageError{"--boxes draws a room's walk boxes, not a costume's"};
  if ((costume || charset) && polygons) throw UsageError{"--polygons draws a room's polygons"};
  // The PNG may not overwrite the game's index or its data file.
  for (const std::filesystem::path& file : {std::filesystem::path(files[0]), qm::DataFileOf(files[0])}) {
    std::error_code ec;
    if (std::filesystem::equivalent(*out, file, ec)) throw UsageError{"the output " + *out + " is a file of the game"};
  }
  if (charset) {
    // Text is drawn in colour 15 unless --color gives another.
    const qm::Image line = qm::RenderText(files[0], *charset, *text, colour.value_or(15));
    qm::SavePngImage(*out, line);
    std::cout << "rendered the text in charset " << *charset << " (" << line.width << " x " << line.height << ") to "
              << *out << "\n";
    return 0;
  }
  if (costume) {
    qm::CostumeSheetLayout layout;
    const qm::Image sheet = qm::RenderCostume(files[0], *costume, steps, &layout);
    qm::SavePngImage(*out, sheet);
    // The direction is masked with & 3, which keeps the index within these four names.
    static const char* const kFacing[] = {"left", "right", "down", "up"};
    const auto& rows = layout.rows;
    std::cout << "rendered costume " << *costume << " (" << sheet.width << " x " << sheet.height << ") to " << *out
              << ": " << steps << " steps a row, cells of " << layout.cellWidth << " x " << layout.cellHeight
              << " with the feet at " << layout.feetX << ", " << layout.feetY << "\n";
    // Rows are numbered from 1 in the listing.
    for (size_t r = 0; r < rows.size(); ++r)
      std::cout << "  row " << r + 1 << ": chore " << rows[r].chore << ", facing " << kFacing[rows[r].direction & 3]
                << "\n";
    return 0;
  }
  std::vector<std::string> notes;
  // The room is passed on as typed, so it may be a number or a name. Notes from drawing go to
  // stderr and do not change the status.
  const qm::Image picture = qm::RenderRoom(files[0], files[1], states, &notes, boxes, polygons);
  for (const std::string& n : notes) std::cerr << "quillkit render: note: " << n << "\n";
  qm::SavePngImage(*out, picture);
  std::cout << "rendered room " << files[1] << " (" << picture.width << " x " << picture.height << ") to " << *out
            << "\n";
  return 0;
}

}  // namespace

// Writes the instruction reference to standard output, or to the one FILE given. It returns 1 when
// the write fails.
int Reference(int argc, char** argv) {
  if (argc > 3) throw UsageError{"reference takes at most one FILE"};
  const std::string text = qm::InstructionReference();
  if (argc < 3) {
    std::cout << text;
    // The status follows the stream's state after the write.
    return std::cout.good() ? 0 : 1;
  }
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << text;
  // Closing before the test makes a failed final flush show in the stream's state.
  file.close();
  if (!file) {
    std::cerr << "quillkit reference: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  // With no arguments, the command is empty, matches nothing below and ends with the usage text
  // and status 2.
  const std::string command = argc > 1 ? argv[1] : "";
  // `quillkit COMMAND --help` and `quillkit help COMMAND`: the command's usage.
  const std::string usage = CommandUsage(command == "help" && argc > 2 ? argv[2] : command);
  // The loop runs only for a command with a usage entry. For "help" it stops at the first
  // argument; otherwise any later argument equal to --help or -h triggers it. An unknown command's
  // --help goes on to the dispatch below.
  for (int i = 2; i < argc && !usage.empty(); ++i)
    if (command == "help" || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "usage:\n" << usage;
      return 0;
    }
  try {
    if (command == "pack") return Pack(argc, argv);
    if (command == "new") return New(argc, argv);
    // dump takes one or two files; any other count falls through to the usage text and status 2.
    if (command == "dump" && argc == 3) return Dump(argv[2]);
    if (command == "dump" && argc == 4) return Dump(argv[2], argv[3]);
    if (command == "asm") return Asm(argc, argv);
    if (command == "disasm") return Disasm(argc, argv);
    if (command == "render") return Render(argc, argv);
    if (command == "reference") return Reference(argc, argv);
    if (command == "test") return qm::RunGameTests(argc, argv);
    if (command == "save-info") return SaveInfo(argc, argv);
    if (command == "fmt") return Fmt(argc, argv);
    if (command == "lsp") {
      // A third argument (the game's folder) is optional; a fourth is a usage error.
      if (argc > 3) throw UsageError{"lsp takes at most a game's folder: quillkit lsp [GAMEDIR]"};
      return qm::RunLanguageServer(argc == 3 ? std::optional<std::filesystem::path>(argv[2]) : std::nullopt);
    }
    if (command == "export-web") return qm::ExportWeb(argc, argv);
    if (command == "release") return qm::ReleaseGame(argc, argv);
    if (command == "translate") return qm::TranslateCommand(argc, argv);
    // Plain "help", or help for a command with no entry, prints the whole usage.
    if (command == "help" || command == "--help" || command == "-h") {
      std::cout << kUsage;
      return 0;
    }
  } catch (const UsageError& e) {
    std::cerr << "quillkit " << command << ": " << e.message << "\n\n" << kUsage;
    return 2;
  } catch (const qm::PackError& e) {
    std::cerr << "quillkit " << command << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "quillkit " << command << ": " << e.what() << "\n";
    return 1;
  }
  // An unknown command, or dump with the wrong count, reaches here and gets status 2.
  std::cerr << kUsage;
  return 2;
}

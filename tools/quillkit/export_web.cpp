/*
 * Implements the export-web command. It reads GAMEDIR, OUTDIR and an optional --engine folder,
 * then finds a folder that holds both quillmoor.js and quillmoor.wasm. It packs the game into
 * OUTDIR/game, lists the files written there, and copies the engine beside them. Last it writes
 * index.html from kPageHead, with @NAME@ and @FILES@ filled in; the page's script sets
 * window.Module, filtering the options an address may give, before quillmoor.js loads. The return
 * is 2 for wrong usage, 1 when the engine is missing or a copy or write fails, and 0 otherwise.
 */
#include "quillkit/export_web.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "packer/game_builder.h"
#include "packer/manifest.h"
#include "quillkit/test_command.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

// Printed after each usage error, whose exit status is 2.
constexpr const char* kExportWebUsage = "usage: quillkit export-web GAMEDIR OUTDIR [--engine DIR]\n";

// The page that plays the game: the canvas in a box of the size the engine
// asks for, and the engine told where its files are. The page's address may
// add a few engine options (arg=OPTION, once per word: only those of
// kAddressOptions, below, which write nothing and read nothing but a file of
// the game's own folder), files of the game's folder to load besides the
// game (fetch=NAME), a zoom (zoom=N; by default the picture fits the window)
// and, for tests, the frames whose pictures the page keeps (shots=F,F,...).
// A test harness that runs script in the page before it starts may give the
// engine any options (window.qmHarnessArguments); an address cannot.
constexpr const char* kPageHead = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>@NAME@</title>
<style>
html, body { margin: 0; height: 100%; background: #000; color: #bbb; font: 14px sans-serif; }
body { display: flex; align-items: center; justify-content: center; overflow: hidden; }
#screen { position: fixed; left: 0; top: 0; width: 100%; height: 100%; background: #000; }
#screen canvas { position: absolute; display: block; width: 640px; height: 480px; image-rendering: pixelated; }
#status { position: fixed; left: 8px; bottom: 8px; }
#box { position: fixed; inset: 0; display: flex; align-items: center; justify-content: center; background: rgba(0, 0, 0, 0.35); }
#box[hidden] { display: none; }
#box form { background: #e8e8e8; color: #000; border: 1px solid #777; box-shadow: 0 4px 24px #000; min-width: 260px; max-width: 560px; }
#box h1 { font-size: 14px; margin: 0; padding: 6px 10px; background: #335; color: #fff; }
#box .body { padding: 10px 14px; }
#box p { margin: 6px 0; white-space: pre-wrap; }
#box fieldset { margin: 8px 0; border: 1px solid #aaa; }
#box label { display: block; margin: 3px 0; }
#box textarea { width: 100%; height: 180px; font: 12px monospace; }
#box .buttons { display: flex; flex-wrap: wrap; gap: 6px; justify-content: flex-end; padding: 0 14px 12px; }
#box button { min-width: 80px; padding: 4px 10px; }
</style>
</head>
<body>
<div id="screen"><canvas id="canvas" width="640" height="480"></canvas></div>
<div id="box" hidden></div>
<div id="status">Loading...</div>
<script>
(function() {
  var query = new URLSearchParams(window.location.search);
  var status = document.getElementById('status');
  // The engine options an address may add, and whether each takes a value.
  var kAddressOptions = {'--headless': false, '--seed': true, '--frames': true, '--input': true};
  // A file of the game's own folder (loaded with fetch=): a relative name that never climbs out of it.
  function gameFile(name) {
    return name && name[0] !== '/' && name.split('/').indexOf('..') < 0 ? name : null;
  }
  // The address's words as engine options: every word not allowed is left out (an option not
  // allowed, and a value that belongs to none allowed), and said on the console.
  window.qmAddressArguments = function(words) {
    var out = [], left = [];
    for (var i = 0; i < words.length; ++i) {
      var word = words[i], name = word, value = null, eq = word.indexOf('=');
      if (word.lastIndexOf('--', 0) === 0 && eq > 0) {
        name = word.substring(0, eq);
        value = word.substring(eq + 1);
      }
      if (/^-B-?[0-9]+$/.test(word)) {
        out.push(word);
        continue;
      }
      if (!kAddressOptions.hasOwnProperty(name)) {
        left.push(word);
        continue;
      }
      if (kAddressOptions[name] && value === null) {
        if (i + 1 >= words.length) {
          left.push(word);
          continue;
        }
        value = words[++i];
      }
      if (!kAddressOptions[name] && value !== null) {
        left.push(word);
        continue;
      }
      if (name === '--input') {
        if (gameFile(value) === null) {
          left.push(word, value);
          continue;
        }
        value = '/game/' + value;
      }
      out.push(name);
      if (value !== null) out.push(value);
    }
    if (left.length) console.warn('quillmoor: the address may not give the engine ' + JSON.stringify(left));
    return out;
  };
  var args = ['--game', '/game/@NAME@.KZ0'].concat(window.qmAddressArguments(query.getAll('arg')),
                                                 window.qmHarnessArguments || []);
  var files = @FILES@;
  // Only names inside the game's folder.
  query.getAll('fetch').forEach(function(f) {
    if (gameFile(f) !== null) files.push(f);
  });
  window.Module = {
    canvas: document.getElementById('canvas'),
    arguments: args,
    qmGame: {folder: 'game', files: files},
    qmShots: (query.get('shots') || '').split(',').filter(function(s) { return s !== ''; }).map(Number),
    // The picture fits the window, unless zoom=N shows it N times as large (whole pixels kept sharp).
    qmZoom: Number(query.get('zoom')) > 0 ? Number(query.get('zoom')) : 0,
    qmStatus: function(text) { status.textContent = text; },
    qmFinished: function(code) {
      window.Module.qmExit = code;
      status.textContent = code === 0 ? 'The game has ended.' : 'The game ended with status ' + code + '.';
    },
    print: function(text) { console.log(text); },
    printErr: function(text) { console.error(text); },
  };
})();
</script>
<script src="quillmoor.js"></script>
</body>
</html>
)";

// Every occurrence is replaced, and the search resumes after the inserted value, so a value that
// contains the key is not replaced again. "@NAME@ - @NAME@" with "X" gives "X - X".
std::string Replaced(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size()) text.replace(at, key.size(), value);
  return text;
}

// Makes a single-quoted JavaScript literal: a quote or backslash gets a backslash before it, and
// '<' becomes \x3c, so a name holding "</script>" cannot end the page's script. "it's" becomes
// 'it\'s'.
std::string JsString(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    if (c == '<') {
      out += "\\x3c";  // never a closing tag inside the script
      continue;
    }
    out += c;
  }
  return out + "'";
}

// Where the web engine (quillmoor.js and quillmoor.wasm) is looked for: the
// folder given, else "web" beside this program, else the build folder
// configured when quillkit was built.
std::vector<fs::path> WebEngineFolders(const std::string& given) {
  // A folder given with --engine is the only one tried, with no fallback to the others.
  if (!given.empty()) return {fs::path(given)};
  std::vector<fs::path> out;
  std::error_code ec;
  // Reading /proc/self/exe gives this program's path on Linux. When that fails, the folder beside
  // the program is simply not tried.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) out.push_back(self.parent_path() / "web");
#ifdef QM_WEB_ENGINE_DIR
  // The build folder is added only when the macro was defined when quillkit was built.
  out.push_back(fs::path(QM_WEB_ENGINE_DIR));
#endif
  return out;
}

// Overwrites any file already there. A failure is reported on stderr and returns false, so the
// caller only has to stop.
bool CopyInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) std::cerr << "quillkit export-web: cannot copy " << from.string() << " to " << to.string() << ": " << ec.message() << "\n";
  return !ec;
}

}  // namespace

int ExportWeb(int argc, char** argv) {
  std::vector<std::string> files;
  std::string engineDir;
  // Arguments start at index 2, past the program name and the command word.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--engine") {
      if (i + 1 >= argc) {
        std::cerr << "quillkit export-web: --engine needs a folder\n\n" << kExportWebUsage;
        return 2;
      }
      engineDir = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "quillkit export-web: unknown option " << arg << "\n\n" << kExportWebUsage;
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  // Exactly two plain words are required, in the order GAMEDIR then OUTDIR.
  if (files.size() != 2) {
    std::cerr << "quillkit export-web: needs GAMEDIR and OUTDIR\n\n" << kExportWebUsage;
    return 2;
  }
  const fs::path gameDir = files[0], out = files[1];

  fs::path engine;
  const std::vector<fs::path> looked = WebEngineFolders(engineDir);
  // The first folder holding both engine files wins. An error while checking a folder only makes
  // it count as lacking them.
  for (const fs::path& dir : looked) {
    std::error_code ec;
    if (fs::is_regular_file(dir / "quillmoor.js", ec) && fs::is_regular_file(dir / "quillmoor.wasm", ec)) {
      engine = dir;
      break;
    }
  }
  // The message lists every folder that was tried, in order, followed by how to build the engine.
  if (engine.empty()) {
    std::cerr << "quillkit export-web: the web engine (quillmoor.js and quillmoor.wasm) is not built; looked in";
    for (const fs::path& dir : looked) std::cerr << " " << dir.string();
    std::cerr << ".\nBuild it with Emscripten:\n"
                 "  emcmake cmake -S . -B build-web -G Ninja -DQM_WEB=ON -DCMAKE_BUILD_TYPE=Release\n"
                 "  cmake --build build-web\n"
                 "or give its folder with --engine DIR.\n";
    return 1;
  }

  const std::string name = GameNameOf(gameDir);
  PackWarnings warnings;
  const GameFiles game = PackGame(gameDir, &warnings);
  // Warnings are printed but do not stop the export.
  for (const std::string& w : warnings) std::cerr << "quillkit export-web: warning: " << w << "\n";
  const fs::path gameOut = out / "game";
  std::error_code ec;
  fs::create_directories(gameOut, ec);
  WriteGameFiles(game, gameOut, name);

  // The game's files, as the page loads them.
  std::vector<std::string> names;
  // This lists every regular file now in game/, including any left there by an earlier export.
  // Sorting keeps the list in the same order from run to run: G.KZ0 and G.KZ1 become ['G.KZ0',
  // 'G.KZ1'].
  for (const fs::directory_entry& entry : fs::directory_iterator(gameOut, ec))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string list = "[";
  for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + JsString(names[i]);
  list += "]";

  // The engine is copied only after the game is written. If the .js copy fails, the .wasm copy is
  // not tried.
  if (!CopyInto(engine / "quillmoor.js", out / "quillmoor.js") ||
      !CopyInto(engine / "quillmoor.wasm", out / "quillmoor.wasm"))
    return 1;
  // The page opens /game/NAME.KZ0, so it uses the same name that WriteGameFiles was given. The
  // name also fills the page title.
  std::string page = Replaced(kPageHead, "@NAME@", name);
  page = Replaced(page, "@FILES@", list);
  // The stream is checked after close, so a failed open and a failed write are both reported here.
  std::ofstream html(out / "index.html", std::ios::binary | std::ios::trunc);
  html << page;
  html.close();
  if (!html) {
    std::cerr << "quillkit export-web: cannot write " << (out / "index.html").string() << "\n";
    return 1;
  }
  // On success it names the three page files and the number of game files, with a command that
  // serves the folder for a browser.
  std::cout << "exported " << name << " to " << out.string() << " (index.html, quillmoor.js, quillmoor.wasm, "
            << names.size() << " game files in game/)\n"
            << "  play it:  python3 -m http.server -d " << out.string() << " 8000   and open http://localhost:8000/\n";
  return 0;
}

}  // namespace qm

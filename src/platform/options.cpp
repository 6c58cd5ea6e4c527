/*
 * Splits the command line into the platform layer's long options and the arguments left for the
 * engine, and supplies the usage text. Each argument that starts with two dashes is matched by
 * name. Its value comes from after an '=' or from the next argument and is checked before it goes
 * into LaunchOptions. Everything else goes to engineArgs in its original order, after the program
 * path. The first bad option stops parsing with a message and leaves whatever was stored before
 * it.
 */
#include "platform/options.h"

#include <charconv>
#include <cstring>

namespace qm {

namespace {

// Accepts only a whole-string decimal in int64_t range: "12x", "", " 5" and "+5" fail, while "-3"
// succeeds and is left for the caller to refuse.
bool ParseInt(const std::string& text, int64_t& out) {
  const char* b = text.data();
  const char* end = text.data() + text.size();
  auto r = std::from_chars(b, end, out);
  return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

std::string LaunchHelpText() {
  return "Usage: quillmoor [options] [-B<n>] [-d] [-i<name>] [room]\n"
         "\n"
         "Options:\n"
         "  --game PATH          the game's index file (GAME.KZ0); its folder and name name the game\n"
         "  --ini PATH           the settings file (default $XDG_CONFIG_HOME/quillmoor/kzgames.ini)\n"
         "  --headless           no window: a virtual clock, boxes answered on stderr\n"
         "  --frames N           stop after N frames with status 0\n"
         "  --seed N             random seed instead of the calendar time\n"
         "  --dump-vars FILE     at exit, write every non-zero global variable as \"<number> <value>\"\n"
         "  --screenshot N:FILE  after frame N, write the picture as a PNG (repeatable)\n"
         "  --screenshot-cursor  screenshots show the game's cursor where the pointer is\n"
         "  --input FILE         play the window events of FILE (\"N move X Y\", \"N click X Y\", \"N key Escape\", ...)\n"
         "  --record FILE        write what the player does as an input file that a headless run replays\n"
         "                       (waits for talk and rooms written as \"until\" lines)\n"
         "  --record-frames      with --record: every line timed by its frame alone, no \"until\" lines\n"
         "  --artifacts DIR      where a differing expected picture's NAME.actual.png and NAME.diff.png go\n"
         "                       (else beside the picture, in the input file's folder)\n"
         "  --inspect            show the inspector's panels over the window from the start (F12 toggles them)\n"
         "  --watch DIR          live reload: when a file under the game's source folder DIR changes, pack it\n"
         "                       again with quillkit and go on in the new game from the frame reached\n"
         "  --audio-out FILE     write the sound as played, from the device's opening, as a WAVE file\n"
         "  --speech-log FILE    write what self-voicing says, one line \"<frame> <text>\" an utterance\n"
         "  --print-to DIR       write each printed page as DIR/page-NNNN.pdf instead of printing it\n"
         "  --load FILE          once the game shows its first room, load the saved game FILE as its own\n"
         "                       load would (a save it refuses ends the run with the reason)\n"
         "  --language LANG      show the game in the language LANG of its translations (the setting\n"
         "                       Language, else the desktop's locale, when not given)\n"
         "  --help               this text\n"
         "  --version            the program's version\n"
         "\n"
         "Engine options:\n"
         "  -B<n>                boot parameter for the game's first script\n"
         "  -d                   debug mode (the game's name comes from [General] Project=)\n"
         "  -i<name>             accepted and ignored\n"
         "  room                 a room number, or a room name after one leading character\n";
}

// A repeated string option overwrites the earlier value, while --screenshot adds one entry each
// time; --help and --version only set flags, so parsing goes on after them.
bool ParseLaunchOptions(int argc, const char* const* argv, LaunchOptions& out, std::string& error) {
  out.engineArgs.clear();
  // The program path is always the first engine argument, with a fallback name when argv gives
  // none.
  out.engineArgs.emplace_back(argc > 0 && argv[0] ? argv[0] : "quillmoor");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Short options such as -B3 or -d, a room, and a lone "--" are kept for the engine; a "--"
    // does not stop later long options from being read here.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      out.engineArgs.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Split at the first '=', so "--screenshot=3:a=b.png" gives the name --screenshot and the
    // value "3:a=b.png"; an empty value after '=' still counts as given.
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // Takes the inline value, or else consumes the next argument whatever it looks like, so
    // "--game --headless" stores "--headless" as the path; at the end of argv it fails with a
    // message.
    auto need = [&](std::string& v) {
      if (hasValue) {
        v = value;
        return true;
      }
      if (i + 1 >= argc) {
        error = "option " + name + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    if (name == "--game") {
      if (!need(out.gamePath)) return false;
    } else if (name == "--ini") {
      if (!need(out.iniPath)) return false;
    } else if (name == "--headless") {
      // Flags read no value: "--headless=no" still sets headless.
      out.headless = true;
    } else if (name == "--frames") {
      int64_t n;
      if (!need(v)) return false;
      // 0 is accepted and negatives are refused, so only an absent option leaves the default of
      // -1.
      if (!ParseInt(v, n) || n < 0) {
        error = "--frames needs a number of frames, not '" + v + "'";
        return false;
      }
      out.frames = n;
    } else if (name == "--seed") {
      int64_t n;
      if (!need(v)) return false;
      // Checked in 64 bits before narrowing, so 4294967296 is refused instead of wrapping to 0.
      if (!ParseInt(v, n) || n < 0 || n > UINT32_MAX) {
        error = "--seed needs a number from 0 to 4294967295, not '" + v + "'";
        return false;
      }
      out.seed = static_cast<uint32_t>(n);
    } else if (name == "--dump-vars") {
      if (!need(out.dumpVarsPath)) return false;
    } else if (name == "--screenshot") {
      if (!need(v)) return false;
      // The frame ends at the first colon, so "120:shots/a.png" gives frame 120 and the path
      // "shots/a.png", and the path may contain colons of its own; "120:" and ":a.png" are
      // refused.
      const size_t colon = v.find(':');
      int64_t n;
      if (colon == std::string::npos || !ParseInt(v.substr(0, colon), n) || n < 0 || colon + 1 >= v.size()) {
        error = "--screenshot needs N:FILE, not '" + v + "'";
        return false;
      }
      out.screenshots.push_back({n, v.substr(colon + 1)});
    } else if (name == "--screenshot-cursor") {
      out.screenshotCursor = true;
    } else if (name == "--input") {
      if (!need(out.inputPath)) return false;
    } else if (name == "--inspect") {
      out.inspect = true;
    } else if (name == "--record-frames") {
      out.recordFrames = true;
    } else if (name == "--artifacts") {
      if (!need(out.artifactsDir)) return false;
      // These options refuse an empty value such as "--artifacts=" themselves, which --game, --ini
      // and --input do not.
      if (out.artifactsDir.empty()) {
        error = "--artifacts needs a folder";
        return false;
      }
    } else if (name == "--record") {
      if (!need(out.recordPath)) return false;
      if (out.recordPath.empty()) {
        error = "--record needs a file name";
        return false;
      }
    } else if (name == "--watch") {
      if (!need(out.watchDir)) return false;
      if (out.watchDir.empty()) {
        error = "--watch needs the game's source folder";
        return false;
      }
    } else if (name == "--audio-out") {
      if (!need(out.audioOutPath)) return false;
      if (out.audioOutPath.empty()) {
        error = "--audio-out needs a file name";
        return false;
      }
    } else if (name == "--speech-log") {
      if (!need(out.speechLogPath)) return false;
      if (out.speechLogPath.empty()) {
        error = "--speech-log needs a file name";
        return false;
      }
    } else if (name == "--print-to") {
      if (!need(out.printToPath)) return false;
      if (out.printToPath.empty()) {
        error = "--print-to needs a folder";
        return false;
      }
    } else if (name == "--language") {
      if (!need(v)) return false;
      // An empty value is stored too and engages the optional, which the state reads as the game's
      // own texts.
      out.language = v;
    } else if (name == "--load") {
      if (!need(out.loadPath)) return false;
      if (out.loadPath.empty()) {
        error = "--load needs a saved game's file";
        return false;
      }
    } else if (name == "--help") {
      out.help = true;
    } else if (name == "--version") {
      out.version = true;
    } else {
      // Any other long option is an error, including a known name written in a different case.
      error = "unknown option " + name;
      return false;
    }
  }
  return true;
}

}  // namespace qm

// The options the program was started with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qm {

struct Screenshot {
  int64_t frame = 0;
  std::string path;
};

struct LaunchOptions {
  std::string gamePath;        // --game: the index file; its folder and stem name the game
  std::string iniPath;         // --ini: the settings file
  bool headless = false;       // --headless
  int64_t frames = -1;         // --frames: stop after that many frame passes
  std::optional<uint32_t> seed;  // --seed: random seed instead of the calendar time
  std::string dumpVarsPath;    // --dump-vars
  std::vector<Screenshot> screenshots;  // --screenshot N:FILE
  bool screenshotCursor = false;        // --screenshot-cursor: the game's cursor drawn into them
  std::string inputPath;       // --input: window events by frame
  std::string recordPath;      // --record: what the player did, as an input file
  bool recordFrames = false;   // --record-frames: the recording times every line by its frame, without `until`
  std::string artifactsDir;    // --artifacts: where a differing expected picture's actual and difference go
  bool inspect = false;        // --inspect: the inspector's panels from the start
  std::string watchDir;        // --watch: the game's source folder, packed again when it changes
  std::string audioOutPath;    // --audio-out: the played sound as a WAVE file
  std::string speechLogPath;   // --speech-log: what self-voicing says, a line an utterance
  std::string printToPath;     // --print-to: printed pages written into this folder
  std::string loadPath;        // --load: a saved game loaded once the game shows its first room
  std::optional<std::string> language;  // --language: the language the game is shown in ("": its own texts)
  bool help = false;
  bool version = false;
  std::vector<std::string> engineArgs;  // program path first, then what the engine parses
};

}  // namespace qm

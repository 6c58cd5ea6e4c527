// quillkit export-web GAMEDIR OUTDIR: packs the game and writes a folder that
// a static web server serves as the game (index.html, the web engine's
// quillmoor.js and quillmoor.wasm, and the game's files in game/).
#pragma once

namespace qm {

// The command's exit status: 0 when written, 1 when the game could not be
// packed or the web engine is not built, 2 for a command line that does not fit.
int ExportWeb(int argc, char** argv);

}  // namespace qm

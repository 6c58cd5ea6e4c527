// quillkit test GAMEDIR: packs the game and runs every [[tests]] entry of its
// manifest headless, side by side, each in a fresh save folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "packer/manifest.h"  // GameNameOf

namespace qm {

struct ManifestTest;

// The engine beside this program (quillmoor in the same folder), else
// quillmoor on the PATH.
std::filesystem::path EngineBesideThisTool();

// The engine's options that play one of the game's tests headless as this
// command plays it: the packed game NAME.KZ0 at `game`, the settings file
// `folder`/settings.ini, what it prints into `folder`/prints, the test's
// input, frames and seed.
std::vector<std::string> TestRunOptions(const ManifestTest& t, const std::filesystem::path& game,
                                        const std::filesystem::path& folder);

// The command's exit status: 0 when every test passed, 1 when one failed or
// the game could not be packed, 2 for a command line that does not fit.
int RunGameTests(int argc, char** argv);

}  // namespace qm

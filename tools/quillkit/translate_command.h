// quillkit translate extract|update|check|pseudo GAMEDIR: the game's texts
// for translators (docs/translating.md).
#pragma once

namespace qm {

// The command's exit status: 0 done (check: no error found), 1 a failure or
// an error found, 2 a command line that does not fit.
int TranslateCommand(int argc, char** argv);

}  // namespace qm

// Operations on files by name for the game's scripts: delete, rename and
// make folders. Every name is a game path (platform/paths.h): it is mapped
// into the game's folders and never leaves them. A refused path, or one
// that names a mapped folder itself, does nothing and answers false.
#pragma once

#include <string>

namespace qm {

struct Engine;

// Deletes a file (never a folder).
bool PF_Delete(Engine& e, const std::string& path);
// Renames a file or folder; an existing target is never replaced.
bool PF_Rename(Engine& e, const std::string& from, const std::string& to);
// Makes the folder and every missing folder above it, outermost first. A bare
// drive ("X:" or "X:\") is left alone.
bool PF_CreateDirectory(Engine& e, const std::string& path);

}  // namespace qm

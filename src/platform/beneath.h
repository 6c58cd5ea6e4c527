// Opening game paths below the folder they are mapped into (platform/paths.h).
//
// The text of a game path never climbs out of its folder, but a symbolic link
// on the way could still lead out: one planted in the save folder, or shipped
// with a game. Here every link is followed as the system would follow it,
// and the path it resolves to must stay below the folder: a name that leads
// out fails with errno EXDEV, and callers take it for a missing file. Links
// that stay inside work as ever, absolute ones too. The kernel walks the
// names itself where it can (openat2 with RESOLVE_BENEATH); where it cannot,
// they are walked one by one, each link read and checked by hand.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/paths.h"

namespace qm {

enum class BeneathWalk {
  Kernel,  // the kernel's walk, by hand where the kernel has none
  ByHand,  // always by hand
};

// Opens `at.rest` below `at.folder` with the open flags (O_CLOEXEC is added)
// and `mode` for a file it creates. -1 with errno set on failure: EXDEV for a
// name that leads out of the folder.
int OpenBeneath(const PathBeneath& at, int flags, mode_t mode = 0, BeneathWalk walk = BeneathWalk::Kernel);

// Makes the folder, when missing, and every missing folder below it down to
// `at.rest` itself. False when a folder could not be made or leads out.
bool MakeFoldersBeneath(const PathBeneath& at);

// The folder that holds the last name of `at.rest` (opened O_RDONLY |
// O_DIRECTORY below `at.folder`), and that name. -1 when `at.rest` is empty
// (the folder itself) or its folder cannot be reached.
int OpenParentBeneath(const PathBeneath& at, std::string& name);

// As OpenParentBeneath, but a last name that is a link is followed to the
// name it points to, as opening the file would: the folder returned holds the
// file itself. -1 (EXDEV) when a link leads out.
int OpenFileFolderBeneath(const PathBeneath& at, std::string& name);

// Whether the entry `name` of the open folder `dir` (the last name of `at`)
// stays inside once followed: true for an entry that is no link, or absent,
// or a link whose target, met below the folder, is missing.
bool EntryStaysInside(const PathBeneath& at, int dir, const std::string& name);

// The whole of a regular file below its folder; false when it cannot be read.
bool ReadFileBeneath(const PathBeneath& at, std::string& bytes);

}  // namespace qm

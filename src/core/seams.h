// Seams: the calls the frame loop and the platform make into subsystems that
// are not built yet. Each one is named after the operation it stands for and
// answers "nothing to do" / "not in use". Building a subsystem means deleting
// its seams here and calling the real operation; `grep seam::` lists what is
// still missing.
#pragma once

#include <cstdint>

namespace qm {

struct Engine;

namespace seam {

// The room redirection table of room loading.
inline int32_t RoomRedirect(Engine&, int32_t n) { return n; }

// The saved table of room-command 187, which nothing reads.
inline void SetSavedSpeedEntry(Engine&, int32_t /*index*/, int32_t /*value*/) {}

// Printing: a Wiz image's pixels (width x height palette indices) printed.
inline void PrintWizImage(Engine&, const uint8_t* /*pixels*/, int32_t /*width*/, int32_t /*height*/) {}

// Printing settings.
inline void ReadPrintSettings(Engine&) {}
inline void SavePrintSettings(Engine&) {}

}  // namespace seam
}  // namespace qm

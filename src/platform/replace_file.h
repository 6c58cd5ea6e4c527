// Writing a whole file so that a reader sees either the old contents or the
// new ones, never a part: the bytes go to a temporary file in the same folder,
// which is flushed, closed and renamed over the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm {

struct Engine;

// `path` is a game path (mapped and confined like PF_Open's, links included:
// a link that stays inside the folders is followed, and the file it names is
// replaced; one that leads out refuses the name; missing parent folders are
// made). Returns 1 when the new file is in place; 0 when it could
// not be written, in which case the old file is as it was and no temporary
// file is left.
int32_t PF_ReplaceFile(Engine& e, const std::string& path, const uint8_t* data, size_t size);

}  // namespace qm

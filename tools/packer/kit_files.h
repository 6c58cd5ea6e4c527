// The adventure kit's files (games/kit), built into the packer so that
// `quillkit new --kit` can give a new game a copy of its own.
#pragma once

#include <vector>

namespace qm {

struct KitFile {
  const char* path;  // from the kit's folder: "kit.quill", "scripts/input.quill", ...
  const char* text;
};

const std::vector<KitFile>& KitFiles();

}  // namespace qm

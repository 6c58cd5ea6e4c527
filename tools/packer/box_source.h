// Walk boxes of a room from its parts in the manifest: `scales` (the scale
// slots), `boxes` with an optional `box_matrix` (one box set) or `box_sets`
// (several, each with `boxes` and an optional `matrix`). docs/quillkit.md,
// Walk boxes, describes the keys.
#pragma once

#include <filesystem>
#include <string>
#include <vector>
#include <toml++/toml.h>

#include "packer/box_builder.h"

namespace qm {

struct RoomBoxes {
  std::vector<BoxSetParts> sets;
  ScaleSlots slots;
};

// The room's box sets and scale slots, checked against a room of `width` x
// `height` pixels with `zplanes` z-planes, with every matrix (given or
// computed) checked to walk. Errors are PackErrors that start
// "MANIFEST:LINE: PATH.KEY: "; warnings are added to `warnings` in that form.
RoomBoxes LoadRoomBoxes(const std::filesystem::path& manifest, const toml::table& room, const std::string& path,
                        int width, int height, int zplanes, std::vector<std::string>& warnings);

}  // namespace qm

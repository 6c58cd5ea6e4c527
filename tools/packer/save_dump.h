// A save game's blocks in words for `quillkit dump`: the snapshot's items by
// name (from the engine's own layout table), the glob records and the
// sounds that a load starts again.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "resources/index_format.h"

namespace qm {

using Maxima = std::vector<int32_t>;  // kMaxCount entries of "MAXS"

// Lines for a "VARS", "HBGL", "DBGL", "PLAY" or "NMAP" block's payload (none for other
// blocks). Without the game's maxima the snapshot items sized by them are
// not split; the items around them are shown all the same.
std::vector<std::string> DescribeSaveBlock(uint32_t id, std::span<const uint8_t> payload,
                                           const std::optional<Maxima>& maxima);

// The maxima of an index file (keyed or not); nullopt when it has no "MAXS".
std::optional<Maxima> MaximaOfIndex(std::span<const uint8_t> index);

}  // namespace qm

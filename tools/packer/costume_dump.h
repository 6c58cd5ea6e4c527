// A costume ("AKOS" block) in words for `quillkit dump`: its header, colours
// and cels, and each chore and direction with every limb's command and
// stream items. Takes outside data: every read is checked and the output of
// each stream is bounded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qm {

// `akos` is the whole block with its header. One line each, no indentation.
std::vector<std::string> DescribeCostume(std::span<const uint8_t> akos);

}  // namespace qm

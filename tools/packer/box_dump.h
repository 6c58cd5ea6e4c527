// Walk boxes in words for `quillkit dump`: the box list ("BOXD"), the box
// matrix ("BOXM") and the scale slots ("SCAL"). Takes outside data: every
// read is checked against the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qm {

struct BoxBlockText {
  std::vector<std::string> lines;  // one line each, no indentation
  std::string problem;             // what is malformed, empty when nothing
  size_t problemAt = 0;            // its offset in the block
};

// `block` is the whole block with its header; another identifier gives nothing.
BoxBlockText DescribeBoxBlock(std::span<const uint8_t> block);

}  // namespace qm

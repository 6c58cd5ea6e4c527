// The platform layer's own command-line options. They are consumed before
// the engine reads the rest of the command line (-B<n>, -d, -i<name>, a room).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/options_state.h"

namespace qm {

// Parses argv. Returns false with `error` set on a malformed long option.
bool ParseLaunchOptions(int argc, const char* const* argv, LaunchOptions& out, std::string& error);
std::string LaunchHelpText();

}  // namespace qm

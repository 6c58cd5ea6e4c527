// Self-voicing in a window: the desktop's speech service.
#pragma once

#include <memory>
#include <string>

#include "platform/speech.h"

namespace qm {

// Null (after a line on stderr) when the service cannot be reached.
std::unique_ptr<SpeechOutput> OpenSpeechDispatcher(const std::string& clientName);

}  // namespace qm

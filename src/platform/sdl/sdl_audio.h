// The SDL audio device (platform/audio.h) and SDL's sound cards.
#pragma once

#include <memory>
#include <string>

#include "platform/audio.h"

namespace qm {

int32_t SdlAudioDeviceCount();
bool SdlAudioCaps(int32_t device, AudioCaps& caps);
std::unique_ptr<AudioDevice> OpenSdlAudio(int32_t device, const std::string& recordPath, std::string& error);

}  // namespace qm

// The SDL audio device (platform/audio.h) and SDL's sound cards.
#pragma once

#include <memory>
#include <string>

#include "platform/audio.h"
#include "platform/platform.h"

namespace qm {

int32_t SdlAudioDeviceCount();
bool SdlAudioCaps(int32_t device, AudioCaps& caps);
std::unique_ptr<AudioDevice> OpenSdlAudio(int32_t device, const std::string& recordPath, std::string& error);
// The clear output (platform/audio_clear.h): 16-bit samples at the card's rate, one channel for `mono`.
std::unique_ptr<AudioDevice> OpenClearSdlAudio(int32_t device, bool mono, std::string& error);
// The virtual device on `clock`, heard through the system's default sound card
// (silent when there is none, and while `*quiet` is true when given).
std::unique_ptr<AudioDevice> OpenSteadySdlAudio(Platform& clock, const std::string& recordPath, std::string& error,
                                                const bool* quiet = nullptr);

}  // namespace qm

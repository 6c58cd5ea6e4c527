// Self-voicing's state: the backend that says the words, whether the player
// has it on, and the lines already said at each place of the screen.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/speech.h"

namespace qm {

inline constexpr size_t kPrintedPlaces = 64;

struct SpeechState {
  std::unique_ptr<SpeechOutput> out;  // made when first needed (or at start for --speech-log)
  bool opened = false;
  bool on = false;
  int32_t settingsSeen = -1;  // the settings writes counted when "SelfVoicing" was read
  int32_t room = -1;  // the room whose printed lines `printed` holds
  std::map<std::pair<int32_t, int32_t>, std::string> printed;
};

}  // namespace qm

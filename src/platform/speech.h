// Self-voicing: the texts the game shows, spoken for a player who cannot
// read them. The engine speaks through one call (Speak) and stops through
// another; a backend says the words: the desktop's speech service in a
// window, the browser's speech synthesis in a page, a file of utterances
// (--speech-log, one line "<frame> <text>" each) for tests, or nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qm {

struct Engine;
struct BoxDescription;

class SpeechOutput {
 public:
  virtual ~SpeechOutput() = default;
  // Queues an utterance (UTF-8) after those still being spoken.
  virtual void Say(const std::string& text) = 0;
  // Silences what is being spoken and drops what waits.
  virtual void Stop() = 0;
};

// Says nothing.
std::unique_ptr<SpeechOutput> MakeSilentSpeech();
// Writes each utterance as a line "<frame> <text>" to `path` (made anew;
// a relative path is taken from the current folder), `frame` giving the
// frame it is said in. Null with `error` set when the file cannot be made.
std::unique_ptr<SpeechOutput> MakeSpeechLog(const std::string& path, std::function<int64_t()> frame,
                                            std::string& error);

// --- the engine's calls ---

// Whether self-voicing is on (the setting "SelfVoicing", read again after each write of the settings).
bool SelfVoicingOn(Engine& e);
// Speaks a text of the game (8-bit Latin-1 characters; the engine's escape
// codes and control characters are left out) when self-voicing is on and the
// text holds something to say.
void Speak(Engine& e, std::string_view gameText);
// The same for a text already in UTF-8 (the boxes' texts).
void SpeakUtf8(Engine& e, const std::string& text);
// Silences what is being spoken.
void StopSpeaking(Engine& e);
// The player's key: self-voicing on or off, kept in the settings, said aloud.
void ToggleSelfVoicing(Engine& e);
// A printed line of the game at a place of the screen in `room`: spoken
// unless that place showed the same text last (a line drawn again as it was
// is not said twice). A room entered forgets what the last one showed.
void SpeakPrintedLine(Engine& e, int32_t room, int32_t x, int32_t y, std::string_view gameText);
// Says a box's caption, texts and buttons as one utterance.
void SpeakBox(Engine& e, const BoxDescription& box);

// The texts that a change of self-voicing says.
inline constexpr const char* kSelfVoicingOnText = "Self-voicing on";

}  // namespace qm

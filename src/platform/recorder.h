// --record FILE: what the player did, written as an input file (the --input
// grammar) that a headless run replays to the same state: the events by
// frame, the keys held, the answers given to boxes, the frames that began
// late, the picture's scale, and the random seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/input_script.h"
#include "platform/platform.h"
#include "platform/recorder_state.h"

namespace qm {

struct Engine;

// Makes the recording file when the launch options ask for one (a fatal
// error when it cannot be made) and writes its head and the seed; a watched
// run records into memory as well.
void OpenRecording(Engine& e, uint32_t seed);
void CloseRecording(Engine& e);
// A frame begins: the frames before are complete on disk; a late frame says so.
void RecordFrameBegins(Engine& e, int64_t frame, uint32_t lateMs);
// Whether the recording file writes `until` lines (--record without --record-frames).
bool RecordsUntils(const Engine& e);
// After frame `frame` the game met `condition` (an `until` condition: talk
// ended, a room entered): what the player did after it is timed from it.
void RecordUntil(Engine& e, int64_t frame, const std::string& condition);
// The pointer where the frame's input finds it.
void RecordPointer(Engine& e, int64_t frame);
// The picture's scale that the frame's scripts read, when it changed.
void RecordScale(Engine& e, int64_t frame);
void RecordHeldKeys(Engine& e, int64_t frame, uint32_t keyStateBits);
// A window message the engine took (after it was handled): the player's
// presses, releases, keys and close requests.
void RecordMessage(Engine& e, const WindowMessage& m);
// The answer a box took, in the frame it belongs to.
void RecordAnswer(Engine& e, const ScriptedAnswer& a);

}  // namespace qm

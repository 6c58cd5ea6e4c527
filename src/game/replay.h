// The --input file: read before the game starts, played into the window
// layer frame by frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_script.h"

namespace qm {

struct Engine;

// Reads the launch options' input file, if any. A file that cannot be read
// or a bad line is a fatal error naming the file and the line. A game packed
// again under --watch replays the run's own recording first, as fast as it
// can (JoinReplay).
void LoadInputScript(Engine& e);
// What a reloaded game plays: the run's recording, which holds what reached
// the game up to frame `until` (and what the window took for the frame after
// it), then what the input file has for the frames after `until`. The
// recording's seed wins. The file's segments that began in the run before
// (`segmentStarts`: the frame each began at, segment 0 first) are placed at
// those frames; the `until` lines still waiting wait again.
InputScriptFile JoinReplay(InputScriptFile recording, InputScriptFile file, int64_t until,
                           const std::vector<int64_t>& segmentStarts = {0});
// The file with the lines of the segments that began (`starts`: the frame of
// each, by segment) timed from the start of the run, as segment 0's are.
InputScriptFile RebaseSegments(InputScriptFile file, const std::vector<int64_t>& starts);
// Hands the events of frame `frame` to the window layer, as its own events
// would arrive: pointer moves and presses in client coordinates of the
// current zoom, characters, function keys, held keys for this frame, and the
// close button (posted, so it is handled between frames).
void DeliverScriptedInput(Engine& e, int64_t frame);
// A frame that the input file says begins late: a repeatable clock moves on by
// as much, before the frame pass's own step. Returns the milliseconds it moved.
uint32_t PlayLateFrame(Engine& e, int64_t frame);
// Before frame `frame` (of a recording that writes `until` lines): the waits
// for the game that ended after the frame before, talk starting or ending
// and a room entered, go to the recording.
void RecordWaits(Engine& e, int64_t frame);
// A file the input file names, from the input file's folder (an absolute one as it is).
std::string FromInputFolder(const Engine& e, const std::string& file);
// Checks the input file's expectations of frame `frame` (after the frame,
// where its screenshots are taken), each once: a failed one prints
// "FILE:LINE: frame N: expected g102 = 1, got 0" on stderr.
void CheckReplay(Engine& e, int64_t frame);
// At the end of the run: an expectation whose frame never came fails. Returns
// how many failed in all.
int32_t FinishReplayChecks(Engine& e);

}  // namespace qm

// The state of a watched run (--watch): the game's source folder looked at
// once a second, the pack that runs in the background, and what a reload
// hands to the game started after it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/debugger_state.h"

namespace qm {

// A source file as last seen: its modification time and size.
struct SourceStamp {
  int64_t modified = 0;  // nanoseconds
  int64_t size = 0;
  bool operator==(const SourceStamp&) const = default;
};
// Every file under the source folder by its path there.
using SourceSnapshot = std::map<std::string, SourceStamp>;

// Changes come in bursts (an editor's save writes a file or three, a tool
// writes many): a pack starts once the folder has changed and then stayed as
// it was for one look.
struct SourceChangeTracker {
  SourceSnapshot last;
  bool seen = false;     // a first look was taken
  bool pending = false;  // changed since the last pack, not yet settled
};

// Which files of the folder count as the game's sources: none that the run
// itself writes, and, once a pack has said which files it read, only those
// (and the manifest). Paths are absolute and normal.
struct SourceFilter {
  std::string folder;                    // the folder the snapshot's names are relative to
  std::set<std::string> ownFiles;        // written by the run: recordings, screenshots, dumps, settings
  std::vector<std::string> ownFolders;   // written into by the run: printed pages, saves
  std::optional<std::set<std::string>> read;  // the files the last pack read; unknown before
};

struct WatchState {
  std::string sourceDir;   // the folder watched; empty: not watching
  std::string workDir;     // where the packs go (a folder of its own, removed at the end)
  std::string packer;      // quillkit, beside the engine
  std::vector<std::string> skipped;  // folders under the source folder left out (the running game's own)
  SourceChangeTracker tracker;
  SourceFilter filter;
  std::string sourcesList;  // where each pack writes the files it read
  bool listing = false;     // the pack running only finds out which files the game is made of
  uint32_t lastLook = 0;
  bool looked = false;
  int packPid = -1;        // the pack running, or -1
  bool packAgain = false;  // the sources changed while it ran: its result is stale
  int32_t packCount = 0;
  std::string packTarget;  // OUT/NAME of the pack running or last done
  std::string packLog;     // its output
  // A successful pack: the run ends so that the new game starts.
  bool reloading = false;
  std::string newGame;     // its index file
  // What the next game replays: the run's recording, to the frame it had reached.
  std::string replayText;
  int64_t replayUntil = 0;
  std::vector<int64_t> segmentStarts{0};  // where the input file's `until` lines had begun their segments
  // The inspector's breakpoints, set again once the replay is over (none stops it).
  std::vector<Breakpoint> breakpoints;
  bool paused = false;  // the inspector held the frame loop: held again after the replay
  int32_t reloads = 0;
  // The fatal error that stopped the game (the window then waits for a pack that mends it).
  std::string stopped;
  bool stoppedInReplay = false;  // before the frame the run before had reached
};

}  // namespace qm

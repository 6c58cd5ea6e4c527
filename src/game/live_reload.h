// Live reload (--watch SOURCE_DIR): the game's source folder is looked at
// once a second; a change, once the folder has settled, packs the game again
// in the background (quillkit, beside the engine, as a child process); a
// successful pack ends the run, and the new game starts and replays the
// run's own recording up to the frame it had reached, as fast as it can,
// then goes on live. A failed pack is shown over the window, and the game
// goes on as it was.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/watch_state.h"
#include "platform/options.h"
#include "platform/platform.h"

namespace qm {

struct Engine;

// Thrown between frames when a pack has succeeded: the run ends for the new game.
struct GameReload {};

// How often the source folder is looked at, in milliseconds of the run's clock.
inline constexpr uint32_t kSourceLookMs = 1000;

// Every file under `dir` with its time and size: names starting with '.'
// (an editor's swap files, a version control folder) and the folders in
// `skipped` are left out. A folder that cannot be read gives what could be.
SourceSnapshot ScanSourceFolder(const std::string& dir, const std::vector<std::string>& skipped);
// Takes one look at the folder: true when the folder changed since the last
// pack and has stayed as it was since the look before (a burst of changes
// packs once, after it). The first look only learns the folder. Only the
// files the filter counts as sources count (every file without one).
bool SourcesSettled(SourceChangeTracker& t, SourceSnapshot now, const SourceFilter* filter = nullptr);
// Whether a file of the folder (by its name there) counts as a source.
bool IsSource(const SourceFilter& f, const std::string& name);
// The files and folders the run writes (its options' files, its settings
// file, its save folder), for the filter.
void NoteOwnFiles(SourceFilter& f, Engine& e);
// quillkit in the folder of the running program.
std::string PackerBesideProgram();

// Between frames of a watched run: a look at the sources when one is due, a
// pack started or finished. Throws GameReload after a successful pack.
void ServiceWatch(Engine& e);
// The replay of a reloaded game reached the frame the run had reached: from
// now on it plays live.
void EndFastReplay(Engine& e);

// A fatal error stopped the run: a replay running fast ends (the error is
// shown as in any run), and a watched run keeps the error for the window.
void WatchedRunStopped(Engine& e, const std::string& error);

// The program with --watch: runs the game, and after each successful pack the
// new one, on the same platform (the same window), until the program ends.
// `packer` is the quillkit to run (empty: the one beside the program). Returns
// the exit status; 2 when the watch cannot start.
int RunWatching(std::unique_ptr<Platform> platform, const LaunchOptions& launch, const std::string& packer = "");

}  // namespace qm

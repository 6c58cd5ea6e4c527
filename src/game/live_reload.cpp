#include "game/live_reload.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/engine.h"
#include "game/debugger.h"
#include "game/frame.h"
#include "platform/paths.h"
#include "platform/settings.h"

extern char** environ;

namespace qm {

namespace {

namespace fs = std::filesystem;

// The most of a pack's output shown over the window.
constexpr size_t kPackNoticeLimit = 4000;

std::string ReadWatchedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

std::string NormalFolder(const std::string& dir) {
  std::error_code ec;
  std::string s = fs::absolute(dir, ec).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void ShowPackFailure(Engine& e, const std::string& why) {
  WatchState& w = e.watch;
  std::string text = "Packing " + w.sourceDir + " failed; the game goes on as it was.\n\n" + why;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::fprintf(stderr, "quillmoor: %s\n", text.c_str());
  std::fflush(stderr);
  if (text.size() > kPackNoticeLimit) text = text.substr(0, kPackNoticeLimit) + "\n...";
  e.platform->ShowNotice(text);
}

// A pack of the sources; `listing`: only to find out which files they are.
void StartPack(Engine& e, bool listing = false) {
  WatchState& w = e.watch;
  w.packAgain = false;
  w.listing = listing;
  ++w.packCount;
  const fs::path dir = fs::path(w.workDir) / ("pack-" + std::to_string(w.packCount));
  std::error_code ec;
  fs::create_directories(dir, ec);
  w.packTarget = (dir / e.settings.programFileName).string();
  w.packLog = (fs::path(w.workDir) / "pack.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, w.packLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  // The packer holds none of the game's files or its window's connection.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // What the pack reads is what the watch looks at from then on.
  std::filesystem::remove(w.sourcesList, ec);
  const char* argv[] = {w.packer.c_str(), "pack", w.sourceDir.c_str(), w.packTarget.c_str(),
                        "--sources", w.sourcesList.c_str(), nullptr};
  pid_t pid = -1;
  const int err = posix_spawn(&pid, w.packer.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    w.listing = false;
    ShowPackFailure(e, "cannot run " + w.packer + ": " + std::strerror(err));
    return;
  }
  w.packPid = pid;
  if (w.listing) return;
  std::fprintf(stderr, "quillmoor: %s changed: packing it again\n", w.sourceDir.c_str());
  std::fflush(stderr);
}

// The files the pack just ended read, when it could say.
void ReadSourcesList(WatchState& w) {
  std::ifstream in(w.sourcesList, std::ios::binary);
  if (!in) return;
  std::set<std::string> files;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.insert(line);
  if (!files.empty()) w.filter.read = std::move(files);
}

// The pack has ended with `status` (as waitpid gives it).
void FinishPack(Engine& e, int status) {
  WatchState& w = e.watch;
  w.packPid = -1;
  ReadSourcesList(w);
  const bool listing = w.listing;
  w.listing = false;
  if (w.packAgain) {
    // The sources changed while it ran: what it made is already old.
    StartPack(e);
    return;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string log = ReadWatchedFile(w.packLog);
    if (log.empty())
      log = WIFSIGNALED(status) ? "quillkit ended by signal " + std::to_string(WTERMSIG(status))
                                : "quillkit ended with status " + std::to_string(WEXITSTATUS(status));
    // The first pack only looked at the sources: a failure shows when they change.
    if (!listing) ShowPackFailure(e, log);
    return;
  }
  if (listing) return;
  w.newGame = w.packTarget + ".KZ0";
  // A game stopped in its replay replays the same run again, to the same frame.
  if (!w.stoppedInReplay) {
    w.replayText = e.recorder.kept;
    w.replayUntil = e.frame.framePasses;
    w.segmentStarts = e.inputScript.segmentStart;
  }
  w.reloading = true;
  e.platform->ShowNotice("");
  throw GameReload{};
}

// Waits for the pack running: at once (`block`: headless, so that a run repeats), or only when it has ended.
void CollectPack(Engine& e, bool block) {
  WatchState& w = e.watch;
  if (w.packPid <= 0) return;
  int status = 0;
  pid_t got;
  do got = ::waitpid(w.packPid, &status, block ? 0 : WNOHANG);
  while (got < 0 && errno == EINTR);
  if (got == w.packPid) {
    FinishPack(e, status);
  } else if (got < 0) {
    w.packPid = -1;
    ShowPackFailure(e, std::string("lost the pack: ") + std::strerror(errno));
  }
}

void StopPack(WatchState& w) {
  if (w.packPid <= 0) return;
  ::kill(w.packPid, SIGTERM);
  int status = 0;
  while (::waitpid(w.packPid, &status, 0) < 0 && errno == EINTR) {
  }
  w.packPid = -1;
}

// A watched game stopped by a fatal error, in the window: the window stays with
// the error over it, and the sources are watched on, so that a pack that mends
// them starts the game again where it was. False when the player closes the
// window instead.
bool WaitForMendingPack(Engine& e) {
  WatchState& w = e.watch;
  e.platform->ShowNotice("The game stopped: " + w.stopped + "\n\nIt starts again from frame " +
                         std::to_string(w.stoppedInReplay ? w.replayUntil : e.frame.framePasses) +
                         " once its sources are packed again; close the window to quit.");
  for (;;) {
    WindowMessage m;
    while (e.platform->PeekMessage(m))
      if (m.type == MsgType::Close || m.type == MsgType::Destroy || m.type == MsgType::Quit) return false;
    if (!e.platform->HasMainWindow()) return false;
    try {
      ServiceWatch(e);
    } catch (const GameReload&) {
      return true;
    }
    e.platform->WaitUntil(e.platform->Milliseconds() + 50);
  }
}

bool InsideFolder(const std::string& inner, const std::string& outer) {
  return inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace

SourceSnapshot ScanSourceFolder(const std::string& dir, const std::vector<std::string>& skipped) {
  SourceSnapshot snap;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  const fs::recursive_directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    std::error_code fe;
    bool skip = !name.empty() && name[0] == '.';
    if (!skip && it->is_directory(fe)) {
      const std::string normal = NormalFolder(p.string());
      for (const std::string& s : skipped) skip = skip || normal == s;
    }
    if (skip) {
      if (it->is_directory(fe)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(fe)) continue;
    const uintmax_t size = it->file_size(fe);
    if (fe) continue;
    const fs::file_time_type time = it->last_write_time(fe);
    if (fe) continue;
    snap[p.lexically_relative(dir).string()] = {
        static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()),
        static_cast<int64_t>(size)};
  }
  return snap;
}

bool IsSource(const SourceFilter& f, const std::string& name) {
  const std::string path = f.folder + "/" + name;
  if (f.ownFiles.count(path)) return false;
  for (const std::string& d : f.ownFolders)
    if (InsideFolder(path, d)) return false;
  return !f.read || name == "game.toml" || f.read->count(path) > 0;
}

bool SourcesSettled(SourceChangeTracker& t, SourceSnapshot now, const SourceFilter* filter) {
  if (!t.seen) {
    t.seen = true;
    t.last = std::move(now);
    return false;
  }
  // The whole folder is kept, and compared as the filter sees it now: the
  // filter may change between two looks (a pack said what it read).
  auto counted = [&](const SourceSnapshot& s) {
    if (!filter) return s;
    SourceSnapshot c;
    for (const auto& [name, stamp] : s)
      if (IsSource(*filter, name)) c.emplace(name, stamp);
    return c;
  };
  const bool changed = counted(now) != counted(t.last);
  t.last = std::move(now);
  if (changed) {
    t.pending = true;
    return false;
  }
  if (!t.pending) return false;
  t.pending = false;
  return true;
}

void NoteOwnFiles(SourceFilter& f, Engine& e) {
  const LaunchOptions& l = e.launch;
  for (const std::string* p : {&l.recordPath, &l.dumpVarsPath, &l.audioOutPath, &l.speechLogPath, &IniPath(e)})
    if (!p->empty()) f.ownFiles.insert(NormalFolder(*p));
  for (const Screenshot& shot : l.screenshots) f.ownFiles.insert(NormalFolder(shot.path));
  // A folder the run writes into, unless it holds the sources themselves.
  auto folder = [&](const std::string& dir) {
    const std::string d = NormalFolder(dir);
    if (!dir.empty() && d != f.folder && !InsideFolder(f.folder, d)) f.ownFolders.push_back(d);
  };
  folder(l.printToPath);
  folder(DriveFolder(e.settings.paths, 'C'));
}

std::string PackerBesideProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "quillkit";
  return (self.parent_path() / "quillkit").string();
}

void ServiceWatch(Engine& e) {
  WatchState& w = e.watch;
  if (w.sourceDir.empty() || e.inputScript.fastReplay) return;
  const bool headless = e.platform->IsHeadless();
  CollectPack(e, false);
  const uint32_t now = e.platform->Milliseconds();
  if (w.looked && now - w.lastLook < kSourceLookMs) return;
  if (!w.looked) {
    // The run's own files are no sources; a first pack, whose game is not
    // used, finds out which files are.
    NoteOwnFiles(w.filter, e);
    if (!w.filter.read && w.packPid <= 0) {
      StartPack(e, true);
      if (headless) CollectPack(e, true);
    }
  }
  w.lastLook = now;
  w.looked = true;
  if (!SourcesSettled(w.tracker, ScanSourceFolder(w.sourceDir, w.skipped), &w.filter)) return;
  if (w.packPid > 0) {
    w.packAgain = true;
    return;
  }
  StartPack(e);
  // A headless run has nobody to go on for: it waits, so that where the new game takes over repeats.
  if (headless) CollectPack(e, true);
}

void EndFastReplay(Engine& e) {
  InputScriptState& s = e.inputScript;
  if (!s.fastReplay) return;
  s.fastReplay = false;
  DebuggerState& i = e.debugger;
  i.paused = e.inspector.shown && e.watch.paused;
  i.stepping = false;
  i.stoppedAt.clear();
  for (const Breakpoint& b : e.watch.breakpoints) i.breakpoints.push_back(b);
  e.watch.breakpoints.clear();
  ArmDebugger(e);
  e.watch.paused = false;
  e.platform->SetFastForward(false);
  std::fprintf(stderr, "quillmoor: the game packed again goes on from frame %lld\n",
               static_cast<long long>(e.frame.framePasses));
  std::fflush(stderr);
}

void WatchedRunStopped(Engine& e, const std::string& error) {
  if (e.watch.sourceDir.empty()) return;
  e.watch.stopped = error;
  e.watch.stoppedInReplay = e.inputScript.fastReplay;
  if (!e.inputScript.fastReplay) return;
  e.inputScript.fastReplay = false;
  e.platform->SetFastForward(false);
}

int RunWatching(std::unique_ptr<Platform> platform, const LaunchOptions& launch, const std::string& packer) {
  WatchState w;
  std::error_code ec;
  w.sourceDir = NormalFolder(launch.watchDir);
  if (!fs::is_regular_file(fs::path(w.sourceDir) / "game.toml", ec)) {
    std::fprintf(stderr, "quillmoor: --watch needs a game's source folder, with its game.toml: '%s' has none\n",
                 launch.watchDir.c_str());
    return 2;
  }
  w.packer = packer.empty() ? PackerBesideProgram() : packer;
  if (::access(w.packer.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "quillmoor: --watch packs the game with quillkit, beside the program: '%s' cannot be run\n",
                 w.packer.c_str());
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillmoor-watch-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::fprintf(stderr, "quillmoor: --watch cannot make a folder for its packs in '%s': %s\n",
                 tmp && *tmp ? tmp : "/tmp", std::strerror(errno));
    return 2;
  }
  w.workDir = pattern;
  w.sourcesList = w.workDir + "/sources.txt";
  w.filter.folder = w.sourceDir;
  // The running game's own folder, when it lies in the sources (out/), is no source.
  const std::string gameFolder =
      launch.gamePath.empty() ? NormalFolder(".") : NormalFolder(fs::path(NormalFolder(launch.gamePath)).parent_path());
  if (InsideFolder(gameFolder, w.sourceDir)) w.skipped.push_back(gameFolder);

  auto e = std::make_unique<Engine>(std::move(platform), launch);
  // The settings file as it was when the run began: a replay starts from it again.
  const std::string iniPath = IniPath(*e);
  std::optional<std::string> iniText;
  if (fs::exists(iniPath, ec)) iniText = ReadWatchedFile(iniPath);
  e->watch = std::move(w);
  int code = 0;
  for (;;) {
    code = RunGuarded(*e);
    if (!e->watch.reloading && !e->watch.stopped.empty() && !e->settings.programFileName.empty() &&
        !e->platform->IsHeadless() && e->platform->HasMainWindow() && !WaitForMendingPack(*e))
      break;
    if (!e->watch.reloading) break;
    WatchState carried = std::move(e->watch);
    carried.reloading = false;
    carried.stopped.clear();
    carried.stoppedInReplay = false;
    ++carried.reloads;
    carried.breakpoints = e->debugger.breakpoints;
    carried.paused = e->debugger.paused;
    LaunchOptions next = launch;
    next.gamePath = carried.newGame;
    next.seed = e->launch.seed;  // the run's, which its recording gives too
    next.inspect = e->inspector.shown;
    const int32_t active = e->window.active, focused = e->window.focused;
    std::unique_ptr<Platform> p = std::move(e->platform);
    e.reset();
    if (iniText) {
      std::ofstream out(iniPath, std::ios::binary | std::ios::trunc);
      out << *iniText;
    } else {
      fs::remove(iniPath, ec);
    }
    // The packs before this one are no longer used.
    const std::string current = fs::path(carried.newGame).parent_path().filename().string();
    for (const fs::directory_entry& d : fs::directory_iterator(carried.workDir, ec))
      if (d.is_directory(ec) && d.path().filename().string() != current) fs::remove_all(d.path(), ec);
    e = std::make_unique<Engine>(std::move(p), next);
    e->watch = std::move(carried);
    e->window.active = active;
    e->window.focused = focused;
    if (e->watch.replayUntil <= 0) {  // nothing to replay
      e->debugger.breakpoints = std::move(e->watch.breakpoints);
      ArmDebugger(*e);
    }
  }
  StopPack(e->watch);
  fs::remove_all(e->watch.workDir, ec);
  return code;
}

}  // namespace qm

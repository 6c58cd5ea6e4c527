#include "quillkit/test_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "packer/game_builder.h"
#include "packer/manifest.h"
#include "packer/manifest_tests.h"
#include "platform/input_script.h"

extern char** environ;

namespace qm {

namespace {

namespace fs = std::filesystem;

struct TestRun {
  int status = -1;  // the engine's exit status, -1 when it did not exit
  int signal = 0;
  std::string log;  // what it printed
};

// Whether the input file gives its own seed.
bool InputHasSeed(const fs::path& input) {
  std::ifstream in(input, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  InputScriptFile file;
  int32_t line = 0;
  std::string why;
  return ParseInputScript(text.str(), file, line, why) && file.seed.has_value();
}

// Runs the engine with `args` in `folder` (its current folder `cwd`), HOME and
// the XDG folders inside `folder`, what it prints kept in folder/log.txt.
TestRun RunEngine(const fs::path& engine, const std::vector<std::string>& args, const fs::path& folder,
                  const fs::path& cwd) {
  TestRun run;
  const std::string home = folder.string();
  std::vector<std::string> env;
  for (char** v = environ; *v; ++v) {
    const std::string e = *v;
    const std::string key = e.substr(0, e.find('='));
    if (key != "HOME" && key != "XDG_CONFIG_HOME" && key != "XDG_DATA_HOME" && key != "XDG_RUNTIME_DIR") env.push_back(e);
  }
  env.push_back("HOME=" + home);
  env.push_back("XDG_CONFIG_HOME=" + home + "/config");
  env.push_back("XDG_DATA_HOME=" + home + "/data");
  env.push_back("XDG_RUNTIME_DIR=" + home);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = engine.string();
  argv.push_back(program.data());
  std::vector<std::string> argsCopy = args;
  for (std::string& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string logPath = (folder / "log.txt").string();
  const std::string dir = cwd.string();
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    run.log = "cannot write " + logPath;
    return run;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after a fork in a program of several threads.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid < 0) {
    run.log = "cannot start " + program;
    return run;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  std::ifstream in(logPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.log = text.str();
  return run;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The test's verdict: "" when it passed, else why, with the lines that say more.
std::string Verdict(const ManifestTest& test, const TestRun& run, std::vector<std::string>& more) {
  const std::vector<std::string> lines = LinesOf(run.log);
  if (run.status == 0) return "";
  if (run.status == 3) {
    for (const std::string& l : lines)
      if (l.rfind(test.inputAsGiven + ":", 0) == 0) more.push_back(l);
    return "expectations failed";
  }
  const size_t from = lines.size() > 10 ? lines.size() - 10 : 0;
  more.assign(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
  if (run.signal) return "the engine was stopped by signal " + std::to_string(run.signal);
  if (run.status == 1) return "the game stopped with an error";
  if (run.status == 127 || run.status < 0) return "the engine could not be run";
  return "the engine ended with status " + std::to_string(run.status);
}

int Usage(const std::string& why) {
  std::cerr << "quillkit test: " << why
            << "\n\nusage: quillkit test GAMEDIR [-j JOBS] [--engine PATH]\n";
  return 2;
}

}  // namespace

std::filesystem::path EngineBesideThisTool() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("quillmoor") : self.parent_path() / "quillmoor";
}

std::vector<std::string> TestRunOptions(const ManifestTest& t, const fs::path& game, const fs::path& folder) {
  std::vector<std::string> args = {"--headless", "--game", game.string(), "--ini", (folder / "settings.ini").string(),
                                   "--input", t.inputAsGiven, "--frames", std::to_string(t.frames),
                                   // What the game prints comes out, as for a player with a printer.
                                   "--print-to", (folder / "prints").string()};
  // The game's own texts unless the test names a language: never the desktop's.
  args.push_back("--language");
  args.push_back(t.language);
  if (!t.saveAsGiven.empty()) {
    args.push_back("--load");
    args.push_back(fs::absolute(t.save).string());
  }
  // The same run every time: the manifest's seed, else the input's own, else 0.
  if (t.seed || !InputHasSeed(t.input)) {
    args.push_back("--seed");
    args.push_back(std::to_string(t.seed.value_or(0)));
  }
  return args;
}

int RunGameTests(int argc, char** argv) {
  std::string gameDir;
  fs::path engine = EngineBesideThisTool();
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-j" || arg == "--jobs" || arg == "--engine") {
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--engine") {
        engine = value;
        continue;
      }
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || n < 1 || n > 256) return Usage(arg + " needs a number 1 to 256, not '" + value + "'");
      jobs = static_cast<unsigned>(n);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (!gameDir.empty()) {
      return Usage("one GAMEDIR only");
    } else {
      gameDir = arg;
    }
  }
  if (gameDir.empty()) return Usage("test needs GAMEDIR");
  const std::vector<ManifestTest> tests = ReadManifestTests(gameDir);

  // A folder of its own for the packed game and each test's settings and saves.
  std::string pattern = (fs::temp_directory_path() / "quillkit-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::cerr << "quillkit test: cannot make a folder in " << fs::temp_directory_path().string() << "\n";
    return 1;
  }
  const fs::path work = fs::absolute(pattern);
  struct RemoveWork {
    fs::path path;
    ~RemoveWork() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeWork{work};
  const std::string name = GameNameOf(gameDir);
  PackWarnings warnings;
  WriteGameFiles(PackGame(gameDir, &warnings), work, name);
  for (const std::string& w : warnings) std::cerr << "quillkit test: warning: " << w << "\n";

  // A test and those that continue it form a chain, played one after another
  // in one folder; chains run side by side, at most `jobs` at a time. Results
  // are reported in the manifest's order.
  std::vector<std::vector<size_t>> chains;
  std::vector<size_t> chainOf(tests.size());
  for (size_t i = 0; i < tests.size(); ++i) {
    if (tests[i].continues) {
      chainOf[i] = chainOf[*tests[i].continues];
    } else {
      chainOf[i] = chains.size();
      chains.emplace_back();
    }
    chains[chainOf[i]].push_back(i);
  }
  std::vector<std::promise<TestRun>> done(tests.size());
  std::vector<std::future<TestRun>> results;
  for (auto& p : done) results.push_back(p.get_future());
  std::mutex next;
  size_t nextChain = 0;
  auto worker = [&] {
    for (;;) {
      size_t c;
      {
        std::lock_guard<std::mutex> lock(next);
        if (nextChain >= chains.size()) return;
        c = nextChain++;
      }
      for (const size_t i : chains[c]) {
        const ManifestTest& t = tests[i];
        const fs::path folder = work / ("test-" + std::to_string(chains[c].front() + 1));
        std::error_code ec;
        fs::create_directories(folder / "config", ec);
        fs::create_directories(folder / "data", ec);
        if (!t.continues) {
          std::ofstream ini(folder / "settings.ini", std::ios::binary);
          ini << "[" << name << "]\n";
          for (const auto& [key, value] : t.settings) ini << key << "=" << value << "\n";
        }
        done[i].set_value(RunEngine(engine, TestRunOptions(t, work / (name + ".KZ0"), folder), folder, gameDir));
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned j = 0; j < std::min<size_t>(jobs, chains.size()); ++j) pool.emplace_back(worker);
  int passed = 0, failed = 0;
  for (size_t i = 0; i < tests.size(); ++i) {
    const TestRun run = results[i].get();
    std::vector<std::string> more;
    const std::string why = Verdict(tests[i], run, more);
    if (why.empty()) {
      ++passed;
      std::cout << "PASS " << tests[i].name << " (" << tests[i].frames << " frames)\n";
    } else {
      ++failed;
      std::cout << "FAIL " << tests[i].name << ": " << why << "\n";
      for (const std::string& l : more) std::cout << "    " << l << "\n";
    }
    std::cout.flush();
  }
  for (std::thread& t : pool) t.join();
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace qm

/*
 * Runs a game's manifest tests: it packs the game into a temporary folder and plays each test in a
 * headless engine process, then reports the results. RunGameTests reads the command line and the
 * manifest's tests, and groups each test with those that continue it into chains. Worker threads
 * take the chains and call RunEngine with options from TestRunOptions. Each run's status and
 * captured log pass through a promise to the main thread, which reads them in manifest order and
 * turns them into verdicts with Verdict and PicturesOf. It then prints them, can write HTML and
 * JUnit reports, and can accept shown pictures as the expected ones.
 */
#include "quillkit/test_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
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

// The process environment, which RunEngine copies so that each engine sees the caller's variables
// apart from the home and XDG folders it replaces.
extern char** environ;

namespace qm {

namespace {

namespace fs = std::filesystem;

struct TestRun {
  int status = -1;  // the engine's exit status, -1 when it did not exit
  // The number of the signal that ended the engine, 0 when no signal ended it; status stays -1 in
  // that case.
  int signal = 0;
  std::string log;  // what it printed
  // Wall time from the fork until the engine is reaped, summed into the JUnit report's totals.
  double seconds = 0;
};

// A picture check that failed: its expected picture, the picture shown, and
// their difference (empty when the expected picture was missing).
struct PictureResult {
  // Paths as the engine printed them after "reference:", "actual:" and "difference:"; actual and
  // difference stay empty when their lines are absent.
  std::string reference, actual, difference;
};

// Whether the input file gives its own seed.
bool InputHasSeed(const fs::path& input) {
  // An input that cannot be read or parsed counts as having no seed, so TestRunOptions then passes
  // one of its own.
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
  // Every variable whose name is not one of the four folder keys is kept; an entry without '='
  // uses its whole text as the key.
  for (char** v = environ; *v; ++v) {
    const std::string e = *v;
    const std::string key = e.substr(0, e.find('='));
    if (key != "HOME" && key != "XDG_CONFIG_HOME" && key != "XDG_DATA_HOME" && key != "XDG_RUNTIME_DIR") env.push_back(e);
  }
  // HOME and XDG_RUNTIME_DIR both point at the folder itself, while config and data point at
  // subfolders that the worker creates before the run.
  env.push_back("HOME=" + home);
  env.push_back("XDG_CONFIG_HOME=" + home + "/config");
  env.push_back("XDG_DATA_HOME=" + home + "/data");
  env.push_back("XDG_RUNTIME_DIR=" + home);
  // argv and envp point into the strings of env, argsCopy and program, so those must live until
  // execve; all of them are built before the fork, so the child need not allocate.
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = engine.string();
  argv.push_back(program.data());
  // A copy, because execve takes non-const char pointers and args is const.
  std::vector<std::string> argsCopy = args;
  for (std::string& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string logPath = (folder / "log.txt").string();
  const std::string dir = cwd.string();
  // O_CLOEXEC keeps this descriptor out of the engine itself; the copies that dup2 makes on
  // descriptors 1 and 2 do not carry the flag and stay open across execve.
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    run.log = "cannot write " + logPath;
    return run;
  }
  const auto began = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  // In the child, a failing chdir or execve ends it with status 127, which Verdict reports as an
  // engine that could not be run.
  if (pid == 0) {
    // Only calls that are safe after a fork in a program of several threads.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(log);
  // A failed fork leaves status at -1, which Verdict also reads as an engine that could not be
  // run.
  if (pid < 0) {
    run.log = "cannot start " + program;
    return run;
  }
  int status = 0;
  // waitpid is called again whenever a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  // The log is read back from the file after the engine has exited, so it holds everything the
  // engine wrote to stdout and stderr.
  std::ifstream in(logPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.log = text.str();
  return run;
}

// Splits on '\n'; a last line without a newline is kept, and an empty text gives no lines.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// rfind starting at position 0 can only match at the start of the string.
bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// The pictures of the picture checks that failed, as the engine names them.
std::vector<PictureResult> PicturesOf(const std::string& log) {
  std::vector<PictureResult> out;
  for (const std::string& l : LinesOf(log)) {
    // The substr offsets 15, 12 and 16 are the prefix lengths, so only the path remains; actual
    // and difference lines attach to the latest reference and are dropped if they come before the
    // first one.
    if (StartsWith(l, "    reference: ")) {
      out.push_back({l.substr(15), "", ""});
    } else if (!out.empty() && StartsWith(l, "    actual: ")) {
      out.back().actual = l.substr(12);
    } else if (!out.empty() && StartsWith(l, "    difference: ")) {
      out.back().difference = l.substr(16);
    }
  }
  return out;
}

// The test's verdict: "" when it passed, else why, with the lines that say more.
std::string Verdict(const ManifestTest& test, const TestRun& run, std::vector<std::string>& more) {
  const std::vector<std::string> lines = LinesOf(run.log);
  // Status 0 passes whatever the log says; status 3 means failed expectations, and any other
  // status is an error.
  if (run.status == 0) return "";
  if (run.status == 3) {
    bool failure = false;
    for (const std::string& l : lines) {
      // A failed line of the input file, and the pictures it wrote.
      if (StartsWith(l, test.inputAsGiven + ":")) {
        failure = true;
        more.push_back(l);
      } else if (failure && StartsWith(l, "    ")) {
        more.push_back(l.substr(4));
      } else {
        failure = false;
      }
    }
    return "expectations failed";
  }
  // The last lines it printed; a fault in a script from the line that names it in the author's words.
  size_t from = lines.size() > 10 ? lines.size() - 10 : 0;
  for (size_t i = 1; i < lines.size(); ++i)
    if (StartsWith(lines[i], "    the engine: ")) {
      from = std::min(from, i - 1);
      break;
    }
  more.assign(lines.begin() + static_cast<std::ptrdiff_t>(from),
              lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), from + 12)));
  // The signal is checked before the status, because a signalled run keeps status -1 and would
  // otherwise be reported as not run.
  if (run.signal) return "the engine was stopped by signal " + std::to_string(run.signal);
  if (run.status == 1) return "the game stopped with an error";
  // 127 is the child's exit after a failed chdir or execve; -1 covers a log that could not be
  // opened and a failed fork.
  if (run.status == 127 || run.status < 0) return "the engine could not be run";
  return "the engine ended with status " + std::to_string(run.status);
}

// Prints the reason and the usage to stderr and returns 2, the status for a command line that does
// not fit.
int Usage(const std::string& why) {
  std::cerr << "quillkit test: " << why
            << "\n\nusage: quillkit test GAMEDIR [-j JOBS] [--engine PATH] [--artifacts DIR] [--report FILE.html]\n"
               "                     [--junit FILE.xml] [--accept [NAME...]]\n";
  return 2;
}

// Escapes the five characters that have meaning in HTML text and attribute values; every other
// byte, UTF-8 included, passes through unchanged.
std::string HtmlText(const std::string& s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Text fit for an XML document: its markup characters escaped, characters XML
// forbids and bytes that are not UTF-8 written as '?'.
std::string XmlText(const std::string& s) {
  std::string clean;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The length of a UTF-8 sequence, read from its lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2,
    // 1110xxxx gives 3 and 11110xxx gives 4; anything else, such as a stray continuation byte,
    // gives 0.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) n = 0;
    // Each following byte must have the form 10xxxxxx; a truncated or broken sequence is replaced
    // by a single '?' and the scan resumes at the next byte.
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) n = 0;
    // XML 1.0 forbids control characters other than tab, newline and carriage return, so these
    // also become '?'.
    if (n == 0 || (n == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      clean += '?';
      ++i;
      continue;
    }
    clean.append(s, i, n);
    i += n;
  }
  // The escaped characters are plain ASCII, so escaping after the byte check cannot bring back a
  // forbidden byte.
  return HtmlText(clean);
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each group of three bytes becomes four digits; a last group of one or two bytes is padded with
  // '=', so one leftover byte gives two digits and "==".
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// A missing file gives an empty string, which HtmlPicture shows as "(none)".
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One test's outcome, for the reports.
struct TestOutcome {
  // Points into the tests vector of RunGameTests, which outlives every outcome.
  const ManifestTest* test = nullptr;
  std::string why;                  // empty: passed
  // The lines Verdict chose, printed under FAIL and written into both reports.
  std::vector<std::string> more;
  std::vector<PictureResult> pictures;
  TestRun run;
};

// A picture of the report, within the page itself.
std::string HtmlPicture(const std::string& title, const std::string& path) {
  // Pictures are embedded as base64 data URIs so the report file works on its own; an empty path,
  // or an empty or missing file, gives "(none)".
  std::string cell = "<figure><figcaption>" + HtmlText(title) + "<br><small>" + HtmlText(path) + "</small></figcaption>";
  const std::string bytes = path.empty() ? std::string() : ReadBytes(path);
  if (bytes.empty())
    cell += "<p>(none)</p>";
  else
    cell += "<img alt=\"" + HtmlText(title) + "\" src=\"data:image/png;base64," + Base64(bytes) + "\">";
  return cell + "</figure>";
}

bool WriteHtmlReport(const fs::path& file, const std::string& game, const std::vector<TestOutcome>& outcomes) {
  std::ofstream out(file, std::ios::binary);
  size_t failed = 0;
  // A bool adds as 0 or 1, so this counts the outcomes that have a reason.
  for (const TestOutcome& o : outcomes) failed += !o.why.empty();
  out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" << HtmlText(game)
      << ": tests</title>\n<style>body{font-family:sans-serif;margin:1em 2em}.pass{color:#176317}.fail{color:#a31515}"
         "pre{background:#f4f4f4;padding:.5em;white-space:pre-wrap}figure{display:inline-block;margin:.5em;"
         "vertical-align:top}img{max-width:100%;border:1px solid #888;image-rendering:pixelated}"
         "section{border-top:1px solid #ccc;margin-top:1em}</style></head><body>\n<h1>"
      << HtmlText(game) << ": " << outcomes.size() - failed << " passed, " << failed << " failed</h1>\n";
  for (const TestOutcome& o : outcomes) {
    const bool pass = o.why.empty();
    out << "<section><h2 class=\"" << (pass ? "pass" : "fail") << "\">" << (pass ? "PASS " : "FAIL ")
        << HtmlText(o.test->name) << "</h2>\n<p>" << HtmlText(o.test->inputAsGiven) << ", " << o.test->frames
        << " frames" << (pass ? "" : ": " + HtmlText(o.why)) << "</p>\n";
    if (!o.more.empty()) {
      out << "<pre>";
      for (const std::string& l : o.more) out << HtmlText(l) << "\n";
      out << "</pre>\n";
    }
    for (const PictureResult& p : o.pictures) {
      out << "<div>" << HtmlPicture("expected", p.reference) << HtmlPicture("shown", p.actual);
      if (!p.difference.empty()) out << HtmlPicture("difference", p.difference);
      out << "</div>\n";
    }
    out << "</section>\n";
  }
  out << "</body></html>\n";
  // The stream's state after all writes tells whether the file could be opened and fully written.
  return static_cast<bool>(out);
}

bool WriteJunitReport(const fs::path& file, const std::string& game, const std::vector<TestOutcome>& outcomes) {
  std::ofstream out(file, std::ios::binary);
  size_t failed = 0;
  double seconds = 0;
  for (const TestOutcome& o : outcomes) {
    failed += !o.why.empty();
    seconds += o.run.seconds;
  }
  char time[32];
  // The total is the sum of each run's seconds, not the elapsed time, because chains run side by
  // side.
  std::snprintf(time, sizeof time, "%.3f", seconds);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"quillkit test\" tests=\"" << outcomes.size()
      << "\" failures=\"" << failed << "\" errors=\"0\" time=\"" << time << "\">\n  <testsuite name=\"" << XmlText(game)
      << "\" tests=\"" << outcomes.size() << "\" failures=\"" << failed << "\" errors=\"0\" skipped=\"0\" time=\"" << time
      << "\">\n";
  for (const TestOutcome& o : outcomes) {
    std::snprintf(time, sizeof time, "%.3f", o.run.seconds);
    out << "    <testcase classname=\"" << XmlText(game) << "\" name=\"" << XmlText(o.test->name) << "\" file=\""
        << XmlText(o.test->inputAsGiven) << "\" time=\"" << time << "\"";
    if (o.why.empty()) {
      out << "/>\n";
      continue;
    }
    std::string detail;
    for (const std::string& l : o.more) detail += l + "\n";
    // Status 3 runs are typed as failed expectations and every other failure as an error; the
    // whole log goes into system-out, and only for failures.
    out << ">\n      <failure message=\"" << XmlText(o.why) << "\" type=\"" << (o.run.status == 3 ? "expectations" : "error")
        << "\">" << XmlText(detail) << "</failure>\n      <system-out>" << XmlText(o.run.log)
        << "</system-out>\n    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
  return static_cast<bool>(out);
}

// A name for a test's folder of pictures: its place and the letters of its name.
std::string TestFolderName(size_t index, const std::string& name) {
  // Keeps letters and digits in lowercase, turns each run of other characters into one '-', stops
  // once 40 characters are reached and drops trailing dashes. Example: index 0 and "Boss Fight!"
  // give "test-1-boss-fight"; a name with no letters or digits gives just "test-1".
  std::string slug;
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      slug += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!slug.empty() && slug.back() != '-')
      slug += '-';
    if (slug.size() >= 40) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return "test-" + std::to_string(index + 1) + (slug.empty() ? "" : "-" + slug);
}

}  // namespace

std::filesystem::path EngineBesideThisTool() {
  std::error_code ec;
  // On Linux, /proc/self/exe links to this tool's own file; when it cannot be read, the bare
  // engine name is used instead.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("quillmoor") : self.parent_path() / "quillmoor";
}

std::vector<std::string> TestRunOptions(const ManifestTest& t, const fs::path& game, const fs::path& folder) {
  // The settings file and the printouts live in the test's folder, so the tests of one chain share
  // them.
  std::vector<std::string> args = {"--headless", "--game", game.string(), "--ini", (folder / "settings.ini").string(),
                                   "--input", t.inputAsGiven, "--frames", std::to_string(t.frames),
                                   // What the game prints comes out, as for a player with a printer.
                                   "--print-to", (folder / "prints").string()};
  // The game's own texts unless the test names a language: never the desktop's.
  args.push_back("--language");
  args.push_back(t.language);
  if (!t.saveAsGiven.empty()) {
    args.push_back("--load");
    // Made absolute because the engine runs with the game folder as its current folder, not the
    // tool's.
    args.push_back(fs::absolute(t.save).string());
  }
  // The same run every time: the manifest's seed, else the input's own, else 0.
  if (t.seed || !InputHasSeed(t.input)) {
    // A manifest seed overrides the input's own, and with neither, 0 is passed. Example: no
    // manifest seed and an input with its own seed add no --seed at all.
    args.push_back("--seed");
    args.push_back(std::to_string(t.seed.value_or(0)));
  }
  return args;
}

int RunGameTests(int argc, char** argv) {
  std::string gameDir;
  fs::path engine = EngineBesideThisTool();
  // hardware_concurrency may return 0, so at least one job is used.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool accept = false;
  std::vector<std::string> acceptNames;
  fs::path artifacts, report, junit;
  // Starts at 2, past argv[0] and the command word. The first argument without a dash is GAMEDIR,
  // and later ones are test names for --accept, which may come before or after them.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--accept") {
      accept = true;
    } else if (arg == "-j" || arg == "--jobs" || arg == "--engine" || arg == "--artifacts" || arg == "--report" ||
               arg == "--junit") {
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      const std::string value = argv[++i];
      if (value.empty()) return Usage(arg + " needs a value");
      if (arg == "--engine") {
        engine = value;
        continue;
      }
      if (arg == "--artifacts" || arg == "--report" || arg == "--junit") {
        (arg == "--artifacts" ? artifacts : arg == "--report" ? report : junit) = fs::absolute(value);
        continue;
      }
      // Only -j and --jobs reach this point; the whole value must be a decimal number from 1 to
      // 256.
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || n < 1 || n > 256) return Usage(arg + " needs a number 1 to 256, not '" + value + "'");
      jobs = static_cast<unsigned>(n);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (gameDir.empty()) {
      gameDir = arg;
    } else {
      acceptNames.push_back(arg);
    }
  }
  if (gameDir.empty()) return Usage("test needs GAMEDIR");
  // Extra names are only valid together with --accept.
  if (!acceptNames.empty() && !accept) return Usage("one GAMEDIR only (names of tests follow --accept)");
  const std::vector<ManifestTest> tests = ReadManifestTests(gameDir);
  for (const std::string& n : acceptNames) {
    if (std::none_of(tests.begin(), tests.end(), [&](const ManifestTest& t) { return t.name == n; }))
      return Usage("--accept: the manifest has no test named '" + n + "'");
  }

  // A folder of its own for the packed game and each test's settings and saves.
  std::string pattern = (fs::temp_directory_path() / "quillkit-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern, in place, with a unique suffix and creates the folder.
  if (!::mkdtemp(pattern.data())) {
    std::cerr << "quillkit test: cannot make a folder in " << fs::temp_directory_path().string() << "\n";
    return 1;
  }
  const fs::path work = fs::absolute(pattern);
  // Its destructor removes the work folder on every return below, ignoring errors.
  struct RemoveWork {
    fs::path path;
    ~RemoveWork() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeWork{work};
  const std::string name = GameNameOf(gameDir);
  PackWarnings warnings;
  // Pack warnings are printed but do not stop the tests.
  WriteGameFiles(PackGame(gameDir, &warnings), work, name);
  for (const std::string& w : warnings) std::cerr << "quillkit test: warning: " << w << "\n";

  // A test and those that continue it form a chain, played one after another
  // in one folder; chains run side by side, at most `jobs` at a time. Results
  // are reported in the manifest's order.
  std::vector<std::vector<size_t>> chains;
  std::vector<size_t> chainOf(tests.size());
  // A continuing test joins the chain of the test it continues, whose chain must already exist.
  // Example: if test 1 continues 0 and test 3 continues 1, the chains are {0, 1, 3} and {2}.
  for (size_t i = 0; i < tests.size(); ++i) {
    if (tests[i].continues) {
      chainOf[i] = chainOf[*tests[i].continues];
    } else {
      chainOf[i] = chains.size();
      chains.emplace_back();
    }
    chains[chainOf[i]].push_back(i);
  }
  // One promise per test. Workers set them in chain order while the main thread waits on the
  // futures in manifest order, so output stays in order even when later chains finish first.
  std::vector<std::promise<TestRun>> done(tests.size());
  std::vector<std::future<TestRun>> results;
  for (auto& p : done) results.push_back(p.get_future());
  std::mutex next;
  size_t nextChain = 0;
  // Each worker claims the next unclaimed chain under the mutex and plays its tests one after
  // another, until no chains are left.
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
        // The folder is named after the chain's first test, so a continuing test finds the
        // settings and saves that earlier tests left there.
        const fs::path folder = work / ("test-" + std::to_string(chains[c].front() + 1));
        std::error_code ec;
        fs::create_directories(folder / "config", ec);
        fs::create_directories(folder / "data", ec);
        // Only a test that continues no other writes settings.ini, putting its settings under a
        // section named after the game; continuing tests keep the file as it was left.
        if (!t.continues) {
          std::ofstream ini(folder / "settings.ini", std::ios::binary);
          ini << "[" << name << "]\n";
          for (const auto& [key, value] : t.settings) ini << key << "=" << value << "\n";
        }
        std::vector<std::string> options = TestRunOptions(t, work / (name + ".KZ0"), folder);
        if (!artifacts.empty()) {
          options.push_back("--artifacts");
          // Artifact folders use each test's own index and name, unlike the run folder, which the
          // whole chain shares.
          options.push_back((artifacts / TestFolderName(i, t.name)).string());
        }
        done[i].set_value(RunEngine(engine, options, folder, gameDir));
      }
    }
  };
  std::vector<std::thread> pool;
  // Never more threads than chains; with no tests, no thread starts and nothing runs.
  for (unsigned j = 0; j < std::min<size_t>(jobs, chains.size()); ++j) pool.emplace_back(worker);
  int passed = 0, failed = 0;
  std::vector<TestOutcome> outcomes(tests.size());
  for (size_t i = 0; i < tests.size(); ++i) {
    TestOutcome& o = outcomes[i];
    o.test = &tests[i];
    // Blocks until that test's run is set, so each result prints as soon as it and all earlier
    // ones are done.
    o.run = results[i].get();
    o.why = Verdict(tests[i], o.run, o.more);
    // Only runs with failed expectations have pictures to report or accept.
    if (o.run.status == 3) o.pictures = PicturesOf(o.run.log);
    if (o.why.empty()) {
      ++passed;
      std::cout << "PASS " << tests[i].name << " (" << tests[i].frames << " frames)\n";
    } else {
      ++failed;
      std::cout << "FAIL " << tests[i].name << ": " << o.why << "\n";
      for (const std::string& l : o.more) std::cout << "    " << l << "\n";
    }
    std::cout.flush();
  }
  // Every future has been read, so all runs are over; joining only waits for the workers to leave
  // their loops.
  for (std::thread& t : pool) t.join();
  std::cout << passed << " passed, " << failed << " failed\n";
  // Test failures give status 1; a report or picture that cannot be written also sets 1 below,
  // even when every test passed.
  int status = failed == 0 ? 0 : 1;
  if (!report.empty()) {
    if (WriteHtmlReport(report, name, outcomes)) {
      std::cout << "report: " << report.string() << "\n";
    } else {
      std::cerr << "quillkit test: cannot write " << report.string() << "\n";
      status = 1;
    }
  }
  if (!junit.empty()) {
    if (WriteJunitReport(junit, name, outcomes)) {
      std::cout << "JUnit report: " << junit.string() << "\n";
    } else {
      std::cerr << "quillkit test: cannot write " << junit.string() << "\n";
      status = 1;
    }
  }
  if (accept) {
    // The pictures shown become the expected ones of the tests named (all when none is).
    int accepted = 0;
    // outcomes only hold pictures from failed picture checks, so passing tests have nothing to
    // accept.
    for (const TestOutcome& o : outcomes) {
      if (!acceptNames.empty() &&
          std::find(acceptNames.begin(), acceptNames.end(), o.test->name) == acceptNames.end())
        continue;
      for (const PictureResult& p : o.pictures) {
        std::error_code ec;
        // A shown picture that is missing is skipped without a message.
        if (p.actual.empty() || !fs::exists(p.actual, ec)) continue;
        // The parent folder is created so that a reference that did not exist yet can be written.
        fs::create_directories(fs::path(p.reference).parent_path(), ec);
        fs::copy_file(p.actual, p.reference, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          std::cerr << "quillkit test: cannot copy " << p.actual << " to " << p.reference << ": " << ec.message() << "\n";
          status = 1;
          continue;
        }
        // After a successful copy, the shown picture and its difference are removed; errors from
        // the removal are ignored.
        fs::remove(p.actual, ec);
        if (!p.difference.empty()) fs::remove(p.difference, ec);
        std::cout << "accepted " << p.reference << " (" << o.test->name << ")\n";
        ++accepted;
      }
    }
    std::cout << accepted << (accepted == 1 ? " picture" : " pictures") << " accepted"
              << (accepted ? ": run the tests again to see them pass\n" : "\n");
  }
  return status;
}

}  // namespace qm

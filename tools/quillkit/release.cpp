/*
 * Builds a game's release from its folder: a Debian package, a portable folder with its tar.gz,
 * and (unless --no-web) a zipped web site. ReleaseGame parses the arguments, checks that the
 * engine and every needed tool exist, makes a temporary work folder that is removed on every exit,
 * and fills one Release that each builder then reads. The order of steps matters: the game is
 * packed into work/game first, the web site is exported before any screenshot is taken so that a
 * bad web engine stops the release early, and the screenshots must exist before BuildDeb,
 * BuildAppDir and ZipWebSite copy them. Outside tools run through RunProgram with their output
 * captured in scratch files, and any failure becomes a PackError.
 */
#include "quillkit/release.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "packer/files.h"
#include "packer/game_builder.h"
#include "packer/icon_image.h"
#include "packer/manifest.h"
#include "packer/manifest_tests.h"
#include "packer/release_data.h"
#include "quillkit/export_web.h"
#include "quillkit/test_command.h"

// Declared so a child started without its own environment inherits this process's, and so
// TakeScreenshots can copy it with a few variables replaced.
extern char** environ;

namespace qm {

namespace {

namespace fs = std::filesystem;

// Printed after every argument error, and ReleaseGame then returns 2.
constexpr const char* kReleaseUsage =
    "usage: quillkit release GAMEDIR OUT [--engine PATH] [--web-engine DIR] [--no-web] [-j JOBS]\n";

// The engine's file name inside the package and the portable folder.
constexpr const char* kEngineName = "quillmoor";

// Thrown only inside ReleaseGame's argument loop and caught there, so a bad command line gives the
// usage text and status 2, unlike a PackError, which goes on to the caller.
struct ReleaseArgError {
  std::string why;
};

// --- running the tools ---

struct Ran {
  int status = -1;  // the exit status; -1 when the program could not run or was stopped
  // The child's standard output and error, read back from its scratch files; when the spawn itself
  // fails, err holds that message instead.
  std::string out, err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string and no error.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `args` (the program looked up in PATH) in `cwd`, with `env` when
// given, what it prints kept in files of `scratch`.
Ran RunProgram(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& scratch,
               const std::vector<std::string>* env = nullptr) {
  // Static and atomic so calls made at once from TakeScreenshots's threads never share a file
  // name: two runs numbered 3 and 4 write run-3.out and run-4.out.
  static std::atomic<int> counter{0};
  const int n = ++counter;
  const std::string outPath = (scratch / ("run-" + std::to_string(n) + ".out")).string();
  const std::string errPath = (scratch / ("run-" + std::to_string(n) + ".err")).string();
  // An empty cwd means the current folder, since the chdir action needs a real path.
  const std::string dir = cwd.empty() ? std::string(".") : cwd.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null so a tool can never wait on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files rather than pipes, so the parent can just wait for the child and read
  // afterwards, with no pipe to drain while it runs.
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child changes folder itself before the exec, leaving this process's working folder alone,
  // which matters while other threads are running programs too.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // posix_spawnp takes writable char pointers, so the arguments are copied and the array ends with
  // the null it needs.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // With `env` the child gets exactly those variables; without it, the current environment.
  std::vector<std::string> envCopy = env ? *env : std::vector<std::string>();
  std::vector<char*> envp;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  Ran ran;
  // The program is looked up in PATH; the call returns an error number rather than setting errno.
  const int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn leaves status at -1, so Must treats it as a failure and shows the message kept
  // in err.
  if (started != 0) {
    ran.err = "cannot run " + args[0] + ": " + std::strerror(started);
    return ran;
  }
  int status = 0;
  // Waits again when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child stopped by a signal leaves status at -1.
  if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
  ran.out = ReadText(outPath);
  ran.err = ReadText(errPath);
  // The scratch files are removed whatever happened; an error doing so is ignored.
  std::error_code ec;
  fs::remove(outPath, ec);
  fs::remove(errPath, ec);
  return ran;
}

// A program of PATH, or empty.
fs::path FindProgram(const std::string& name) {
  // An unset PATH falls back to a short default list.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Running to at == size visits an entry after a trailing colon; `end > at` skips every empty
  // entry, so "/a::/b" tries "/a" and "/b" only.
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
    // The first folder holding an executable file of that name wins.
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// Runs a tool that must succeed; its message otherwise.
std::string Must(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& scratch) {
  // Any status other than 0 fails, including -1 for a program that could not start or was stopped.
  const Ran r = RunProgram(args, cwd, scratch);
  if (r.status != 0) {
    // Standard error comes before standard output, and trailing newlines are trimmed; with no
    // output at all the message is just "TOOL failed".
    std::string all = r.err + r.out;
    while (!all.empty() && all.back() == '\n') all.pop_back();
    throw PackError(args[0] + " failed" + (all.empty() ? std::string() : ":\n" + all));
  }
  // Only the standard output is returned.
  return r.out;
}

// --- files ---

void WriteBytes(const fs::path& path, const void* data, size_t size, fs::perms mode = fs::perms(0644)) {
  // Folder errors are ignored here; a write that then fails is reported below instead.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closed before the check so that a failure while flushing the buffer is caught too.
  out.close();
  if (!out) throw PackError("cannot write " + path.string());
  // The mode is set after writing; an error setting it is ignored.
  fs::permissions(path, mode, ec);
}
void WriteText(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  WriteBytes(path, text.data(), text.size(), mode);
}
// The overload for a Bytes buffer, always written with mode 0644.
void WriteBytes(const fs::path& path, const Bytes& bytes) { WriteBytes(path, bytes.data(), bytes.size()); }

// Overwrites an existing target, and throws when the copy fails; the mode is then set, ignoring
// errors.
void CopyFile(const fs::path& from, const fs::path& to, fs::perms mode = fs::perms(0644)) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) throw PackError("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
  fs::permissions(to, mode, ec);
}

// The folders of a tree as the package's tools expect them: 0755.
void OpenFolders(const fs::path& root) {
  std::error_code ec;
  // The iterator never yields the root itself, so its mode is set first.
  fs::permissions(root, fs::perms(0755), ec);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_directory() && !e.is_symlink()) fs::permissions(e.path(), fs::perms(0755), ec);
}

// gzip at the highest level without a time in its header, as Debian's documents are kept.
Bytes Gzipped(const std::string& text) {
  // Zero-initialised so zlib uses its own allocator.
  z_stream z{};
  // Level 9, window bits 31 (15 plus 16 for the gzip wrapper) and memory level 9; no gzip header
  // is set, so zlib writes a zero time and the bytes depend only on the text.
  if (deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw PackError("zlib: cannot compress");
  // deflateBound gives the largest possible output, so the single Z_FINISH call below can finish
  // in one pass.
  Bytes out(deflateBound(&z, text.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  // Trimmed to the bytes actually produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked after deflateEnd so the stream is freed either way.
  if (done != Z_STREAM_END) throw PackError("zlib: cannot compress");
  return out;
}

// The time the release is dated: SOURCE_DATE_EPOCH when set (a build that repeats), else now.
std::time_t ReleaseTime() {
  // An unset or empty variable falls back to the clock.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch && *epoch) {
    char* end = nullptr;
    const long long v = std::strtoll(epoch, &end, 10);
    // The whole value must be a non-negative decimal number: "12x" or "-5" falls back to now.
    if (!*end && v >= 0) return static_cast<std::time_t>(v);
  }
  return std::time(nullptr);
}

// Always in UTC, so the same time gives the same text on any machine.
std::string FormatTime(std::time_t t, const char* format) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  // strftime returns 0 when the text does not fit in 64 characters, which gives an empty string.
  return std::strftime(text, sizeof text, format, &tm) ? std::string(text) : std::string();
}

// --- archives ---

// Every file, folder and link below `root`, in name order, as `prefix`/relative path.
void Archive(const fs::path& root, const fs::path& file, bool zip, const std::string& prefix, std::time_t when) {
  // Every path is gathered first and sorted, because directory order varies between file systems
  // and the archive must come out the same each time.
  std::vector<fs::path> entries;
  std::error_code ec;
  // An error opening or walking the tree ends the loop and is reported next.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root, ec)) entries.push_back(e.path());
  if (ec) throw PackError("cannot read " + root.string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end());
  archive* a = archive_write_new();
  // Frees the archive on every exit from this function, the throws below included.
  struct Free {
    archive* a;
    ~Free() { archive_write_free(a); }
  } freeArchive{a};
  // A zip, or a restricted pax tar through gzip; giving the gzip filter's timestamp option no
  // value leaves the time out of the gzip header.
  bool ok = zip ? archive_write_set_format_zip(a) == ARCHIVE_OK
                : archive_write_set_format_pax_restricted(a) == ARCHIVE_OK && archive_write_add_filter_gzip(a) == ARCHIVE_OK &&
                      archive_write_set_filter_option(a, "gzip", "timestamp", nullptr) == ARCHIVE_OK;
  const std::string target = file.string();
  ok = ok && archive_write_open_filename(a, target.c_str()) == ARCHIVE_OK;
  if (!ok) throw PackError("cannot write " + target + ": " + (archive_error_string(a) ? archive_error_string(a) : "libarchive"));
  for (const fs::path& path : entries) {
    // The prefix becomes the top folder: with prefix "S", root/usr/bin/x is stored as S/usr/bin/x;
    // with an empty prefix, as usr/bin/x.
    const std::string name = (prefix.empty() ? fs::path() : fs::path(prefix)) / path.lexically_relative(root);
    archive_entry* entry = archive_entry_new();
    struct stat st{};
    ::lstat(path.c_str(), &st);
    archive_entry_set_pathname(entry, name.c_str());
    // A fixed time and owner 0 for every entry, so the archive depends only on the files and the
    // release time, not on who built it or when.
    archive_entry_set_mtime(entry, when, 0);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    std::string data;
    if (S_ISLNK(st.st_mode)) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_perm(entry, 0777);
      archive_entry_set_symlink(entry, fs::read_symlink(path, ec).c_str());
    } else if (S_ISDIR(st.st_mode)) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else {
      // The whole file is read into memory before it is written.
      data = ReadText(path);
      archive_entry_set_filetype(entry, AE_IFREG);
      // Only the owner's execute bit decides the mode: a file at 0700 is stored as 0755, one at
      // 0600 as 0644.
      archive_entry_set_perm(entry, (st.st_mode & S_IXUSR) ? 0755 : 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    }
    ok = archive_write_header(a, entry) == ARCHIVE_OK &&
         (data.empty() || archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size()));
    archive_entry_free(entry);
    if (!ok) throw PackError("cannot write " + target + ": " + (archive_error_string(a) ? archive_error_string(a) : "libarchive"));
  }
  // Closing flushes the last data, so its failure is reported too.
  if (archive_write_close(a) != ARCHIVE_OK) throw PackError("cannot write " + target);
}

// --- the texts a release is made of ---

std::string XmlEscaped(const std::string& s) {
  // Escapes the five characters XML reserves, apostrophes included, so a value can go in text or
  // in an attribute.
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// A line of a manual page's text: backslashes as \e, a line that would be a request kept as text.
std::string RoffText(const std::string& s) {
  std::string out;
  for (char c : s) {
    // A backslash becomes roff's \e and a hyphen \- so neither is read as a roff escape or turned
    // into another dash.
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line starting with '.' or '\'' would be read as a request; the zero-width \& in front keeps
  // it text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Words wrapped into lines of at most `width` characters.
std::vector<std::string> Wrapped(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string line;
  // Words are split on any whitespace, so runs of spaces and newlines collapse into single spaces.
  for (std::string word; words >> word;) {
    // A word longer than `width` still goes on a line of its own, unbroken; at width 10, "aaa
    // bbbbbb cc" gives "aaa bbbbbb" (exactly 10) and "cc".
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Adds the trailing slash that the screenshot URLs are joined onto: a homepage ending in "game"
// becomes "game/".
std::string Homepage(const ReleaseData& r) { return r.homepage.back() == '/' ? r.homepage : r.homepage + "/"; }

// A desktop entry; name and comment have backslashes doubled, while exec, the icon id and
// categories go in as they are.
std::string DesktopFile(const ReleaseData& r, const std::string& exec) {
  auto value = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + value(r.name) + "\n"
         "Comment=" + value(r.summary) + "\n"
         "Exec=" + exec + "\n"
         "Icon=" + r.id + "\n"
         "Terminal=false\n"
         "Categories=" + r.categories + "\n";
}

std::string Metainfo(const ReleaseData& r, std::time_t when) {
  // AppStream metainfo for software centres; every value taken from the manifest is XML-escaped
  // except the content rating's ids and values.
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"desktop-application\">\n";
  x += "  <id>" + XmlEscaped(r.id) + "</id>\n";
  x += "  <metadata_license>CC0-1.0</metadata_license>\n";
  x += "  <project_license>" + XmlEscaped(r.licence) + "</project_license>\n";
  x += "  <name>" + XmlEscaped(r.name) + "</name>\n";
  x += "  <summary>" + XmlEscaped(r.summary) + "</summary>\n";
  x += "  <description>\n";
  for (const std::string& p : r.description) x += "    <p>" + XmlEscaped(p) + "</p>\n";
  x += "  </description>\n";
  x += "  <developer_name>" + XmlEscaped(r.developer) + "</developer_name>\n";
  x += "  <update_contact>" + XmlEscaped(r.email) + "</update_contact>\n";
  if (!r.homepage.empty()) x += "  <url type=\"homepage\">" + XmlEscaped(r.homepage) + "</url>\n";
  x += "  <launchable type=\"desktop-id\">" + XmlEscaped(r.id) + ".desktop</launchable>\n";
  // The binary named is the launcher command, the same name the package installs in /usr/games.
  x += "  <provides>\n    <binary>" + XmlEscaped(LauncherName(r)) + "</binary>\n  </provides>\n";
  if (!r.screenshots.empty()) {
    x += "  <screenshots>\n";
    // The first screenshot is the default; image URLs are the homepage plus screenshots/N.png,
    // numbered from 1 as LayOutShare and ZipWebSite number them.
    for (size_t i = 0; i < r.screenshots.size(); ++i) {
      x += i == 0 ? "    <screenshot type=\"default\">\n" : "    <screenshot>\n";
      x += "      <caption>" + XmlEscaped(r.screenshots[i].caption) + "</caption>\n";
      x += "      <image type=\"source\" width=\"640\" height=\"480\">" +
           XmlEscaped(Homepage(r) + "screenshots/" + std::to_string(i + 1) + ".png") + "</image>\n";
      x += "    </screenshot>\n";
    }
    x += "  </screenshots>\n";
  }
  // A rated game with no attributes gets an empty content rating; attributes, when given, replace
  // it.
  if (r.rated && r.contentRating.empty()) x += "  <content_rating type=\"oars-1.1\"/>\n";
  if (!r.contentRating.empty()) {
    x += "  <content_rating type=\"oars-1.1\">\n";
    for (const auto& [id, value] : r.contentRating)
      x += "    <content_attribute id=\"" + id + "\">" + value + "</content_attribute>\n";
    x += "  </content_rating>\n";
  }
  // One release entry, dated with the release time in UTC.
  x += "  <releases>\n    <release version=\"" + XmlEscaped(r.version) + "\" date=\"" + FormatTime(when, "%Y-%m-%d") +
       "\"/>\n  </releases>\n";
  x += "</component>\n";
  return x;
}

std::string ManualPage(const ReleaseData& r, const std::string& game, std::time_t when) {
  const std::string cmd = LauncherName(r);
  std::string upper = cmd;
  // The command in capitals for the page's title line.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Section 6, the manual's section for games, dated with the release time.
  std::string m = ".TH " + upper + " 6 \"" + FormatTime(when, "%Y-%m-%d") + "\" \"" + RoffText(r.version) + "\" \"Games\"\n";
  m += ".SH NAME\n" + RoffText(cmd) + " \\- " + RoffText(r.summary) + "\n";
  m += ".SH SYNOPSIS\n.B " + RoffText(cmd) + "\n[\\fIOPTION\\fR...]\n";
  m += ".SH DESCRIPTION\n";
  for (size_t i = 0; i < r.description.size(); ++i) {
    // A .PP separates paragraphs and never comes before the first.
    if (i) m += ".PP\n";
    // Each paragraph is wrapped at 78 columns and every line is escaped.
    for (const std::string& line : Wrapped(r.description[i], 78)) m += RoffText(line) + "\n";
  }
  m += ".SH OPTIONS\n";
  m += RoffText("The options are the game engine's, passed on to it as they are given; --help lists them.") + "\n";
  m += ".SH FILES\n";
  m += ".TP\n.I ~/.config/quillmoor/kzgames.ini\n";
  // The game's name gives the settings section and the name of its save folder.
  m += RoffText("The settings, in the section [" + game + "] (XDG_CONFIG_HOME in place of ~/.config when set).") + "\n";
  m += ".TP\n.I ~/.local/share/quillmoor/" + game + "/\n";
  m += RoffText("The saved games (XDG_DATA_HOME in place of ~/.local/share when set).") + "\n";
  m += ".SH AUTHOR\n" + RoffText(r.developer) + " <" + RoffText(r.email) + ">\n";
  m += ".SH COPYRIGHT\n" + RoffText("Licence: " + r.licence + ".") + "\n";
  return m;
}

// The licences whose text every Debian system has in /usr/share/common-licenses.
std::string CommonLicenceFile(const std::string& id) {
  static const std::pair<const char*, const char*> kFiles[] = {
      {"Apache-2.0", "Apache-2.0"}, {"Artistic-1.0", "Artistic"},     {"CC0-1.0", "CC0-1.0"},
      {"GFDL-1.2", "GFDL-1.2"},     {"GFDL-1.3", "GFDL-1.3"},         {"GPL-1.0", "GPL-1"},
      {"GPL-2.0", "GPL-2"},         {"GPL-3.0", "GPL-3"},             {"LGPL-2.0", "LGPL-2"},
      {"LGPL-2.1", "LGPL-2.1"},     {"LGPL-3.0", "LGPL-3"},           {"MPL-1.1", "MPL-1.1"},
      {"MPL-2.0", "MPL-2.0"}};
  for (const auto& [spdx, file] : kFiles) {
    const std::string s = spdx;
    // The base id and its "+", "-only" and "-or-later" forms all match: "GPL-3.0-or-later" and
    // "GPL-3.0-only" both give "GPL-3"; anything else gives an empty string.
    if (id == s || id == s + "+" || id == s + "-only" || id == s + "-or-later") return file;
  }
  return "";
}

std::string CopyrightFile(const ReleaseData& r, std::time_t when) {
  std::string c = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n";
  c += "Upstream-Name: " + r.name + "\n";
  c += "Upstream-Contact: " + r.developer + " <" + r.email + ">\n";
  if (!r.homepage.empty()) c += "Source: " + r.homepage + "\n";
  // The expression in the file's own words: its operators in small letters.
  std::string expression;
  // Only whole words AND, OR and WITH are lower-cased; a word with a parenthesis attached stays as
  // it is.
  std::istringstream parts(r.licence);
  for (std::string w; parts >> w;) {
    if (w == "AND" || w == "OR" || w == "WITH")
      for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    expression += (expression.empty() ? "" : " ") + w;
  }
  c += "\nFiles: *\nCopyright: " + FormatTime(when, "%Y") + " " + r.developer + "\nLicense: " + expression + "\n";
  // A paragraph for each licence the expression names.
  std::set<std::string> ids;
  // A second pass over the same words, parentheses removed; the set drops repeats and sorts, so
  // "(MIT OR Apache-2.0) AND MIT" gives paragraphs for Apache-2.0 and MIT.
  std::istringstream words(r.licence);
  for (std::string w; words >> w;) {
    w.erase(std::remove(w.begin(), w.end(), '('), w.end());
    w.erase(std::remove(w.begin(), w.end(), ')'), w.end());
    if (!w.empty() && w != "AND" && w != "OR" && w != "WITH") ids.insert(w);
  }
  for (const std::string& id : ids) {
    c += "\nLicense: " + id + "\n";
    const std::string common = CommonLicenceFile(id);
    if (!common.empty())
      c += " On Debian systems, the complete text of this licence is in\n /usr/share/common-licenses/" + common + ".\n";
    else if (id.rfind("LicenseRef-", 0) == 0)
      c += " " + r.developer + " keeps every right to the game that the law gives: ask before copying it.\n";
    else
      c += " The complete text of this licence is at https://spdx.org/licenses/" + id + ".html\n";
  }
  return c;
}

std::string Changelog(const ReleaseData& r, std::time_t when) {
  // A one-entry Debian changelog for the distribution "unstable", dated in UTC in the form the
  // changelog format uses.
  return DebianPackageName(r) + " (" + r.version + ") unstable; urgency=medium\n\n  * " + r.name + " " + r.version +
         ".\n\n -- " + r.developer + " <" + r.email + ">  " + FormatTime(when, "%a, %d %b %Y %H:%M:%S +0000") + "\n";
}

// The launcher: the engine and the game's files found from where it lies,
// so that the tree works wherever it is unpacked; every option passes on.
std::string Launcher(const ReleaseData& r, const std::string& up, const std::string& engine, const std::string& game) {
  // `up` leads from the launcher's folder to the tree's root; readlink -f resolves links, so a
  // link to the launcher still finds the files. In the package, /usr/games/CMD runs
  // $here/../lib/ID/quillmoor.
  return "#!/bin/sh\n"
         "# Starts " + r.name + ": the engine with the game's files, and the options given.\n"
         "here=\"$(dirname \"$(readlink -f \"$0\")\")\"\n"
         "exec \"$here/" + up + engine + "\" --game \"$here/" + up + game + "\" \"$@\"\n";
}

// --- the parts ---

struct Release {
  // The state shared by every step: ReleaseGame fills it before the builders run, and only
  // TakeScreenshots changes it afterwards (its screenshot paths).
  ReleaseData data;
  // `work` is the temporary folder, removed when ReleaseGame returns; `out` is where the results
  // are written and kept.
  fs::path gameDir, out, work;
  fs::path engine;       // the engine as built
  std::string game;      // the packed game's name (NAME.KZ0)
  // The Debian architecture name, used in the file names and the control file.
  std::string arch;
  std::time_t when = 0;
  std::vector<fs::path> screenshots;  // taken, in the manifest's order
  std::vector<ManifestTest> tests;
  // How many tests TakeScreenshots may play at once.
  unsigned jobs = 1;
};

// The library names of the C library itself, which stay the system's.
bool IsCLibrary(const std::string& soname) {
  // Sonames of the C library and its loader, which the portable folder leaves to the system and
  // never copies.
  static const std::set<std::string> kNames = {
      "libc.so.6",       "libm.so.6",       "libmvec.so.1",         "libpthread.so.0", "libdl.so.2",
      "librt.so.1",      "libresolv.so.2",  "libutil.so.1",         "libanl.so.1",     "libnsl.so.1",
      "libBrokenLocale.so.1", "libthread_db.so.1", "libc_malloc_debug.so.0", "linux-vdso.so.1"};
  // Loader names and NSS modules are matched by prefix, since their sonames vary by architecture.
  return kNames.count(soname) || soname.rfind("ld-linux", 0) == 0 || soname.rfind("ld64.so", 0) == 0 ||
         soname.rfind("libnss_", 0) == 0;
}

// The screenshots: each test they are taken from played headless as
// `quillkit test` plays it (after the tests it continues), to its end.
void TakeScreenshots(Release& rel) {
  const ReleaseData& r = rel.data;
  // Groups the screenshots by test so each test is played once, whatever number of shots it gives;
  // the map keeps the tests in ascending order.
  std::map<size_t, std::vector<size_t>> byTest;  // test -> screenshots
  for (size_t i = 0; i < r.screenshots.size(); ++i) byTest[r.screenshots[i].testIndex].push_back(i);
  const fs::path game = rel.work / "game" / (rel.game + ".KZ0");
  rel.screenshots.resize(r.screenshots.size());
  // Every screenshot's path is fixed by its index before any play starts, so the threads write
  // distinct files.
  for (size_t i = 0; i < r.screenshots.size(); ++i) rel.screenshots[i] = rel.work / "shots" / (std::to_string(i + 1) + ".png");
  std::vector<std::pair<size_t, std::vector<size_t>>> work(byTest.begin(), byTest.end());
  std::atomic<size_t> next{0};
  // One slot per work item, so threads record a failure without a lock.
  std::vector<std::string> failures(work.size());
  auto play = [&](size_t w) {
    const size_t target = work[w].first;
    std::vector<size_t> chain{target};
    while (rel.tests[chain.back()].continues) chain.push_back(*rel.tests[chain.back()].continues);
    std::reverse(chain.begin(), chain.end());
    // Each played test has its own folder, so plays running at once never share settings or saved
    // games, and a continued test finds the saves its predecessor left.
    const fs::path folder = rel.work / ("play-" + std::to_string(target + 1));
    std::error_code ec;
    fs::create_directories(folder / "config", ec);
    fs::create_directories(folder / "data", ec);
    {
      // Only the chain's first test's settings are written; the stream closes at the block's end,
      // before the engine runs.
      std::ofstream ini(folder / "settings.ini", std::ios::binary);
      ini << "[" << rel.game << "]\n";
      for (const auto& [key, value] : rel.tests[chain.front()].settings) ini << key << "=" << value << "\n";
    }
    // The environment is copied without HOME and the XDG folders, which are then pointed into the
    // play folder so the engine's settings and saves land there.
    std::vector<std::string> env;
    for (char** v = environ; *v; ++v) {
      const std::string e = *v;
      const std::string key = e.substr(0, e.find('='));
      if (key != "HOME" && key != "XDG_CONFIG_HOME" && key != "XDG_DATA_HOME" && key != "XDG_RUNTIME_DIR") env.push_back(e);
    }
    env.push_back("HOME=" + folder.string());
    env.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    env.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + folder.string());
    for (const size_t t : chain) {
      const ManifestTest& test = rel.tests[t];
      std::vector<std::string> args = {rel.engine.string()};
      for (std::string& a : TestRunOptions(test, game, folder)) args.push_back(std::move(a));
      // Screenshots are asked for only on the target test's run, each as FRAME:PATH.
      if (t == target)
        for (const size_t s : work[w].second) {
          args.push_back("--screenshot");
          args.push_back(std::to_string(r.screenshots[s].frame) + ":" + rel.screenshots[s].string());
        }
      // The engine runs in the game's folder and keeps its scratch files in the play folder.
      const Ran ran = RunProgram(args, rel.gameDir, folder, &env);
      if (ran.status != 0) {
        std::string log = ran.err + ran.out;
        // Only the last 2000 characters of the log are kept, marked by a leading "...".
        if (log.size() > 2000) log = "..." + log.substr(log.size() - 2000);
        // The message names the first screenshot taken from this test.
        failures[w] = "the test '" + test.name + "' (for release.screenshots[" + std::to_string(work[w].second[0]) +
                      "]) did not pass (status " + std::to_string(ran.status) + "):\n" + log;
        // Stops this chain only; the other threads play their tests to the end.
        return;
      }
    }
  };
  std::vector<std::thread> pool;
  // Threads are the smaller of jobs and work items; each takes the next index from the shared
  // counter until none remain.
  for (unsigned j = 0; j < std::min<size_t>(rel.jobs, work.size()); ++j)
    pool.emplace_back([&] {
      for (size_t w; (w = next++) < work.size();) play(w);
    });
  for (std::thread& t : pool) t.join();
  // Only after every thread has joined is the first failure, in work order, thrown.
  for (const std::string& f : failures)
    if (!f.empty()) throw PackError(f);
  // A test that passes but never wrote its screenshot is caught here.
  for (const fs::path& shot : rel.screenshots)
    if (!fs::is_regular_file(shot)) throw PackError("the screenshot " + shot.string() + " was not taken");
}

// The game's files, the screenshots, the icons, the desktop entry and the
// metainfo under `usr` (the package's /usr, or the portable folder's usr).
void LayOutShare(const Release& rel, const fs::path& usr, const std::string& exec) {
  const ReleaseData& r = rel.data;
  std::error_code ec;
  // The packed game's files, as WriteGameFiles left them in work/game, go to share/ID.
  for (const fs::directory_entry& e : fs::directory_iterator(rel.work / "game", ec))
    CopyFile(e.path(), usr / "share" / r.id / e.path().filename());
  for (size_t i = 0; i < rel.screenshots.size(); ++i)
    CopyFile(rel.screenshots[i], usr / "share" / r.id / "screenshots" / (std::to_string(i + 1) + ".png"));
  for (const int size : kReleaseIconSizes) {
    // Sizes wider than the source icon are skipped, so an icon is never scaled up.
    if (size > r.iconImage.width) continue;
    const std::string s = std::to_string(size);
    WriteBytes(usr / "share" / "icons" / "hicolor" / (s + "x" + s) / "apps" / (r.id + ".png"),
               EncodeRgbaPng(ScaleRgba(r.iconImage, size, size)));
  }
  // `exec` is /usr/games/CMD in the package and AppRun in the portable folder.
  WriteText(usr / "share" / "applications" / (r.id + ".desktop"), DesktopFile(r, exec));
  WriteText(usr / "share" / "metainfo" / (r.id + ".metainfo.xml"), Metainfo(r, rel.when));
}

fs::path StrippedEngine(const Release& rel, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  // Writes a stripped copy at `to`, dropping unneeded symbols and the .comment section; the built
  // engine stays untouched.
  Must({"strip", "--strip-unneeded", "--remove-section=.comment", "-o", to.string(), rel.engine.string()}, rel.work,
       rel.work);
  // The copy is made executable.
  fs::permissions(to, fs::perms(0755), ec);
  return to;
}

fs::path BuildDeb(const Release& rel) {
  const ReleaseData& r = rel.data;
  const std::string package = DebianPackageName(r), command = LauncherName(r);
  const fs::path root = rel.work / "deb";
  std::error_code ec;
  // Starts from an empty tree, errors ignored.
  fs::remove_all(root, ec);
  // The engine lives in /usr/lib/ID, where the launcher reaches it through "../".
  const fs::path engine = StrippedEngine(rel, root / "usr" / "lib" / r.id / kEngineName);
  WriteText(root / "usr" / "games" / command,
            Launcher(r, "../", "lib/" + r.id + "/" + kEngineName, "share/" + r.id + "/" + rel.game + ".KZ0"),
            fs::perms(0755));
  LayOutShare(rel, root / "usr", "/usr/games/" + command);
  WriteText(root / "usr" / "share" / "doc" / package / "copyright", CopyrightFile(r, rel.when));
  // The changelog and the manual page are installed gzipped, without a time in the header, as
  // Gzipped makes them.
  WriteBytes(root / "usr" / "share" / "doc" / package / "changelog.gz", Gzipped(Changelog(r, rel.when)));
  WriteBytes(root / "usr" / "share" / "man" / "man6" / (command + ".6.gz"), Gzipped(ManualPage(r, rel.game, rel.when)));

  // What the engine needs, in the words of Debian's packages.
  const fs::path source = rel.work / "shlibs";
  // dpkg-shlibdeps wants a debian/control in its working folder, so a minimal one is written into
  // work/shlibs.
  WriteText(source / "debian" / "control", "Source: " + package + "\n\nPackage: " + package + "\nArchitecture: any\n");
  // -O prints the substitution variables on standard output; -e names the binary to examine.
  const std::string shlibs = Must({"dpkg-shlibdeps", "-O", "-e" + engine.string()}, source, rel.work);
  std::string depends;
  // The loop stops on the first shlibs:Depends= line; if there is none, `depends` holds the last
  // line read and fails the check below.
  for (std::istringstream lines(shlibs); std::getline(lines, depends);)
    if (depends.rfind("shlibs:Depends=", 0) == 0) break;
  if (depends.rfind("shlibs:Depends=", 0) != 0) throw PackError("dpkg-shlibdeps named no libraries: " + shlibs);
  depends = depends.substr(std::string("shlibs:Depends=").size());

  // The files' sums and the room they take.
  std::vector<std::string> files;
  // Installed-Size in KiB: each file rounded up to whole KiB and each folder counted as one, so a
  // 1500-byte file adds 2 and a folder 1.
  uintmax_t kib = 0;
  // DEBIAN is not yet written, so its files are left out of both the size and the sums.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file() && !e.is_symlink()) {
      files.push_back(e.path().lexically_relative(root).string());
      kib += (e.file_size() + 1023) / 1024;
    } else if (e.is_directory()) {
      ++kib;
    }
  std::sort(files.begin(), files.end());
  // "--" keeps a name starting with a dash from being read as an option; the paths are relative
  // since md5sum runs in the root.
  std::vector<std::string> md5 = {"md5sum", "--"};
  md5.insert(md5.end(), files.begin(), files.end());
  const std::string sums = Must(md5, root, rel.work);

  std::string control = "Package: " + package + "\nVersion: " + r.version + "\nArchitecture: " + rel.arch +
                        "\nMaintainer: " + r.developer + " <" + r.email + ">\nInstalled-Size: " + std::to_string(kib) +
                        "\nDepends: " + depends + "\nSection: games\nPriority: optional\n";
  if (!r.homepage.empty()) control += "Homepage: " + r.homepage + "\n";
  control += "Description: " + r.summary + "\n";
  // Each description line starts with a space, and " ." separates paragraphs, as the control
  // file's format wants.
  for (size_t i = 0; i < r.description.size(); ++i) {
    if (i) control += " .\n";
    for (const std::string& line : Wrapped(r.description[i], 78)) control += " " + line + "\n";
  }
  WriteText(root / "DEBIAN" / "control", control);
  WriteText(root / "DEBIAN" / "md5sums", sums);
  // Every folder of the tree is set to 0755 before dpkg-deb builds from it.
  OpenFolders(root);
  // The package is named ID_VERSION_ARCH.deb in the output folder.
  const fs::path deb = rel.out / (r.id + "_" + r.version + "_" + rel.arch + ".deb");
  // --root-owner-group records every file as owned by root, whoever builds; -Zxz compresses with
  // xz.
  Must({"dpkg-deb", "--root-owner-group", "-Zxz", "--build", root.string(), deb.string()}, rel.work, rel.work);
  // The tree is removed once the package is built.
  fs::remove_all(root, ec);
  return deb;
}

// The portable folder: AppRun, the desktop entry, the icon, usr/bin with the
// engine and usr/lib with every library it needs but the C library's, found
// through the engine's search path ($ORIGIN/../lib).
fs::path BuildAppDir(const Release& rel) {
  const ReleaseData& r = rel.data;
  // The stem names the folder, its tar.gz and the archive's top folder.
  const std::string stem = r.id + "-" + r.version + "-" + rel.arch;
  const fs::path dir = rel.out / stem;
  std::error_code ec;
  // The folder sits in the kept output folder, so one left by an earlier release is removed first.
  fs::remove_all(dir, ec);
  const fs::path engine = StrippedEngine(rel, dir / "usr" / "bin" / kEngineName);
  // Every library the loader finds for the engine, but the C library's.
  const std::string ldd = Must({"ldd", engine.string()}, rel.work, rel.work);
  std::istringstream lines(ldd);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" => ");
    // Lines without " => ", such as the loader's own line, are skipped.
    if (arrow == std::string::npos) continue;
    std::string soname = line.substr(0, arrow);
    soname.erase(0, soname.find_first_not_of(" \t"));
    if (IsCLibrary(soname)) continue;
    std::string path = line.substr(arrow + 4);
    if (path.rfind("not found", 0) == 0) throw PackError("the engine needs " + soname + ", which this machine lacks");
    // The load address in parentheses after the path is cut off.
    path = path.substr(0, path.find(" ("));
    // Resolves links, so the real file is copied under its soname.
    const fs::path from = fs::canonical(path, ec);
    if (ec) throw PackError("cannot find " + path + ": " + ec.message());
    const fs::path to = dir / "usr" / "lib" / soname;
    CopyFile(from, to);
    // A library with a search path of its own (into the system's folders) looks for its
    // libraries there, never in the engine's: it looks beside itself instead.
    std::string own = Must({"patchelf", "--print-rpath", to.string()}, rel.work, rel.work);
    while (!own.empty() && std::isspace(static_cast<unsigned char>(own.back()))) own.pop_back();
    if (!own.empty()) Must({"patchelf", "--set-rpath", "$ORIGIN", to.string()}, rel.work, rel.work);
  }
  // DT_RPATH (not RUNPATH): the libraries' own libraries are found there too.
  Must({"patchelf", "--force-rpath", "--set-rpath", "$ORIGIN/../lib", engine.string()}, rel.work, rel.work);
  // AppRun sits at the folder's root, so its paths need no "../".
  WriteText(dir / "AppRun", Launcher(r, "", std::string("usr/bin/") + kEngineName, "usr/share/" + r.id + "/" + rel.game + ".KZ0"),
            fs::perms(0755));
  LayOutShare(rel, dir / "usr", "AppRun");
  // A desktop entry and a 256-pixel icon at the folder's root as well as under usr.
  WriteText(dir / (r.id + ".desktop"), DesktopFile(r, "AppRun"));
  WriteBytes(dir / (r.id + ".png"), EncodeRgbaPng(ScaleRgba(r.iconImage, 256, 256)));
  // .DirIcon is a link to the icon; a failure to make it is ignored.
  fs::create_symlink(r.id + ".png", dir / ".DirIcon", ec);
  OpenFolders(dir);
  // The folder is both kept and archived, with the stem as the archive's top folder.
  Archive(dir, rel.out / (stem + ".tar.gz"), false, stem, rel.when);
  return dir;
}

// HTML escaping for element text: the four characters that matter there, without the apostrophe.
std::string HtmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// The web export for a game site: the page titled with the game's name and
// its icon the page's, the screenshots beside (made first: a web engine that
// is not built stops the release before anything is written).
fs::path BuildWebSite(const Release& rel, const std::string& webEngine) {
  const ReleaseData& r = rel.data;
  const fs::path site = rel.work / "web";
  // The argument list reads as a command line, with "quillkit" and "export-web" first, so
  // ExportWeb finds its arguments where it would on the command line.
  std::vector<std::string> args = {"quillkit", "export-web", rel.gameDir.string(), site.string()};
  if (!webEngine.empty()) {
    args.push_back("--engine");
    args.push_back(webEngine);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // What export-web says to an author of its own folder is not for this one.
  std::ostringstream said, warned;
  // Both streams are captured in strings and restored on the normal path and on a throw.
  std::streambuf* out = std::cout.rdbuf(said.rdbuf());
  std::streambuf* err = std::cerr.rdbuf(warned.rdbuf());
  int status = 1;
  try {
    status = ExportWeb(static_cast<int>(argv.size()), argv.data());
  } catch (...) {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    throw;
  }
  std::cout.rdbuf(out);
  std::cerr.rdbuf(err);
  if (status != 0) {
    // Only what export-web wrote to standard error goes into the message.
    std::string why = warned.str();
    while (!why.empty() && why.back() == '\n') why.pop_back();
    throw PackError("the web zip cannot be made (--no-web leaves it out):\n" + why);
  }
  const fs::path index = site / "index.html";
  std::string page = ReadText(index);
  const size_t title = page.find("<title>"), titleEnd = page.find("</title>");
  const size_t head = page.find("</head>");
  // The page must have a <title> before its </title> and a </head>, or no change is made.
  if (title == std::string::npos || titleEnd == std::string::npos || titleEnd < title || head == std::string::npos)
    throw PackError(index.string() + ": the page has no <title> in its <head>");
  // Replaces the text between the tags; 7 is the length of "<title>".
  page.replace(title + 7, titleEnd - title - 7, HtmlEscaped(r.name));
  // The icon is the packed game's PNG, found under game/ in the site.
  const std::string icon = "<link rel=\"icon\" type=\"image/png\" href=\"game/" + rel.game + ".png\">\n";
  // </head> is looked up again because the title's replacement moved the text after it.
  page.insert(page.find("</head>"), icon);
  WriteText(index, page);
  return site;
}

// The site as a zip, index.html at its root, the screenshots in screenshots/.
fs::path ZipWebSite(const Release& rel, const fs::path& site) {
  const ReleaseData& r = rel.data;
  // The screenshots are copied in after the site is built, since they are taken later.
  for (size_t i = 0; i < rel.screenshots.size(); ++i)
    CopyFile(rel.screenshots[i], site / "screenshots" / (std::to_string(i + 1) + ".png"));
  OpenFolders(site);
  const fs::path zip = rel.out / (r.id + "-" + r.version + "-web.zip");
  // A zip with no prefix, so index.html is at its root.
  Archive(site, zip, true, "", rel.when);
  return zip;
}

}  // namespace

int ReleaseGame(int argc, char** argv) {
  std::vector<std::string> files;
  std::string engine, webEngine;
  bool web = true;
  // hardware_concurrency may report 0, and at least one job is kept.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  try {
    // Starts at 2, since argv[0] and argv[1] are the program and the subcommand.
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--engine" || arg == "--web-engine" || arg == "-j") {
        if (i + 1 >= argc) throw ReleaseArgError{arg + " needs a value"};
        const std::string value = argv[++i];
        if (arg == "--engine") {
          engine = value;
        } else if (arg == "--web-engine") {
          webEngine = value;
        } else {
          char* end = nullptr;
          const long n = std::strtol(value.c_str(), &end, 10);
          // The whole value must be a number from 1 to 256: "4x", "" and "0" all fail.
          if (value.empty() || *end || n < 1 || n > 256) throw ReleaseArgError{"-j needs a number 1 to 256, not '" + value + "'"};
          jobs = static_cast<unsigned>(n);
        }
      } else if (arg == "--no-web") {
        web = false;
      } else if (!arg.empty() && arg[0] == '-') {
        throw ReleaseArgError{"unknown option " + arg};
      } else {
        files.push_back(arg);
      }
    }
    // Exactly two plain arguments, the game folder and the output folder.
    if (files.size() != 2) throw ReleaseArgError{"release needs GAMEDIR and OUT"};
    // A web engine makes no sense when no web zip is made.
    if (!web && !webEngine.empty()) throw ReleaseArgError{"--web-engine and --no-web exclude each other"};
  } catch (const ReleaseArgError& u) {
    std::cerr << "quillkit release: " << u.why << "\n\n" << kReleaseUsage;
    return 2;
  }

  Release rel;
  rel.gameDir = files[0];
  rel.out = files[1];
  rel.jobs = jobs;
  // The engine found beside this tool by default; a given path is made absolute because the tools
  // run in other folders.
  rel.engine = engine.empty() ? EngineBesideThisTool() : fs::absolute(engine);
  std::optional<ReleaseData> data = ReadReleaseData(rel.gameDir);
  if (!data)
    throw PackError((rel.gameDir / kManifestName).string() +
                    ": no [release] table: give the game's id, name, version and the rest (docs/quillkit.md, Releasing a game)");
  rel.data = std::move(*data);
  rel.tests = ReadManifestTests(rel.gameDir);
  // Checked before the tools, so a missing engine is reported first.
  if (::access(rel.engine.c_str(), X_OK) != 0) throw PackError("no engine at " + rel.engine.string() + " (--engine PATH names one)");
  // The tools of Debian's packages that the release uses.
  static const std::pair<const char*, const char*> kTools[] = {
      {"dpkg", "dpkg"},         {"dpkg-deb", "dpkg"},   {"dpkg-shlibdeps", "dpkg-dev"}, {"ldd", "libc-bin"},
      {"patchelf", "patchelf"}, {"strip", "binutils"},  {"md5sum", "coreutils"}};
  // Every tool is looked for before any work starts, each failure naming the package that provides
  // the tool.
  for (const auto& [tool, package] : kTools)
    if (FindProgram(tool).empty())
      throw PackError(std::string("needs ") + tool + ", which is not installed (Debian's package " + package +
                      ": apt install " + package + ")");

  // mkdtemp replaces the XXXXXX in place, so `pattern` becomes the new folder's path.
  std::string pattern = (fs::temp_directory_path() / "quillkit-release-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw PackError("cannot make a folder in " + fs::temp_directory_path().string());
  rel.work = fs::absolute(pattern);
  // Removes the work folder on every exit from here on, exceptions included; the output folder is
  // kept.
  struct RemoveWork {
    fs::path path;
    ~RemoveWork() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } removeWork{rel.work};
  // The architecture name with the tool's trailing newline trimmed.
  rel.arch = Must({"dpkg", "--print-architecture"}, rel.work, rel.work);
  while (!rel.arch.empty() && std::isspace(static_cast<unsigned char>(rel.arch.back()))) rel.arch.pop_back();
  rel.when = ReleaseTime();
  // Made absolute because the engine and the tools run with other working folders.
  rel.gameDir = fs::absolute(rel.gameDir);
  std::error_code ec;
  fs::create_directories(rel.out, ec);
  if (ec) throw PackError("cannot make " + rel.out.string() + ": " + ec.message());

  // The game packed as `quillkit test` packs it: its name, and so its settings section and saves, are the same.
  rel.game = GameNameOf(rel.gameDir);
  PackWarnings warnings;
  const GameFiles packed = PackGame(rel.gameDir, &warnings);
  for (const std::string& w : warnings) std::cerr << "quillkit release: warning: " << w << "\n";
  WriteGameFiles(packed, rel.work / "game", rel.game);
  // Built before the screenshots and packages so a web engine that fails stops the release before
  // any package is written.
  const fs::path site = web ? BuildWebSite(rel, webEngine) : fs::path();
  if (!rel.data.screenshots.empty()) {
    std::cout << "taking " << rel.data.screenshots.size() << " screenshots from the game's tests\n" << std::flush;
    TakeScreenshots(rel);
  }
  const fs::path deb = BuildDeb(rel);
  std::cout << "wrote " << deb.string() << "\n" << std::flush;
  const fs::path dir = BuildAppDir(rel);
  std::cout << "wrote " << dir.string() << "/ and " << dir.string() << ".tar.gz\n" << std::flush;
  if (web) {
    const fs::path zip = ZipWebSite(rel, site);
    std::cout << "wrote " << zip.string() << "\n";
  } else {
    std::cout << "no web zip (--no-web)\n";
  }
  // A relative path gets "./" so apt takes it as a file and not as a package name.
  const std::string debPath = deb.lexically_normal().string();
  std::cout << "  install it:  sudo apt install " << (deb.is_absolute() ? "" : "./") << debPath << "\n"
            << "  play it:     " << LauncherName(rel.data) << "   (or " << dir.string() << "/AppRun)\n";
  return 0;
}

}  // namespace qm

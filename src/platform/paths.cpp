/*
 * Turns the paths the game or the player writes into host paths. Place picks the starting folder
 * (a drive's folder, the host root, or the game's folder) and decides whether ".." may climb above
 * it. Resolve then drops "." and folds "..", and Join appends each name, falling back to an
 * existing entry that differs only in case. MapBeneath runs the same steps with confinement forced
 * on and splits the result at its folder; StaysInside and SplitPath work on path text alone.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

namespace qm {

// Empty names from doubled, leading or trailing slashes are dropped: "/a//b/" gives {"a", "b"} and
// an empty path gives none. The views point into `p`'s characters.
std::vector<std::string_view> PathComponents(std::string_view p) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  // Running while pos <= size takes the name after the last slash; pos then becomes size + 1 and
  // ends the loop.
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    if (slash == std::string_view::npos) slash = p.size();
    if (slash > pos) out.push_back(p.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Appends `name` to `dir` (ending in '/'), taking an existing entry of another
// case when the exact one does not exist.
std::string Join(const std::string& dir, std::string_view name) {
  std::string exact = dir + std::string(name);
  if (Exists(exact)) return exact;
  // An empty `dir` reads the current directory. The first entry that matches without regard to
  // case wins, in the order readdir returns them.
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    std::string found;
    while (dirent* ent = ::readdir(d)) {
      if (SameTextNoCase(ent->d_name, name)) {
        found = dir + ent->d_name;
        break;
      }
    }
    ::closedir(d);
    if (!found.empty()) return found;
  }
  // With no match, or a folder that cannot be opened, the exact name is kept, so a later open
  // fails as for a missing file.
  return exact;
}

// Resolves `rest` below `root`; with `confined`, a ".." above the root refuses the path.
std::string Resolve(const std::string& root, std::string_view rest, bool confined, bool trailingSlash) {
  std::vector<std::string> parts;
  for (std::string_view c : PathComponents(rest)) {
    if (c == ".") continue;
    if (c == "..") {
      // A ".." with nothing left to remove: "a/../../b" is refused (empty string) when confined,
      // and becomes {"..", "b"} otherwise.
      if (parts.empty() || parts.back() == "..") {
        if (confined) return {};
        parts.emplace_back(c);  // a host path may name the folders above its root
        continue;
      }
      parts.pop_back();
      continue;
    }
    parts.emplace_back(c);
  }
  std::string out = root;
  // Each name is matched inside the folder built so far, so every component gets the case
  // fallback; no parts leaves the root alone.
  for (size_t i = 0; i < parts.size(); ++i) {
    out = Join(out, parts[i]);
    if (i + 1 < parts.size() || trailingSlash) out += '/';
  }
  return out;
}

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

}  // namespace

std::string DriveFolder(const PathMap& map, char drive) {
  // 'c' or 'C' gives 2; a non-letter falls outside 0..25 and gets the game's folder.
  const int d = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (d >= 0 && d < 26 && !map.driveFolders[d].empty()) return WithSlash(map.driveFolders[d]);
  if (d == 2 && !map.saveFolder.empty()) return WithSlash(map.saveFolder);
  return WithSlash(map.gameFolder);
}

namespace {

// The folder a path is mapped into, the rest of the path below it (slashes
// only), and whether a ".." above the folder refuses the path.
struct Placed {
  std::string folder;
  std::string rest;
  bool confined = true;
  bool trailingSlash = false;
};

Placed Place(const PathMap& map, std::string_view path, PathOrigin origin) {
  std::string p(path);
  // Decided before backslashes become slashes: a Host path such as "\tmp" counts as Windows form
  // and stays under the game's folder.
  const bool windowsForm = p.find('\\') != std::string::npos ||
                           (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])));
  for (char& c : p)
    if (c == '\\') c = '/';
  Placed out;
  out.trailingSlash = !p.empty() && p.back() == '/';
  // "c:\x" keeps rest "/x"; "c:x" is taken relative to the drive's folder.
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    out.folder = DriveFolder(map, p[0]);
    out.rest = p.substr(2);
  } else if (!p.empty() && p[0] == '/' && origin == PathOrigin::Host && !windowsForm) {
    out.folder = "/";
    out.rest = p;
    out.confined = false;
  } else {
    // A relative path, or the root of the current drive: the game's folder.
    out.folder = WithSlash(map.gameFolder);
    out.rest = p;
    // Only a relative host-form path from the player may climb above the game's folder.
    out.confined = origin == PathOrigin::Game || windowsForm || (!p.empty() && p[0] == '/');
  }
  return out;
}

}  // namespace

std::string MapPath(const PathMap& map, std::string_view path, PathOrigin origin) {
  const Placed at = Place(map, path, origin);
  return Resolve(at.folder, at.rest, at.confined, at.trailingSlash);
}

bool MapBeneath(const PathMap& map, std::string_view path, PathBeneath& out) {
  const Placed at = Place(map, path, PathOrigin::Game);
  const std::string host = Resolve(at.folder, at.rest, true, false);
  // Refused paths, and results that do not begin with the chosen folder, give false; folder "/g/"
  // with "a\b" gives rest "a/b".
  if (host.empty() || host.compare(0, at.folder.size(), at.folder) != 0) return false;
  out.folder = at.folder;
  out.rest = host.substr(at.folder.size());
  return true;
}

// Depth counting: "a/../../b" goes 1, 0, -1 and fails; "a/b/../.." ends at 0 and passes; an empty
// path passes.
bool StaysInside(std::string_view relative) {
  std::string p(relative);
  for (char& ch : p)
    if (ch == '\\') ch = '/';
  int depth = 0;
  for (std::string_view part : PathComponents(p)) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

void SplitPath(std::string_view path, std::string& folder, std::string& stem, std::string& ext) {
  size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  folder = std::string(path.substr(0, nameStart));
  std::string_view name = path.substr(nameStart);
  const size_t dot = name.find_last_of('.');
  // A leading dot (".profile") or no dot keeps the whole name as stem; "d/a.b.c" gives "d/",
  // "a.b", ".c".
  if (dot == std::string_view::npos || dot == 0) {
    stem = std::string(name);
    ext.clear();
  } else {
    stem = std::string(name.substr(0, dot));
    ext = std::string(name.substr(dot));
  }
}

}  // namespace qm

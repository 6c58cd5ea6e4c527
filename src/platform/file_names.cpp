#include "platform/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/engine.h"

namespace qm {

namespace {

std::string WithoutSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Whether a mapped path is one of the folders that paths are mapped into:
// those are never deleted, renamed or renamed over.
bool IsMappedFolder(const PathMap& map, const std::string& host) {
  const std::string p = WithoutSlash(host);
  if (p == WithoutSlash(map.gameFolder) || p == WithoutSlash(map.saveFolder)) return true;
  for (char d = 'A'; d <= 'Z'; ++d)
    if (p == WithoutSlash(DriveFolder(map, d))) return true;
  return false;
}

// The host path of a name from a script, or empty when refused.
std::string Mapped(Engine& e, const std::string& path) {
  const std::string host = MapPath(e.settings.paths, path, PathOrigin::Game);
  if (host.empty() || IsMappedFolder(e.settings.paths, host)) return {};
  return host;
}

bool Present(const std::string& host, struct stat& st) { return ::lstat(WithoutSlash(host).c_str(), &st) == 0; }

}  // namespace

bool PF_Delete(Engine& e, const std::string& path) {
  const std::string host = Mapped(e, path);
  struct stat st;
  if (host.empty() || !Present(host, st) || S_ISDIR(st.st_mode)) return false;
  return ::unlink(WithoutSlash(host).c_str()) == 0;
}

bool PF_Rename(Engine& e, const std::string& from, const std::string& to) {
  const std::string src = Mapped(e, from), dst = Mapped(e, to);
  struct stat st;
  if (src.empty() || dst.empty() || !Present(src, st) || Present(dst, st)) return false;
  return std::rename(WithoutSlash(src).c_str(), WithoutSlash(dst).c_str()) == 0;
}

bool PF_CreateDirectory(Engine& e, const std::string& path) {
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) rest = rest.substr(2);
  if (rest.find_first_not_of("\\/") == std::string::npos) return false;  // a bare drive or root
  const std::string host = MapPath(e.settings.paths, path, PathOrigin::Game);
  if (host.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(WithoutSlash(host), ec);
  return !ec && std::filesystem::is_directory(WithoutSlash(host), ec);
}

}  // namespace qm

#include "platform/file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "core/engine.h"
#include "platform/beneath.h"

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

// A name from a script, mapped below its folder; false when refused or when
// it names one of the mapped folders.
bool Mapped(Engine& e, const std::string& path, PathBeneath& at) {
  return MapBeneath(e.settings.paths, path, at) && !at.rest.empty() &&
         !IsMappedFolder(e.settings.paths, at.folder + at.rest);
}

// Closes a folder opened below the mapped one.
struct Dir {
  int fd;
  ~Dir() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Delete and rename act on the name itself: a link is deleted or renamed, not
// what it points to; but a link that leads out of the folders counts as missing.
bool PF_Delete(Engine& e, const std::string& path) {
  PathBeneath at;
  std::string name;
  if (!Mapped(e, path, at)) return false;
  const Dir dir{OpenParentBeneath(at, name)};
  struct stat st;
  if (dir.fd < 0 || ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
      !EntryStaysInside(at, dir.fd, name))
    return false;
  return ::unlinkat(dir.fd, name.c_str(), 0) == 0;
}

bool PF_Rename(Engine& e, const std::string& from, const std::string& to) {
  PathBeneath src, dst;
  std::string srcName, dstName;
  if (!Mapped(e, from, src) || !Mapped(e, to, dst)) return false;
  const Dir srcDir{OpenParentBeneath(src, srcName)}, dstDir{OpenParentBeneath(dst, dstName)};
  struct stat st;
  if (srcDir.fd < 0 || dstDir.fd < 0 || ::fstatat(srcDir.fd, srcName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !EntryStaysInside(src, srcDir.fd, srcName) ||
      ::fstatat(dstDir.fd, dstName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return false;
  return ::renameat(srcDir.fd, srcName.c_str(), dstDir.fd, dstName.c_str()) == 0;
}

bool PF_CreateDirectory(Engine& e, const std::string& path) {
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) rest = rest.substr(2);
  if (rest.find_first_not_of("\\/") == std::string::npos) return false;  // a bare drive or root
  PathBeneath at;
  return MapBeneath(e.settings.paths, path, at) && MakeFoldersBeneath(at);
}

}  // namespace qm

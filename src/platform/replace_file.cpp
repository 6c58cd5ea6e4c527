#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/engine.h"
#include "platform/beneath.h"
#include "platform/platform.h"

namespace qm {

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int32_t PF_ReplaceFile(Engine& e, const std::string& path, const uint8_t* data, size_t size) {
  PathBeneath at;
  if (!MapBeneath(e.settings.paths, path, at)) return 0;
  const size_t slash = at.rest.rfind('/');
  if (!MakeFoldersBeneath({at.folder, slash == std::string::npos ? std::string() : at.rest.substr(0, slash)})) return 0;
  // The folder that holds the file, links followed: a link that stays inside
  // is written through, one that leads out refuses the name.
  std::string name;
  const int dir = OpenFileFolderBeneath(at, name);
  if (dir < 0) return 0;
  int fd = -1;
  std::string temp;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ::close(dir);
    return 0;
  }
  bool ok = WriteAll(fd, data, size) && ::fsync(fd) == 0;
  ::fchmod(fd, 0644);
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  if (!ok) {
    ::unlinkat(dir, temp.c_str(), 0);
    ::close(dir);
    return 0;
  }
  // The rename itself reaches the disk with the folder.
  ::fsync(dir);
  ::close(dir);
  if (e.platform) e.platform->StoredFileWritten(path);
  return 1;
}

}  // namespace qm

#include "platform/beneath.h"

#include <fcntl.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string_view>
#include <vector>

namespace qm {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows on one walk

// Closes a descriptor at the end of a scope, keeping errno.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
    }
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

bool ReadLink(int dir, const std::string& name, std::string& target) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    if (buf.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return false;
    }
    buf.resize(buf.size() * 2);
  }
}

// An absolute link target as a path below the folder whose resolved path is
// `real`; false when it points elsewhere.
bool BelowFolder(const std::string& real, std::string& target) {
  const std::string prefix = real == "/" ? std::string() : real;
  if (target.compare(0, prefix.size(), prefix) != 0) return false;
  if (target.size() > prefix.size() && target[prefix.size()] != '/') return false;
  target.erase(0, prefix.size());
  return true;
}

// The folder's own path with its links resolved, for absolute link targets.
bool RealFolder(const std::string& folder, std::string& real) {
  if (!real.empty()) return true;
  char* r = ::realpath(folder.c_str(), nullptr);
  if (!r) return false;
  real = r;
  std::free(r);
  return true;
}

// The walk by hand: each name is opened without following it; a link is read
// and its target walked in its place, from the folder's root when absolute.
class HandWalk {
 public:
  HandWalk(int root, const std::string& folder) : root_(root), folder_(folder) {}
  ~HandWalk() { Leave(); }

  int Open(std::string_view rest, int flags, mode_t mode) {
    const std::vector<std::string_view> names = PathComponents(rest);
    std::deque<std::string> todo(names.begin(), names.end());
    // O_CREAT | O_EXCL and O_NOFOLLOW never follow a link in the last name.
    const bool followLast = !(flags & O_NOFOLLOW) && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    int links = 0;
    while (!todo.empty()) {
      const std::string name = std::move(todo.front());
      todo.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        if (held_.empty()) return Fail(EXDEV);
        ::close(held_.back());
        held_.pop_back();
        continue;
      }
      const bool last = todo.empty();
      struct stat st;
      if ((!last || followLast) && ::fstatat(Here(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        if (++links > kMaxLinks) return Fail(ELOOP);
        std::string target;
        if (!ReadLink(Here(), name, target)) return Fail(errno);
        if (!target.empty() && target[0] == '/') {
          if (!RealFolder(folder_, real_)) return Fail(errno);
          if (!BelowFolder(real_, target)) return Fail(EXDEV);
          Leave();
        }
        const std::vector<std::string_view> more = PathComponents(target);
        todo.insert(todo.begin(), more.begin(), more.end());
        continue;
      }
      if (last) return Done(::openat(Here(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
      const int fd = ::openat(Here(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return Fail(errno);
      held_.push_back(fd);
    }
    // No name left: the folder reached is what is opened.
    return Done(::openat(Here(), ".", flags | O_CLOEXEC, mode));
  }

 private:
  int Here() const { return held_.empty() ? root_ : held_.back(); }
  void Leave() {
    for (int fd : held_) ::close(fd);
    held_.clear();
  }
  int Fail(int err) {
    Leave();
    errno = err;
    return -1;
  }
  int Done(int fd) {
    const int err = errno;
    Leave();
    errno = err;
    return fd;
  }

  int root_;
  const std::string& folder_;
  std::string real_;
  std::vector<int> held_;  // the folders walked into below the root, innermost last
};

int KernelWalk(int root, std::string_view rest, int flags, mode_t mode) {
#if defined(SYS_openat2) && defined(RESOLVE_BENEATH)
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const std::string path = rest.empty() ? std::string(".") : std::string(rest);
  return static_cast<int>(::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how));
#else
  (void)root, (void)rest, (void)flags, (void)mode;
  errno = ENOSYS;
  return -1;
#endif
}

std::string Join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; }

void SplitLast(const std::string& rest, std::string& parent, std::string& name) {
  const size_t slash = rest.rfind('/');
  parent = slash == std::string::npos ? std::string() : rest.substr(0, slash);
  name = slash == std::string::npos ? rest : rest.substr(slash + 1);
}

}  // namespace

int OpenBeneath(const PathBeneath& at, int flags, mode_t mode, BeneathWalk walk) {
  Fd root(::open(at.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return -1;
  if (walk == BeneathWalk::Kernel) {
    const int fd = KernelWalk(root.fd, at.rest, flags, mode);
    // Without the call (an old kernel, or a filter that forbids it) or on a
    // retry it asks for, or at an absolute link, which the kernel refuses
    // even when it stays inside, the walk by hand decides.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EAGAIN && errno != EXDEV)) return fd;
  }
  return HandWalk(root.fd, at.folder).Open(at.rest, flags, mode);
}

bool MakeFoldersBeneath(const PathBeneath& at) {
  std::error_code ec;
  std::filesystem::create_directories(at.folder, ec);  // the mapped folder: a place the player chose
  std::string made;
  for (std::string_view part : PathComponents(at.rest)) {
    const std::string name(part);
    const std::string next = Join(made, name);
    Fd there(OpenBeneath({at.folder, next}, O_PATH | O_DIRECTORY));
    if (there.fd < 0) {
      if (errno != ENOENT) return false;
      Fd parent(OpenBeneath({at.folder, made}, O_PATH | O_DIRECTORY));
      if (parent.fd < 0) return false;
      if (::mkdirat(parent.fd, name.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    made = next;
  }
  Fd last(OpenBeneath(at, O_PATH | O_DIRECTORY));
  return last.fd >= 0;
}

int OpenParentBeneath(const PathBeneath& at, std::string& name) {
  std::string parent;
  SplitLast(at.rest, parent, name);
  if (name.empty()) {
    errno = EISDIR;
    return -1;
  }
  return OpenBeneath({at.folder, parent}, O_RDONLY | O_DIRECTORY);
}

int OpenFileFolderBeneath(const PathBeneath& at, std::string& name) {
  PathBeneath here = at;
  std::string real;
  for (int links = 0;; ++links) {
    std::string parent;
    SplitLast(here.rest, parent, name);
    if (name.empty() || name == "." || name == "..") {
      errno = EISDIR;
      return -1;
    }
    Fd dir(OpenBeneath({here.folder, parent}, O_RDONLY | O_DIRECTORY));
    if (dir.fd < 0) return -1;
    struct stat st;
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return dir.release();
    if (links == kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    std::string target;
    if (!ReadLink(dir.fd, name, target)) return -1;
    if (!target.empty() && target[0] == '/') {
      if (!RealFolder(here.folder, real)) return -1;
      if (!BelowFolder(real, target)) {
        errno = EXDEV;
        return -1;
      }
      parent.clear();
    }
    // Followed, a link's target goes on from the link's own folder.
    here.rest = Join(parent, target);
    while (!here.rest.empty() && here.rest[0] == '/') here.rest.erase(0, 1);
  }
}

bool EntryStaysInside(const PathBeneath& at, int dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return true;
  Fd target(OpenBeneath(at, O_PATH));
  return target.fd >= 0 || errno == ENOENT;
}

bool ReadFileBeneath(const PathBeneath& at, std::string& bytes) {
  // Non-blocking, so that a pipe met on the way is no wait; only regular files are read.
  Fd fd(OpenBeneath(at, O_RDONLY | O_NONBLOCK));
  struct stat st;
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bytes.clear();
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace qm

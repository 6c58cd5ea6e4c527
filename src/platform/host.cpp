// Host services shared by both backends.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace qm {

namespace {

// The lock file's and the socket's names for a key, in the user's runtime folder.
std::string InstancePath(const std::string& key, const char* extension) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  char name[64];
  std::snprintf(name, sizeof name, "/quillmoor-%016zx.%s", std::hash<std::string>{}(key), extension);
  return folder + name;
}

// The socket's address; false when the path is too long for one.
bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

bool AcquireInstanceLock(InstanceLock& lock, const std::string& key) {
  ReleaseInstanceLock(lock);
  const int fd = ::open(InstancePath(key, "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no lock to be had: do not keep the player out
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lock.lockFd = fd;  // stays open (and locked) until released or the process ends
  // The holder of the lock owns the socket's name: one left by a copy that died is taken over.
  sockaddr_un address;
  const std::string path = InstancePath(key, "sock");
  if (!SocketAddress(path, address)) return true;
  const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return true;
  ::unlink(path.c_str());
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    return true;
  }
  lock.socketFd = s;
  lock.socketPath = path;
  return true;
}

bool AskInstanceToRaise(const std::string& key) {
  sockaddr_un address;
  if (!SocketAddress(InstancePath(key, "sock"), address)) return false;
  const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  static constexpr char kRequest[] = "raise";
  const bool sent = ::sendto(s, kRequest, sizeof kRequest - 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                             sizeof address) == static_cast<ssize_t>(sizeof kRequest - 1);
  ::close(s);
  return sent;
}

bool TakeRaiseRequest(InstanceLock& lock) {
  if (lock.socketFd < 0) return false;
  bool asked = false;
  char buffer[16];
  while (::recv(lock.socketFd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) asked = true;
  return asked;
}

void ReleaseInstanceLock(InstanceLock& lock) {
  if (lock.socketFd >= 0) {
    ::close(lock.socketFd);
    ::unlink(lock.socketPath.c_str());
  }
  if (lock.lockFd >= 0) ::close(lock.lockFd);
  lock = InstanceLock{};
}

uint64_t SystemPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace qm

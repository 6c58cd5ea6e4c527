/*
 * Keeps a table of up to fifteen open files behind small integer handles and does every read,
 * write and seek through them. PF_Open takes the lowest free slot from 1 upward and opens the
 * file, either mapped below the game's folders or at a host path. It records the descriptor, key
 * and path. Later calls validate the handle with Checked and mark it as lastTouched. PF_Read XORs
 * each byte with the low byte of the slot's key, and any short read or write sets kShortTransfer,
 * which stays set until PF_ClearFailed; the byte, word and long helpers go through single-byte
 * reads and writes.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/engine.h"
#include "platform/beneath.h"
#include "platform/memory.h"

namespace qm {

namespace {

// Validates a handle of a checked operation.
FileSlot& Checked(Engine& e, int32_t h) {
  // Handles run from 1 to kFileSlots - 1; 0, out-of-range values and closed slots go to
  // ReportError.
  if (h < 1 || h >= kFileSlots || !e.files.slots[h].inUse) ReportError(e, "Invalid file handle %d", h);
  return e.files.slots[h];
}

// Answers the new offset, or -1 whenever lseek fails.
int64_t HostSeek(int fd, int64_t offset, int whence) {
  const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

// Reads up to n bytes; -1 on error.
int64_t HostRead(int fd, void* buf, size_t n) {
  // Loops because read may return fewer bytes than asked; an interrupted call is retried and end
  // of file stops early, so a result below n means the file ended.
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::read(fd, static_cast<char*>(buf) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t HostWrite(int fd, const void* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::write(fd, static_cast<const char*>(buf) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    // After a failed or zero-byte write the bytes already written are reported if there are any,
    // so a caller sees 3 of 4 rather than -1; only a write that put nothing answers -1.
    if (r <= 0) return done ? static_cast<int64_t>(done) : -1;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

void CheckFileTable(Engine& e) {
  // The check runs only when memory checking is on, that is checkLevel above zero.
  if (e.memory.checkLevel > 0)
    PM_CheckAccess(e, &e.files, static_cast<int32_t>(sizeof e.files), "Pfilewin", __LINE__, 1);
}

// A game path, opened below the folder it is mapped into: only a regular file,
// and only one that no link leads out of the folder.
int OpenGameFile(const PathMap& map, const std::string& path, bool reading) {
  PathBeneath at;
  if (!MapBeneath(map, path, at)) return -1;
  // For writing, the folders in the mapped rest above the file are made first: rest "saves/a.dat"
  // makes "saves", while "a.dat" passes an empty rest.
  if (!reading) {
    const size_t slash = at.rest.rfind('/');
    if (!MakeFoldersBeneath({at.folder, slash == std::string::npos ? std::string() : at.rest.substr(0, slash)}))
      return -1;
  }
  // Non-blocking, so that a pipe is no wait; it is refused below in any case.
  const int fd = OpenBeneath(at, (reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st;
  // Anything other than a regular file, such as a folder or a pipe, is closed and refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A host path the player named, used as it stands.
int OpenHostFile(const std::string& host, bool reading) {
  if (host.empty()) return -1;
  if (reading) {
    struct stat st;
    // Only regular files: a folder or a device is no game file.
    if (::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    return -1;
  }
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(host).parent_path();
  // Folders above a file being written are made first; a failure there is ignored, leaving open to
  // fail and the call to answer -1.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

int32_t PF_InitFiles(Engine& e) {
  CheckFileTable(e);
  // A fresh table has every slot free and lastTouched 0, which no handed-out handle ever equals.
  e.files = FileTable{};
  return 1;
}

void PF_CloseAllFiles(Engine& e) {
  CheckFileTable(e);
  // Only slots in use with a descriptor are closed before the table is reset.
  for (FileSlot& s : e.files.slots) {
    if (s.inUse && s.fd >= 0) ::close(s.fd);
  }
  e.files = FileTable{};
}

int32_t PF_Open(Engine& e, const std::string& path, const char* mode, int32_t key, PathOrigin origin) {
  // The lowest free handle from 1 is taken; with all fifteen in use the call answers -1 before any
  // file is touched.
  int32_t h = 1;
  while (h < kFileSlots && e.files.slots[h].inUse) ++h;
  if (h >= kFileSlots) return -1;
  // 'r' wins when both letters appear, so "rw" opens for reading; a mode with neither letter, such
  // as "a", is refused.
  const bool reading = std::strchr(mode, 'r') != nullptr;
  const bool writing = !reading && std::strchr(mode, 'w') != nullptr;
  if (!reading && !writing) return -1;
  // Game paths go through the open below the mapped folder; every other origin is mapped by
  // MapPath and opened as the host path it yields.
  const int fd = origin == PathOrigin::Game ? OpenGameFile(e.settings.paths, path, reading)
                                            : OpenHostFile(MapPath(e.settings.paths, path, origin), reading);
  if (fd < 0) return -1;
  FileSlot& s = e.files.slots[h];
  s.inUse = 1;
  s.fd = fd;
  s.key = key;
  s.status = 0;
  s.path = path;
  e.files.lastTouched = h;
  return h;
}

int32_t PF_Close(Engine& e, int32_t h) {
  // -1 is accepted and ignored, and the call always answers -1, the no-file handle.
  if (h == -1) return -1;
  FileSlot& s = Checked(e, h);
  ::close(s.fd);
  s.fd = -1;
  s.inUse = 0;
  return -1;
}

int32_t PF_Failed(Engine& e, int32_t h) {
  // No file counts as failed.
  if (h == -1) return 1;
  return (Checked(e, h).status & kShortTransfer) ? 1 : 0;
}

void PF_ClearFailed(Engine& e, int32_t h) {
  if (h == -1) return;
  Checked(e, h).status &= ~kShortTransfer;
}

std::string PF_Path(Engine& e, int32_t h) {
  // An invalid handle here gives an empty string instead of going to ReportError.
  if (h < 1 || h >= kFileSlots || !e.files.slots[h].inUse) return {};
  return e.files.slots[h].path;
}

int32_t PF_Size(Engine& e, int32_t h) {
  if (h == -1) return 0;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  // The position is saved and restored around the seek to the end, so asking the size leaves the
  // read point where it was; a failed seek makes the answer -1.
  const int64_t p = HostSeek(s.fd, 0, SEEK_CUR);
  const int64_t len = HostSeek(s.fd, 0, SEEK_END);
  HostSeek(s.fd, p, SEEK_SET);
  return static_cast<int32_t>(len);
}

int32_t PF_AtEnd(Engine& e, int32_t h) {
  if (h == -1) return 1;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  const int64_t p = HostSeek(s.fd, 0, SEEK_CUR);
  const int64_t len = HostSeek(s.fd, 0, SEEK_END);
  HostSeek(s.fd, p, SEEK_SET);
  // At the end when the length is no more than the position: a 10-byte file read to offset 10
  // answers 1, and so does any position past the end.
  return len <= p ? 1 : 0;
}

int32_t PF_Seek(Engine& e, int32_t h, int32_t offset, int32_t origin) {
  if (h == -1) return 0;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  // Origin 1 is relative to the current position, 2 to the end, and any other value to the start.
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  const int64_t r = HostSeek(s.fd, offset, whence);
  // A position beyond INT32_MAX cannot be returned and answers -1, like a failed seek.
  return r < 0 || r > INT32_MAX ? -1 : static_cast<int32_t>(r);
}

int32_t PF_Tell(Engine& e, int32_t h) {
  if (h == -1) return 0;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  return static_cast<int32_t>(HostSeek(s.fd, 0, SEEK_CUR));
}

int32_t PF_Read(Engine& e, int32_t h, void* buffer, int32_t count) {
  if (h == -1 || count <= 0) return 0;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  const int64_t got = HostRead(s.fd, buffer, static_cast<size_t>(count));
  if (got < 0) ReportError(e, "Error (%d) reading file '%s'", errno, s.path);
  // Any shortfall, end of file included, sets the sticky flag.
  if (got < count) s.status |= kShortTransfer;
  // Only the key's low byte is used: key 0x1234 decodes with 0x34, and key 0x100 leaves the bytes
  // alone.
  if (const uint8_t k = static_cast<uint8_t>(s.key)) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < count; ++i) p[i] ^= k;
  }
  return static_cast<int32_t>(got);
}

int32_t PF_Write(Engine& e, int32_t h, const void* buffer, int32_t count) {
  if (h == -1) return 0;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  // A non-positive count is ignored, but only after the handle is checked and marked as last
  // touched.
  if (count <= 0) return 0;
  const int64_t put = HostWrite(s.fd, buffer, static_cast<size_t>(count));
  if (put < count) s.status |= kShortTransfer;
  return put < 0 ? 0 : static_cast<int32_t>(put);
}

namespace {

void WriteBytes(Engine& e, int32_t h, const uint8_t* bytes, int n) {
  if (h == -1) return;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  // Each byte is its own write; a failed byte sets the flag, and the remaining bytes are still
  // tried.
  for (int i = 0; i < n; ++i) {
    if (HostWrite(s.fd, &bytes[i], 1) != 1) s.status |= kShortTransfer;
  }
}

// One byte per read of count 1, into a scratch byte cleared first: a byte
// that the end of the file withholds reads as the key byte.
uint32_t ReadOne(Engine& e, int32_t h) {
  uint8_t b = 0;
  PF_Read(e, h, &b, 1);
  return b;
}

}  // namespace

void PF_WriteByte(Engine& e, int32_t h, uint32_t v) {
  const uint8_t b[1] = {static_cast<uint8_t>(v)};
  WriteBytes(e, h, b, 1);
}
void PF_WriteWordLE(Engine& e, int32_t h, uint32_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  WriteBytes(e, h, b, 2);
}
void PF_WriteLongLE(Engine& e, int32_t h, uint32_t v) {
  uint8_t b[4];
  WriteLE32(b, v);
  WriteBytes(e, h, b, 4);
}
void PF_WriteLongBE(Engine& e, int32_t h, uint32_t v) {
  uint8_t b[4];
  WriteBE32(b, v);
  WriteBytes(e, h, b, 4);
}

uint32_t PF_ReadByte(Engine& e, int32_t h) {
  if (h == -1) return 0;
  return ReadOne(e, h);
}
uint32_t PF_ReadWordLE(Engine& e, int32_t h) {
  if (h == -1) return 0;
  // Low byte first: file bytes 0x34 then 0x12 give 0x1234.
  const uint32_t b0 = ReadOne(e, h);
  const uint32_t b1 = ReadOne(e, h);
  return b0 | (b1 << 8);
}
uint32_t PF_ReadLongLE(Engine& e, int32_t h) {
  if (h == -1) return 0;
  const uint32_t b0 = ReadOne(e, h), b1 = ReadOne(e, h), b2 = ReadOne(e, h), b3 = ReadOne(e, h);
  return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}
uint32_t PF_ReadLongBE(Engine& e, int32_t h) {
  if (h == -1) return 0;
  // High byte first: bytes 12 34 56 78 (hex) give 0x12345678.
  const uint32_t b0 = ReadOne(e, h), b1 = ReadOne(e, h), b2 = ReadOne(e, h), b3 = ReadOne(e, h);
  return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
}

char* PF_ReadString(Engine& e, int32_t h, char* buffer, int32_t n) {
  if (h == -1) {
    buffer[0] = 0;
    return buffer;
  }
  // Bytes are stored until a decoded zero byte or until n of them; the terminator then goes at
  // buffer[stored], which is at most buffer[n].
  if (n < 1) n = 1;
  int32_t stored = 0;
  for (;;) {
    const uint32_t b = ReadOne(e, h);
    if (b == 0) break;
    buffer[stored++] = static_cast<char>(b);
    if (stored >= n) break;
  }
  buffer[stored] = 0;
  return buffer;
}

// Matches only the handle a call touched last; after a fresh table lastTouched is 0, so no handle
// matches.
int32_t PF_IsLastTouched(Engine& e, int32_t h) { return h == e.files.lastTouched ? 1 : 0; }

int32_t PF_PrimeAt(Engine& e, int32_t h, int32_t offset) {
  if (h == -1) return offset == 0 ? 1 : 0;
  FileSlot& s = Checked(e, h);
  e.files.lastTouched = h;
  // A failed seek gives -1, which must not pass for a requested offset of -1.
  if (offset < 0 || HostSeek(s.fd, offset, SEEK_SET) != offset) return 0;
  // One byte is read and dropped, then the position is put back to offset, so the call answers 1
  // with the file left at offset even when that byte lies past the end.
  uint8_t scratch;
  HostRead(s.fd, &scratch, 1);
  HostSeek(s.fd, offset, SEEK_SET);
  return 1;
}

}  // namespace qm

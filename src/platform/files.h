// The file module: small integer handles (1 to 15) for open files, reads
// through a per-handle key byte, a sticky short-transfer flag, and byte-order
// helpers. Handle -1 means "no file": every operation accepts it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/paths.h"
#include "platform/files_state.h"

namespace qm {

struct Engine;

inline constexpr uint32_t kShortTransfer = 2;

int32_t PF_InitFiles(Engine& e);
void PF_CloseAllFiles(Engine& e);
// Mode: 'r' opens an existing file for reading, else 'w' creates or truncates
// one for writing; other letters are accepted and ignored. Game paths are
// mapped (platform/paths.h); host paths are used as they stand.
int32_t PF_Open(Engine& e, const std::string& path, const char* mode, int32_t key,
                PathOrigin origin = PathOrigin::Game);
int32_t PF_Close(Engine& e, int32_t h);
int32_t PF_Failed(Engine& e, int32_t h);
int32_t PF_AtEnd(Engine& e, int32_t h);
int32_t PF_Size(Engine& e, int32_t h);
int32_t PF_Seek(Engine& e, int32_t h, int32_t offset, int32_t origin);
int32_t PF_Tell(Engine& e, int32_t h);
int32_t PF_Read(Engine& e, int32_t h, void* buffer, int32_t count);
int32_t PF_Write(Engine& e, int32_t h, const void* buffer, int32_t count);
void PF_WriteByte(Engine& e, int32_t h, uint32_t value);
void PF_WriteWordLE(Engine& e, int32_t h, uint32_t value);
void PF_WriteLongLE(Engine& e, int32_t h, uint32_t value);
void PF_WriteLongBE(Engine& e, int32_t h, uint32_t value);
uint32_t PF_ReadByte(Engine& e, int32_t h);
uint32_t PF_ReadWordLE(Engine& e, int32_t h);
uint32_t PF_ReadLongLE(Engine& e, int32_t h);
uint32_t PF_ReadLongBE(Engine& e, int32_t h);
// Reads up to n bytes (n >= 1) up to a zero byte; `buffer` holds n + 1 bytes.
char* PF_ReadString(Engine& e, int32_t h, char* buffer, int32_t n);
int32_t PF_IsLastTouched(Engine& e, int32_t h);
int32_t PF_PrimeAt(Engine& e, int32_t h, int32_t offset);
// Clears the short-transfer flag (a retried load starts with it clear).
void PF_ClearFailed(Engine& e, int32_t h);
// The path given to PF_Open for an open handle, empty otherwise.
std::string PF_Path(Engine& e, int32_t h);

// Byte-order helpers for memory, any alignment.
inline uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t ReadLE16s(const uint8_t* p) { return static_cast<int16_t>(ReadLE16(p)); }
inline uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t ReadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void WriteLE16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void WriteLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void WriteBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace qm

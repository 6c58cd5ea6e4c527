// The file opcodes: files that scripts open, read, write and name. Every name
// is a game path, mapped into the game's folders (drive C is the save
// folder); a name that would leave them is a missing file.
#include <algorithm>
#include <string>

#include "core/engine.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "script/arrays.h"
#include "script/handlers.h"
#include "script/interpreter.h"

namespace qm {

namespace {

constexpr int32_t kReadByte = 4, kReadWord = 5, kReadDword = 6, kReadArray = 8;

// read-file 8: an array of size + 1 bytes in variable 0, filled from the file.
int32_t ReadFileIntoArray(Engine& e, int32_t handle, int32_t size) {
  if (size == -1) ReportError(e, "You must specify a size to read (will be fixed later)");
  const int32_t array = DimArray(e, kVarTempArray, kArrayBytes, 0, 0, 0, size);
  int32_t bytes = 0;
  uint8_t* data = ArrayData(e, array, &bytes);
  if (data) PF_Read(e, handle, data, std::min<int64_t>(bytes, int64_t{size} + 1));
  return array;
}

// write-file 8: rows x columns bytes from the start of the array's elements.
void WriteArrayToFile(Engine& e, int32_t handle, int32_t array) {
  ArrayHeader h;
  int32_t bytes = 0;
  uint8_t* data = ArrayData(e, array, &bytes);
  if (!data || !ArrayBounds(e, array, h)) return;
  const int64_t count = (int64_t{h.highRow} - h.lowRow + 1) * (int64_t{h.highColumn} - h.lowColumn + 1);
  PF_Write(e, handle, data, static_cast<int32_t>(std::clamp<int64_t>(count, 0, bytes)));
}

}  // namespace

void OpOpenFile(Engine& e) {
  const int32_t mode = Pop(e);
  std::string name;
  PopString(e, name, 256);
  Push(e, PF_Open(e, name, mode == 1 ? "rbf" : "wbf", 0));
}

void OpCloseFile(Engine& e) { PF_Close(e, Pop(e)); }

void OpReadFile(Engine& e) {
  switch (FetchByte(e)) {
    case kReadByte: Push(e, static_cast<int32_t>(PF_ReadByte(e, Pop(e)))); return;
    case kReadWord: Push(e, static_cast<int32_t>(PF_ReadWordLE(e, Pop(e)))); return;
    case kReadDword: Push(e, static_cast<int32_t>(PF_ReadLongLE(e, Pop(e)))); return;
    case kReadArray: {
      FetchByte(e);  // not used
      const int32_t size = Pop(e);
      const int32_t handle = Pop(e);
      Push(e, ReadFileIntoArray(e, handle, size));
      return;
    }
    default: ReportError(e, "Illegal read type");
  }
}

void OpWriteFile(Engine& e) {
  const int32_t value = Pop(e);
  const int32_t handle = Pop(e);
  switch (FetchByte(e)) {
    case kReadByte: PF_WriteByte(e, handle, static_cast<uint32_t>(value)); return;
    case kReadWord: PF_WriteWordLE(e, handle, static_cast<uint32_t>(value)); return;
    case kReadDword: PF_WriteLongLE(e, handle, static_cast<uint32_t>(value)); return;
    case kReadArray:
      FetchByte(e);  // not used
      WriteArrayToFile(e, handle, value);
      return;
    default: ReportError(e, "Illegal write type");
  }
}

void OpSeekFile(Engine& e) {
  const int32_t origin = Pop(e);
  const int32_t offset = Pop(e);
  const int32_t handle = Pop(e);
  if (origin >= 1 && origin <= 3) PF_Seek(e, handle, offset, origin - 1);
}

void OpFilePosition(Engine& e) { Push(e, PF_Tell(e, Pop(e))); }

// A file that cannot be opened has no size: -1.
void OpFileSize(Engine& e) {
  std::string name;
  PopString(e, name, 260);
  const int32_t h = PF_Open(e, name, "rb", 0);
  if (h == -1) {
    Push(e, -1);
    return;
  }
  const int32_t size = PF_Size(e, h);
  PF_Close(e, h);
  Push(e, size);
}

void OpDeleteFile(Engine& e) {
  std::string name;
  PopString(e, name, 256);
  PF_Delete(e, name);
}

void OpRenameFile(Engine& e) {
  std::string from, to;
  PopString(e, to, 100);
  PopString(e, from, 100);
  PF_Rename(e, from, to);
}

void OpCreateDirectory(Engine& e) {
  std::string path;
  PopString(e, path, 255);
  PF_CreateDirectory(e, path);
}

}  // namespace qm

// Reading the files an author gives the packer: sources, pictures, game files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "packer/block_writer.h"

namespace qm {

// Sizes and offsets in game files are 32-bit signed.
inline constexpr uintmax_t kMaxFileSize = 0x7FFFFFFF;

// The bytes of a regular file of at most `maxSize` bytes. A missing file, a
// folder or device, a larger file and a failed read are PackErrors that
// start with the path ("PATH: no such file", "PATH: larger than 64 MiB").
// The path is noted in the read log of the thread, when one is kept.
Bytes ReadWholeFile(const std::filesystem::path& path, uintmax_t maxSize = kMaxFileSize);

// The files a pack reads: while a log lives, every ReadWholeFile of its
// thread notes its path, made absolute and normal, once (also a file that
// could not be read: a missing file the game names is one of its sources).
// Logs nest; the innermost takes the notes.
class FileReadLog {
 public:
  FileReadLog();
  ~FileReadLog();
  FileReadLog(const FileReadLog&) = delete;
  FileReadLog& operator=(const FileReadLog&) = delete;
  const std::vector<std::string>& Files() const { return files_; }
  void Note(const std::filesystem::path& path);

 private:
  FileReadLog* outer_;
  std::vector<std::string> files_;
  std::set<std::string> seen_;
};

}  // namespace qm

/*
 * Reads whole files for the packer under a size cap and records each requested path in the calling
 * thread's innermost FileReadLog. A log installs itself as the thread's current log when built and
 * puts back the one it replaced when destroyed, so logs on one thread must end in reverse order of
 * creation.
 */
#include "packer/files.h"

#include <fstream>
#include <string>
#include <system_error>

namespace qm {

namespace {

// "64 MiB", "2 GiB": limits are whole mebibytes, or one byte short of whole gibibytes.
std::string SizeText(uintmax_t bytes) {
  // Adding one makes the default cap 0x7FFFFFFF exactly 2^31, printed "2 GiB"; a 64 MiB cap
  // (67108864) stays below 2^30 and is shifted down 20 bits to "64 MiB".
  if (bytes + 1 >= (uintmax_t{1} << 30)) return std::to_string((bytes + 1) >> 30) + " GiB";
  return std::to_string(bytes >> 20) + " MiB";
}

// The log that takes this thread's notes, if any.
thread_local FileReadLog* tReadLog = nullptr;

}  // namespace

FileReadLog::FileReadLog() : outer_(tReadLog) { tReadLog = this; }
FileReadLog::~FileReadLog() { tReadLog = outer_; }

void FileReadLog::Note(const std::filesystem::path& path) {
  std::error_code ec;
  // If making the path absolute fails, the normalised path as given is logged instead, so a note
  // is never dropped.
  std::string normal = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) normal = path.lexically_normal().string();
  if (seen_.insert(normal).second) files_.push_back(std::move(normal));
}

Bytes ReadWholeFile(const std::filesystem::path& path, uintmax_t maxSize) {
  // The note comes before any check, so a missing or oversized file is still logged.
  if (tReadLog) tReadLog->Note(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw PackError(path.string() + ": no such file");
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) throw PackError(path.string() + ": " + ec.message());
  if (size > maxSize) throw PackError(path.string() + ": larger than " + SizeText(maxSize));
  Bytes bytes(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    throw PackError(path.string() + ": cannot read");
  return bytes;
}

}  // namespace qm

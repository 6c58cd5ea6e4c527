/*
 * Reads, edits and writes settings files made of "[section]" headers and "key=value" lines, while
 * keeping every other line, comment and blank line as it was. Parse splits text into lines, and
 * FindSection locates a section by case-blind name along with the lines up to the next header. Get
 * and Put search the key lines inside that range. Load feeds a whole file to Parse; Save follows
 * links to the real file, writes Text to a file beside it and renames that over the target.
 */
#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qm {

namespace {

// Only spaces, tabs and carriage returns are trimmed.
std::string_view Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Only A to Z are folded, so every other byte, including those above 127, must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "[name]" -> name; false for other lines.
bool SectionName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  // Text after the first ']' is ignored, so "[a] ;x" names a, and "[]" gives an empty name.
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// "key=value" -> key, value; false for other lines (comments start with ';').
bool KeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return false;
  // Only the first '=' splits: "a=b=c" has key a and value "b=c". A value quoted at both ends with
  // the same mark loses its quotes.
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return !key.empty();
}

}  // namespace

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  // The text stops at its first NUL byte.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // Whether the text ended with a newline is kept so that Text can give it back: "a\nb" and
  // "a\nb\n" both parse to lines a and b. Carriage returns before newlines are dropped.
  endsWithNewline_ = text.empty() || text.back() == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    pos = nl + 1;
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    // Lines are joined with newlines, and the last line gets one only when the parsed text had it;
    // dropped carriage returns are not put back.
    if (i + 1 < lines_.size() || endsWithNewline_) out += '\n';
  }
  return out;
}

// The first section by that name counts. Its range ends at the next header or the last line, and
// lines before any header belong to no section.
bool IniFile::FindSection(std::string_view section, size_t& header, size_t& end) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i], name) && SameText(name, section)) {
      header = i;
      end = i + 1;
      while (end < lines_.size() && !SectionName(lines_[end], name)) ++end;
      return true;
    }
  }
  return false;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  size_t header, end;
  if (!FindSection(section, header, end)) return std::nullopt;
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view k, v;
    // The first matching key in the section wins.
    if (KeyLine(lines_[i], k, v) && SameText(k, key)) return std::string(v);
  }
  return std::nullopt;
}

void IniFile::Put(std::string_view section, std::string_view key, const std::optional<std::string>& value) {
  size_t header, end;
  if (!FindSection(section, header, end)) {
    if (!value) return;
    // Setting the flag here ends the old last line before the new header follows it.
    if (!lines_.empty() && !endsWithNewline_) endsWithNewline_ = true;
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::string(key) + "=" + *value);
    endsWithNewline_ = true;
    return;
  }
  size_t lastEntry = header;
  for (size_t i = header + 1; i < end; ++i) {
    std::string_view k, v;
    if (KeyLine(lines_[i], k, v)) {
      if (SameText(k, key)) {
        if (value) {
          // The key keeps the spelling found in the file; only the value changes.
          lines_[i] = std::string(k) + "=" + *value;
        } else {
          lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
      }
    }
    // A new key goes after the last non-blank line of the section, ahead of blank lines that part
    // it from the next section: with [s], a=1, a blank line and [t], b=2 goes before the blank
    // line.
    if (!Trim(lines_[i]).empty()) lastEntry = i;
  }
  if (!value) return;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), std::string(key) + "=" + *value);
  // When the new line became the file's last, the file ends with a newline.
  if (lastEntry + 2 == lines_.size()) endsWithNewline_ = true;
}

IniFile IniFile::Load(const std::string& path, bool* existed) {
  IniFile ini;
  std::ifstream in(path, std::ios::binary);
  // existed is false, and the result empty, when the path cannot be opened.
  if (existed) *existed = static_cast<bool>(in);
  if (!in) return ini;
  std::ostringstream ss;
  ss << in.rdbuf();
  ini.Parse(ss.str());
  return ini;
}

namespace {

// The file a path names: symbolic links followed (a bounded number of them),
// so that a settings file kept behind a link is written where it lives.
std::filesystem::path FollowLinks(std::filesystem::path p) {
  namespace fs = std::filesystem;
  // At most 40 links are followed; a relative target is taken against the link's own folder, and a
  // link that cannot be read stops the walk at the current path.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return p;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  return p;
}

}  // namespace

bool IniFile::Save(const std::string& path) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = FollowLinks(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // The new text goes to a file beside the target, with the target's permissions, and replaces it in one step.
  const std::string tmp = target.string() + ".tmp" + std::to_string(::getpid());
  const std::string text = Text();
  struct stat old {};
  const bool existing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A copy of an existing file starts as 0600 and is then given the old permissions; a new file is
  // made 0644 before the umask.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, existing ? 0600 : 0644);
  if (fd < 0) return false;
  if (existing && ::fchmod(fd, old.st_mode & 07777) != 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed to disk before the rename; every failing step removes the temporary file
  // and leaves the target as it was.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> IniKeyAsRead(std::string_view key) {
  // Keys holding a line break, '=', '[' or ']' are refused; other keys are trimmed the way KeyLine
  // trims the keys it reads.
  if (key.find_first_of("\r\n=[]") != std::string_view::npos) return std::nullopt;
  return std::string(Trim(key));
}

int32_t IniTextToNumber(std::string_view text) {
  // Skips leading whitespace, takes one sign and then digits up to the first other character:
  // "12ab" is 12, text with no digits is 0, and "-5" is -5. Larger numbers wrap modulo 2^32, so
  // "4294967297" is 1.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  uint32_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10u + static_cast<uint32_t>(text[i++] - '0');
  return static_cast<int32_t>(neg ? 0u - v : v);
}

}  // namespace qm

/*
 * Formats printf-style text from FmtArg values in one pass over the format. For each placeholder
 * it parses the flags, width and precision, renders the next argument by its conversion into a
 * body, and Pad fits the body to the width. Integers are always the stored 32-bit value, so length
 * letters are skipped. An argument of the wrong kind prints as its own text through IntText rather
 * than being reinterpreted.
 */
#include "core/format.h"

#include <cstdio>

namespace qm {

namespace {

// A body at least width long is written unchanged. With '0' fill a leading sign stays ahead of the
// zeros, so "-42" at width 6 gives "-00042". Left justification always pads with spaces.
void Pad(std::string& out, const std::string& body, int width, bool left, char fill) {
  if (static_cast<int>(body.size()) >= width) {
    out += body;
    return;
  }
  const size_t n = static_cast<size_t>(width) - body.size();
  if (left) {
    out += body;
    out.append(n, ' ');
  } else if (fill == '0' && !body.empty() && (body[0] == '-' || body[0] == '+')) {
    out += body[0];
    out.append(n, '0');
    out.append(body, 1);
  } else {
    out.append(n, fill);
    out += body;
  }
}

// Text of an argument whatever its kind: decimal, the string itself, or the C library's %p form of
// the pointer.
std::string IntText(const FmtArg& a) {
  switch (a.kind) {
    case FmtArg::Int: return std::to_string(a.i);
    case FmtArg::Str: return a.s;
    case FmtArg::Ptr: break;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", a.p);
  return buf;
}

}  // namespace

std::string FormatArgs(std::string_view fmt, const FmtArg* args, size_t count) {
  std::string out;
  out.reserve(fmt.size() + 32);
  size_t next = 0;
  for (size_t k = 0; k < fmt.size(); ++k) {
    const char c = fmt[k];
    if (c != '%') {
      out += c;
      continue;
    }
    if (k + 1 < fmt.size() && fmt[k + 1] == '%') {
      out += '%';
      ++k;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    const size_t start = k;
    size_t j = k + 1;
    bool left = false, plus = false, space = false, alt = false;
    char fill = ' ';
    for (; j < fmt.size(); ++j) {
      const char f = fmt[j];
      if (f == '-') left = true;
      else if (f == '0') fill = '0';
      else if (f == '+') plus = true;
      else if (f == ' ') space = true;
      else if (f == '#') alt = true;
      else break;
    }
    int width = 0;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') width = width * 10 + (fmt[j++] - '0');
    int precision = -1;
    if (j < fmt.size() && fmt[j] == '.') {
      precision = 0;
      ++j;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') precision = precision * 10 + (fmt[j++] - '0');
    }
    while (j < fmt.size() && (fmt[j] == 'l' || fmt[j] == 'h')) ++j;
    if (j >= fmt.size()) {  // a lone '%' at the end prints as it stands
      out.append(fmt.substr(k));
      break;
    }
    const char conv = fmt[j];
    k = j;
    // Capped so a huge width in a format cannot build a huge string.
    if (width > 4096) width = 4096;
    // The conversion letter is consumed even with no argument left, and the "?" gets no padding.
    if (next >= count) {
      out += '?';
      continue;
    }
    const FmtArg& a = args[next++];
    std::string body;
    char buf[64];
    switch (conv) {
      case 'd':
      case 'i': {
        if (a.kind != FmtArg::Int) {
          body = IntText(a);
          break;
        }
        int64_t v = a.i;
        // The magnitude is taken in 64 bits, so INT32_MIN negates without overflow. Precision
        // zeros go between the sign and the digits, so %.3d of -7 gives "-007".
        body = std::to_string(v < 0 ? -v : v);
        if (precision >= 0 && static_cast<int>(body.size()) < precision) body.insert(0, precision - body.size(), '0');
        if (v < 0) body.insert(0, 1, '-');
        else if (plus) body.insert(0, 1, '+');
        else if (space) body.insert(0, 1, ' ');
        // As in printf, a precision cancels the 0 flag.
        if (precision >= 0 && fill == '0') fill = ' ';
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        if (a.kind != FmtArg::Int) {
          body = IntText(a);
          break;
        }
        const char f[] = {'%', conv, 0};
        // The value is read as unsigned 32 bits, so %x of -1 prints ffffffff.
        std::snprintf(buf, sizeof buf, f, static_cast<unsigned>(static_cast<uint32_t>(a.i)));
        body = buf;
        if (precision >= 0 && static_cast<int>(body.size()) < precision) body.insert(0, precision - body.size(), '0');
        if (alt && a.i != 0 && (conv == 'x' || conv == 'X')) body.insert(0, conv == 'x' ? "0x" : "0X");
        break;
      }
      case 'c':
        body.assign(1, a.kind == FmtArg::Int ? static_cast<char>(a.i) : '?');
        fill = ' ';
        break;
      case 's': {
        body = a.kind == FmtArg::Str ? std::string(a.s) : IntText(a);
        if (precision >= 0 && static_cast<int>(body.size()) > precision) body.resize(precision);
        fill = ' ';
        break;
      }
      case 'p':
        if (a.kind == FmtArg::Ptr) {
          // The address as 16 upper-case hex digits.
          std::snprintf(buf, sizeof buf, "%016llX",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p)));
          body = buf;
        } else {
          body = IntText(a);
        }
        break;
      default:  // unknown conversion: print the placeholder as written
        body = std::string(fmt.substr(start, j + 1 - start));
        // The argument is not consumed and goes to the next placeholder. Width is dropped because
        // the copied text already holds it.
        --next;
        width = 0;
        break;
    }
    Pad(out, body, width, left, fill);
  }
  return out;
}

}  // namespace qm

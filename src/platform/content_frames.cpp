/*
 * Splits an incoming byte stream into protocol messages, and frames outgoing ones.
 * TakeContentFrame is called again as bytes arrive: it leaves the buffer untouched until a whole
 * message is there, and then removes exactly that message.
 */
#include "platform/content_frames.h"

#include <cctype>
#include <string_view>

namespace qm {

ContentFrame TakeContentFrame(std::string& buffer, std::string& body, std::string& error) {
  size_t end = buffer.find("\r\n\r\n");
  size_t gap = 4;
  // The header ends at the first blank line, whether it is written CRLF CRLF or LF LF, and `gap`
  // is the length of that separator.
  if (const size_t lf = buffer.find("\n\n"); lf != std::string::npos && (end == std::string::npos || lf < end)) {
    end = lf;
    gap = 2;
  }
  if (end == std::string::npos) {
    if (buffer.size() > kMaxFrameHeader) {
      error = "a message header longer than " + std::to_string(kMaxFrameHeader) + " bytes";
      return ContentFrame::Bad;
    }
    return ContentFrame::NeedMore;
  }
  if (end > kMaxFrameHeader) {
    error = "a message header longer than " + std::to_string(kMaxFrameHeader) + " bytes";
    return ContentFrame::Bad;
  }
  size_t length = 0;
  bool found = false;
  std::string_view header(buffer.data(), end);
  // A header with no lines, as when the buffer opens with a blank line, finds no length and is
  // Bad.
  while (!header.empty()) {
    const size_t nl = header.find('\n');
    std::string_view line = header.substr(0, nl);
    header = nl == std::string_view::npos ? std::string_view{} : header.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      error = "a header line without ':'";
      return ContentFrame::Bad;
    }
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lines other than Content-Length are skipped but still need a colon. A repeated
    // Content-Length is checked again, and the last one counts.
    if (name != "content-length") continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // Nine digits cannot overflow size_t, so the limit is checked after parsing.
    if (value.empty() || value.size() > 9) {
      error = "a Content-Length that is not a number up to " + std::to_string(kMaxFrameBody);
      return ContentFrame::Bad;
    }
    length = 0;
    for (char c : value) {
      if (c < '0' || c > '9') {
        error = "a Content-Length that is not a number";
        return ContentFrame::Bad;
      }
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (length > kMaxFrameBody) {
      error = "a message of " + std::to_string(length) + " bytes, more than " + std::to_string(kMaxFrameBody);
      return ContentFrame::Bad;
    }
    found = true;
  }
  if (!found) {
    error = "a message header without Content-Length";
    return ContentFrame::Bad;
  }
  // Example: "Content-Length: 2\r\n\r\n{}" has end 17 and gap 4, so it needs 23 bytes, and the
  // body is the 2 bytes from offset 21.
  if (buffer.size() - end - gap < length) return ContentFrame::NeedMore;
  body = buffer.substr(end + gap, length);
  buffer.erase(0, end + gap + length);
  return ContentFrame::Message;
}

std::string FramedMessage(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace qm

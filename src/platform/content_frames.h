// Messages framed as the editors' protocols frame them (the language server
// and the debug adapter): a header "Content-Length: N" (other header lines
// are allowed and passed over), an empty line, then N bytes of JSON.
// What an editor sends is outside data: a header too long, a length that is
// not a number or too large, is an error after which nothing can be read.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

inline constexpr size_t kMaxFrameHeader = 8192;
inline constexpr size_t kMaxFrameBody = size_t{16} << 20;

enum class ContentFrame { NeedMore, Message, Bad };

// Takes the first whole message off the front of `buffer` into `body`.
// NeedMore: the buffer holds no whole message yet. Bad: `error` says why.
ContentFrame TakeContentFrame(std::string& buffer, std::string& body, std::string& error);

// A message with its header.
std::string FramedMessage(const std::string& body);

}  // namespace qm

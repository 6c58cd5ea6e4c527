// printf-style message formatting with fixed 32-bit integer arguments.
//
// Every message of the engine is a printf format written for a 32-bit
// machine: "%ld" and "%08lx" take 32-bit values there. This formatter takes
// each integer argument as a 32-bit value whatever its conversion says, so
// those formats are safe on 64-bit Linux. A placeholder with no argument left
// prints "?" and never reads anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace qm {

struct FmtArg {
  enum Kind : uint8_t { Int, Str, Ptr } kind = Int;
  int32_t i = 0;
  const char* s = nullptr;
  const void* p = nullptr;
};

inline FmtArg MakeFmtArg(const char* s) { return {FmtArg::Str, 0, s ? s : "(null)", nullptr}; }
inline FmtArg MakeFmtArg(char* s) { return MakeFmtArg(static_cast<const char*>(s)); }
inline FmtArg MakeFmtArg(const std::string& s) { return MakeFmtArg(s.c_str()); }
template <class T>
FmtArg MakeFmtArg(const T& v) {
  if constexpr (std::is_pointer_v<T>) {
    return {FmtArg::Ptr, 0, nullptr, static_cast<const void*>(v)};
  } else {
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "message arguments are integers, texts or pointers");
    return {FmtArg::Int, static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v))), nullptr, nullptr};
  }
}

std::string FormatArgs(std::string_view fmt, const FmtArg* args, size_t count);

template <class... A>
std::string Format(std::string_view fmt, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return FormatArgs(fmt, nullptr, 0);
  } else {
    const FmtArg arr[] = {MakeFmtArg(a)...};
    return FormatArgs(fmt, arr, sizeof...(A));
  }
}

}  // namespace qm

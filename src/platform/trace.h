// Trace formatting in the dialect of the platform's debug formatter.
//
//   %s   UTF-16 string          %S   8-bit string (in Trace8: %s is 8-bit, %S UTF-16)
//   %d   32-bit signed          %u   32-bit unsigned
//   %x   hexadecimal, lower     %X   hexadecimal, upper
//   %B   one byte as two upper-case hexadecimal digits
//   %%   a percent sign
// Flags '-' and '0', a width and a precision (%.2d, %4d, %02X, %.10s) work as in printf; an 'l'
// length modifier is accepted and ignored, since every integer is 32 bits wide.
//
// The format string is checked against the argument types at compile time: a conversion without
// an argument, an argument without a conversion, a string where a number is expected, or a
// 64-bit integer (which the 32-bit formatter would silently cut) does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/platform.h"

namespace qelm::trace {

enum class ArgKind : std::uint8_t { kInt, kStr16, kStr8 };

struct Arg {
  ArgKind kind = ArgKind::kInt;
  std::int64_t i = 0;
  const char16_t* s16 = nullptr;
  const char* s8 = nullptr;
};

namespace detail {

template <class T>
consteval ArgKind KindOf() {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>) {
    return ArgKind::kStr16;
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return ArgKind::kStr8;
  } else {
    static_assert(std::is_integral_v<D> && !std::is_same_v<D, bool> && sizeof(D) <= 4,
                  "trace arguments are UTF-16 strings, 8-bit strings or integers of at most "
                  "32 bits; cut wider values explicitly");
    return ArgKind::kInt;
  }
}

template <class T>
Arg MakeArg(const T& v) {
  using D = std::decay_t<T>;
  Arg a;
  constexpr ArgKind k = KindOf<T>();
  a.kind = k;
  if constexpr (k == ArgKind::kStr16) {
    a.s16 = v;
  } else if constexpr (k == ArgKind::kStr8) {
    a.s8 = v;
  } else {
    a.i = static_cast<std::int64_t>(static_cast<D>(v));
  }
  return a;
}

// Reached only when a format string does not match its arguments; being non-constexpr, it turns
// the mismatch into a compile error at the call site.
void FormatMismatch(const char* why);

// Which argument kind a conversion character takes; 0 when it takes none, -1 when unknown.
// wideIsDefault: %s is UTF-16 (Trace) or 8-bit (Trace8).
constexpr int ExpectedKind(char32_t c, bool wideIsDefault) {
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'B':
    case 'c':
      return 1 + static_cast<int>(ArgKind::kInt);
    case 's':
      return 1 + static_cast<int>(wideIsDefault ? ArgKind::kStr16 : ArgKind::kStr8);
    case 'S':
      return 1 + static_cast<int>(wideIsDefault ? ArgKind::kStr8 : ArgKind::kStr16);
    default:
      return -1;
  }
}

template <class CharT>
consteval void Check(const CharT* s, const ArgKind* kinds, std::size_t count, bool wide) {
  std::size_t next = 0;
  for (std::size_t i = 0; s[i] != 0; ++i) {
    if (s[i] != '%') continue;
    ++i;
    if (s[i] == '%') continue;
    while (s[i] == '-' || s[i] == '0' || s[i] == '+' || s[i] == ' ' || s[i] == '#') ++i;
    while (s[i] >= '0' && s[i] <= '9') ++i;
    if (s[i] == '.') {
      ++i;
      while (s[i] >= '0' && s[i] <= '9') ++i;
    }
    while (s[i] == 'l' || s[i] == 'h') ++i;
    const int want = ExpectedKind(static_cast<char32_t>(s[i]), wide);
    if (want < 0) FormatMismatch("unknown conversion in trace format");
    if (next >= count) FormatMismatch("trace format has more conversions than arguments");
    if (static_cast<int>(kinds[next]) + 1 != want)
      FormatMismatch("trace argument does not match its conversion");
    ++next;
  }
  if (next != count) FormatMismatch("trace format has fewer conversions than arguments");
}

}  // namespace detail

template <class CharT, bool Wide, class... Args>
struct BasicFormat {
  const CharT* str;
  template <std::size_t N>
  consteval BasicFormat(const CharT (&s)[N]) : str(s) {  // NOLINT: implicit by design
    constexpr ArgKind kinds[sizeof...(Args) + 1] = {detail::KindOf<Args>()..., ArgKind::kInt};
    detail::Check(s, kinds, sizeof...(Args), Wide);
  }
};

template <class... Args>
using WideFormat = BasicFormat<char16_t, true, std::type_identity_t<Args>...>;
template <class... Args>
using NarrowFormat = BasicFormat<char, false, std::type_identity_t<Args>...>;

// The formatter itself. It never reads past an argument list or a string it is given; a
// conversion whose argument is missing or of the wrong kind prints "?" (only runtime formats,
// such as those of the fuzzer, can get there).
void FormatTo(std::u16string& out, const char16_t* fmt, const Arg* args, std::size_t count);
void FormatTo(std::string& out, const char* fmt, const Arg* args, std::size_t count);

template <class... Args>
std::u16string Format(WideFormat<Args...> fmt, const Args&... args) {
  const Arg list[sizeof...(Args) + 1] = {detail::MakeArg(args)..., Arg{}};
  std::u16string out;
  FormatTo(out, fmt.str, list, sizeof...(Args));
  return out;
}

template <class... Args>
std::string Format8(NarrowFormat<Args...> fmt, const Args&... args) {
  const Arg list[sizeof...(Args) + 1] = {detail::MakeArg(args)..., Arg{}};
  std::string out;
  FormatTo(out, fmt.str, list, sizeof...(Args));
  return out;
}

// One line of the UTF-16 trace on the platform's debug output.
template <class... Args>
void Trace(pf::Platform& pf, WideFormat<Args...> fmt, const Args&... args) {
  const Arg list[sizeof...(Args) + 1] = {detail::MakeArg(args)..., Arg{}};
  std::u16string out;
  FormatTo(out, fmt.str, list, sizeof...(Args));
  pf.outputDebugString(out.c_str());
}

// One line of the 8-bit trace (the power-control lines).
template <class... Args>
void Trace8(pf::Platform& pf, NarrowFormat<Args...> fmt, const Args&... args) {
  const Arg list[sizeof...(Args) + 1] = {detail::MakeArg(args)..., Arg{}};
  std::string out;
  FormatTo(out, fmt.str, list, sizeof...(Args));
  pf.outputDebugString8(out.c_str());
}

}  // namespace qelm::trace

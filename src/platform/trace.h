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
// A line is formatted into a buffer of kLineCapacity code units on the stack, never on the heap:
// a line that would be longer is cut, and its last units are replaced by kCutMark, so that the
// cut shows and the trace keeps its line ends.
//
// Only the argument types below can be traced: UTF-16 strings, 8-bit strings and integers of at
// most 32 bits; anything else, a 64-bit integer or a bool among them, does not compile. The host
// build also checks every format string against its arguments at compile time: a conversion
// without an argument, an argument without a conversion, or a string where a number is expected
// does not compile there, and the device build compiles the same calls.
#pragma once

#include <stddef.h>

#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {
namespace trace {

enum ArgKind { kInt, kStr16, kStr8 };

struct Arg {
  ArgKind kind;
  int64_t i;
  const Char16* s16;
  const char* s8;
};

// Code units of one formatted line, terminating zero included.
const size_t kLineCapacity = 1024;
// What ends a line that was cut.
const char kCutMark[] = "[cut]\r\n";

// A formatted line and its length.
template <class CharT>
struct Line {
  CharT text[kLineCapacity];
  size_t length;
};
typedef Line<Char16> Line16;
typedef Line<char> Line8;

// The formatter itself. It writes at most capacity code units including the terminating zero
// (nothing when capacity is 0) and returns the length written. It never reads past an argument
// list or a string it is given; a conversion whose argument is missing or of the wrong kind
// prints "?" (only runtime formats, such as those of the fuzzer, can get there).
size_t FormatTo(Char16* out, size_t capacity, const Char16* fmt, const Arg* args, size_t count);
size_t FormatTo(char* out, size_t capacity, const char* fmt, const Arg* args, size_t count);

// What the formatter reads of a conversion between its '%' and its conversion character.
struct ConversionSpec {
  QELM_CONSTEXPR ConversionSpec() : left(false), zero(false), width(0), precision(-1) {}
  bool left;      // flag '-'
  bool zero;      // flag '0'; '+', ' ' and '#' are accepted without effect
  int width;      // 0 when none is given
  int precision;  // -1 when none is given
};

// Reads the flags, width, precision and 'l' or 'h' length modifiers of the conversion whose text
// starts at fmt[i], just after its '%', into *spec, and returns the index of its conversion
// character (of the terminating zero when the format ends inside the conversion). Width and
// precision stop growing once they pass 999. The compile-time check of the formats and whoever
// reads the formatter's output back read the formats with this too, so that all take a
// conversion alike.
template <class CharT>
QELM_CONSTEXPR size_t ReadConversionSpec(const CharT* fmt, size_t i, ConversionSpec* spec) {
  for (;; ++i) {
    if (fmt[i] == '-') {
      spec->left = true;
    } else if (fmt[i] == '0') {
      spec->zero = true;
    } else if (fmt[i] != '+' && fmt[i] != ' ' && fmt[i] != '#') {
      break;
    }
  }
  while (fmt[i] >= '0' && fmt[i] <= '9') {
    if (spec->width < 1000) spec->width = spec->width * 10 + (fmt[i] - '0');
    ++i;
  }
  if (fmt[i] == '.') {
    ++i;
    spec->precision = 0;
    while (fmt[i] >= '0' && fmt[i] <= '9') {
      if (spec->precision < 1000) spec->precision = spec->precision * 10 + (fmt[i] - '0');
      ++i;
    }
  }
  while (fmt[i] == 'l' || fmt[i] == 'h') ++i;
  return i;
}

// One formatted line to the platform's debug output.
void Emit(pf::Platform& pf, const Char16* fmt, const Arg* args, size_t count);
void Emit8(pf::Platform& pf, const char* fmt, const Arg* args, size_t count);

namespace detail {

// How each traceable type becomes an Arg. A type without a Store here cannot be traced.
template <class T, size_t Size = sizeof(T)>
struct IntegerArg {};  // wider than 32 bits: cut the value explicitly
template <class T>
struct Int32Arg {
  static const ArgKind kKind = kInt;
  static void Store(Arg& a, T v) { a.i = static_cast<int64_t>(v); }
};
template <class T>
struct IntegerArg<T, 1> : Int32Arg<T> {};
template <class T>
struct IntegerArg<T, 2> : Int32Arg<T> {};
template <class T>
struct IntegerArg<T, 4> : Int32Arg<T> {};

struct Str16Arg {
  static const ArgKind kKind = kStr16;
  static void Store(Arg& a, const Char16* v) { a.s16 = v; }
};
struct Str8Arg {
  static const ArgKind kKind = kStr8;
  static void Store(Arg& a, const char* v) { a.s8 = v; }
};

template <class T>
struct ArgTraits {};
template <>
struct ArgTraits<char> : IntegerArg<char> {};
template <>
struct ArgTraits<signed char> : IntegerArg<signed char> {};
template <>
struct ArgTraits<unsigned char> : IntegerArg<unsigned char> {};
template <>
struct ArgTraits<short> : IntegerArg<short> {};
template <>
struct ArgTraits<unsigned short> : IntegerArg<unsigned short> {};
template <>
struct ArgTraits<int> : IntegerArg<int> {};
template <>
struct ArgTraits<unsigned int> : IntegerArg<unsigned int> {};
template <>
struct ArgTraits<long> : IntegerArg<long> {};
template <>
struct ArgTraits<unsigned long> : IntegerArg<unsigned long> {};
template <>
struct ArgTraits<Char16*> : Str16Arg {};
template <>
struct ArgTraits<const Char16*> : Str16Arg {};
template <size_t N>
struct ArgTraits<Char16[N]> : Str16Arg {};
template <>
struct ArgTraits<char*> : Str8Arg {};
template <>
struct ArgTraits<const char*> : Str8Arg {};
template <size_t N>
struct ArgTraits<char[N]> : Str8Arg {};

template <class T>
Arg MakeArg(const T& v) {
  Arg a;
  a.kind = ArgTraits<T>::kKind;
  a.i = 0;
  a.s16 = NULL;
  a.s8 = NULL;
  ArgTraits<T>::Store(a, v);
  return a;
}

// Marks the unused places of a format's argument list.
struct NoArg {};

#if QELM_CXX20
// Reached only when a format string does not match its arguments; being non-constexpr, it turns
// the mismatch into a compile error at the call site.
void FormatMismatch(const char* why);

template <class T>
consteval int KindOf() {
  return static_cast<int>(ArgTraits<T>::kKind);
}
template <>
consteval int KindOf<NoArg>() {
  return -1;
}

// Which argument kind a conversion character takes; -1 when it is unknown. wide: %s is UTF-16
// (Trace) or 8-bit (Trace8).
constexpr int ExpectedKind(char32_t c, bool wide) {
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'B':
    case 'c':
      return kInt;
    case 's':
      return wide ? kStr16 : kStr8;
    case 'S':
      return wide ? kStr8 : kStr16;
    default:
      return -1;
  }
}

template <class CharT>
consteval void Check(const CharT* s, const int* kinds, size_t count, bool wide) {
  size_t next = 0;
  for (size_t i = 0; s[i] != 0; ++i) {
    if (s[i] != '%') continue;
    ++i;
    if (s[i] == '%') continue;
    ConversionSpec spec;
    i = ReadConversionSpec(s, i, &spec);
    const int want = ExpectedKind(static_cast<char32_t>(s[i]), wide);
    if (want < 0) FormatMismatch("unknown conversion in trace format");
    if (next >= count) FormatMismatch("trace format has more conversions than arguments");
    if (kinds[next] != want) FormatMismatch("trace argument does not match its conversion");
    ++next;
  }
  if (next != count) FormatMismatch("trace format has fewer conversions than arguments");
}

// A format string checked against the argument types at compile time.
template <class CharT, bool Wide, class A1, class A2, class A3, class A4, class A5, class A6,
          class A7, class A8>
class CheckedFormat {
 public:
  template <size_t N>
  consteval CheckedFormat(const CharT (&s)[N]) : str_(s) {  // NOLINT: implicit by design
    const int kinds[8] = {KindOf<A1>(), KindOf<A2>(), KindOf<A3>(), KindOf<A4>(),
                          KindOf<A5>(), KindOf<A6>(), KindOf<A7>(), KindOf<A8>()};
    size_t count = 0;
    while (count < 8 && kinds[count] >= 0) ++count;
    Check(s, kinds, count, Wide);
  }
  operator const CharT*() const { return str_; }  // NOLINT: implicit by design

 private:
  const CharT* str_;
};
#endif

// The type of the format parameter of a call with the given argument types.
template <class CharT, bool Wide, class A1 = NoArg, class A2 = NoArg, class A3 = NoArg,
          class A4 = NoArg, class A5 = NoArg, class A6 = NoArg, class A7 = NoArg, class A8 = NoArg>
struct FormatOf {
#if QELM_CXX20
  typedef CheckedFormat<CharT, Wide, A1, A2, A3, A4, A5, A6, A7, A8> Type;
#else
  typedef const CharT* Type;
#endif
};

}  // namespace detail

// The format parameter of a UTF-16 trace line (Wide) and of an 8-bit one (Narrow).
template <class A1 = detail::NoArg, class A2 = detail::NoArg, class A3 = detail::NoArg,
          class A4 = detail::NoArg, class A5 = detail::NoArg, class A6 = detail::NoArg,
          class A7 = detail::NoArg, class A8 = detail::NoArg>
struct Wide : detail::FormatOf<Char16, true, A1, A2, A3, A4, A5, A6, A7, A8> {};
template <class A1 = detail::NoArg, class A2 = detail::NoArg, class A3 = detail::NoArg,
          class A4 = detail::NoArg, class A5 = detail::NoArg, class A6 = detail::NoArg,
          class A7 = detail::NoArg, class A8 = detail::NoArg>
struct Narrow : detail::FormatOf<char, false, A1, A2, A3, A4, A5, A6, A7, A8> {};

// One line of the UTF-16 trace on the platform's debug output, with up to eight arguments.
inline void Trace(pf::Platform& pf, Wide<>::Type fmt) {
  Emit(pf, fmt, NULL, 0);
}

template <class A1>
void Trace(pf::Platform& pf, typename Wide<A1>::Type fmt, const A1& a1) {
  const Arg args[] = {detail::MakeArg(a1)};
  Emit(pf, fmt, args, 1);
}

template <class A1, class A2>
void Trace(pf::Platform& pf, typename Wide<A1, A2>::Type fmt, const A1& a1, const A2& a2) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2)};
  Emit(pf, fmt, args, 2);
}

template <class A1, class A2, class A3>
void Trace(pf::Platform& pf, typename Wide<A1, A2, A3>::Type fmt, const A1& a1, const A2& a2,
           const A3& a3) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3)};
  Emit(pf, fmt, args, 3);
}

template <class A1, class A2, class A3, class A4>
void Trace(pf::Platform& pf, typename Wide<A1, A2, A3, A4>::Type fmt, const A1& a1, const A2& a2,
           const A3& a3, const A4& a4) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4)};
  Emit(pf, fmt, args, 4);
}

template <class A1, class A2, class A3, class A4, class A5>
void Trace(pf::Platform& pf, typename Wide<A1, A2, A3, A4, A5>::Type fmt, const A1& a1,
           const A2& a2, const A3& a3, const A4& a4, const A5& a5) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5)};
  Emit(pf, fmt, args, 5);
}

template <class A1, class A2, class A3, class A4, class A5, class A6>
void Trace(pf::Platform& pf, typename Wide<A1, A2, A3, A4, A5, A6>::Type fmt, const A1& a1,
           const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5), detail::MakeArg(a6)};
  Emit(pf, fmt, args, 6);
}

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7>
void Trace(pf::Platform& pf, typename Wide<A1, A2, A3, A4, A5, A6, A7>::Type fmt, const A1& a1,
           const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5), detail::MakeArg(a6),
                      detail::MakeArg(a7)};
  Emit(pf, fmt, args, 7);
}

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8>
void Trace(pf::Platform& pf, typename Wide<A1, A2, A3, A4, A5, A6, A7, A8>::Type fmt, const A1& a1,
           const A2& a2, const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7,
           const A8& a8) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5), detail::MakeArg(a6),
                      detail::MakeArg(a7), detail::MakeArg(a8)};
  Emit(pf, fmt, args, 8);
}

// One line of the 8-bit trace (the power-control lines), with up to two arguments.
inline void Trace8(pf::Platform& pf, Narrow<>::Type fmt) {
  Emit8(pf, fmt, NULL, 0);
}

template <class A1>
void Trace8(pf::Platform& pf, typename Narrow<A1>::Type fmt, const A1& a1) {
  const Arg args[] = {detail::MakeArg(a1)};
  Emit8(pf, fmt, args, 1);
}

template <class A1, class A2>
void Trace8(pf::Platform& pf, typename Narrow<A1, A2>::Type fmt, const A1& a1, const A2& a2) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2)};
  Emit8(pf, fmt, args, 2);
}

// A line formatted as Trace and Trace8 would send it, for the callers that write it elsewhere.
inline Line16 Format(Wide<>::Type fmt) {
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, NULL, 0);
  return line;
}

template <class A1>
Line16 Format(typename Wide<A1>::Type fmt, const A1& a1) {
  const Arg args[] = {detail::MakeArg(a1)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 1);
  return line;
}

template <class A1, class A2>
Line16 Format(typename Wide<A1, A2>::Type fmt, const A1& a1, const A2& a2) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 2);
  return line;
}

template <class A1, class A2, class A3>
Line16 Format(typename Wide<A1, A2, A3>::Type fmt, const A1& a1, const A2& a2, const A3& a3) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 3);
  return line;
}

template <class A1, class A2, class A3, class A4>
Line16 Format(typename Wide<A1, A2, A3, A4>::Type fmt, const A1& a1, const A2& a2, const A3& a3,
              const A4& a4) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 4);
  return line;
}

template <class A1, class A2, class A3, class A4, class A5>
Line16 Format(typename Wide<A1, A2, A3, A4, A5>::Type fmt, const A1& a1, const A2& a2, const A3& a3,
              const A4& a4, const A5& a5) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 5);
  return line;
}

template <class A1, class A2, class A3, class A4, class A5, class A6>
Line16 Format(typename Wide<A1, A2, A3, A4, A5, A6>::Type fmt, const A1& a1, const A2& a2,
              const A3& a3, const A4& a4, const A5& a5, const A6& a6) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5), detail::MakeArg(a6)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 6);
  return line;
}

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7>
Line16 Format(typename Wide<A1, A2, A3, A4, A5, A6, A7>::Type fmt, const A1& a1, const A2& a2,
              const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5), detail::MakeArg(a6),
                      detail::MakeArg(a7)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 7);
  return line;
}

template <class A1, class A2, class A3, class A4, class A5, class A6, class A7, class A8>
Line16 Format(typename Wide<A1, A2, A3, A4, A5, A6, A7, A8>::Type fmt, const A1& a1, const A2& a2,
              const A3& a3, const A4& a4, const A5& a5, const A6& a6, const A7& a7, const A8& a8) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2), detail::MakeArg(a3),
                      detail::MakeArg(a4), detail::MakeArg(a5), detail::MakeArg(a6),
                      detail::MakeArg(a7), detail::MakeArg(a8)};
  Line16 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 8);
  return line;
}

inline Line8 Format8(Narrow<>::Type fmt) {
  Line8 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, NULL, 0);
  return line;
}

template <class A1>
Line8 Format8(typename Narrow<A1>::Type fmt, const A1& a1) {
  const Arg args[] = {detail::MakeArg(a1)};
  Line8 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 1);
  return line;
}

template <class A1, class A2>
Line8 Format8(typename Narrow<A1, A2>::Type fmt, const A1& a1, const A2& a2) {
  const Arg args[] = {detail::MakeArg(a1), detail::MakeArg(a2)};
  Line8 line;
  line.length = FormatTo(line.text, kLineCapacity, fmt, args, 2);
  return line;
}

}  // namespace trace
}  // namespace qelm

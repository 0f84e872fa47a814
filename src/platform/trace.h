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
// One sink takes the arguments of a line as C varargs and their kinds from its format, as printf
// does: each integer conversion reads an int (%d %i %c) or an unsigned int (%u %x %X %B), %s and
// %S a pointer to a string of the kind the dialect gives. It is the device's one path, in the
// common subset of C++03 and C++20. What varargs cannot see, an argument that does not fit its
// conversion, the host build catches: there Trace, Trace8, Format and Format8 are variadic
// templates that check every call's arguments against its format at compile time and hand them
// to the same sink. A conversion without an argument, an argument without a conversion, a string
// where a number is expected, an argument of any other type (a bool, a class) and a 64-bit
// integer (which the device would read as half an argument) do not compile there; every call site
// of the device code is built by the host, so none reaches the device unchecked.
#pragma once

#include <stddef.h>

#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {

// One argument of a runtime format (FormatTo below), held as data with its kind.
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

// The formatter over an argument list held as data, for formats that no compile-time check has
// seen (the fuzzer's, the tests'). It writes at most capacity code units including the
// terminating zero (nothing when capacity is 0) and returns the length written. It never reads
// past an argument list or a string it is given; a conversion whose argument is missing or of the
// wrong kind prints "?". The sinks below format with the same code.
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

// The sink: one line of the UTF-16 trace (Trace) or of the 8-bit trace of the power-control
// lines (Trace8) on the platform's debug output, and a line formatted as they would send it, for
// the callers that write it elsewhere (Format, Format8). The line is formatted on the stack.
namespace sink {
void Trace(Platform& pf, const Char16* fmt, ...);
void Trace8(Platform& pf, const char* fmt, ...);
Line16 Format(const Char16* fmt, ...);
Line8 Format8(const char* fmt, ...);
}  // namespace sink

#if QELM_CXX20
namespace detail {

// The kind of argument each type is traced as. kTooWide and kUntraceable are for the check's
// messages: no conversion takes them.
const int kTooWide = -2;
const int kUntraceable = -3;

template <class T, size_t Size = sizeof(T)>
struct IntegerKind {
  static const int kKind = kTooWide;
};
template <class T>
struct IntegerKind<T, 1> {
  static const int kKind = kInt;
};
template <class T>
struct IntegerKind<T, 2> {
  static const int kKind = kInt;
};
template <class T>
struct IntegerKind<T, 4> {
  static const int kKind = kInt;
};

template <class T>
struct KindTraits {
  static const int kKind = kUntraceable;
};
template <>
struct KindTraits<char> : IntegerKind<char> {};
template <>
struct KindTraits<signed char> : IntegerKind<signed char> {};
template <>
struct KindTraits<unsigned char> : IntegerKind<unsigned char> {};
template <>
struct KindTraits<short> : IntegerKind<short> {};
template <>
struct KindTraits<unsigned short> : IntegerKind<unsigned short> {};
template <>
struct KindTraits<int> : IntegerKind<int> {};
template <>
struct KindTraits<unsigned int> : IntegerKind<unsigned int> {};
template <>
struct KindTraits<long> : IntegerKind<long> {};
template <>
struct KindTraits<unsigned long> : IntegerKind<unsigned long> {};
template <>
struct KindTraits<long long> : IntegerKind<long long> {};
template <>
struct KindTraits<unsigned long long> : IntegerKind<unsigned long long> {};
template <>
struct KindTraits<Char16*> {
  static const int kKind = kStr16;
};
template <>
struct KindTraits<const Char16*> : KindTraits<Char16*> {};
template <size_t N>
struct KindTraits<Char16[N]> : KindTraits<Char16*> {};
template <>
struct KindTraits<char*> {
  static const int kKind = kStr8;
};
template <>
struct KindTraits<const char*> : KindTraits<char*> {};
template <size_t N>
struct KindTraits<char[N]> : KindTraits<char*> {};

template <class T>
consteval int KindOf() {
  static_assert(KindTraits<T>::kKind != kTooWide,
                "trace arguments are at most 32 bits wide: this one is 64 bits, which the "
                "device would read as half an argument; cut it to 32 bits explicitly "
                "(static_cast<uint32_t>) or trace its halves");
  static_assert(KindTraits<T>::kKind != kUntraceable,
                "trace arguments are integers of at most 32 bits and strings: this type "
                "cannot be traced");
  return KindTraits<T>::kKind;
}

// Reached only when a format string does not match its arguments; being non-constexpr, it turns
// the mismatch into a compile error at the call site, whose message quotes the reason.
void FormatMismatch(const char* why);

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
template <class CharT, bool Wide, class... A>
class CheckedFormat {
 public:
  template <size_t N>
  consteval CheckedFormat(const CharT (&s)[N]) : str_(s) {  // NOLINT: implicit by design
    const int kinds[sizeof...(A) + 1] = {KindOf<A>()..., 0};
    Check(s, kinds, sizeof...(A), Wide);
  }
  operator const CharT*() const { return str_; }  // NOLINT: implicit by design

 private:
  const CharT* str_;
};

// The format parameter of a call with the given argument types; a nested type, so that the
// arguments alone decide the types and the format is checked against them.
template <class... A>
struct Wide {
  typedef CheckedFormat<Char16, true, A...> Type;
};
template <class... A>
struct Narrow {
  typedef CheckedFormat<char, false, A...> Type;
};

}  // namespace detail

template <class... A>
void Trace(Platform& pf, typename detail::Wide<A...>::Type fmt, const A&... args) {
  sink::Trace(pf, fmt, args...);
}
template <class... A>
void Trace8(Platform& pf, typename detail::Narrow<A...>::Type fmt, const A&... args) {
  sink::Trace8(pf, fmt, args...);
}
template <class... A>
Line16 Format(typename detail::Wide<A...>::Type fmt, const A&... args) {
  return sink::Format(fmt, args...);
}
template <class... A>
Line8 Format8(typename detail::Narrow<A...>::Type fmt, const A&... args) {
  return sink::Format8(fmt, args...);
}
#else
using sink::Format;
using sink::Format8;
using sink::Trace;
using sink::Trace8;
#endif

}  // namespace qelm

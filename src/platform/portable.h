// What the device's compilers and the host's compiler differ in, kept in one place.
//
// Device code (everything under src/) is written in the common subset of C++03 and C++20: the
// compilers of the device's SDK (Visual Studio 2005 and 2008 for Windows CE 6.0) know C++03 and
// no more, the host builds the same files as C++20. This header gives that code exact-width
// integers, the one UTF-16 character type and its literal macro, a compile-time assertion, the
// no-discard mark, the byte order and the few other spellings the two levels do not share. It
// is the only device header that may include a C header beyond <string.h>, <stddef.h> and
// <limits.h>.
#pragma once

#include <stddef.h>

// Exact-width integers. Visual Studio brings <stdint.h> only from 2010 (compiler 16.00) on;
// before that its own sized types stand in. They live in namespace qelm, so that nothing here
// collides with a definition another header of the platform may make.
#if defined(_MSC_VER) && _MSC_VER < 1600
namespace qelm {
// __int8 is plain char, whose sign a compiler switch may change; int8_t is signed whatever it is.
typedef signed char int8_t;
typedef unsigned __int8 uint8_t;
typedef __int16 int16_t;
typedef unsigned __int16 uint16_t;
typedef __int32 int32_t;
typedef unsigned __int32 uint32_t;
typedef __int64 int64_t;
typedef unsigned __int64 uint64_t;
#ifdef _WIN64
typedef __int64 intptr_t;
typedef unsigned __int64 uintptr_t;
#else
typedef __int32 intptr_t;
typedef unsigned __int32 uintptr_t;
#endif
}  // namespace qelm
#else
#include <stdint.h>
namespace qelm {
using ::int16_t;
using ::int32_t;
using ::int64_t;
using ::int8_t;
using ::intptr_t;
using ::uint16_t;
using ::uint32_t;
using ::uint64_t;
using ::uint8_t;
using ::uintptr_t;
}  // namespace qelm
#endif

// Text is UTF-16 on both sides. On Windows wchar_t is one UTF-16 code unit, so text passes to
// the platform's API as it stands; elsewhere the host's char16_t is. QTEXT("...") makes a
// literal of that type, as the platform's own TEXT() does.
#if defined(_WIN32) || defined(UNDER_CE)
#define QELM_TEXT_LITERAL(s) L##s
namespace qelm {
typedef wchar_t Char16;
}  // namespace qelm
#else
#define QELM_TEXT_LITERAL(s) u##s
namespace qelm {
typedef char16_t Char16;
}  // namespace qelm
#endif
#define QTEXT(s) QELM_TEXT_LITERAL(s)

// The language level. Visual Studio reports 199711L whatever it supports, which is right for the
// device's compilers and merely cautious for later ones.
#if __cplusplus >= 201103L
#define QELM_CXX11 1
#else
#define QELM_CXX11 0
#endif
#if __cplusplus >= 201703L
#define QELM_CXX17 1
#else
#define QELM_CXX17 0
#endif
#if __cplusplus >= 202002L
#define QELM_CXX20 1
#else
#define QELM_CXX20 0
#endif

// A function that C++20 can also run at compile time (loops and all); older levels run it at run
// time only.
#if QELM_CXX20
#define QELM_CONSTEXPR constexpr
#else
#define QELM_CONSTEXPR
#endif

// A condition checked at compile time. In C++03 an array of negative size stands in for
// static_assert; the message then shows only in the source line the compiler points at.
#define QELM_JOIN_(a, b) a##b
#define QELM_JOIN(a, b) QELM_JOIN_(a, b)
#if QELM_CXX11
#define QELM_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__GNUC__)
#define QELM_STATIC_ASSERT(condition, message)                                     \
  typedef char QELM_JOIN(qelm_static_assert_line_, __LINE__)[(condition) ? 1 : -1] \
      __attribute__((unused))
#else
#define QELM_STATIC_ASSERT(condition, message) \
  typedef char QELM_JOIN(qelm_static_assert_line_, __LINE__)[(condition) ? 1 : -1]
#endif

// A result the caller must look at. Only C++17 has a mark that a cast to void silences, so the
// older levels go without one; the host build sees every call all the same.
#if QELM_CXX17
#define QELM_NODISCARD [[nodiscard]]
#else
#define QELM_NODISCARD
#endif

// A member function that replaces one of its base class.
#if QELM_CXX11
#define QELM_OVERRIDE override
#else
#define QELM_OVERRIDE
#endif

// Declares the copy operations of a class that must never be copied; goes into its private part.
// In C++03 they are declared and never defined, so that a copy fails to compile (or to link).
// Class is a class name, which no parentheses may enclose.
#if QELM_CXX11
#define QELM_NON_COPYABLE(Class) \
  Class(const Class&) = delete;  \
  Class& operator=(const Class&) = delete  // NOLINT(bugprone-macro-parentheses)
#else
#define QELM_NON_COPYABLE(Class) \
  Class(const Class&);           \
  Class& operator=(const Class&)
#endif

// The number of elements of an array, as a constant expression; a pointer does not compile.
namespace qelm {
namespace detail {
template <class T, size_t N>
char (&ElementCountHelper(T (&)[N]))[N];
}  // namespace detail
}  // namespace qelm
#define QELM_COUNT_OF(array) (sizeof(::qelm::detail::ElementCountHelper(array)))

// The byte order. Every processor Windows runs on is little-endian, the device's ARM included;
// elsewhere the compiler says.
#if defined(_WIN32) || defined(UNDER_CE)
#define QELM_LITTLE_ENDIAN 1
#elif defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
#define QELM_LITTLE_ENDIAN (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
#else
#error "the byte order of this target is unknown; the flash formats are little-endian"
#endif

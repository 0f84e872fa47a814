#include "platform/trace.h"

#include <stdarg.h>

namespace qelm {

#if QELM_CXX20
namespace detail {
void FormatMismatch(const char*) {}
}  // namespace detail
#endif

namespace {

// The output of one line: it takes code units while there is room and remembers whether any had
// to be dropped.
template <class CharT>
class Writer {
 public:
  // One unit is held back for the terminating zero, so capacity 8 gives limit_ 7. Capacity 0 is
  // tested first because 0 - 1 would wrap to a huge limit.
  Writer(CharT* out, size_t capacity)
      : out_(out),
        capacity_(capacity),
        limit_(capacity > 0 ? capacity - 1 : 0),
        length_(0),
        cut_(false) {}

  void Put(CharT c) {
    if (length_ < limit_) {
      out_[length_++] = c;
    } else {
      // Set only when a unit is really dropped: a line of exactly limit_ units is not cut.
      cut_ = true;
    }
  }
  // Stops at the first dropped unit, since a width can reach 9999 and the rest would be lost
  // anyway.
  void Repeat(CharT c, int n) {
    for (int i = 0; i < n && !cut_; ++i) Put(c);
  }
  void Span(const CharT* from, const CharT* to) {
    for (const CharT* p = from; p != to; ++p) Put(*p);
  }

  // Terminates the line; a cut one ends in the cut mark (as much of it as the room allows).
  size_t Finish() {
    if (capacity_ == 0) return 0;
    if (cut_) {
      // sizeof counts the mark's own zero, hence the - 1, which leaves 7. With capacity 1024 the
      // mark covers units 1016 to 1022 and the zero goes to 1023.
      const size_t markLength = sizeof(kCutMark) - 1;
      const size_t start = limit_ > markLength ? limit_ - markLength : 0;
      for (size_t i = 0; start + i < limit_; ++i) out_[start + i] = static_cast<CharT>(kCutMark[i]);
      length_ = limit_;
    }
    out_[length_] = 0;
    return length_;
  }

 private:
  CharT* out_;
  size_t capacity_;
  size_t limit_;
  size_t length_;
  bool cut_;
};

// One converted argument: a sign, the zeros a precision asks for, up to a few digits or one
// character, and a piece of string, in this order. A numeric body may be padded with zeros
// after its sign.
template <class CharT>
struct Body {
  Body() : sign(0), zeros(0), shortLength(0), s16(NULL), s8(NULL), stringLength(0) {}
  int Length() const { return (sign != 0 ? 1 : 0) + zeros + shortLength + stringLength; }
  void Add(CharT c) { shortText[shortLength++] = c; }

  CharT sign;
  int zeros;
  // Add does not check the room. The longest contents are the 10 decimal digits of a 32-bit value;
  // precision zeros are only counted in zeros.
  CharT shortText[16];
  int shortLength;
  // Borrowed from the Arg, not copied. At most one of s16 and s8 is set, and PutBodyRest picks by
  // s16.
  const Char16* s16;
  const char* s8;
  int stringLength;
};

// 8-bit text widens byte by byte; UTF-16 text narrows to '?' outside 8 bits.
inline char UnitOf(Char16 c, char) {
  // The unnamed second parameter only selects the overload by output type.
  const uint32_t u = static_cast<uint32_t>(c);
  return static_cast<char>(u <= 0xFF ? u : '?');
}
inline Char16 UnitOf(Char16 c, Char16) {
  return c;
}
inline char UnitOf(char c, char) {
  return c;
}
inline Char16 UnitOf(char c, Char16) {
  // Going through unsigned char keeps byte 0xE9 at 0x00E9; a signed char would extend to 0xFFE9.
  return static_cast<Char16>(static_cast<unsigned char>(c));
}

template <class CharT>
void PutBodyRest(Writer<CharT>& w, const Body<CharT>& b) {
  w.Repeat(static_cast<CharT>('0'), b.zeros);
  for (int i = 0; i < b.shortLength; ++i) w.Put(b.shortText[i]);
  for (int i = 0; i < b.stringLength; ++i) {
    w.Put(b.s16 != NULL ? UnitOf(b.s16[i], CharT()) : UnitOf(b.s8[i], CharT()));
  }
}

// Width is a minimum and never shortens a body. For -42, "%5d" gives "  -42", "%05d" gives "-0042"
// and "%-5d" gives "-42  ". '-' wins over '0', and a given precision turns zero padding off: 7
// with "%04.2d" gives "  07".
template <class CharT>
void EmitField(Writer<CharT>& w, const Body<CharT>& body, const ConversionSpec& spec,
               bool numeric) {
  const int len = body.Length();
  const int pad = spec.width > len ? spec.width - len : 0;
  if (spec.left) {
    if (body.sign != 0) w.Put(body.sign);
    PutBodyRest(w, body);
    w.Repeat(static_cast<CharT>(' '), pad);
  } else if (spec.zero && numeric && spec.precision < 0) {
    // Zero padding goes after the sign.
    if (body.sign != 0) w.Put(body.sign);
    w.Repeat(static_cast<CharT>('0'), pad);
    PutBodyRest(w, body);
  } else {
    w.Repeat(static_cast<CharT>(' '), pad);
    if (body.sign != 0) w.Put(body.sign);
    PutBodyRest(w, body);
  }
}

// Remainders arrive lowest digit first, so tmp is copied out backwards. The do loop gives value 0
// its one digit. Value 7 with precision 2 has n = 1, so zeros = 1 and the result is "07".
template <class CharT>
void Digits(Body<CharT>& body, uint32_t v, unsigned base, bool upper, int precision) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  CharT tmp[16];
  int n = 0;
  do {
    tmp[n++] = static_cast<CharT>(digits[v % base]);
    v /= base;
  } while (v != 0);
  if (precision > n) body.zeros = precision - n;
  // A zero precision with a zero value prints no digits, as printf does.
  if (precision == 0 && n == 1 && tmp[0] == '0') return;
  while (n > 0) body.Add(tmp[--n]);
}

template <class StrT>
int StringLength(const StrT* s, int precision) {
  int n = 0;
  while (s[n] != 0 && (precision < 0 || n < precision)) ++n;
  return n;
}

template <class CharT>
void StringBody(Body<CharT>& body, const Char16* s16, const char* s8, int precision) {
  if (s16 == NULL && s8 == NULL) {
    // Goes into shortText, so a precision does not shorten it, while a width still pads it.
    for (const char* p = "(null)"; *p != 0; ++p) body.Add(static_cast<CharT>(*p));
    return;
  }
  body.s16 = s16;
  body.s8 = s8;
  body.stringLength = s16 != NULL ? StringLength(s16, precision) : StringLength(s8, precision);
}

// The arguments of a runtime format, held as data: one is taken per conversion, and one that is
// missing or of another kind than its conversion takes is answered with false (printed as "?").
class ListedArgs {
 public:
  ListedArgs(const Arg* args, size_t count) : args_(args), count_(count), next_(0) {}
  bool Int(uint32_t* v) {
    const Arg* a = Take();
    if (a == NULL || a->kind != kInt) return false;
    *v = static_cast<uint32_t>(a->i);
    return true;
  }
  bool SignedInt(int32_t* v) {
    uint32_t u = 0;
    if (!Int(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool Str16(const Char16** s) {
    const Arg* a = Take();
    if (a == NULL || a->kind != kStr16) return false;
    *s = a->s16;
    return true;
  }
  bool Str8(const char** s) {
    const Arg* a = Take();
    if (a == NULL || a->kind != kStr8) return false;
    *s = a->s8;
    return true;
  }

 private:
  const Arg* Take() {
    const Arg* a = next_ < count_ ? &args_[next_] : NULL;
    ++next_;
    return a;
  }

  const Arg* args_;
  size_t count_;
  size_t next_;
};

// The arguments of a call as C varargs, read as the conversion says, as printf reads them: the
// host's compile-time check has held every call's arguments to its format, so each is there and
// of its conversion's kind. The list is the caller's, started and ended there.
class VarArgs {
 public:
  explicit VarArgs(va_list* ap) : ap_(ap) {}
  bool Int(uint32_t* v) {
    *v = va_arg(*ap_, unsigned int);
    return true;
  }
  bool SignedInt(int32_t* v) {
    *v = va_arg(*ap_, int);
    return true;
  }
  bool Str16(const Char16** s) {
    *s = va_arg(*ap_, const Char16*);
    return true;
  }
  bool Str8(const char** s) {
    *s = va_arg(*ap_, const char*);
    return true;
  }

 private:
  va_list* ap_;
};

template <class CharT, class Args>
size_t FormatWith(CharT* out, size_t capacity, const CharT* fmt, Args& args, bool wide) {
  Writer<CharT> w(out, capacity);
  if (fmt == NULL) return w.Finish();
  for (size_t i = 0; fmt[i] != 0; ++i) {
    const CharT c = fmt[i];
    if (c != '%') {
      w.Put(c);
      continue;
    }
    const size_t start = i;
    ++i;
    if (fmt[i] == 0) {
      w.Put('%');
      break;
    }
    if (fmt[i] == '%') {
      w.Put('%');
      continue;
    }
    ConversionSpec spec;
    i = ReadConversionSpec(fmt, i, &spec);
    const CharT conv = fmt[i];
    if (conv == 0) {
      // A cut-off conversion is printed as it stands.
      w.Span(fmt + start, fmt + i);
      break;
    }
    Body<CharT> body;
    bool numeric = true;
    switch (conv) {
      case 'd':
      case 'i': {
        int32_t v = 0;
        if (!args.SignedInt(&v)) {
          body.Add('?');
          break;
        }
        const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        if (v < 0) body.sign = '-';
        Digits(body, mag, 10, false, spec.precision);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t v = 0;
        if (!args.Int(&v)) {
          body.Add('?');
          break;
        }
        Digits(body, v, conv == 'u' ? 10 : 16, conv == 'X', spec.precision);
        break;
      }
      case 'B': {
        uint32_t v = 0;
        if (!args.Int(&v)) {
          body.Add('?');
          break;
        }
        Digits(body, v & 0xFFu, 16, true, 2);
        break;
      }
      case 'c': {
        int32_t v = 0;
        if (!args.SignedInt(&v)) {
          body.Add('?');
          break;
        }
        numeric = false;
        body.Add(static_cast<CharT>(v));
        break;
      }
      case 's':
      case 'S': {
        numeric = false;
        const Char16* s16 = NULL;
        const char* s8 = NULL;
        if ((conv == 's') == wide ? args.Str16(&s16) : args.Str8(&s8)) {
          StringBody(body, s16, s8, spec.precision);
        } else {
          body.Add('?');
        }
        break;
      }
      default:
        // Unknown conversions are printed as they stand and take no argument.
        w.Span(fmt + start, fmt + i + 1);
        continue;
    }
    EmitField(w, body, spec, numeric);
  }
  return w.Finish();
}

}  // namespace

size_t FormatTo(Char16* out, size_t capacity, const Char16* fmt, const Arg* args, size_t count) {
  ListedArgs listed(args, count);
  return FormatWith(out, capacity, fmt, listed, true);
}

size_t FormatTo(char* out, size_t capacity, const char* fmt, const Arg* args, size_t count) {
  ListedArgs listed(args, count);
  return FormatWith(out, capacity, fmt, listed, false);
}

namespace sink {

void Trace(Platform& pf, const Char16* fmt, ...) {
  Char16 line[kLineCapacity];
  va_list ap;
  va_start(ap, fmt);
  VarArgs args(&ap);
  FormatWith(line, kLineCapacity, fmt, args, true);
  va_end(ap);
  pf.outputDebugString(line);
}

void Trace8(Platform& pf, const char* fmt, ...) {
  char line[kLineCapacity];
  va_list ap;
  va_start(ap, fmt);
  VarArgs args(&ap);
  FormatWith(line, kLineCapacity, fmt, args, false);
  va_end(ap);
  pf.outputDebugString8(line);
}

Line16 Format(const Char16* fmt, ...) {
  Line16 line;
  va_list ap;
  va_start(ap, fmt);
  VarArgs args(&ap);
  line.length = FormatWith(line.text, kLineCapacity, fmt, args, true);
  va_end(ap);
  return line;
}

Line8 Format8(const char* fmt, ...) {
  Line8 line;
  va_list ap;
  va_start(ap, fmt);
  VarArgs args(&ap);
  line.length = FormatWith(line.text, kLineCapacity, fmt, args, false);
  va_end(ap);
  return line;
}

}  // namespace sink
}  // namespace qelm

#include "platform/trace.h"

namespace qelm::trace {

namespace detail {
void FormatMismatch(const char*) {}
}  // namespace detail

namespace {

struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
};

template <class CharT>
void Pad(std::basic_string<CharT>& out, int n, CharT c) {
  for (int i = 0; i < n; ++i) out.push_back(c);
}

template <class CharT>
void EmitField(std::basic_string<CharT>& out, const std::basic_string<CharT>& body,
               const Spec& spec, bool numeric) {
  const int len = static_cast<int>(body.size());
  const int pad = spec.width > len ? spec.width - len : 0;
  if (spec.left) {
    out += body;
    Pad(out, pad, static_cast<CharT>(' '));
  } else if (spec.zero && numeric && spec.precision < 0) {
    // Zero padding goes after the sign.
    std::size_t start = 0;
    if (!body.empty() && body[0] == '-') {
      out.push_back('-');
      start = 1;
    }
    Pad(out, pad, static_cast<CharT>('0'));
    out.append(body, start, std::basic_string<CharT>::npos);
  } else {
    Pad(out, pad, static_cast<CharT>(' '));
    out += body;
  }
}

template <class CharT>
std::basic_string<CharT> Digits(std::uint32_t v, unsigned base, bool upper, int precision) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  CharT tmp[16];
  int n = 0;
  do {
    tmp[n++] = static_cast<CharT>(digits[v % base]);
    v /= base;
  } while (v != 0);
  std::basic_string<CharT> s;
  for (int i = n; i < precision; ++i) s.push_back('0');
  // A zero precision with a zero value prints no digits, as printf does.
  if (precision == 0 && n == 1 && tmp[0] == '0') return s;
  while (n > 0) s.push_back(tmp[--n]);
  return s;
}

template <class CharT, class StrT>
std::basic_string<CharT> StringBody(const StrT* s, int precision) {
  std::basic_string<CharT> body;
  if (s == nullptr) {
    for (const char* p = "(null)"; *p != 0; ++p) body.push_back(static_cast<CharT>(*p));
    return body;
  }
  for (int i = 0; s[i] != 0 && (precision < 0 || i < precision); ++i) {
    // 8-bit text widens byte by byte; UTF-16 text narrows to '?' outside 8 bits.
    const auto u = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<StrT>>(s[i]));
    if constexpr (sizeof(CharT) == 1) {
      body.push_back(static_cast<CharT>(u <= 0xFF ? u : '?'));
    } else {
      body.push_back(static_cast<CharT>(u));
    }
  }
  return body;
}

template <class CharT>
void FormatImpl(std::basic_string<CharT>& out, const CharT* fmt, const Arg* args, std::size_t count,
                bool wide) {
  if (fmt == nullptr) return;
  std::size_t next = 0;
  for (std::size_t i = 0; fmt[i] != 0; ++i) {
    const CharT c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    const std::size_t start = i;
    ++i;
    if (fmt[i] == 0) {
      out.push_back('%');
      break;
    }
    if (fmt[i] == '%') {
      out.push_back('%');
      continue;
    }
    Spec spec;
    for (;; ++i) {
      if (fmt[i] == '-') {
        spec.left = true;
      } else if (fmt[i] == '0') {
        spec.zero = true;
      } else if (fmt[i] == '+' || fmt[i] == ' ' || fmt[i] == '#') {
        // accepted, without effect
      } else {
        break;
      }
    }
    while (fmt[i] >= '0' && fmt[i] <= '9') {
      if (spec.width < 1000) spec.width = spec.width * 10 + (fmt[i] - '0');
      ++i;
    }
    if (fmt[i] == '.') {
      ++i;
      spec.precision = 0;
      while (fmt[i] >= '0' && fmt[i] <= '9') {
        if (spec.precision < 1000) spec.precision = spec.precision * 10 + (fmt[i] - '0');
        ++i;
      }
    }
    while (fmt[i] == 'l' || fmt[i] == 'h') ++i;
    const CharT conv = fmt[i];
    if (conv == 0) {
      // A cut-off conversion is printed as it stands.
      out.append(fmt + start, fmt + i);
      break;
    }
    const Arg* a = next < count ? &args[next] : nullptr;
    ++next;
    auto need = [&](ArgKind k) { return a != nullptr && a->kind == k; };
    std::basic_string<CharT> body;
    bool numeric = true;
    switch (conv) {
      case 'd':
      case 'i': {
        if (!need(ArgKind::kInt)) {
          body.push_back('?');
          break;
        }
        const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(a->i));
        const std::uint32_t mag =
            v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        if (v < 0) body.push_back('-');
        body += Digits<CharT>(mag, 10, false, spec.precision);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        if (!need(ArgKind::kInt)) {
          body.push_back('?');
          break;
        }
        const auto v = static_cast<std::uint32_t>(a->i);
        body = Digits<CharT>(v, conv == 'u' ? 10 : 16, conv == 'X', spec.precision);
        break;
      }
      case 'B': {
        if (!need(ArgKind::kInt)) {
          body.push_back('?');
          break;
        }
        body = Digits<CharT>(static_cast<std::uint32_t>(a->i) & 0xFFu, 16, true, 2);
        break;
      }
      case 'c': {
        if (!need(ArgKind::kInt)) {
          body.push_back('?');
          break;
        }
        numeric = false;
        body.push_back(static_cast<CharT>(a->i));
        break;
      }
      case 's':
      case 'S': {
        numeric = false;
        const bool want16 = (conv == 's') == wide;
        if (want16 && need(ArgKind::kStr16)) {
          body = StringBody<CharT>(a->s16, spec.precision);
        } else if (!want16 && need(ArgKind::kStr8)) {
          body = StringBody<CharT>(a->s8, spec.precision);
        } else {
          body.push_back('?');
        }
        break;
      }
      default:
        // Unknown conversions are printed as they stand and take no argument.
        --next;
        out.append(fmt + start, fmt + i + 1);
        continue;
    }
    EmitField(out, body, spec, numeric);
  }
}

}  // namespace

void FormatTo(std::u16string& out, const char16_t* fmt, const Arg* args, std::size_t count) {
  FormatImpl(out, fmt, args, count, true);
}

void FormatTo(std::string& out, const char* fmt, const Arg* args, std::size_t count) {
  FormatImpl(out, fmt, args, count, false);
}

}  // namespace qelm::trace

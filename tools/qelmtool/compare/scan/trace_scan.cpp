/*
 * Turns C++ source text into a flat token list in one pass, then walks that list for calls of the
 * routines named in the rules. Because comments are dropped and literals become single tokens, a
 * routine name inside either cannot pass for a call. Nothing is preprocessed, so a call in a
 * disabled #if branch is found like any other. The first failure in either stage ends the scan
 * with a message that gives the line; calls found before it stay in the output vector.
 */
#include "qelmtool/compare/scan/trace_scan.h"

#include <cstdint>

#include "sim/text_convert.h"

namespace qelm::tool::scan {

namespace {

enum class Kind { kWord, kNumber, kString, kChar, kPunct };

struct Token {
  Kind kind = Kind::kPunct;
  std::string text;  // as written; for a string literal its decoded value in UTF-8
  int line = 0;
};

// A code point of an escape, in UTF-8.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  std::u16string units;
  // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
  // bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    units.push_back(static_cast<char16_t>(cp <= 0xFFFF ? cp : 0xFFFD));
  }
  out += sim::Utf16ToUtf8(units);
}

bool IsWordStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsWordChar(char c) {
  return IsWordStart(c) || IsDigit(c);
}
// The -1 also covers the '\0' that Peek gives past the end, so the digit loops in Escape stop
// there.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  // Only a view is kept, so the text must outlive the lexer; the tokens hold copies. Position and
  // line are never reset, so one lexer serves one Run.
  explicit Lexer(std::string_view text) : s_(text) {}

  bool Run(std::vector<Token>* out, std::string* error) {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\\') {
        // A backslash outside a literal counts as blank, which lets a macro continued over several
        // lines read as one run of tokens.
        ++pos_;
      } else if (c == '/' && Peek(1) == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && Peek(1) == '*') {
        const std::size_t end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return Fail("a comment that never ends", error);
        // Lines are counted while pos_ still marks the start of the comment; the failure above
        // therefore names the line where it opens.
        CountLines(pos_, end + 2);
        pos_ = end + 2;
      } else if (IsWordStart(c)) {
        if (!Word(out, error)) return false;
      } else if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
        Number(out);
      } else if (c == '"') {
        if (!Quoted(out, '"', Kind::kString, error)) return false;
      } else if (c == '\'') {
        if (!Quoted(out, '\'', Kind::kChar, error)) return false;
      } else {
        // Punctuation is one character per token: "::" and "->" arrive as two tokens each, which
        // IsDeclaration relies on.
        out->push_back({Kind::kPunct, std::string(1, c), line_});
        ++pos_;
      }
    }
    return true;
  }

 private:
  char Peek(std::size_t ahead) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

  bool Fail(const std::string& what, std::string* error) const {
    *error = "line " + std::to_string(line_) + ": " + what;
    return false;
  }

  void CountLines(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (s_[i] == '\n') ++line_;
  }

  // A word, or the encoding prefix of a literal that follows it at once.
  bool Word(std::vector<Token>* out, std::string* error) {
    std::size_t end = pos_;
    while (end < s_.size() && IsWordChar(s_[end])) ++end;
    const std::string_view word = s_.substr(pos_, end - pos_);
    const char next = end < s_.size() ? s_[end] : '\0';
    // A prefix is dropped and leaves no token, so L"a" and "a" read alike. In both cases pos_
    // moves to the quote, where Raw and Quoted expect it.
    const bool encoding = word == "u8" || word == "u" || word == "U" || word == "L";
    const bool raw = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
    if (next == '"' && raw) {
      pos_ = end;
      return Raw(out, error);
    }
    if ((next == '"' || next == '\'') && encoding) {
      pos_ = end;
      return Quoted(out, next, next == '"' ? Kind::kString : Kind::kChar, error);
    }
    out->push_back({Kind::kWord, std::string(word), line_});
    pos_ = end;
    return true;
  }

  void Number(std::vector<Token>* out) {
    const std::size_t start = pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      // A sign belongs to the number only straight after an exponent letter: 1e-5 is one token,
      // 1-5 is three.
      if ((c == '+' || c == '-') && pos_ > start &&
          (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E' || s_[pos_ - 1] == 'p' ||
           s_[pos_ - 1] == 'P')) {
        ++pos_;
      } else if (IsWordChar(c) || c == '.' || c == '\'') {
        // The apostrophe is taken as a digit separator, as in 1'000; otherwise it would open a
        // character literal.
        ++pos_;
      } else {
        break;
      }
    }
    out->push_back({Kind::kNumber, std::string(s_.substr(start, pos_ - start)), line_});
  }

  // R"delim( ... )delim", taken as it stands.
  bool Raw(std::vector<Token>* out, std::string* error) {
    const int line = line_;
    const std::size_t open = s_.find('(', pos_ + 1);
    if (open == std::string_view::npos) return Fail("a raw string literal without '('", error);
    // The delimiter is part of the closing mark: for R"x(a)b)x" the mark is )x" and the value is
    // a)b, the inner parenthesis notwithstanding.
    const std::string close = ")" + std::string(s_.substr(pos_ + 1, open - pos_ - 1)) + "\"";
    const std::size_t end = s_.find(close, open + 1);
    if (end == std::string_view::npos) return Fail("a raw string literal that never ends", error);
    out->push_back({Kind::kString, std::string(s_.substr(open + 1, end - open - 1)), line});
    CountLines(pos_, end + close.size());
    pos_ = end + close.size();
    return true;
  }

  // A quoted literal from its opening quote; a string's value is decoded, a character literal is
  // kept as written (it is never a format).
  bool Quoted(std::vector<Token>* out, char quote, Kind kind, std::string* error) {
    const int line = line_;
    const std::size_t start = pos_;
    ++pos_;
    std::string value;
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == '\n')
        return Fail(kind == Kind::kString ? "a string literal that never ends"
                                          : "a character literal that never ends",
                    error);
      const char c = s_[pos_];
      if (c == quote) {
        ++pos_;
        break;
      }
      if (c != '\\') {
        value.push_back(c);
        ++pos_;
        continue;
      }
      if (!Escape(value, error)) return false;
    }
    // The decoding above served only to find the closing quote; the source text, quotes included,
    // replaces it.
    if (kind == Kind::kChar) value = std::string(s_.substr(start, pos_ - start));
    out->push_back({kind, value, line});
    return true;
  }

  bool Escape(std::string& value, std::string* error) {
    const char e = Peek(1);
    // On entry pos_ is at the backslash. Skipping it and the letter leaves Peek(0) on the first
    // digit of a numeric escape.
    pos_ += 2;
    switch (e) {
      case 'n':
        value.push_back('\n');
        return true;
      case 'r':
        value.push_back('\r');
        return true;
      case 't':
        value.push_back('\t');
        return true;
      case 'v':
        value.push_back('\v');
        return true;
      case 'b':
        value.push_back('\b');
        return true;
      case 'f':
        value.push_back('\f');
        return true;
      case 'a':
        value.push_back('\a');
        return true;
      case '\\':
      case '\'':
      case '"':
      case '?':
        value.push_back(e);
        return true;
      case '\n':
        ++line_;
        return true;  // a continued line
      case 'x': {
        std::uint32_t v = 0;
        int digits = 0;
        while (HexValue(Peek(0)) >= 0) {
          v = v * 16 + static_cast<std::uint32_t>(HexValue(Peek(0)));
          ++pos_;
          // Eight digits fill the 32 bits of v; a ninth would push the first ones out.
          if (++digits > 8) return Fail("a hexadecimal escape too long", error);
        }
        if (digits == 0) return Fail("a hexadecimal escape without digits", error);
        AppendUtf8(value, v);
        return true;
      }
      case 'u':
      case 'U': {
        const int want = e == 'u' ? 4 : 8;
        std::uint32_t v = 0;
        for (int i = 0; i < want; ++i, ++pos_) {
          if (HexValue(Peek(0)) < 0) return Fail("a short universal character name", error);
          v = v * 16 + static_cast<std::uint32_t>(HexValue(Peek(0)));
        }
        AppendUtf8(value, v);
        return true;
      }
      default:
        if (e >= '0' && e <= '7') {
          std::uint32_t v = static_cast<std::uint32_t>(e - '0');
          // The first digit is already taken, so at most two more follow: \101 gives 1, 8, then
          // 65, which is 'A'.
          for (int i = 0; i < 2 && Peek(0) >= '0' && Peek(0) <= '7'; ++i, ++pos_)
            v = v * 8 + static_cast<std::uint32_t>(Peek(0) - '0');
          AppendUtf8(value, v);
          return true;
        }
        return Fail(std::string("an unknown escape \\") + e, error);
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

bool Is(const Token& t, const char* text) {
  return t.kind == Kind::kPunct && t.text == text;
}

// Whether the name at index i is declared or defined there rather than called: what stands before
// its qualified name is a type (a word that is no statement keyword, or a declarator's '*', '&',
// '>' or '~').
bool IsDeclaration(const std::vector<Token>& toks, std::size_t i) {
  // Steps back over qualifiers: in "void ns::Trace(" k moves from Trace past the two colons and
  // ns, leaving void as the token before the name.
  std::size_t k = i;
  while (k >= 2 && Is(toks[k - 1], ":") && Is(toks[k - 2], ":")) {
    k -= 2;
    if (k >= 1 && toks[k - 1].kind == Kind::kWord) --k;
  }
  if (k == 0) return false;
  const Token& prev = toks[k - 1];
  if (prev.kind == Kind::kWord)
    return prev.text != "return" && prev.text != "else" && prev.text != "do" && prev.text != "case";
  // A single '&' ends a reference type, but "&&" is taken as the logical operator, so "ok &&
  // Trace(...)" is a call.
  if (Is(prev, "&")) return !(k >= 2 && Is(toks[k - 2], "&"));
  // The '>' of "->" marks a member call; a lone one closes a template type.
  if (Is(prev, ">")) return !(k >= 2 && Is(toks[k - 2], "-"));
  return Is(prev, "*") || Is(prev, "~");
}

bool IsWordLike(const Token& t) {
  return t.kind == Kind::kWord || t.kind == Kind::kNumber;
}

std::string Spelled(const std::vector<Token>& toks, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from && IsWordLike(toks[i]) && IsWordLike(toks[i - 1])) s.push_back(' ');
    if (toks[i].kind == Kind::kString) {
      s += "\"" + toks[i].text + "\"";
    } else {
      s += toks[i].text;
    }
  }
  return s;
}

// The format's value: string literals only, optionally inside parentheses or one macro call
// (TEXT("...")); anything else (a variable, a choice between two literals) is refused.
bool FormatValue(const std::vector<Token>& toks, std::size_t from, std::size_t to,
                 std::string* value) {
  // Stays false for an empty argument or bare parentheses, which are refused; an empty literal
  // still counts as one.
  bool any = false;
  for (std::size_t i = from; i < to; ++i) {
    const Token& t = toks[i];
    if (t.kind == Kind::kString) {
      *value += t.text;
      any = true;
    } else if (Is(t, "(") || Is(t, ")")) {
      continue;
    } else if (t.kind == Kind::kWord && i + 1 < to && Is(toks[i + 1], "(")) {
      // The macro's name is skipped and its contents are read by the same loop, so TEXT("a")
      // TEXT("b") gives "ab".
      continue;
    } else {
      return false;
    }
  }
  return any;
}

}  // namespace

bool ScanTraceCalls(std::string_view text, const ScanRules& rules, std::vector<TraceCall>* calls,
                    std::string* error) {
  std::vector<Token> toks;
  if (!Lexer(text).Run(&toks, error)) return false;
  // Written as i + 1 < size because size() - 1 would wrap round for an empty list.
  for (std::size_t i = 0; i + 1 < toks.size(); ++i) {
    const Token& name = toks[i];
    if (name.kind != Kind::kWord || !Is(toks[i + 1], "(")) continue;
    const auto routine = rules.routines.find(name.text);
    // The lookup uses the bare name, so qualified and member calls match as well.
    if (routine == rules.routines.end() || IsDeclaration(toks, i)) continue;
    const TraceRoutine& r = routine->second;

    // The arguments: token ranges between the commas at the call's own depth.
    std::vector<std::pair<std::size_t, std::size_t>> args;
    std::size_t start = i + 2;
    int depth = 0;
    std::size_t j = i + 2;
    for (; j < toks.size(); ++j) {
      const Token& t = toks[j];
      if (Is(t, "(") || Is(t, "[") || Is(t, "{")) {
        ++depth;
      } else if (Is(t, ")") || Is(t, "]") || Is(t, "}")) {
        // At depth 0 this is the call's own closing parenthesis, and j stays on it for the steps
        // below.
        if (depth == 0) break;
        --depth;
      } else if (Is(t, ",") && depth == 0) {
        args.emplace_back(start, j);
        start = j + 1;
      }
    }
    if (j == toks.size()) {
      *error = "line " + std::to_string(name.line) + ": the call of " + name.text + " never closes";
      return false;
    }
    // The last argument has no comma after it. A call with empty parentheses adds none, and the
    // size check below then refuses it.
    if (j > start) args.emplace_back(start, j);

    TraceCall call;
    call.line = name.line;
    call.narrow = r.narrow;
    std::string literal;
    if (r.textArgument >= args.size() ||
        !FormatValue(toks, args[r.textArgument].first, args[r.textArgument].second, &literal)) {
      *error = "line " + std::to_string(name.line) + ": the " + (r.formatted ? "format" : "text") +
               " of this call of " + name.text +
               " is no string literal, so the lines it writes cannot be known";
      return false;
    }
    // Text written as it stands is the format that prints exactly it.
    for (const char c : literal) {
      call.format.push_back(c);
      // "100%" is stored as "100%%", which ShellLineCatalogue::Add reads back as a literal percent
      // sign.
      if (!r.formatted && c == '%') call.format.push_back('%');
    }
    // Order matters: Add pairs the conversions of the format with these arguments one by one.
    for (std::size_t a = r.textArgument + 1; a < args.size(); ++a)
      call.args.push_back(Spelled(toks, args[a].first, args[a].second));
    calls->push_back(std::move(call));
    // The search resumes after the closing parenthesis, so tokens read as arguments are not
    // matched again.
    i = j;
  }
  // Finding no call is a success here; the main program fails when all sources together yield
  // none.
  return true;
}

}  // namespace qelm::tool::scan

// Text conversions between the shell's UTF-16 and the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qelm::host {

// Unpaired surrogates become U+FFFD; *ok (when given) tells whether there were any.
std::string Utf16ToUtf8(std::u16string_view text, bool* ok = nullptr);
// Malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// The platform's 8-bit code page as the simulation has it: every byte is one code point.
std::string Latin1ToUtf8(std::string_view text);
// ASCII letters folded to lower case; everything else as it is.
std::string AsciiLower(std::string_view text);
std::u16string AsciiLower(std::u16string_view text);
bool AsciiEqualNoCase(std::string_view a, std::string_view b);
// Length of a NUL-terminated UTF-16 string, but never more than limit + 1.
std::size_t BoundedLength(const char16_t* text, std::size_t limit);

}  // namespace qelm::host

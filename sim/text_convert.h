// Text conversions between the shell's UTF-16 and the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qelm::sim {

// Unpaired surrogates become U+FFFD; *ok (when given) tells whether there were any.
std::string Utf16ToUtf8(std::u16string_view text, bool* ok = nullptr);
// Malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// One byte of the platform's 8-bit code page (Windows-1252, as the device's ANSI code page) as a
// UTF-16 code unit; the five bytes that code page leaves undefined map to the same code point, as
// the platform's own conversion does.
char16_t AnsiToUtf16(unsigned char byte);
// 8-bit text in that code page as UTF-8.
std::string AnsiToUtf8(std::string_view text);
// ASCII letters folded to lower case; everything else as it is.
std::string AsciiLower(std::string_view text);
std::u16string AsciiLower(std::u16string_view text);
// ASCII letters folded to upper case: the key the platform orders folder entries by.
std::u16string AsciiUpper(std::u16string_view text);
bool AsciiEqualNoCase(std::string_view a, std::string_view b);
// Length of a NUL-terminated UTF-16 string, but never more than limit + 1.
std::size_t BoundedLength(const char16_t* text, std::size_t limit);

}  // namespace qelm::sim

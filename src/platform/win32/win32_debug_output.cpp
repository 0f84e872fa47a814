// The debug output, and its optional copy into a file.
#include <string>

#include "platform/win32/utf8.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_types.h"

namespace qelm::pf::win32 {

namespace {

// A trace line is written between a failed call and the query of its error code more often than
// not, so writing it must leave the last error as it found it.
class KeepLastError {
 public:
  KeepLastError() : saved_(GetLastError()) {}
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;
  ~KeepLastError() { SetLastError(saved_); }

 private:
  DWORD saved_;
};

std::u16string FromCodePage(const char* text) {
  const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, Wide(wide.data()), units);
  wide.resize(static_cast<std::size_t>(units - 1));
  return wide;
}

}  // namespace

Win32Platform::~Win32Platform() {
  if (tee_ != kInvalidHandle) CloseHandle(ToHandle(tee_));
}

int Win32Platform::TeeDebugOutput(const char16_t* path) {
  KeepLastError keep;
  if (tee_ != kInvalidHandle) CloseHandle(ToHandle(tee_));
  tee_ = FromHandle(CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (tee_ == kInvalidHandle) return 0;
  SetFilePointer(ToHandle(tee_), 0, nullptr, FILE_END);
  return 1;
}

void Win32Platform::TeeLine(const char16_t* text) {
  if (tee_ == kInvalidHandle || text == nullptr) return;
  const std::string bytes = ToUtf8(text);
  DWORD written = 0;
  WriteFile(ToHandle(tee_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Win32Platform::outputDebugString(const char16_t* text) {
  KeepLastError keep;
  OutputDebugStringW(Wide(text));
  TeeLine(text);
}

void Win32Platform::outputDebugString8(const char* text) {
  KeepLastError keep;
#ifdef UNDER_CE
  // Windows CE has no 8-bit variant of the call.
  const std::u16string wide = FromCodePage(text);
  OutputDebugStringW(Wide(wide.c_str()));
  TeeLine(wide.c_str());
#else
  OutputDebugStringA(text);
  if (tee_ != kInvalidHandle) TeeLine(FromCodePage(text).c_str());
#endif
}

}  // namespace qelm::pf::win32

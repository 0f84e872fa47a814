// The debug output, and its optional copy into a file.
#include "platform/win32/utf8.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_types.h"

namespace qelm {
namespace win32 {

namespace {

// The longest 8-bit line converted in one piece; the trace makes none longer.
const int kWideLineUnits = 1024;

// A trace line is written between a failed call and the query of its error code more often than
// not, so writing it must leave the last error as it found it.
class KeepLastError {
 public:
  KeepLastError() : saved_(GetLastError()) {}
  ~KeepLastError() { SetLastError(saved_); }

 private:
  QELM_NON_COPYABLE(KeepLastError);

  DWORD saved_;
};

// 8-bit text in the platform's code page as UTF-16, in wide (kWideLineUnits units); a line too
// long for it is cut. Returns false, with wide empty, when the text does not convert.
bool FromCodePage(const char* text, Char16* wide) {
  int bytes = 0;
  while (text[bytes] != 0 && bytes < kWideLineUnits - 1) ++bytes;
  const int units = MultiByteToWideChar(CP_ACP, 0, text, bytes, wide, kWideLineUnits - 1);
  wide[units > 0 ? units : 0] = 0;
  return units > 0 || bytes == 0;
}

}  // namespace

Win32Platform::~Win32Platform() {
  if (tee_ != kInvalidHandle) CloseHandle(ToHandle(tee_));
}

int Win32Platform::TeeDebugOutput(const Char16* path) {
  KeepLastError keep;
  if (tee_ != kInvalidHandle) CloseHandle(ToHandle(tee_));
  tee_ = FromHandle(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL));
  if (tee_ == kInvalidHandle) return 0;
  SetFilePointer(ToHandle(tee_), 0, NULL, FILE_END);
  return 1;
}

void Win32Platform::TeeLine(const Char16* text) {
  if (tee_ == kInvalidHandle || text == NULL) return;
  // Written in pieces of a fixed buffer, so that no line needs the heap.
  char bytes[512];
  size_t n = 0;
  DWORD written = 0;
  for (size_t i = 0; text[i] != 0;) {
    if (n + kMaxUtf8Bytes > sizeof(bytes)) {
      WriteFile(ToHandle(tee_), bytes, static_cast<DWORD>(n), &written, NULL);
      n = 0;
    }
    n += EncodeUtf8(NextCodePoint(text, &i), bytes + n);
  }
  if (n > 0) WriteFile(ToHandle(tee_), bytes, static_cast<DWORD>(n), &written, NULL);
}

void Win32Platform::outputDebugString(const Char16* text) {
  KeepLastError keep;
  OutputDebugStringW(text);
  TeeLine(text);
}

void Win32Platform::outputDebugString8(const char* text) {
  KeepLastError keep;
  Char16 wide[kWideLineUnits];
#ifdef UNDER_CE
  // Windows CE has no 8-bit variant of the call.
  FromCodePage(text, wide);
  OutputDebugStringW(wide);
  TeeLine(wide);
#else
  OutputDebugStringA(text);
  if (tee_ != kInvalidHandle && FromCodePage(text, wide)) TeeLine(wide);
#endif
}

}  // namespace win32
}  // namespace qelm

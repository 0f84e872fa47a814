// Processes, sound, time, the heap and text conversion over the Win32 API.
#include "platform/win32/win32_types.h"

#include <mmsystem.h>
#include <string.h>

#include "platform/win32/win32_platform.h"

namespace qelm {
namespace win32 {

int Win32Platform::createProcess(const Char16* image, const Char16* commandLine,
                                 ProcessInfo* info) {
  // The API may write into the command line, so it gets a copy of its own, from the heap as the
  // shell's other large buffers.
  WCHAR* line = NULL;
  if (commandLine != NULL) {
    size_t n = 0;
    while (commandLine[n] != 0) ++n;
    line = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, (n + 1) * sizeof(WCHAR)));
    if (line == NULL) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    memcpy(line, commandLine, (n + 1) * sizeof(WCHAR));
  }
  PROCESS_INFORMATION process;
  memset(&process, 0, sizeof(process));
#ifdef UNDER_CE
  // Windows CE takes no start-up information: the argument must be null.
  const BOOL ok = CreateProcessW(image, line, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &process);
#else
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof(startup));
  startup.cb = sizeof(startup);
  const BOOL ok = CreateProcessW(image, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
#endif
  if (line != NULL) {
    // Freeing must not change the error code the caller asks for next.
    const DWORD error = GetLastError();
    HeapFree(GetProcessHeap(), 0, line);
    SetLastError(error);
  }
  if (info != NULL) {
    info->process = FromHandle(process.hProcess);
    info->thread = FromHandle(process.hThread);
    info->processId = process.dwProcessId;
    info->threadId = process.dwThreadId;
  }
  return ok;
}

int Win32Platform::playSound(const Char16* wavPath) {
  return PlaySoundW(wavPath, NULL, SND_FILENAME | SND_SYNC);
}

void Win32Platform::sleep(uint32_t milliseconds) {
  Sleep(milliseconds);
}

void Win32Platform::getLocalTime(LocalTime* time) {
  SYSTEMTIME now;
  memset(&now, 0, sizeof(now));
  GetLocalTime(&now);
  time->year = now.wYear;
  time->month = now.wMonth;
  time->dayOfWeek = now.wDayOfWeek;
  time->day = now.wDay;
  time->hour = now.wHour;
  time->minute = now.wMinute;
  time->second = now.wSecond;
  time->milliseconds = now.wMilliseconds;
}

int Win32Platform::getUpdateKey(uint32_t index, UpdateKey* key) {
  if (key == NULL || index >= keyCount_) return 0;
  *key = keys_[index];
  return 1;
}

void* Win32Platform::heapAlloc(size_t bytes) {
  return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void* Win32Platform::heapAllocZeroed(size_t bytes) {
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void Win32Platform::heapFree(void* block) {
  if (block != NULL) HeapFree(GetProcessHeap(), 0, block);
}

int Win32Platform::multiByteToWideChar(const char* src, int srcLen, Char16* dst, int dstLen) {
  return MultiByteToWideChar(CP_ACP, 0, src, srcLen, dst, dstLen);
}

}  // namespace win32
}  // namespace qelm

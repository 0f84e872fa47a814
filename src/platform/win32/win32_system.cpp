// Processes, sound, time, the heap and text conversion over the Win32 API.
#include "platform/win32/win32_types.h"

#include <mmsystem.h>

#include <string>

#include "platform/win32/win32_platform.h"

namespace qelm::pf::win32 {

int Win32Platform::createProcess(const char16_t* image, const char16_t* commandLine,
                                 ProcessInfo* info) {
  // The API may write into the command line, so it gets a copy of its own.
  std::u16string line = commandLine != nullptr ? std::u16string(commandLine) : std::u16string();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const BOOL ok = CreateProcessW(Wide(image), commandLine != nullptr ? Wide(line.data()) : nullptr,
                                 nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  if (info != nullptr) {
    info->process = FromHandle(process.hProcess);
    info->thread = FromHandle(process.hThread);
    info->processId = process.dwProcessId;
    info->threadId = process.dwThreadId;
  }
  return ok;
}

int Win32Platform::playSound(const char16_t* wavPath) {
  return PlaySoundW(Wide(wavPath), nullptr, SND_FILENAME | SND_SYNC);
}

void Win32Platform::sleep(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

void Win32Platform::getLocalTime(LocalTime* time) {
  SYSTEMTIME now{};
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

void* Win32Platform::heapAlloc(std::size_t bytes) {
  return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void Win32Platform::heapFree(void* block) {
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

int Win32Platform::multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) {
  return MultiByteToWideChar(CP_ACP, 0, src, srcLen, Wide(dst), dstLen);
}

}  // namespace qelm::pf::win32

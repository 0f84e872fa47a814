// The sound call that the Win32 backend makes, declared as the platform's public API
// documentation describes it; see windows.h beside this file.
#pragma once

#include <windows.h>

#define SND_SYNC 0x0000
#define SND_FILENAME 0x00020000L

typedef HANDLE HMODULE;

extern "C" BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);

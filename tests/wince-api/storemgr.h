// The storage manager's calls that the Win32 backend makes, declared as the platform's public
// API documentation describes them; see windows.h beside this file.
#pragma once

#include <windows.h>

#define PARTITIONNAMESIZE 32
#define FILESYSNAMESIZE 32
#define VOLUMENAMESIZE 64

typedef ULONGLONG SECTORNUM;

typedef struct {
  DWORD cbSize;
  WCHAR szPartitionName[PARTITIONNAMESIZE];
  SECTORNUM snNumSectors;
  FILETIME ftCreated;
  FILETIME ftLastModified;
  DWORD dwAttributes;
  BYTE bPartType;
  WCHAR szFileSys[FILESYSNAMESIZE];
  WCHAR szVolumeName[VOLUMENAMESIZE];
} PARTINFO, *PPARTINFO;

extern "C" {

HANDLE WINAPI OpenStore(LPCWSTR szDeviceName);
HANDLE WINAPI FindFirstPartition(HANDLE hStore, PPARTINFO pPartInfo);
BOOL WINAPI FindClosePartition(HANDLE hSearch);

}  // extern "C"

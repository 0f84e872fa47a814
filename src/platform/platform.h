// The one boundary between the shell and the world outside it.
//
// Everything the shell does to files, drivers, the storage manager, processes, sound, time and
// the debug output goes through this interface. The values and the meaning of every argument are
// those of the device's platform API (Win32 as Windows CE has it), so that a backend over the
// real API is a thin mapping, while the types stay free of any platform header.
#pragma once

#include <stddef.h>

#include "platform/portable.h"

namespace qelm {

typedef intptr_t RawHandle;
const RawHandle kInvalidHandle = -1;

// Access rights.
const uint32_t kGenericRead = 0x80000000u;
const uint32_t kGenericWrite = 0x40000000u;
// Sharing.
const uint32_t kShareNone = 0;
const uint32_t kShareRead = 1;
const uint32_t kShareWrite = 2;
// Creation disposition.
const uint32_t kCreateNew = 1;
const uint32_t kCreateAlways = 2;
const uint32_t kOpenExisting = 3;
const uint32_t kOpenAlways = 4;
const uint32_t kTruncateExisting = 5;
// File attributes.
const uint32_t kAttrReadOnly = 0x01;
const uint32_t kAttrDirectory = 0x10;
const uint32_t kAttrArchive = 0x20;
const uint32_t kAttrNormal = 0x80;
// Move methods of the file position.
const uint32_t kFileBegin = 0;
const uint32_t kFileCurrent = 1;
const uint32_t kFileEnd = 2;
const uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
const uint32_t kInvalidFileSize = 0xFFFFFFFFu;
// File copy.
const uint32_t kCopyFileFailIfExists = 0x1;
const uint32_t kCopyFileRestartable = 0x2;
const uint32_t kProgressContinue = 0;
const uint32_t kCallbackChunkFinished = 0;
const uint32_t kCallbackStreamSwitch = 1;

// Error codes as the platform reports them.
const uint32_t kErrorSuccess = 0;
const uint32_t kErrorFileNotFound = 2;
const uint32_t kErrorPathNotFound = 3;
const uint32_t kErrorAccessDenied = 5;
const uint32_t kErrorInvalidHandle = 6;
const uint32_t kErrorNotEnoughMemory = 8;
const uint32_t kErrorNoMoreFiles = 18;
const uint32_t kErrorGenFailure = 31;
const uint32_t kErrorSharingViolation = 32;
const uint32_t kErrorFileExists = 80;
const uint32_t kErrorInvalidParameter = 87;
const uint32_t kErrorDirNotEmpty = 145;
const uint32_t kErrorAlreadyExists = 183;
const uint32_t kErrorFilenameTooLong = 206;
const uint32_t kErrorNotSupported = 50;

// Length of a path buffer in UTF-16 code units, terminating zero included.
const size_t kMaxPath = 260;

// One entry of a directory search.
struct FindData {
  FindData() : attributes(0), sizeHigh(0), sizeLow(0) {
    for (size_t i = 0; i < kMaxPath; ++i) name[i] = 0;
  }
  uint32_t attributes;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  Char16 name[kMaxPath];
};

// What the storage manager tells about one partition.
const size_t kPartitionNameSize = 32;
const size_t kFileSystemNameSize = 32;
struct PartitionInfo {
  PartitionInfo() : numSectors(0) {
    for (size_t i = 0; i < kPartitionNameSize; ++i) partitionName[i] = 0;
    for (size_t i = 0; i < kFileSystemNameSize; ++i) fileSystem[i] = 0;
  }
  Char16 partitionName[kPartitionNameSize];
  Char16 fileSystem[kFileSystemNameSize];
  uint64_t numSectors;
};

struct ProcessInfo {
  ProcessInfo() : process(0), thread(0), processId(0), threadId(0) {}
  RawHandle process;
  RawHandle thread;
  uint32_t processId;
  uint32_t threadId;
};

struct LocalTime {
  LocalTime()
      : year(0), month(0), dayOfWeek(0), day(0), hour(0), minute(0), second(0), milliseconds(0) {}
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// A public key the shell trusts for update packages: signify's key number, by which a signature
// names the key it was made with, and the Ed25519 public key. A plain aggregate, so that a
// compiled table of keys can be written as initialisers.
const size_t kKeyNumberSize = 8;
const size_t kPublicKeySize = 32;
struct UpdateKey {
  uint8_t keyNumber[kKeyNumberSize];
  uint8_t publicKey[kPublicKeySize];
};

// The platform's copy-progress routine: total file size, total bytes transferred, stream size,
// stream bytes transferred, stream number, callback reason, source and target file handles and
// the caller's context. Returns kProgressContinue to let the copy go on.
typedef uint32_t (*CopyProgressFn)(int64_t totalFileSize, int64_t totalBytesTransferred,
                                   int64_t streamSize, int64_t streamBytesTransferred,
                                   uint32_t streamNumber, uint32_t callbackReason,
                                   RawHandle sourceFile, RawHandle destinationFile, void* context);

// Truth values are the platform's: non-zero for success. Raw handles are released through the
// matching call (closeHandle, findClose, findClosePartition, closeStore); the core never does
// that itself but holds every handle in the owning wrappers of handles.h.
class Platform {
 public:
  Platform() {}
  virtual ~Platform() {}

  // Files and stream drivers ("DSK1:", "PWR1:", ...) are opened by the same call.
  virtual RawHandle createFile(const Char16* name, uint32_t access, uint32_t share,
                               uint32_t disposition, uint32_t flagsAndAttributes) = 0;
  virtual int readFile(RawHandle file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead) = 0;
  virtual int writeFile(RawHandle file, const void* buffer, uint32_t bytesToWrite,
                        uint32_t* bytesWritten) = 0;
  // Returns the new low 32 bits of the position, or kInvalidSetFilePointer.
  virtual uint32_t setFilePointer(RawHandle file, int32_t distance, int32_t* distanceHigh,
                                  uint32_t moveMethod) = 0;
  // Returns the low 32 bits of the size (kInvalidFileSize on failure), the high ones in *high.
  virtual uint32_t getFileSize(RawHandle file, uint32_t* high) = 0;
  virtual int closeHandle(RawHandle handle) = 0;
  virtual int deviceIoControl(RawHandle device, uint32_t code, const void* in, uint32_t inSize,
                              void* out, uint32_t outSize, uint32_t* bytesReturned) = 0;

  // Directory search.
  virtual RawHandle findFirstFile(const Char16* pattern, FindData* data) = 0;
  virtual int findNextFile(RawHandle search, FindData* data) = 0;
  virtual int findClose(RawHandle search) = 0;

  // Whole-file and folder operations.
  virtual int copyFileEx(const Char16* source, const Char16* target, CopyProgressFn progress,
                         void* context, int* cancel, uint32_t copyFlags) = 0;
  virtual int moveFile(const Char16* from, const Char16* to) = 0;
  virtual int deleteFile(const Char16* path) = 0;
  virtual int setFileAttributes(const Char16* path, uint32_t attributes) = 0;
  virtual int createDirectory(const Char16* path) = 0;
  virtual int removeDirectory(const Char16* path) = 0;
  virtual uint32_t getLastError() = 0;

  // Storage manager.
  virtual RawHandle openStore(const Char16* deviceName) = 0;
  virtual RawHandle findFirstPartition(RawHandle store, PartitionInfo* info) = 0;
  virtual int findClosePartition(RawHandle search) = 0;
  virtual int closeStore(RawHandle store) = 0;

  // Processes, sound, time.
  virtual int createProcess(const Char16* image, const Char16* commandLine, ProcessInfo* info) = 0;
  // Plays a .wav file and returns when it has ended.
  virtual int playSound(const Char16* wavPath) = 0;
  virtual void sleep(uint32_t milliseconds) = 0;
  virtual void getLocalTime(LocalTime* time) = 0;

  // Heap. A null result is a failed allocation.
  virtual void* heapAlloc(size_t bytes) = 0;
  // The same with every byte of the block zero (HEAP_ZERO_MEMORY). The platform hands out fresh
  // memory zeroed already, so asking for it costs less than filling the block by hand, which on
  // a block of many megabytes writes every byte once more.
  virtual void* heapAllocZeroed(size_t bytes) = 0;
  virtual void heapFree(void* block) = 0;

  // The keys update packages must be signed with, asked for one at a time: 1 and the key at
  // index, 0 past the last one. A device that answers none for index 0 takes packages as they
  // are. The keys travel with the shell itself: the device build compiles them in.
  virtual int getUpdateKey(uint32_t index, UpdateKey* key) = 0;

  // 8-bit text (the platform's code page) to UTF-16, as the platform converts it. Returns the
  // number of code units written, 0 on failure. srcLen -1 converts up to and including the NUL.
  virtual int multiByteToWideChar(const char* src, int srcLen, Char16* dst, int dstLen) = 0;

  // Debug output: one already formatted line, UTF-16 or 8-bit.
  virtual void outputDebugString(const Char16* text) = 0;
  virtual void outputDebugString8(const char* text) = 0;

 private:
  QELM_NON_COPYABLE(Platform);
};

}  // namespace qelm

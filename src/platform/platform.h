// The one boundary between the shell and the world outside it.
//
// Everything the shell does to files, drivers, the storage manager, processes, sound, time and
// the debug output goes through this interface. The values and the meaning of every argument are
// those of the device's platform API (Win32 as Windows CE has it), so that a backend over the
// real API is a thin mapping, while the types stay free of any platform header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelm::pf {

using RawHandle = std::intptr_t;
inline constexpr RawHandle kInvalidHandle = -1;

// Access rights.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
// Sharing.
inline constexpr std::uint32_t kShareNone = 0;
inline constexpr std::uint32_t kShareRead = 1;
inline constexpr std::uint32_t kShareWrite = 2;
// Creation disposition.
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;
// File attributes.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
// Move methods of the file position.
inline constexpr std::uint32_t kFileBegin = 0;
inline constexpr std::uint32_t kFileCurrent = 1;
inline constexpr std::uint32_t kFileEnd = 2;
inline constexpr std::uint32_t kInvalidSetFilePointer = 0xFFFFFFFFu;
inline constexpr std::uint32_t kInvalidFileSize = 0xFFFFFFFFu;
// File copy.
inline constexpr std::uint32_t kCopyFileFailIfExists = 0x1;
inline constexpr std::uint32_t kCopyFileRestartable = 0x2;
inline constexpr std::uint32_t kProgressContinue = 0;
inline constexpr std::uint32_t kCallbackChunkFinished = 0;
inline constexpr std::uint32_t kCallbackStreamSwitch = 1;

// Error codes as the platform reports them.
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDirNotEmpty = 145;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorFilenameTooLong = 206;
inline constexpr std::uint32_t kErrorNotSupported = 50;

// Length of a path buffer in UTF-16 code units, terminating zero included.
inline constexpr std::size_t kMaxPath = 260;

// One entry of a directory search.
struct FindData {
  std::uint32_t attributes = 0;
  std::uint32_t sizeHigh = 0;
  std::uint32_t sizeLow = 0;
  char16_t name[kMaxPath] = {};
};

// What the storage manager tells about one partition.
inline constexpr std::size_t kPartitionNameSize = 32;
inline constexpr std::size_t kFileSystemNameSize = 32;
struct PartitionInfo {
  char16_t partitionName[kPartitionNameSize] = {};
  char16_t fileSystem[kFileSystemNameSize] = {};
  std::uint64_t numSectors = 0;
};

struct ProcessInfo {
  RawHandle process = 0;
  RawHandle thread = 0;
  std::uint32_t processId = 0;
  std::uint32_t threadId = 0;
};

struct LocalTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

// The platform's copy-progress routine: total file size, total bytes transferred, stream size,
// stream bytes transferred, stream number, callback reason, source and target file handles and
// the caller's context. Returns kProgressContinue to let the copy go on.
using CopyProgressFn = std::uint32_t (*)(
    std::int64_t totalFileSize, std::int64_t totalBytesTransferred, std::int64_t streamSize,
    std::int64_t streamBytesTransferred, std::uint32_t streamNumber, std::uint32_t callbackReason,
    RawHandle sourceFile, RawHandle destinationFile, void* context);

// Truth values are the platform's: non-zero for success. Raw handles are released through the
// matching call (closeHandle, findClose, findClosePartition, closeStore); the core never does
// that itself but holds every handle in the owning wrappers of handles.h.
class Platform {
 public:
  Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;
  virtual ~Platform() = default;

  // Files and stream drivers ("DSK1:", "PWR1:", ...) are opened by the same call.
  virtual RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                               std::uint32_t disposition, std::uint32_t flagsAndAttributes) = 0;
  virtual int readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) = 0;
  virtual int writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                        std::uint32_t* bytesWritten) = 0;
  // Returns the new low 32 bits of the position, or kInvalidSetFilePointer.
  virtual std::uint32_t setFilePointer(RawHandle file, std::int32_t distance,
                                       std::int32_t* distanceHigh, std::uint32_t moveMethod) = 0;
  // Returns the low 32 bits of the size (kInvalidFileSize on failure), the high ones in *high.
  virtual std::uint32_t getFileSize(RawHandle file, std::uint32_t* high) = 0;
  virtual int closeHandle(RawHandle handle) = 0;
  virtual int deviceIoControl(RawHandle device, std::uint32_t code, const void* in,
                              std::uint32_t inSize, void* out, std::uint32_t outSize,
                              std::uint32_t* bytesReturned) = 0;

  // Directory search.
  virtual RawHandle findFirstFile(const char16_t* pattern, FindData* data) = 0;
  virtual int findNextFile(RawHandle search, FindData* data) = 0;
  virtual int findClose(RawHandle search) = 0;

  // Whole-file and folder operations.
  virtual int copyFileEx(const char16_t* source, const char16_t* target, CopyProgressFn progress,
                         void* context, int* cancel, std::uint32_t copyFlags) = 0;
  virtual int moveFile(const char16_t* from, const char16_t* to) = 0;
  virtual int deleteFile(const char16_t* path) = 0;
  virtual int setFileAttributes(const char16_t* path, std::uint32_t attributes) = 0;
  virtual int createDirectory(const char16_t* path) = 0;
  virtual int removeDirectory(const char16_t* path) = 0;
  virtual std::uint32_t getLastError() = 0;

  // Storage manager.
  virtual RawHandle openStore(const char16_t* deviceName) = 0;
  virtual RawHandle findFirstPartition(RawHandle store, PartitionInfo* info) = 0;
  virtual int findClosePartition(RawHandle search) = 0;
  virtual int closeStore(RawHandle store) = 0;

  // Processes, sound, time.
  virtual int createProcess(const char16_t* image, const char16_t* commandLine,
                            ProcessInfo* info) = 0;
  // Plays a .wav file and returns when it has ended.
  virtual int playSound(const char16_t* wavPath) = 0;
  virtual void sleep(std::uint32_t milliseconds) = 0;
  virtual void getLocalTime(LocalTime* time) = 0;

  // Heap. A null result is a failed allocation.
  virtual void* heapAlloc(std::size_t bytes) = 0;
  virtual void heapFree(void* block) = 0;

  // 8-bit text (the platform's code page) to UTF-16, as the platform converts it. Returns the
  // number of code units written, 0 on failure. srcLen -1 converts up to and including the NUL.
  virtual int multiByteToWideChar(const char* src, int srcLen, char16_t* dst, int dstLen) = 0;

  // Debug output: one already formatted line, UTF-16 or 8-bit.
  virtual void outputDebugString(const char16_t* text) = 0;
  virtual void outputDebugString8(const char* text) = 0;
};

}  // namespace qelm::pf

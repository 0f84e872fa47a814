// A platform that forwards every call to another one, except the file-system calls that a fault
// plan makes fail. It gives the runs under wine the same failures that a device.toml [[fault]]
// entry with target "fs" and action "fail" gives the simulated device, so that the two can be
// compared on the paths that only a failure reaches (re-copy, rollback).
//
// Plan syntax: entries separated by ';', each "op,path,nth[,error]": op is one of open, read,
// write, delete, move, mkdir, rmdir, setattr, copy, find; path is a device path compared without
// regard to ASCII case (for read and write, the path the handle was opened with; for copy and
// move, the source); nth counts the matching calls from 1; error is the code that the failed
// call leaves (default 31, a general failure).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/boot/forwarding_platform.h"

namespace qelm::wine {

// Text as the platform interface takes it (wchar_t on Windows, char16_t elsewhere).
using Text = std::basic_string<Char16>;

struct FaultEntry {
  std::string op;
  Text path;  // upper-cased
  std::uint32_t nth = 1;
  std::uint32_t error = kErrorGenFailure;
  std::uint32_t seen = 0;
};

// Parses a plan; false with a message when it is malformed.
bool ParseFaultPlan(const std::string& text, std::vector<FaultEntry>* plan, std::string* error);

class FaultPlatform final : public boot::ForwardingPlatform {
 public:
  FaultPlatform(Platform& inner, std::vector<FaultEntry> plan)
      : ForwardingPlatform(inner), plan_(std::move(plan)) {}

  RawHandle createFile(const Char16* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags) override;
  int readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
               std::uint32_t* bytesRead) override;
  int writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                std::uint32_t* bytesWritten) override;
  int closeHandle(RawHandle handle) override;
  RawHandle findFirstFile(const Char16* pattern, FindData* data) override;
  int copyFileEx(const Char16* source, const Char16* target, CopyProgressFn progress, void* context,
                 int* cancel, std::uint32_t copyFlags) override;
  int moveFile(const Char16* from, const Char16* to) override;
  int deleteFile(const Char16* path) override;
  int setFileAttributes(const Char16* path, std::uint32_t attributes) override;
  int createDirectory(const Char16* path) override;
  int removeDirectory(const Char16* path) override;

 private:
  // True when this call is the one a plan entry makes fail; the platform's last error is then
  // set to the entry's code, as a real failure would leave it.
  bool Fails(const char* op, const Char16* path);

  std::vector<FaultEntry> plan_;
  std::map<RawHandle, Text> paths_;  // open files, by handle
};

}  // namespace qelm::wine

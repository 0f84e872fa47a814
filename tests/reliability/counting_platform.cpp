/*
 * Passes platform calls on to an inner platform while counting them by kind, a kind being a target
 * and an operation. Watch picks one call by kind and number. Each counted method calls Count
 * before forwarding and hands the outcome to Result afterwards, so the object knows whether the
 * picked call was reached and whether it failed. The drivers_ map remembers which open handles
 * belong to simulated drivers, so that later calls on a handle are put down to the right target.
 */
#include "reliability/counting_platform.h"

#include <algorithm>
#include <string_view>

#include "sim/control_codes.h"
#include "sim/fault_ops.h"
#include "sim/text_convert.h"

namespace qelm::reliability {

namespace {

namespace ops = sim::fault_ops;

// The text must be non-null and end in a zero, since the view is built by searching for one. At
// most kMaxPath units are converted.
std::string Narrow(const char16_t* s) {
  const std::u16string_view v(s);
  return sim::Utf16ToUtf8(v.substr(0, std::min<std::size_t>(v.size(), kMaxPath)));
}

}  // namespace

std::string Name(const CallKind& k) {
  return k.target + " " + k.op;
}

// Numbers start at 1, because Count increments before it compares. The counts are not reset here,
// so nth includes calls of this kind made before Watch.
void CountingPlatform::Watch(const CallKind& kind, std::uint64_t nth) {
  watch_ = kind;
  watchNth_ = nth;
}

RawHandle CountingPlatform::createFile(const char16_t* name, std::uint32_t access,
                                       std::uint32_t share, std::uint32_t disposition,
                                       std::uint32_t flags) {
  std::string driver;
  // The null test has to come first, as Narrow would read through the pointer. An open without a
  // name is counted under the file system.
  const bool isDriver = name != nullptr && sim::IsSimulatedDriver(Narrow(name), &driver);
  const bool watched =
      Count(isDriver ? CallKind{driver, ops::kOpen} : CallKind{ops::kFileSystem, ops::kOpen});
  const RawHandle h = inner().createFile(name, access, share, disposition, flags);
  Result(watched, h != kInvalidHandle);
  // Only a successful open is remembered; a failed one has no handle that later calls could use.
  if (isDriver && h != kInvalidHandle) drivers_[h] = driver;
  return h;
}

int CountingPlatform::readFile(RawHandle file, void* buffer, std::uint32_t n, std::uint32_t* got) {
  // For a driver's handle the && stops before Count, so the read is forwarded without being
  // counted or watched.
  const bool watched = drivers_.count(file) == 0 && Count({ops::kFileSystem, ops::kRead});
  return Result(watched, inner().readFile(file, buffer, n, got));
}

int CountingPlatform::writeFile(RawHandle file, const void* buffer, std::uint32_t n,
                                std::uint32_t* written) {
  const bool watched = drivers_.count(file) == 0 && Count({ops::kFileSystem, ops::kWrite});
  return Result(watched, inner().writeFile(file, buffer, n, written));
}

int CountingPlatform::closeHandle(RawHandle handle) {
  // The entry goes before the handle is closed. If the inner platform gave the same value to a
  // file later, a stale entry would keep that file's reads and writes out of the counts.
  drivers_.erase(handle);
  return inner().closeHandle(handle);
}

int CountingPlatform::deviceIoControl(RawHandle device, std::uint32_t code, const void* in,
                                      std::uint32_t inSize, void* out, std::uint32_t outSize,
                                      std::uint32_t* ret) {
  const auto it = drivers_.find(device);
  // The kind joins the driver's name with the name of the control code, so each code of each
  // driver has its own count. Calls on a handle not opened as a driver are forwarded uncounted.
  const bool watched =
      it != drivers_.end() && Count({it->second, sim::ControlCodeName(it->second, code)});
  return Result(watched, inner().deviceIoControl(device, code, in, inSize, out, outSize, ret));
}

RawHandle CountingPlatform::findFirstFile(const char16_t* pattern, FindData* data) {
  const bool watched = Count({ops::kFileSystem, ops::kFind});
  const RawHandle h = inner().findFirstFile(pattern, data);
  // Failure shows as kInvalidHandle here, so Result gets the comparison and the handle itself is
  // returned separately.
  Result(watched, h != kInvalidHandle);
  return h;
}

int CountingPlatform::copyFileEx(const char16_t* source, const char16_t* target,
                                 CopyProgressFn progress, void* context, int* cancel,
                                 std::uint32_t flags) {
  // The answer is kept in a local, so calls that the progress callback makes through this object
  // during the copy cannot change which result is recorded.
  const bool watched = Count({ops::kFileSystem, ops::kCopy});
  return Result(watched, inner().copyFileEx(source, target, progress, context, cancel, flags));
}

int CountingPlatform::moveFile(const char16_t* from, const char16_t* to) {
  const bool watched = Count({ops::kFileSystem, ops::kMove});
  return Result(watched, inner().moveFile(from, to));
}

int CountingPlatform::deleteFile(const char16_t* path) {
  const bool watched = Count({ops::kFileSystem, ops::kDelete});
  return Result(watched, inner().deleteFile(path));
}

int CountingPlatform::setFileAttributes(const char16_t* path, std::uint32_t attributes) {
  const bool watched = Count({ops::kFileSystem, ops::kSetAttr});
  return Result(watched, inner().setFileAttributes(path, attributes));
}

int CountingPlatform::createDirectory(const char16_t* path) {
  const bool watched = Count({ops::kFileSystem, ops::kMkdir});
  return Result(watched, inner().createDirectory(path));
}

int CountingPlatform::removeDirectory(const char16_t* path) {
  const bool watched = Count({ops::kFileSystem, ops::kRmdir});
  return Result(watched, inner().removeDirectory(path));
}

void* CountingPlatform::heapAlloc(std::size_t bytes) {
  const bool watched = Count({ops::kHeap, ops::kAlloc});
  void* p = inner().heapAlloc(bytes);
  Result(watched, p != nullptr);
  return p;
}

// A zeroed block is an allocation like any other: the device's fault plan counts both as one.
void* CountingPlatform::heapAllocZeroed(std::size_t bytes) {
  // With nth at 3, two plain blocks followed by a zeroed one make the zeroed one the watched call.
  const bool watched = Count({ops::kHeap, ops::kAlloc});
  void* p = inner().heapAllocZeroed(bytes);
  Result(watched, p != nullptr);
  return p;
}

// A kind seen for the first time starts from zero in the map and gets number 1. The call is noted
// as seen before it is forwarded, so a watched call that then fails still counts as reached.
bool CountingPlatform::Count(const CallKind& kind) {
  const std::uint64_t n = ++counts_[kind];
  const bool watched = watch_.has_value() && *watch_ == kind && n == watchNth_;
  if (watched) watchedSeen_ = true;
  return watched;
}

// Hands ok back unchanged so that callers can return it directly. Zero means failure, and once set
// the flag stays set.
int CountingPlatform::Result(bool watched, int ok) {
  if (watched && ok == 0) watchedFailed_ = true;
  return ok;
}

}  // namespace qelm::reliability

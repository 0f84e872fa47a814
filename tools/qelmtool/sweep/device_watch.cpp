#include "qelmtool/sweep/device_watch.h"

#include <cstring>

#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "sim/control_codes.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace {

constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
constexpr std::uint32_t kProgressCancel = 1;
constexpr std::uint32_t kProgressStop = 2;
constexpr std::uint32_t kProgressQuiet = 3;

// The simulated driver the name opens ("DSK1:"), or empty for a file.
std::string DriverOf(const char16_t* name) {
  std::string driver;
  if (name == nullptr ||
      !sim::IsSimulatedDriver(sim::Utf16ToUtf8(std::u16string_view(name).substr(0, 16)), &driver)) {
    return {};
  }
  return driver;
}

bool Changes(std::uint32_t access, std::uint32_t disposition) {
  return (access & kGenericWrite) != 0 || disposition == kCreateNew ||
         disposition == kCreateAlways || disposition == kOpenAlways ||
         disposition == kTruncateExisting;
}

std::optional<std::uint32_t> Word(const void* in, std::uint32_t inSize) {
  if (in == nullptr || inSize < 4) return std::nullopt;
  std::uint32_t w = 0;
  std::memcpy(&w, in, sizeof w);
  return w;
}

}  // namespace

void DeviceChanges::Merge(const DeviceChanges& other) {
  everything = everything || other.everything;
  blocks.insert(other.blocks.begin(), other.blocks.end());
  paths.insert(other.paths.begin(), other.paths.end());
}

// What the shell asked of one file copy, kept while the copy runs.
struct DeviceWatch::CopyWatch {
  DeviceWatch* watch;
  CopyProgressFn progress;  // the shell's routine, null when it gave none or asked for quiet
  void* context;
  const char16_t* target;
};

DeviceWatch::DeviceWatch(Platform& device, const sim::Session& session)
    : ForwardingPlatform(device), session_(session) {}

DeviceChanges DeviceWatch::TakeChanges() {
  DeviceChanges out = std::move(changes_);
  changes_ = DeviceChanges{};
  return out;
}

void DeviceWatch::StopAt(std::uint64_t ops, StopFn stop) {
  stop_ = ops;
  stopFn_ = std::move(stop);
}

void DeviceWatch::Check() {
  if (!stop_.has_value()) return;
  const std::uint64_t ops = session_.mutatingOps();
  while (stop_.has_value() && ops >= *stop_) stop_ = stopFn_(*stop_, ops > *stop_);
}

void DeviceWatch::NoteBlock(std::uint32_t block) {
  // A block is written page by page and the writers go up the flash, so most pages fall into the
  // highest block noted so far, which costs no search of the set.
  std::set<std::uint32_t>& blocks = changes_.blocks;
  if (blocks.empty() || *blocks.rbegin() != block) blocks.insert(block);
}

void DeviceWatch::Touch(const char16_t* path) {
  if (path != nullptr) changes_.paths.insert(path);
}

RawHandle DeviceWatch::createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                                  std::uint32_t disposition, std::uint32_t flags) {
  // Opening a driver changes nothing: only a file's open may be the next operation.
  const std::string driver = DriverOf(name);
  if (driver.empty()) Check();
  const bool flash = driver == sim::kFlashName;
  const bool changes = driver.empty() && Changes(access, disposition);
  if (changes) Touch(name);
  const RawHandle h = ForwardingPlatform::createFile(name, access, share, disposition, flags);
  if (h != kInvalidHandle) {
    if (flash) flash_[h] = 0;
    if (changes && (access & kGenericWrite) != 0) writable_[h] = name;
  }
  return h;
}

int DeviceWatch::writeFile(RawHandle file, const void* buffer, std::uint32_t n,
                           std::uint32_t* written) {
  Check();
  const auto it = writable_.find(file);
  if (it != writable_.end()) changes_.paths.insert(it->second);
  return ForwardingPlatform::writeFile(file, buffer, n, written);
}

int DeviceWatch::closeHandle(RawHandle handle) {
  writable_.erase(handle);
  flash_.erase(handle);
  return ForwardingPlatform::closeHandle(handle);
}

int DeviceWatch::deviceIoControl(RawHandle device, std::uint32_t code, const void* in,
                                 std::uint32_t inSize, void* out, std::uint32_t outSize,
                                 std::uint32_t* bytesReturned) {
  const auto it = flash_.find(device);
  if (it == flash_.end()) {
    return ForwardingPlatform::deviceIoControl(device, code, in, inSize, out, outSize,
                                               bytesReturned);
  }
  Check();
  // The driver keeps a current page per handle: set by the address request, moved on by each
  // page read or written.
  const std::optional<std::uint32_t> word = Word(in, inSize);
  if (code == nand::IOCTL_FMD_WRITE_SECTOR) NoteBlock(it->second / nand::kPagesPerBlock);
  if (code == nand::IOCTL_FMD_ERASE_BLOCK && word.has_value()) NoteBlock(*word);
  const int ok =
      ForwardingPlatform::deviceIoControl(device, code, in, inSize, out, outSize, bytesReturned);
  if (ok != 0) {
    if (code == nand::IOCTL_FMD_SET_SECTOR_ADDR && word.has_value()) it->second = *word;
    if (code == nand::IOCTL_FMD_READ_SECTOR || code == nand::IOCTL_FMD_WRITE_SECTOR) ++it->second;
  }
  return ok;
}

std::uint32_t DeviceWatch::OnCopyProgress(std::int64_t total, std::int64_t transferred,
                                          std::int64_t streamSize, std::int64_t streamTransferred,
                                          std::uint32_t stream, std::uint32_t reason,
                                          RawHandle source, RawHandle target, void* context) {
  auto* copy = static_cast<CopyWatch*>(context);
  std::uint32_t answer = kProgressContinue;
  if (copy->progress != nullptr) {
    answer = copy->progress(total, transferred, streamSize, streamTransferred, stream, reason,
                            source, target, copy->context);
  }
  // The sweep needs a report between every two pieces, so the copy is never told to go quiet:
  // the shell's routine simply hears no more.
  if (answer == kProgressQuiet) {
    copy->progress = nullptr;
    answer = kProgressContinue;
  }
  copy->watch->Touch(copy->target);
  // Another operation of this copy follows without a call in between: a further piece, or the
  // removal of the target when the shell stops the copy.
  if (transferred < total || answer == kProgressCancel || answer == kProgressStop) {
    copy->watch->Check();
  }
  return answer;
}

int DeviceWatch::copyFileEx(const char16_t* source, const char16_t* target, CopyProgressFn progress,
                            void* context, int* cancel, std::uint32_t flags) {
  Check();
  Touch(target);
  CopyWatch copy{this, progress, context, target};
  const int ok = ForwardingPlatform::copyFileEx(source, target, &DeviceWatch::OnCopyProgress, &copy,
                                                cancel, flags);
  Touch(target);
  return ok;
}

int DeviceWatch::moveFile(const char16_t* from, const char16_t* to) {
  Check();
  Touch(from);
  Touch(to);
  return ForwardingPlatform::moveFile(from, to);
}

int DeviceWatch::deleteFile(const char16_t* path) {
  Check();
  Touch(path);
  return ForwardingPlatform::deleteFile(path);
}

int DeviceWatch::setFileAttributes(const char16_t* path, std::uint32_t attributes) {
  Check();
  Touch(path);
  return ForwardingPlatform::setFileAttributes(path, attributes);
}

int DeviceWatch::createDirectory(const char16_t* path) {
  Check();
  Touch(path);
  return ForwardingPlatform::createDirectory(path);
}

int DeviceWatch::removeDirectory(const char16_t* path) {
  Check();
  Touch(path);
  return ForwardingPlatform::removeDirectory(path);
}

void* DeviceWatch::heapAlloc(std::size_t bytes) {
  void* p = ForwardingPlatform::heapAlloc(bytes);
  if (p != nullptr && bytes >= kLargeBlock) large_[p] = bytes;
  return p;
}

void* DeviceWatch::heapAllocZeroed(std::size_t bytes) {
  void* p = ForwardingPlatform::heapAllocZeroed(bytes);
  if (p != nullptr && bytes >= kLargeBlock) large_[p] = bytes;
  return p;
}

void DeviceWatch::heapFree(void* block) {
  large_.erase(block);
  ForwardingPlatform::heapFree(block);
}

}  // namespace qelm::tool

// Process start and sound playback: recorded, nothing is run or played.
#include "sim/platform/host_objects.h"
#include "sim/platform/host_platform.h"

namespace qelm::host {

// Starts nothing on the host: a start succeeds when the image resolves to a file and the device
// model does not have it fail. The attempt is recorded either way, before the error is chosen.
int HostPlatform::createProcess(const char16_t* image, const char16_t* /*commandLine*/,
                                ProcessInfo* info) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  if (image == nullptr || info == nullptr) return Fail(kErrorInvalidParameter);
  const ResolvedPath p = resolver_.Resolve(image);
  const bool ok = p.found() && !p.isDir && !dev_.ProcessStartFails(p.key);
  dev_.RecordProcess(p.display, ok);
  if (!ok) {
    return Fail(!p.found() ? p.MissingError() : p.isDir ? kErrorAccessDenied : kErrorGenFailure);
  }
  // Two separate handles, both to be closed with closeHandle; ReportLeaks names whichever is still
  // open.
  info->process =
      handles_.Add(HandleKind::kProcess, "process " + p.display, std::make_unique<ProcessObject>());
  info->thread = handles_.Add(HandleKind::kProcess, "thread of " + p.display,
                              std::make_unique<ProcessObject>());
  // The first process gets 0x1000 and its thread 0x1004, the next pair 0x1008 and 0x100C.
  info->processId = nextProcessId_;
  info->threadId = nextProcessId_ + 4;
  nextProcessId_ += 8;
  lastError_ = 0;
  return 1;
}

int HostPlatform::playSound(const char16_t* wavPath) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  if (wavPath == nullptr) return Fail(kErrorInvalidParameter);
  const ResolvedPath p = resolver_.Resolve(wavPath);
  const bool exists = p.found() && !p.isDir;
  dev_.RecordSound(p.display, exists);
  // A folder at that path counts as a missing file too.
  if (!exists) return Fail(kErrorFileNotFound);
  return 1;
}

}  // namespace qelm::host

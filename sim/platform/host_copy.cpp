// copyFileEx: a file copy in pieces of 64 KiB with the platform's progress reports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sim/fault_ops.h"
#include "sim/platform/host_objects.h"
#include "sim/platform/host_platform.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorRequestAborted = 1235;
constexpr std::size_t kPiece = 64 * 1024;
// Cancel and stop have the same effect here: the copy is aborted. Quiet lets the copy go on
// without further reports.
constexpr std::uint32_t kProgressCancel = 1;
constexpr std::uint32_t kProgressStop = 2;
constexpr std::uint32_t kProgressQuiet = 3;

}  // namespace

// Checks both paths before anything is opened, then copies piece by piece between two handles of
// the table. Once both handles are open, failures leave through finish.
int HostPlatform::copyFileEx(const char16_t* source, const char16_t* target,
                             CopyProgressFn progress, void* context, int* cancel,
                             std::uint32_t copyFlags) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  const ResolvedPath src = resolver_.Resolve(source);
  const ResolvedPath dst = resolver_.Resolve(target);
  if (FsFault(sim::fault_ops::kCopy, {src.display, dst.display})) return 0;
  if (!src.found()) return Fail(src.MissingError());
  if (src.isDir) return Fail(kErrorAccessDenied);
  if (dst.found()) {
    if (dst.isDir) return Fail(kErrorAccessDenied);
    if ((copyFlags & kCopyFileFailIfExists) != 0) return Fail(kErrorFileExists);
    // Opening the target empties it, so a copy of a file onto itself would lose the content.
    if (dst.host == src.host) return Fail(kErrorSharingViolation);
    if (dst.readOnly) return Fail(kErrorAccessDenied);
  } else if (dst.status != PathStatus::kMissingLeaf) {
    return Fail(dst.MissingError());
  } else if (dst.blocked) {
    return Fail(kErrorAccessDenied);
  }
  // Tested before the target is opened, so a copy cancelled beforehand leaves an existing target
  // as it was.
  if (cancel != nullptr && *cancel != 0) return Fail(kErrorRequestAborted);

  // Both ends are opened as handles of their own, so that the progress routine gets real
  // handles, as on the device; they are closed before the call returns.
  const RawHandle in = OpenHostFile(src, kGenericRead, kShareRead, kOpenExisting, 0, true);
  if (in == kInvalidHandle) return 0;
  const RawHandle out = OpenHostFile(dst, kGenericWrite, kShareNone, kCreateAlways, 0, true);
  if (out == kInvalidHandle) {
    // The error of the failed open is taken before the source is closed and then reported as the
    // result.
    const std::uint32_t e = lastError_;
    handles_.Close(in, kFileOrDriver, "copyFileEx", true);
    return Fail(e);
  }
  auto* inFile = static_cast<FileObject*>(handles_.Use(in, kFileOrDriver, "copyFileEx", true));
  auto* outFile = static_cast<FileObject*>(handles_.Use(out, kFileOrDriver, "copyFileEx", true));
  // Close destroys the FileObject, so finish needs its own copy of the path to delete the target.
  const std::filesystem::path outHost = outFile->host;
  const int inFd = inFile->fd;
  const int outFd = outFile->fd;
  // Ends a failed copy: closes both handles first, then deletes the partial target if asked and if
  // Mutate allows it. It returns Fail's result, so callers can return it directly.
  auto finish = [&](bool removeTarget, std::uint32_t error) {
    handles_.Close(in, kFileOrDriver, "copyFileEx", true);
    handles_.Close(out, kFileOrDriver, "copyFileEx", true);
    if (removeTarget && dev_.Mutate("delete " + dst.display)) {
      resolver_.Changing(outHost);
      if (::unlink(outHost.c_str()) == 0) resolver_.Removed(outHost);
    }
    return Fail(error);
  };

  struct stat st {};
  if (::fstat(inFd, &st) != 0) return finish(true, kErrorGenFailure);
  // The size is taken once and decides when the loop ends. An empty source skips the loop and gets
  // only the stream switch report.
  const auto size = static_cast<std::int64_t>(st.st_size);
  std::int64_t done = 0;
  auto report = [&](std::uint32_t reason) {
    if (progress == nullptr) return true;
    const std::uint32_t r = progress(size, done, size, done, 1, reason, in, out, context);
    // Clearing progress makes the later calls of report return true at once.
    if (r == kProgressQuiet) progress = nullptr;
    return r != kProgressCancel && r != kProgressStop;
  };
  if (!report(kCallbackStreamSwitch) || dev_.dark()) {
    // The routine may have left the device dark; then the target stays as it is, as nothing more
    // can be changed.
    return finish(!dev_.dark(), kErrorRequestAborted);
  }
  // One buffer for every copy of the boot, allocated once and never cleared: filling 64 KiB
  // with zeros for each file cost more than copying a small file.
  if (copyBuffer_ == nullptr) copyBuffer_.reset(new unsigned char[kPiece]);
  unsigned char* const buf = copyBuffer_.get();
  // A source of 150000 bytes takes pieces of 65536, 65536 and 18928 bytes, with done at 65536,
  // 131072 and 150000.
  for (std::uint32_t piece = 1; done < size; ++piece) {
    if (cancel != nullptr && *cancel != 0) return finish(true, kErrorRequestAborted);
    const ssize_t got = ::read(inFd, buf, kPiece);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 bytes here means the source ended before the size taken at the start, which
    // counts as a failure.
    if (got <= 0) return finish(true, kErrorGenFailure);
    if (!dev_.Mutate("copy " + src.display + " -> " + dst.display + " piece " +
                     std::to_string(piece))) {
      // When Mutate refuses the piece, the pieces already written stay in the target.
      return finish(false, kErrorGenFailure);
    }
    // write may take fewer bytes than asked, so the rest of the piece is offered again from put
    // on.
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(outFd, buf + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return finish(true, kErrorGenFailure);
      put += n;
    }
    done += got;
    if (!report(kCallbackChunkFinished)) return finish(true, kErrorRequestAborted);
    if (dev_.dark()) return finish(false, kErrorGenFailure);
  }
  // The copy carries the source's modification time and its read-only attribute along.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(outFd, times);
  // Only the owner's write bit counts as the read-only attribute; a source of mode 0555 gives a
  // target of 0444.
  if ((st.st_mode & S_IWUSR) == 0) ::fchmod(outFd, 0444);
  handles_.Close(in, kFileOrDriver, "copyFileEx", true);
  handles_.Close(out, kFileOrDriver, "copyFileEx", true);
  lastError_ = 0;
  return 1;
}

}  // namespace qelm::host

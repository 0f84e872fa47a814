// Files and folders of DIR/fs: open, read, write, position, size, delete, move, attributes,
// folder creation and removal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/fault_ops.h"
#include "sim/own_file.h"
#include "sim/platform/file_position.h"
#include "sim/platform/host_objects.h"
#include "sim/platform/host_platform.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorDirectory = 267;

// "DSK1:" and "dsk1:" match; "DSK10:" does not, being six characters long. The length is tested
// first, which keeps the indexes below within the string.
bool IsDeviceName(const std::string& n) {
  // Stream driver names: three letters, one digit, a colon.
  if (n.size() != 5 || n[4] != ':' || n[3] < '0' || n[3] > '9') return false;
  for (int i = 0; i < 3; ++i) {
    const char c = n[static_cast<std::size_t>(i)];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// Returns the last component that is not empty, in the spelling given. For "\NAND\Dir\" the
// closing separator moves "Dir" into leaf and leaves cur empty, so leaf is returned; a path of
// separators alone gives an empty string.
std::string LeafOf(const std::string& display) {
  std::string leaf;
  std::string cur;
  for (char c : display) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) leaf = cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  return cur.empty() ? leaf : cur;
}

}  // namespace

// True means that a fault applies and lastError_ already holds its code, so the caller returns its
// failure value without calling Fail. False leaves lastError_ alone.
bool HostPlatform::FsFault(const char* op, std::initializer_list<std::string_view> paths) {
  const std::optional<std::uint32_t> error = dev_.FileSystemFault(op, paths);
  if (!error.has_value()) return false;
  lastError_ = *error;
  return true;
}

// Sharing is tested both ways: the new access against what each open handle shares, and each open
// handle's access against what the new one shares. With a writer open that shares reading, a
// reader that shares only reading is refused, because its own share does not admit the writer.
std::uint32_t HostPlatform::SharingConflict(const ResolvedPath& p, std::uint32_t access,
                                            std::uint32_t share) const {
  if (dev_.Held(p.key, p.isDir)) return kErrorSharingViolation;
  bool conflict = false;
  handles_.ForEachOpen(HandleKind::kFile, [&](RawHandle, const HandleObject& o) {
    const auto& f = static_cast<const FileObject&>(o);
    if (f.host != p.host) return;
    if ((access & kGenericRead) != 0 && (f.share & kShareRead) == 0) conflict = true;
    if ((access & kGenericWrite) != 0 && (f.share & kShareWrite) == 0) conflict = true;
    if ((f.access & kGenericRead) != 0 && (share & kShareRead) == 0) conflict = true;
    if ((f.access & kGenericWrite) != 0 && (share & kShareWrite) == 0) conflict = true;
  });
  return conflict ? kErrorSharingViolation : 0;
}

// Stricter than SharingConflict: an open handle blocks the change whatever it shares. For a
// folder, a file open anywhere below it counts too.
bool HostPlatform::InUse(const ResolvedPath& p) const {
  if (dev_.Held(p.key, p.isDir)) return true;
  bool used = false;
  handles_.ForEachOpen(HandleKind::kFile, [&](RawHandle, const HandleObject& o) {
    const auto& f = static_cast<const FileObject&>(o);
    if (f.host == p.host || (p.isDir && IsBelow(f.host.native(), p.host.native()))) used = true;
  });
  return used;
}

// Gives host a file of its own when the same file has other names, so that a change made under
// this name does not show under the others. It must run before the content or mode changes.
// keepContent is false when the caller is about to empty the file anyway. True also when there was
// nothing to do.
bool HostPlatform::Unshare(const std::filesystem::path& host, bool keepContent) {
  if (!sim::HasOtherNames(host)) return true;
  // Must come before the positions are read below: after a read ahead, a descriptor stands further
  // on than its caller has read.
  RewindAll(host);
  resolver_.Changing(host);
  const bool owned = sim::OwnFile(host, keepContent);
  resolver_.Touched(host);
  if (!owned) return false;
  // A handle already open on the file goes on with the new one at the same position, as every
  // handle of a file sees the same bytes on the device.
  bool ok = true;
  handles_.ForEachOpen(HandleKind::kFile, [&](RawHandle, const HandleObject& o) {
    const auto& f = static_cast<const FileObject&>(o);
    if (f.host != host) return;
    // The new descriptor starts at 0, so the old position is carried over, and dup2 then puts the
    // new file under the old number, leaving f.fd valid. f.mode holds only the access mode, so the
    // reopening cannot truncate.
    const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    const int fd = ::open(host.c_str(), f.mode | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || at < 0 || ::lseek(fd, at, SEEK_SET) < 0 || ::dup2(fd, f.fd) < 0) ok = false;
    if (fd >= 0) ::close(fd);
  });
  return ok;
}

// Driver names are sorted out before the path is resolved, so a name such as "DSK1:" is never
// looked up as a file and gets no file system fault.
RawHandle HostPlatform::createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                                   std::uint32_t disposition, std::uint32_t flagsAndAttributes) {
  if (dev_.dark()) return FailHandle(kErrorGenFailure);
  if (name == nullptr) return FailHandle(kErrorInvalidParameter);
  const std::size_t len = sim::BoundedLength(name, kMaxPath);
  const std::string text = sim::Utf16ToUtf8(std::u16string_view(name, len));
  if (IsDeviceName(text)) return OpenDriver(text);
  const ResolvedPath p = resolver_.Resolve(name);
  if (FsFault(sim::fault_ops::kOpen, {p.display})) return kInvalidHandle;
  return OpenHostFile(p, access, share, disposition, flagsAndAttributes, false);
}

// Opens or creates the host file for a resolved path and enters it in the handle table; createFile
// and copyFileEx share it. The refusals that need no change come first, then Mutate, then the work
// on the host, so an open refused for sharing or attributes leaves the file untouched. internal
// only alters the handle's label.
RawHandle HostPlatform::OpenHostFile(const ResolvedPath& p, std::uint32_t access,
                                     std::uint32_t share, std::uint32_t disposition,
                                     std::uint32_t attributes, bool internal) {
  if (disposition < kCreateNew || disposition > kTruncateExisting) {
    return FailHandle(kErrorInvalidParameter);
  }
  const bool write = (access & kGenericWrite) != 0;
  // Write access alone also opens for reading on the host; readFile and writeFile test the access
  // the caller asked for, not the descriptor's.
  int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW;
  std::uint32_t successError = 0;
  if (p.status == PathStatus::kFound) {
    if (p.isDir) return FailHandle(kErrorAccessDenied);
    if (disposition == kCreateNew) return FailHandle(kErrorFileExists);
    const bool truncate = disposition == kCreateAlways || disposition == kTruncateExisting;
    if (disposition == kTruncateExisting && !write) {
      return FailHandle(kErrorInvalidParameter);
    }
    if ((write || truncate) && p.readOnly) {
      return FailHandle(kErrorAccessDenied);
    }
    // Comes before the truncation, which would otherwise empty a file that another handle does not
    // share.
    if (const std::uint32_t e = SharingConflict(p, access, share); e != 0) return FailHandle(e);
    if (truncate) {
      if (!dev_.Mutate("create " + p.display)) return FailHandle(kErrorGenFailure);
      flags |= O_TRUNC;
      // kCreateAlways empties the file even without write access, and O_TRUNC needs a descriptor
      // open for writing. obj->access stays as asked, so writeFile still refuses this handle.
      if (!write) flags = (flags & ~O_RDONLY) | O_RDWR;
    }
    if ((write || truncate) && !Unshare(p.host, !truncate)) {
      return FailHandle(kErrorAccessDenied);
    }
    // Other handles may have read ahead bytes that the open below is about to remove.
    if (truncate) RewindAll(p.host);
    if (disposition == kCreateAlways || disposition == kOpenAlways) {
      // The open succeeds all the same; the code tells the caller that the file was there before.
      successError = kErrorAlreadyExists;
    }
  } else if (p.status == PathStatus::kMissingLeaf) {
    if (disposition == kOpenExisting || disposition == kTruncateExisting) {
      return FailHandle(kErrorFileNotFound);
    }
    if (p.blocked) return FailHandle(kErrorAccessDenied);
    if (!dev_.Mutate("create " + p.display)) return FailHandle(kErrorGenFailure);
    // O_EXCL makes the open fail if the name has appeared since it was resolved, instead of
    // opening an unchecked file.
    flags |= O_CREAT | O_EXCL;
  } else {
    return FailHandle(p.MissingError());
  }
  // The mode matters only for a new file. A file created read-only can still be written through
  // this first handle, since the host checks the mode when a file is opened and not at each write.
  const mode_t mode = (attributes & kAttrReadOnly) != 0 ? 0444 : 0644;
  const bool creates = (flags & O_CREAT) != 0;
  if (creates) resolver_.Changing(p.host);
  const int fd = ::open(p.host.c_str(), flags, mode);
  // Runs only after a successful open, so errno below is still the one open left.
  if (creates && fd >= 0) resolver_.Added(p.host);
  if (fd < 0) {
    return FailHandle(errno == ENAMETOOLONG ? kErrorFilenameTooLong
                      : errno == ENOENT     ? kErrorPathNotFound
                                            : kErrorAccessDenied);
  }
  auto obj = std::make_unique<FileObject>();
  obj->fd = fd;
  // Kept for Unshare, which reopens the file with it. It can be O_RDWR where access has no write
  // bit.
  obj->mode = flags & O_ACCMODE;
  obj->access = access;
  obj->share = share;
  obj->display = p.display;
  obj->key = p.key;
  // The resolver's host paths are real paths already: every folder on the way is a real folder
  // (a link inside DIR/fs is replaced by its target).
  obj->host = p.host;
  const RawHandle h = handles_.Add(
      HandleKind::kFile, (internal ? "copy of file " : "file ") + p.display, std::move(obj));
  lastError_ = successError;
  return h;
}

RawHandle HostPlatform::OpenDriver(const std::string& name) {
  std::uint32_t error = 0;
  std::unique_ptr<sim::DriverChannel> channel = dev_.OpenDriver(name, &error);
  if (channel == nullptr) return FailHandle(error);
  auto obj = std::make_unique<DriverObject>();
  // The label has to be built before channel is moved into the object, which leaves it null.
  const std::string label = std::string("driver ") + channel->name();
  obj->channel = std::move(channel);
  lastError_ = 0;
  return handles_.Add(HandleKind::kDriver, label, std::move(obj));
}

// Serves a read in up to three steps: what is left of the read-ahead, then a refill for a short
// remainder, then direct reads for a long one. With 4 bytes left and 10 wanted, 4 are copied, the
// buffer is refilled and 6 more are copied. The descriptor then stands past the bytes handed out,
// which is why code that uses its position calls Rewind or RewindAll first. Reading at the end of
// the file succeeds with a count of 0.
int HostPlatform::readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
                           std::uint32_t* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (dev_.dark()) return Fail(kErrorGenFailure);
  HandleObject* o = handles_.Use(file, kFileOrDriver, "readFile");
  if (o == nullptr) return Fail(kErrorInvalidHandle);
  auto* f = dynamic_cast<FileObject*>(o);
  if (f == nullptr) return Fail(kErrorNotSupported);
  if (FsFault(sim::fault_ops::kRead, {f->display})) return 0;
  if ((f->access & kGenericRead) == 0) return Fail(kErrorAccessDenied);
  if (buffer == nullptr && bytesToRead > 0) return Fail(kErrorInvalidParameter);
  auto* p = static_cast<unsigned char*>(buffer);
  // aheadPos never passes aheadLen, so the unsigned difference is the number of bytes not yet
  // handed out.
  std::uint32_t done = std::min(bytesToRead, f->aheadLen - f->aheadPos);
  if (done > 0) {
    std::memcpy(p, f->ahead.get() + f->aheadPos, done);
    f->aheadPos += done;
  }
  // A remainder of kAhead bytes or more skips the buffer and is read straight into the caller's
  // memory. The buffer is used up at this point, so refilling it loses nothing.
  if (done < bytesToRead && bytesToRead - done < FileObject::kAhead) {
    if (f->ahead == nullptr) f->ahead.reset(new unsigned char[FileObject::kAhead]);
    ssize_t got = 0;
    do {
      got = ::read(f->fd, f->ahead.get(), FileObject::kAhead);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Fail(kErrorGenFailure);
    f->aheadLen = static_cast<std::uint32_t>(got);
    f->aheadPos = std::min(f->aheadLen, bytesToRead - done);
    std::memcpy(p + done, f->ahead.get(), f->aheadPos);
    done += f->aheadPos;
  }
  // Also continues after a refill that brought too little, until the request is met or a read of 0
  // marks the end. Reading directly is in order only while nothing unread is left in the buffer.
  while (done < bytesToRead && f->aheadPos == f->aheadLen) {
    const ssize_t got = ::read(f->fd, p + done, bytesToRead - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fail(kErrorGenFailure);
    if (got == 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return 1;
}

void HostPlatform::RewindAll(const std::filesystem::path& host) {
  handles_.ForEachOpen(HandleKind::kFile, [&](RawHandle, HandleObject& o) {
    auto& f = static_cast<FileObject&>(o);
    if (f.host == host) f.Rewind();
  });
}

// Mutate is asked once for the whole call, before any byte is written. RewindAll then covers this
// handle as well, so the data lands where the caller's reading stopped and not where the
// read-ahead did.
int HostPlatform::writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                            std::uint32_t* bytesWritten) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (dev_.dark()) return Fail(kErrorGenFailure);
  HandleObject* o = handles_.Use(file, kFileOrDriver, "writeFile");
  if (o == nullptr) return Fail(kErrorInvalidHandle);
  auto* f = dynamic_cast<FileObject*>(o);
  if (f == nullptr) return Fail(kErrorNotSupported);
  if (FsFault(sim::fault_ops::kWrite, {f->display})) return 0;
  if ((f->access & kGenericWrite) == 0) return Fail(kErrorAccessDenied);
  if (buffer == nullptr && bytesToWrite > 0) return Fail(kErrorInvalidParameter);
  if (!dev_.Mutate("write " + f->display)) return Fail(kErrorGenFailure);
  // What any handle of the file read ahead is stale once it changes.
  RewindAll(f->host);
  std::uint32_t done = 0;
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (done < bytesToWrite) {
    const ssize_t put = ::write(f->fd, p + done, bytesToWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that fails part way still tells the caller how many bytes went in.
      if (bytesWritten != nullptr) *bytesWritten = done;
      return Fail(kErrorGenFailure);
    }
    done += static_cast<std::uint32_t>(put);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return 1;
}

std::uint32_t HostPlatform::setFilePointer(RawHandle file, std::int32_t distance,
                                           std::int32_t* distanceHigh, std::uint32_t moveMethod) {
  if (dev_.dark()) return FailWith(kErrorGenFailure, kInvalidSetFilePointer);
  HandleObject* o = handles_.Use(file, kFileOrDriver, "setFilePointer");
  if (o == nullptr) return FailWith(kErrorInvalidHandle, kInvalidSetFilePointer);
  auto* f = dynamic_cast<FileObject*>(o);
  if (f == nullptr) return FailWith(kErrorNotSupported, kInvalidSetFilePointer);
  // Without this, a move relative to the current position would start from the end of the
  // read-ahead instead of the caller's own position.
  f->Rewind();
  struct stat st {};
  const off_t current = ::lseek(f->fd, 0, SEEK_CUR);
  if (current < 0 || ::fstat(f->fd, &st) != 0) {
    return FailWith(kErrorGenFailure, kInvalidSetFilePointer);
  }
  const FilePosition to =
      SeekTarget(distance, distanceHigh, moveMethod, static_cast<std::uint64_t>(current),
                 static_cast<std::uint64_t>(st.st_size));
  if (!to.ok) return FailWith(to.error, kInvalidSetFilePointer);
  if (::lseek(f->fd, static_cast<off_t>(to.offset), SEEK_SET) < 0) {
    return FailWith(kErrorInvalidParameter, kInvalidSetFilePointer);
  }
  // The low word of a valid position can equal kInvalidSetFilePointer, so a caller has to look at
  // the last error to tell the two apart; it must be 0 here.
  lastError_ = 0;
  return SeekResult(to.offset, distanceHigh);
}

// Splits the size into two words: 5368709120 bytes give 1 in *high and 1073741824 as the result.
// The descriptor's position plays no part, so the read-ahead can stay. lastError_ is cleared for
// the same reason as in setFilePointer.
std::uint32_t HostPlatform::getFileSize(RawHandle file, std::uint32_t* high) {
  if (dev_.dark()) return FailWith(kErrorGenFailure, kInvalidFileSize);
  HandleObject* o = handles_.Use(file, kFileOrDriver, "getFileSize");
  if (o == nullptr) return FailWith(kErrorInvalidHandle, kInvalidFileSize);
  auto* f = dynamic_cast<FileObject*>(o);
  if (f == nullptr) return FailWith(kErrorNotSupported, kInvalidFileSize);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return FailWith(kErrorGenFailure, kInvalidFileSize);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (high != nullptr) *high = static_cast<std::uint32_t>(size >> 32);
  lastError_ = 0;
  return static_cast<std::uint32_t>(size);
}

int HostPlatform::deleteFile(const char16_t* path) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  const ResolvedPath p = resolver_.Resolve(path);
  if (FsFault(sim::fault_ops::kDelete, {p.display})) return 0;
  if (!p.found()) return Fail(p.MissingError());
  if (p.isDir) return Fail(kErrorAccessDenied);
  if (p.readOnly) return Fail(kErrorAccessDenied);
  if (InUse(p)) return Fail(kErrorSharingViolation);
  if (!dev_.Mutate("delete " + p.display)) return Fail(kErrorGenFailure);
  // Must precede the unlink: the index compares itself with the folder as it was before the
  // change. Removed follows only when the entry is really gone.
  resolver_.Changing(p.host);
  if (::unlink(p.host.c_str()) != 0) return Fail(kErrorAccessDenied);
  resolver_.Removed(p.host);
  return 1;
}

// Settles the host target first, then refuses what cannot be moved, and only then asks Mutate and
// renames. An existing target is not replaced, unless it is the source entry itself.
int HostPlatform::moveFile(const char16_t* from, const char16_t* to) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  const ResolvedPath a = resolver_.Resolve(from);
  const ResolvedPath b = resolver_.Resolve(to);
  if (FsFault(sim::fault_ops::kMove, {a.display, b.display})) return 0;
  if (!a.found()) return Fail(a.MissingError());
  if (a.isRoot) return Fail(kErrorAccessDenied);
  std::filesystem::path target;
  if (b.found()) {
    // Only a change of letter case of the same entry may move onto an existing name.
    if (b.host != a.host) return Fail(kErrorAlreadyExists);
    // b was resolved to the existing entry, so its host path has the old spelling. The new one
    // comes from the path as asked: moving a.txt to A.TXT keeps the parent folder and takes the
    // leaf "A.TXT".
    target = a.host.parent_path() / LeafOf(b.display);
  } else if (b.status == PathStatus::kMissingLeaf) {
    if (b.blocked) return Fail(kErrorAccessDenied);
    target = b.host;
  } else {
    return Fail(b.MissingError());
  }
  if (a.isDir) {
    // A folder cannot move into itself or below, as from \NAND\Dir to \NAND\Dir\Sub. If the parent
    // cannot be resolved, the decision is left to rename.
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::canonical(target.parent_path(), ec);
    if (!ec && (parent == a.host || IsBelow(parent.native(), a.host.native())))
      return Fail(kErrorAccessDenied);
  }
  if (InUse(a)) return Fail(kErrorSharingViolation);
  if (!dev_.Mutate("move " + a.display + " -> " + b.display)) return Fail(kErrorGenFailure);
  resolver_.Changing(a.host);
  // Source and target may lie in different folders, and each has its own index.
  resolver_.Changing(target);
  if (::rename(a.host.c_str(), target.c_str()) != 0) {
    return Fail(errno == ENAMETOOLONG ? kErrorFilenameTooLong : kErrorAccessDenied);
  }
  // Removed goes before Added: when both spellings are the same, the other order would take out
  // the name just entered.
  resolver_.Removed(a.host);
  resolver_.Added(target);
  return 1;
}

// Of the attributes only read-only has an effect. Setting it turns mode 0664 into 0444; clearing
// it gives back the owner's write bit alone, so 0444 becomes 0644.
int HostPlatform::setFileAttributes(const char16_t* path, std::uint32_t attributes) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  const ResolvedPath p = resolver_.Resolve(path);
  if (FsFault(sim::fault_ops::kSetAttr, {p.display})) return 0;
  if (!p.found()) return Fail(p.MissingError());
  if (!dev_.Mutate("setattr " + p.display)) return Fail(kErrorGenFailure);
  // Folders keep their host mode: the platform ignores their read-only attribute.
  if (p.isDir) return 1;
  struct stat st {};
  if (::stat(p.host.c_str(), &st) != 0) return Fail(kErrorAccessDenied);
  mode_t mode = st.st_mode & 07777;
  if ((attributes & kAttrReadOnly) != 0) {
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    mode |= S_IWUSR;
  }
  // Attributes set to what they are change nothing, so a file with other names keeps sharing
  // them: the shell clears the read-only attribute of the files it deletes (an OS image once
  // written, the files of a folder it removes), and a copy of the file's own made first (of a
  // 40 MiB OS image, in the sweep's copies of a device) would only be deleted with it.
  if (mode == (st.st_mode & 07777)) return 1;
  // The mode belongs to the file and not to its name, so the file must be separated from its other
  // names before chmod. The content is kept, as only the mode changes.
  if (!Unshare(p.host, true) || ::chmod(p.host.c_str(), mode) != 0) {
    return Fail(kErrorAccessDenied);
  }
  return 1;
}

// Creates one level only: a missing parent is an error. Anything already at the path, file or
// folder, gives kErrorAlreadyExists.
int HostPlatform::createDirectory(const char16_t* path) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  const ResolvedPath p = resolver_.Resolve(path);
  if (FsFault(sim::fault_ops::kMkdir, {p.display})) return 0;
  if (p.found()) return Fail(kErrorAlreadyExists);
  if (p.status != PathStatus::kMissingLeaf) return Fail(p.MissingError());
  if (p.blocked) return Fail(kErrorAccessDenied);
  if (!dev_.Mutate("mkdir " + p.display)) return Fail(kErrorGenFailure);
  resolver_.Changing(p.host);
  if (::mkdir(p.host.c_str(), 0755) != 0) {
    // The host can still find the name taken although the path resolved as missing, hence the
    // separate case for EEXIST.
    return Fail(errno == ENAMETOOLONG ? kErrorFilenameTooLong
                : errno == EEXIST     ? kErrorAlreadyExists
                                      : kErrorAccessDenied);
  }
  resolver_.Added(p.host);
  return 1;
}

int HostPlatform::removeDirectory(const char16_t* path) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  const ResolvedPath p = resolver_.Resolve(path);
  if (FsFault(sim::fault_ops::kRmdir, {p.display})) return 0;
  if (!p.found()) return Fail(p.MissingError());
  if (p.isRoot) return Fail(kErrorAccessDenied);
  if (!p.isDir) return Fail(kErrorDirectory);
  std::error_code ec;
  // Tested before Mutate, so a folder with entries is refused without a change being announced. A
  // folder that cannot be read counts as not empty.
  if (!std::filesystem::is_empty(p.host, ec) || ec) return Fail(kErrorDirNotEmpty);
  if (!dev_.Mutate("rmdir " + p.display)) return Fail(kErrorGenFailure);
  resolver_.Changing(p.host);
  if (::rmdir(p.host.c_str()) != 0) {
    // POSIX lets rmdir report a folder with entries by either of these two codes.
    return Fail(errno == ENOTEMPTY || errno == EEXIST ? kErrorDirNotEmpty : kErrorAccessDenied);
  }
  resolver_.Removed(p.host);
  return 1;
}

}  // namespace qelm::host

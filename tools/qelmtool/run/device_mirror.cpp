#include "qelmtool/run/device_mirror.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <vector>

#include "qelmtool/run/device_snapshot.h"
#include "qelmtool/run/scratch_device.h"
#include "sim/platform/device_path.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

// Copies bytes [at, at + size) of one open file into the same place of the other, inside the
// kernel where it can.
bool CopyRange(int from, int to, std::uint64_t at, std::uint64_t size) {
  off_t in = static_cast<off_t>(at);
  off_t out = static_cast<off_t>(at);
  std::uint64_t left = size;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(from, &in, to, &out, left, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<std::uint64_t>(n);
  }
  std::vector<unsigned char> buf(left > 0 ? kBlockBytes : 0);
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    const ssize_t got = ::pread(from, buf.data(), want, in);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t put = 0; put < got;) {
      const ssize_t n =
          ::pwrite(to, buf.data() + put, static_cast<std::size_t>(got - put), out + put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      put += n;
    }
    in += got;
    out += got;
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool MirrorFlash(const fs::path& from, const fs::path& to, const DeviceChanges& changes,
                 std::string* error) {
  if (!changes.everything && changes.blocks.empty()) return true;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = in >= 0 && out >= 0;
  if (ok && changes.everything) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(from, ec);
    ok = !ec && CopyRange(in, out, 0, size);
  } else if (ok) {
    // Runs of neighbouring blocks go in one request.
    auto it = changes.blocks.begin();
    while (ok && it != changes.blocks.end()) {
      const std::uint32_t first = *it;
      std::uint32_t last = first;
      for (++it; it != changes.blocks.end() && *it == last + 1; ++it) last = *it;
      ok = CopyRange(in, out, first * kBlockBytes, (last - first + 1) * kBlockBytes);
    }
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  if (!ok) *error = "cannot copy the changed blocks of " + from.string() + " to " + to.string();
  return ok;
}

// Makes the entry of path in `to` what it is in `from`. The target's resolver is told of every
// entry removed or added, so that its index of folder names stays true for the paths after.
bool MirrorPath(const host::PathResolver& from, const host::PathResolver& to,
                const std::u16string& path, std::string* error) {
  const host::ResolvedPath source = from.Resolve(path.c_str());
  const host::ResolvedPath target = to.Resolve(path.c_str());
  std::error_code ec;
  if (target.found() && !target.isRoot) {
    to.Changing(target.host);
    fs::remove_all(target.host, ec);
    to.Removed(target.host);
    if (ec) {
      *error = "cannot remove " + target.host.string() + ": " + ec.message();
      return false;
    }
  }
  if (!source.found() || source.isRoot) return true;
  const fs::path rel = source.host.lexically_relative(from.root());
  fs::path copy = to.root();
  for (auto part = rel.begin(); part != rel.end(); ++part) {
    copy /= *part;
    if (std::next(part) != rel.end() && fs::is_directory(copy, ec)) continue;
    to.Changing(copy);
    if (std::next(part) != rel.end()) {
      fs::create_directory(copy, ec);
    } else {
      // Files are shared, not copied: the simulated device gives a file with other names a copy
      // of its own before it changes it.
      fs::copy(source.host, copy, kShareTreeOptions, ec);
    }
    to.Added(copy);
    if (ec) {
      *error = "cannot copy " + source.host.string() + " to " + copy.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

}  // namespace

bool MirrorChanges(const fs::path& from, const fs::path& to, const DeviceChanges& changes,
                   std::string* error) {
  return MirrorFlash(from / "nand.img", to / "nand.img", changes, error) &&
         MirrorFiles(from, to, changes, error);
}

bool MirrorFiles(const fs::path& from, const fs::path& to, const DeviceChanges& changes,
                 std::string* error) {
  std::error_code ec;
  if (changes.everything) {
    fs::remove_all(to / "fs", ec);
    fs::copy(from / "fs", to / "fs", kShareTreeOptions, ec);
    if (ec) *error = "cannot copy " + (from / "fs").string() + ": " + ec.message();
    return !ec;
  }
  if (changes.paths.empty()) return true;
  const fs::path fromRoot = fs::canonical(from / "fs", ec);
  const fs::path toRoot = ec ? fs::path() : fs::canonical(to / "fs", ec);
  if (ec) {
    *error = "cannot resolve the file systems of " + from.string() + " and " + to.string();
    return false;
  }
  // Every entry is seen, whatever the device's mount delays would hide at the moment.
  const auto all = [](const std::string&) { return true; };
  const host::PathResolver source(fromRoot, all);
  const host::PathResolver target(toRoot, all);
  for (const std::u16string& path : changes.paths) {
    if (!MirrorPath(source, target, path, error)) return false;
  }
  return true;
}

}  // namespace qelm::tool

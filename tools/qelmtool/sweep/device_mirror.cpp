#include "qelmtool/sweep/device_mirror.h"

#include <iterator>
#include <system_error>

#include "qelmtool/inspect/scratch_device.h"
#include "sim/platform/device_path.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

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

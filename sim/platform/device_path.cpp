#include "sim/platform/device_path.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::size_t kMaxPathUnits = kMaxPath - 1;  // 259

}  // namespace

std::uint32_t ResolvedPath::MissingError() const {
  switch (status) {
    case PathStatus::kMissingLeaf:
      return kErrorFileNotFound;
    case PathStatus::kTooLong:
      return kErrorFilenameTooLong;
    case PathStatus::kInvalidName:
      return kErrorInvalidName;
    default:
      return kErrorPathNotFound;
  }
}

bool HasInvalidNameChar(const std::string& name, bool allowWildcards) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') return true;
    if (!allowWildcards && (c == '*' || c == '?')) return true;
  }
  return false;
}

bool DeviceCanHoldName(const std::string& hostName) {
  return !hostName.empty() && hostName.find('\\') == std::string::npos &&
         !HasInvalidNameChar(hostName, false);
}

PathResolver::PathResolver(std::filesystem::path fsRoot,
                           std::function<bool(const std::string&)> visible)
    : root_(std::move(fsRoot)), visible_(std::move(visible)) {}

bool IsBelow(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool PathResolver::Inside(const std::filesystem::path& canonical) const {
  return canonical.native() == root_.native() || IsBelow(canonical.native(), root_.native());
}

HostEntry PathResolver::Follow(std::string* host, struct stat* st) const {
  if (S_ISLNK(st->st_mode)) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(*host, ec);
    if (ec || !Inside(target) || ::stat(target.c_str(), st) != 0) return HostEntry::kOutside;
    *host = target.native();
  }
  return S_ISDIR(st->st_mode) || S_ISREG(st->st_mode) ? HostEntry::kFileOrFolder
                                                      : HostEntry::kOther;
}

std::string PathResolver::Lookup(const std::string& folder, const std::string& name,
                                 const std::string& folderKey, bool* hidden,
                                 struct stat* st) const {
  const std::string folded = sim::AsciiLower(name);
  const std::string key = folderKey + "\\" + folded;
  // The name as spelt is the entry when there is one; otherwise the folder's index gives the
  // entries of that name in other letter case, the first in byte order winning.
  std::string spelling = name;
  bool found = ::lstat((folder + '/' + name).c_str(), st) == 0;
  // An entry of the index that is gone means that the folder changed under the index in a way
  // its time did not show: the index is read again, once.
  for (int attempt = 0; !found && attempt < 2; ++attempt) {
    const std::vector<std::string>* names = index_.Find(folder, folded);
    if (names == nullptr) break;
    for (const std::string& n : *names) {
      if (::lstat((folder + '/' + n).c_str(), st) == 0) {
        found = true;
        spelling = n;
        break;
      }
    }
    if (!found) index_.Forget(folder);
  }
  if (!found) return {};
  if (visible_(key)) return spelling;
  *hidden = true;
  return {};
}

void PathResolver::Changing(const std::filesystem::path& entry) const {
  index_.Changing(entry.parent_path().native());
}

void PathResolver::Added(const std::filesystem::path& entry) const {
  index_.Added(entry.parent_path().native(), entry.filename().native());
}

void PathResolver::Removed(const std::filesystem::path& entry) const {
  index_.Removed(entry.parent_path().native(), entry.filename().native());
}

void PathResolver::Touched(const std::filesystem::path& entry) const {
  index_.Touched(entry.parent_path().native());
}

ResolvedPath PathResolver::Resolve(const char16_t* devicePath) const {
  return Checked(devicePath, false, nullptr);
}

ResolvedPath PathResolver::ResolveFolderOf(const char16_t* devicePattern,
                                           std::string* pattern) const {
  return Checked(devicePattern, true, pattern);
}

// Refuses a path that is too long or no valid UTF-16 before walking it.
ResolvedPath PathResolver::Checked(const char16_t* devicePath, bool lastIsPattern,
                                   std::string* pattern) const {
  ResolvedPath r;
  if (devicePath == nullptr) return r;
  const std::size_t len = sim::BoundedLength(devicePath, kMaxPathUnits);
  bool clean = true;
  r.display = sim::Utf16ToUtf8(std::u16string_view(devicePath, len), &clean);
  if (len > kMaxPathUnits) {
    r.status = PathStatus::kTooLong;
    return r;
  }
  if (!clean) {
    r.status = PathStatus::kInvalidName;
    return r;
  }
  return Walk(r.display, lastIsPattern, pattern);
}

ResolvedPath PathResolver::Walk(const std::string& display, bool lastIsPattern,
                                std::string* pattern) const {
  ResolvedPath r;
  r.display = display;
  // Split into components; for a search the last one is kept as it stands.
  std::vector<std::string> parts;
  std::string cur;
  std::vector<std::string> raw;
  for (char c : display) {
    if (c == '\\' || c == '/') {
      raw.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  raw.push_back(cur);
  std::string last;
  if (lastIsPattern) {
    last = raw.back();
    raw.pop_back();
  }
  for (const std::string& p : raw) {
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (parts.empty()) {
        r.status = PathStatus::kMissingPath;  // above the root: outside DIR/fs
        return r;
      }
      parts.pop_back();
      continue;
    }
    if (HasInvalidNameChar(p, false)) {
      r.status = PathStatus::kInvalidName;
      return r;
    }
    parts.push_back(p);
  }
  if (lastIsPattern) *pattern = last;

  // Host paths are built as strings: the walk makes several for every component, and a
  // std::filesystem::path splits itself into parts at every step.
  std::string folder = root_.native();
  std::string key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool isLast = i + 1 == parts.size();
    bool hidden = false;
    struct stat st {};
    const std::string name = Lookup(folder, parts[i], key, &hidden, &st);
    if (name.empty()) {
      if (!isLast) {
        r.status = PathStatus::kMissingPath;
        return r;
      }
      r.status = PathStatus::kMissingLeaf;
      r.host = folder + '/' + parts[i];
      r.key = key + "\\" + sim::AsciiLower(parts[i]);
      r.blocked = hidden;
      return r;
    }
    std::string entry = folder + '/' + name;
    const HostEntry kind = Follow(&entry, &st);
    if (kind == HostEntry::kOutside) {
      // A link out of DIR/fs, or a dangling one, is as good as absent, and nothing may be
      // created through it.
      if (!isLast) {
        r.status = PathStatus::kMissingPath;
        return r;
      }
      r.status = PathStatus::kMissingLeaf;
      r.host = entry;
      r.key = key + "\\" + sim::AsciiLower(name);
      r.blocked = true;
      return r;
    }
    key += '\\';
    key += sim::AsciiLower(name);
    const bool dir = S_ISDIR(st.st_mode);
    if (!isLast) {
      if (!dir) {
        r.status = PathStatus::kMissingPath;
        return r;
      }
      folder = std::move(entry);
      continue;
    }
    if (kind == HostEntry::kOther) {
      // Sockets, pipes and device nodes are no files of the device.
      r.status = PathStatus::kMissingLeaf;
      r.host = entry;
      r.key = key;
      r.blocked = true;
      return r;
    }
    r.status = PathStatus::kFound;
    r.host = entry;
    r.key = key;
    r.isDir = dir;
    r.readOnly = !dir && IsReadOnlyMode(st.st_mode);
    r.size = dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    return r;
  }
  r.status = PathStatus::kFound;
  r.host = folder;
  r.key = key.empty() ? "\\" : key;
  r.isDir = true;
  r.isRoot = parts.empty();
  return r;
}

}  // namespace qelm::host

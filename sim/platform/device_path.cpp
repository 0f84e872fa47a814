#include "sim/platform/device_path.h"

#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::size_t kMaxPathUnits = pf::kMaxPath - 1;  // 259

}  // namespace

std::uint32_t ResolvedPath::MissingError() const {
  switch (status) {
    case PathStatus::kMissingLeaf:
      return pf::kErrorFileNotFound;
    case PathStatus::kTooLong:
      return pf::kErrorFilenameTooLong;
    case PathStatus::kInvalidName:
      return kErrorInvalidName;
    default:
      return pf::kErrorPathNotFound;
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

PathResolver::PathResolver(std::filesystem::path fsRoot,
                           std::function<bool(const std::string&)> visible)
    : root_(std::move(fsRoot)), visible_(std::move(visible)) {}

bool PathResolver::Inside(const std::filesystem::path& canonical) const {
  const std::string r = root_.native();
  const std::string p = canonical.native();
  if (p == r) return true;
  return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

std::string PathResolver::Lookup(const std::filesystem::path& folder, const std::string& name,
                                 const std::string& folderKey, bool* hidden) const {
  const std::string key = folderKey + "\\" + AsciiLower(name);
  std::error_code ec;
  if (std::filesystem::symlink_status(folder / name, ec).type() !=
          std::filesystem::file_type::not_found &&
      !ec) {
    if (visible_(key)) return name;
    *hidden = true;
    return {};
  }
  std::string best;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string fn = it->path().filename().native();
    if (!AsciiEqualNoCase(fn, name)) continue;
    if (!visible_(key)) {
      *hidden = true;
      continue;
    }
    if (best.empty() || fn < best) best = fn;
  }
  return best;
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
  const std::size_t len = BoundedLength(devicePath, kMaxPathUnits);
  bool clean = true;
  r.display = Utf16ToUtf8(std::u16string_view(devicePath, len), &clean);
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

  std::filesystem::path folder = root_;
  std::string key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool isLast = i + 1 == parts.size();
    bool hidden = false;
    const std::string name = Lookup(folder, parts[i], key, &hidden);
    if (name.empty()) {
      if (!isLast) {
        r.status = PathStatus::kMissingPath;
        return r;
      }
      r.status = PathStatus::kMissingLeaf;
      r.host = folder / parts[i];
      r.key = key + "\\" + AsciiLower(parts[i]);
      r.blocked = hidden;
      return r;
    }
    std::filesystem::path entry = folder / name;
    std::error_code ec;
    auto st = std::filesystem::symlink_status(entry, ec);
    if (std::filesystem::is_symlink(st)) {
      const std::filesystem::path target = std::filesystem::canonical(entry, ec);
      if (ec || !Inside(target)) {
        // A link out of DIR/fs, or a dangling one, is as good as absent, and nothing may be
        // created through it.
        if (!isLast) {
          r.status = PathStatus::kMissingPath;
          return r;
        }
        r.status = PathStatus::kMissingLeaf;
        r.host = entry;
        r.key = key + "\\" + AsciiLower(name);
        r.blocked = true;
        return r;
      }
      entry = target;
      st = std::filesystem::status(entry, ec);
    }
    key += '\\';
    key += AsciiLower(name);
    const bool dir = std::filesystem::is_directory(st);
    if (!isLast) {
      if (!dir) {
        r.status = PathStatus::kMissingPath;
        return r;
      }
      folder = entry;
      continue;
    }
    if (!dir && !std::filesystem::is_regular_file(st)) {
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

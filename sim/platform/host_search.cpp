// Directory search over DIR/fs.
#include <algorithm>
#include <system_error>

#include "sim/platform/host_objects.h"
#include "sim/platform/host_platform.h"
#include "sim/platform/wildcard.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorInvalidName = 123;

struct Listed {
  std::u16string name;
  std::u16string folded;  // the sort key: upper-cased, as the platform orders entries
  pf::FindData data;
};

bool Fill(const std::u16string& name, const std::filesystem::path& host, bool isDir,
          pf::FindData* d) {
  if (name.size() >= pf::kMaxPath) return false;
  *d = pf::FindData{};
  std::error_code ec;
  if (isDir) {
    d->attributes = pf::kAttrDirectory;
  } else {
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(host, ec));
    if (ec) return false;
    d->attributes = IsReadOnlyOnHost(host) ? pf::kAttrReadOnly : pf::kAttrArchive;
    d->sizeHigh = static_cast<std::uint32_t>(size >> 32);
    d->sizeLow = static_cast<std::uint32_t>(size);
  }
  std::copy(name.begin(), name.end(), d->name);
  return true;
}

}  // namespace

pf::RawHandle HostPlatform::findFirstFile(const char16_t* pattern, pf::FindData* data) {
  if (dev_.dark()) return FailHandle(pf::kErrorGenFailure);
  if (pattern == nullptr || data == nullptr) return FailHandle(pf::kErrorInvalidParameter);
  std::string pat;
  const ResolvedPath folder = resolver_.ResolveFolderOf(pattern, &pat);
  if (FsFault("find", {folder.display})) return pf::kInvalidHandle;
  if (folder.status == PathStatus::kTooLong || folder.status == PathStatus::kInvalidName) {
    return FailHandle(folder.MissingError());
  }
  if (!folder.found() || !folder.isDir) return FailHandle(pf::kErrorPathNotFound);
  if (pat.empty()) return FailHandle(pf::kErrorFileNotFound);
  if (HasInvalidNameChar(pat, true)) return FailHandle(kErrorInvalidName);
  const std::u16string pat16 = Utf8ToUtf16(pat);
  const bool wild = HasWildcard(pat16);

  std::vector<Listed> dots;
  std::vector<Listed> found;
  if (!folder.isRoot) {
    for (const char16_t* dot : {u".", u".."}) {
      const std::u16string n = dot;
      if (wild ? WildcardMatch(pat16, n) : n == pat16) {
        Listed l{n, n, {}};
        Fill(n, folder.host, true, &l.data);
        dots.push_back(l);
      }
    }
  }
  if (pat != "." && pat != "..") {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.host, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string fn = it->path().filename().native();
      const std::u16string name = Utf8ToUtf16(fn);
      if (wild ? !WildcardMatch(pat16, name) : AsciiLower(name) != AsciiLower(pat16)) continue;
      const std::string key = (folder.isRoot ? "" : folder.key) + "\\" + AsciiLower(fn);
      if (!resolver_.Visible(key)) continue;
      std::filesystem::path host = it->path();
      std::error_code sec;
      auto st = std::filesystem::symlink_status(host, sec);
      if (std::filesystem::is_symlink(st)) {
        const std::filesystem::path t = std::filesystem::canonical(host, sec);
        if (sec || !resolver_.Inside(t)) continue;  // leads out of DIR/fs: not there
        host = t;
        st = std::filesystem::status(host, sec);
      }
      const bool dir = std::filesystem::is_directory(st);
      if (!dir && !std::filesystem::is_regular_file(st)) continue;
      Listed l{name, AsciiUpper(name), {}};
      if (Fill(name, host, dir, &l.data)) found.push_back(std::move(l));
    }
  }
  std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  auto obj = std::make_unique<SearchObject>();
  for (const Listed& l : dots) obj->entries.push_back(l.data);
  // Without a wildcard only the entry of exactly that name is found.
  for (const Listed& l : found) {
    obj->entries.push_back(l.data);
    if (!wild) break;
  }
  if (obj->entries.empty()) return FailHandle(pf::kErrorFileNotFound);
  *data = obj->entries[0];
  obj->next = 1;
  lastError_ = 0;
  return handles_.Add(HandleKind::kSearch, "search " + folder.display, std::move(obj));
}

int HostPlatform::findNextFile(pf::RawHandle search, pf::FindData* data) {
  if (dev_.dark()) return Fail(pf::kErrorGenFailure);
  auto* s = static_cast<SearchObject*>(
      handles_.Use(search, HandleTable::Bit(HandleKind::kSearch), "findNextFile"));
  if (s == nullptr) return Fail(pf::kErrorInvalidHandle);
  if (data == nullptr) return Fail(pf::kErrorInvalidParameter);
  if (s->next >= s->entries.size()) return Fail(pf::kErrorNoMoreFiles);
  *data = s->entries[s->next++];
  return 1;
}

int HostPlatform::findClose(pf::RawHandle search) {
  const bool dark = dev_.dark();
  if (!handles_.Close(search, HandleTable::Bit(HandleKind::kSearch), "findClose", dark) || dark) {
    return Fail(dark ? pf::kErrorGenFailure : pf::kErrorInvalidHandle);
  }
  return 1;
}

}  // namespace qelm::host

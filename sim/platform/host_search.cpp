// Directory search over DIR/fs.
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "sim/fault_ops.h"
#include "sim/platform/host_objects.h"
#include "sim/platform/host_platform.h"
#include "sim/platform/wildcard.h"
#include "sim/text_convert.h"

namespace qelm::host {

namespace {

constexpr std::uint32_t kErrorInvalidName = 123;

struct Listed {
  std::u16string folded;  // the sort key: upper-cased, as the platform orders entries
  SearchObject::Entry entry;
};

// The entry of a search for a host entry with this lstat (a link inside DIR/fs already replaced
// by its target's stat); false for a name too long for the platform's record.
bool Describe(std::u16string name, const struct stat& st, SearchObject::Entry* e) {
  // Fill copies the name without checking its length, so this bound has to hold for every entry
  // that is listed. A name of exactly kMaxPath units is refused too, which leaves room for the
  // ending zero.
  if (name.size() >= kMaxPath) return false;
  e->name = std::move(name);
  if (S_ISDIR(st.st_mode)) {
    e->attributes = kAttrDirectory;
    e->size = 0;
  } else {
    e->attributes = IsReadOnlyMode(st.st_mode) ? kAttrReadOnly : kAttrArchive;
    e->size = static_cast<std::uint64_t>(st.st_size);
  }
  return true;
}

}  // namespace

// Takes the whole listing at once and hands out its first entry; findNextFile then walks the
// stored list, so files made or deleted during a search do not change what it returns.
RawHandle HostPlatform::findFirstFile(const char16_t* pattern, FindData* data) {
  if (dev_.dark()) return FailHandle(kErrorGenFailure);
  if (pattern == nullptr || data == nullptr) return FailHandle(kErrorInvalidParameter);
  std::string pat;
  const ResolvedPath folder = resolver_.ResolveFolderOf(pattern, &pat);
  // FsFault has already set the last error, so the handle is returned without FailHandle, which
  // would overwrite it.
  if (FsFault(sim::fault_ops::kFind, {folder.display})) return kInvalidHandle;
  if (folder.status == PathStatus::kTooLong || folder.status == PathStatus::kInvalidName) {
    return FailHandle(folder.MissingError());
  }
  if (!folder.found() || !folder.isDir) return FailHandle(kErrorPathNotFound);
  if (pat.empty()) return FailHandle(kErrorFileNotFound);
  if (HasInvalidNameChar(pat, true)) return FailHandle(kErrorInvalidName);
  const std::u16string pat16 = sim::Utf8ToUtf16(pat);
  const bool wild = HasWildcard(pat16);

  auto obj = std::make_unique<SearchObject>();
  // The dot entries go straight into the result, ahead of the sorted names. The root has none, so
  // a search for ".." there ends as file not found.
  if (!folder.isRoot) {
    for (const char16_t* dot : {u".", u".."}) {
      const std::u16string n = dot;
      if (wild ? WildcardMatch(pat16, n) : n == pat16) {
        obj->entries.push_back(SearchObject::Entry{n, kAttrDirectory, 0});
      }
    }
  }
  std::vector<Listed> found;
  if (pat != "." && pat != "..") {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.host, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string fn = it->path().filename().native();
      if (!DeviceCanHoldName(fn)) continue;
      std::u16string name = sim::Utf8ToUtf16(fn);
      // Without a wildcard the names are compared with ASCII case ignored, so a host folder
      // holding both "README" and "readme" gives two matches here.
      if (wild ? !WildcardMatch(pat16, name) : sim::AsciiLower(name) != sim::AsciiLower(pat16))
        continue;
      // The root adds no prefix: "Readme.txt" in it has the key "\readme.txt".
      const std::string key = (folder.isRoot ? "" : folder.key) + "\\" + sim::AsciiLower(fn);
      if (!resolver_.Visible(key)) continue;
      struct stat st {};
      std::string host = it->path().native();
      if (::lstat(host.c_str(), &st) != 0) continue;
      // A link that leads out of DIR/fs (or nowhere), a socket or a pipe is not there.
      if (resolver_.Follow(&host, &st) != HostEntry::kFileOrFolder) continue;
      Listed l;
      l.folded = sim::AsciiUpper(name);
      if (Describe(std::move(name), st, &l.entry)) found.push_back(std::move(l));
    }
  }
  // The exact name breaks ties between names that fold alike, so the order does not depend on the
  // host's directory order. "README" sorts before "readme", and a search without a wildcard for
  // either returns "README".
  std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.entry.name < b.entry.name;
  });
  // Without a wildcard only the entry of exactly that name is found.
  for (Listed& l : found) {
    obj->entries.push_back(std::move(l.entry));
    if (!wild) break;
  }
  if (obj->entries.empty()) return FailHandle(kErrorFileNotFound);
  // The list is known not to be empty here, so entry 0 exists; findNextFile goes on from entry 1.
  obj->Fill(0, data);
  obj->next = 1;
  lastError_ = 0;
  return handles_.Add(HandleKind::kSearch, "search " + folder.display, std::move(obj));
}

int HostPlatform::findNextFile(RawHandle search, FindData* data) {
  if (dev_.dark()) return Fail(kErrorGenFailure);
  auto* s = static_cast<SearchObject*>(
      handles_.Use(search, HandleTable::Bit(HandleKind::kSearch), "findNextFile"));
  if (s == nullptr) return Fail(kErrorInvalidHandle);
  if (data == nullptr) return Fail(kErrorInvalidParameter);
  // The position stays put at the end, so further calls give the same error again.
  if (s->next >= s->entries.size()) return Fail(kErrorNoMoreFiles);
  s->Fill(s->next++, data);
  return 1;
}

int HostPlatform::findClose(RawHandle search) {
  const bool dark = dev_.dark();
  // The close is attempted on a dark device as well, but the call then fails whatever came of it.
  if (!handles_.Close(search, HandleTable::Bit(HandleKind::kSearch), "findClose", dark) || dark) {
    return Fail(dark ? kErrorGenFailure : kErrorInvalidHandle);
  }
  return 1;
}

}  // namespace qelm::host

#include "shell/signed_package.h"

#include <string.h>
#include <new>

#include "appupdate/tree_entry.h"
#include "core/update_folder.h"
#include "osupdate/crc_check.h"
#include "osupdate/newest_image.h"
#include "osupdate/update_source.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "signature/listed_files.h"
#include "signature/refusal.h"

namespace qelm {
namespace shell {
namespace {

using signature::ListedFile;
using signature::PackageManifest;

// Each level below APP_DATA adds a "\" and a name of at least one code unit to the path, so no
// path buffer reaches deeper than this.
const size_t kMaxDepth = PathBuffer::kCapacity / 2;

// One file the update will use: listed, and its content the listed one. hash false: listed is
// enough, since the update itself hashes the bytes it uses before anything is written.
bool CheckUsedFile(Context& ctx, PackageManifest& m, const Char16* path, bool hash) {
  const ListedFile* entry = m.Find(path);
  if (entry == NULL) {
    signature::TraceUnlisted(ctx, path);
    return false;
  }
  if (!hash) return true;
  uint8_t digest[crypto::kSha256Size];
  if (!signature::HashFile(ctx, path, m.piece(), signature::kHashPiece, digest)) {
    signature::TraceUnreadable(ctx, path);
    return false;
  }
  if (memcmp(digest, entry->digest, sizeof digest) != 0) {
    signature::TraceChanged(ctx, path);
    return false;
  }
  return true;
}

bool IsFile(Context& ctx, const Char16* path) {
  FindData data;
  const Search search(ctx.pf, ctx.pf.findFirstFile(path, &data));
  return search.valid() && !appupdate::IsFolderEntry(data);
}

// The OS image the update will choose, and the bootloader with its sidecar. The OS image is
// hashed here only when there is a bootloader: the update writes that before it loads the OS
// image, and the load itself is where an OS image alone is held to its hash, before its write.
bool CheckOsUpdateFiles(Context& ctx, PackageManifest& m, const Char16* folder) {
  PathBuffer boot;
  if (boot.Assign(folder, osupdate::kEbootImagePattern)) {
    osupdate::ChooseNewestImage(ctx, boot, folder);
  } else {
    boot.Clear();
  }
  PathBuffer os;
  if (os.Assign(folder, osupdate::kOsImagePattern)) osupdate::ChooseNewestImage(ctx, os, folder);
  if (!os.empty() && !CheckUsedFile(ctx, m, os.c_str(), !boot.empty())) return false;
  if (boot.empty()) return true;
  if (!CheckUsedFile(ctx, m, boot.c_str(), true)) return false;
  PathBuffer sidecar;
  // Without its sidecar the bootloader is not written, and nothing of the sidecar is used.
  if (!sidecar.Assign(boot.c_str(), osupdate::kSidecarSuffix) || !IsFile(ctx, sidecar.c_str()))
    return true;
  return CheckUsedFile(ctx, m, sidecar.c_str(), true);
}

// The searches of the walk below APP_DATA, one per level, and the length of the path there. They
// live on the heap, so that the walk's stack does not grow with the depth of the tree.
struct WalkLevel {
  Search search;
  size_t length;
};

class WalkLevels {
 public:
  explicit WalkLevels(Platform& pf) : built_(0) {
    if (!block_.allocate(pf, kMaxDepth * sizeof(WalkLevel))) return;
    for (; built_ < kMaxDepth; ++built_)
      new (block_.bytes() + built_ * sizeof(WalkLevel)) WalkLevel();
  }
  ~WalkLevels() {
    for (size_t i = built_; i-- > 0;) at(i).~WalkLevel();
  }
  bool valid() const { return built_ == kMaxDepth; }
  WalkLevel& at(size_t i) const { return block_.as<WalkLevel>()[i]; }

 private:
  QELM_NON_COPYABLE(WalkLevels);

  HeapBlock block_;
  size_t built_;
};

// Starts the search of the folder at path on level; *found tells whether it returned an entry
// (into *entry). False when the file system refused to list the folder.
bool OpenLevel(Context& ctx, const PathBuffer& path, WalkLevel& level, FindData* entry,
               bool* found) {
  PathBuffer pattern;
  if (!pattern.Assign(path.c_str(), QTEXT("\\*.*"))) return false;
  level.length = path.size();
  level.search.reset(ctx.pf, ctx.pf.findFirstFile(pattern.c_str(), entry));
  *found = level.search.valid();
  return *found || appupdate::NothingToList(ctx.pf.getLastError());
}

// Every file below folder is listed and has its listed content, since the application update
// copies the whole tree.
bool CheckFilesBelow(Context& ctx, PackageManifest& m, const Char16* folder) {
  WalkLevels levels(ctx.pf);
  if (!levels.valid()) {
    signature::TraceNoMemory(ctx, folder);
    return false;
  }
  PathBuffer dir;
  PathBuffer path;
  FindData entry;
  bool found = false;
  if (!dir.Copy(folder) || !OpenLevel(ctx, dir, levels.at(0), &entry, &found)) {
    signature::TraceUnreadable(ctx, folder);
    return false;
  }
  size_t depth = 0;
  for (;;) {
    if (!found) {
      levels.at(depth).search.reset();
      if (depth == 0) return true;
      --depth;
      // The parent's path is the beginning of this one.
      if (!path.Copy(dir.c_str(), levels.at(depth).length) || !dir.Copy(path.c_str())) return false;
      found = ctx.pf.findNextFile(levels.at(depth).search.get(), &entry) != 0;
      continue;
    }
    if (!appupdate::IsDotEntry(entry)) {
      // The copy could not take an entry whose path does not fit either.
      if (!path.Assign(dir.c_str(), QTEXT("\\"), entry.name)) {
        signature::TraceUnreadable(ctx, dir.c_str());
        return false;
      }
      if (appupdate::IsFolderEntry(entry)) {
        if (depth + 1 == kMaxDepth || !dir.Copy(path.c_str()) ||
            !OpenLevel(ctx, dir, levels.at(depth + 1), &entry, &found)) {
          signature::TraceUnreadable(ctx, path.c_str());
          return false;
        }
        ++depth;
        continue;
      }
      if (!CheckUsedFile(ctx, m, path.c_str(), true)) return false;
    }
    found = ctx.pf.findNextFile(levels.at(depth).search.get(), &entry) != 0;
  }
}

// Every file the list names is in the package: a signed package that lacks one of its files is
// not the package that was signed.
bool CheckNothingMissing(Context& ctx, const PackageManifest& m, const Char16* folder) {
  for (size_t i = 0; i < m.size(); ++i) {
    PathBuffer path;
    // Every listed path was read as one that fits below the folder.
    if (!path.Assign(folder, QTEXT("\\")) || !signature::AppendListedPath(path, m.at(i)) ||
        !IsFile(ctx, path.c_str())) {
      signature::TraceMissing(ctx, path.c_str());
      return false;
    }
  }
  return true;
}

bool CheckPackage(Context& ctx, PackageManifest& m, bool osUpdate) {
  PathBuffer folder;
  PathBuffer appData;
  if (!BuildUpdateFolder(kSourceFlashDisk, folder) ||
      !BuildAppDataFolder(kSourceFlashDisk, appData)) {
    return false;  // constants all; cannot happen
  }
  if (!m.Load(ctx, folder.c_str())) return false;
  if (osUpdate && !CheckOsUpdateFiles(ctx, m, folder.c_str())) return false;
  if (appupdate::EntryAt(ctx, appData.c_str()) == appupdate::kFolderEntry &&
      !CheckFilesBelow(ctx, m, appData.c_str())) {
    return false;
  }
  return CheckNothingMissing(ctx, m, folder.c_str());
}

}  // namespace

int AcceptUpdatePackage(Context& ctx, PackageManifest& manifest, bool osUpdate) {
  if (!signature::DeviceHoldsKeys(ctx)) return 1;
  if (!CheckPackage(ctx, manifest, osUpdate)) {
    manifest.Refuse();
    manifest.Reset();
    return 0;
  }
  ctx.st.manifest = &manifest;
  return 1;
}

void ReleaseUpdatePackage(Context& ctx, PackageManifest& manifest) {
  ctx.st.manifest = NULL;
  manifest.Reset();
}

}  // namespace shell
}  // namespace qelm

#include "shell/signed_package.h"

#include <string.h>

#include "appupdate/folder_walk.h"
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

// Every file below APP_DATA is listed and has its listed content, since the application update
// copies the whole tree. A folder that cannot be listed, or an entry whose path does not fit
// (which the copy could not take either), refuses the package.
class ListedTreeCheck : public appupdate::FolderVisitor {
 public:
  explicit ListedTreeCheck(PackageManifest& m) : m_(m), listing_(NULL) {}

  virtual void Enter(Context&, size_t, const Char16* folder, const Char16*) { listing_ = folder; }
  virtual bool NotListed(Context& ctx, appupdate::ListFailure why) {
    if (why == appupdate::kListNothing) return true;
    signature::TraceUnreadable(ctx, listing_);
    return false;
  }
  virtual Step Entry(Context& ctx, appupdate::FolderWalk& walk, const FindData& entry) {
    if (!walk.Extend(QTEXT("\\"), entry.name)) {
      signature::TraceUnreadable(ctx, walk.path(0).c_str());
      return kFail;
    }
    if (appupdate::IsFolderEntry(entry)) return kDescend;
    return CheckUsedFile(ctx, m_, walk.path(0).c_str(), true) ? kNextEntry : kFail;
  }
  virtual void ChildDone(Context&, appupdate::FolderWalk&) {}
  virtual void ChildFailed(Context&) {}
  virtual void Leave(Context&) {}

 private:
  PackageManifest& m_;
  const Char16* listing_;  // the folder being listed, as the walk spells it
};

bool CheckFilesBelow(Context& ctx, PackageManifest& m, const Char16* folder) {
  ListedTreeCheck check(m);
  appupdate::FolderWalk walk(ctx, QTEXT("\\*.*"));
  return walk.Run(check, folder, NULL);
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

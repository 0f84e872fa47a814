/*
 * Keeps, for each host folder, a map from folded names to host spellings, and compares the
 * folder's device, inode and modification time to tell whether the map still holds. Find goes
 * through Current, which rereads a stale folder. Added, Removed and Touched go through Known,
 * which takes over the new stamp without reading, because the change was the caller's own. That
 * holds only if Changing ran just before the change, since it drops an index that was stale
 * already.
 */
#include "sim/platform/folder_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "sim/text_convert.h"

namespace qelm::host {

bool FolderIndex::StampOf(const std::string& folder, Stamp* stamp) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  stamp->dev = st.st_dev;
  stamp->ino = st.st_ino;
  stamp->mtime = st.st_mtim;
  return true;
}

FolderIndex::Folder* FolderIndex::Current(const std::string& folder) {
  Stamp now;
  if (!StampOf(folder, &now)) {
    folders_.erase(folder);
    return nullptr;
  }
  const auto it = folders_.find(folder);
  if (it != folders_.end() && it->second.stamp == now) return &it->second;
  Folder f;
  // The stamp was taken before the listing, so a change that moves the folder's time while the
  // listing runs leaves a mismatch, and the next call reads again.
  f.stamp = now;
  std::error_code ec;
  for (std::filesystem::directory_iterator e(folder, ec), end; !ec && e != end; e.increment(ec)) {
    std::string name = e->path().filename().native();
    f.names[sim::AsciiLower(name)].push_back(std::move(name));
  }
  // An error ends the loop like the end of the folder does; a partial list must not be kept, as it
  // would make existing names look absent.
  if (ec) {
    folders_.erase(folder);
    return nullptr;
  }
  for (auto& [folded, names] : f.names) std::sort(names.begin(), names.end());
  return &(folders_[folder] = std::move(f));
}

FolderIndex::Folder* FolderIndex::Known(const std::string& folder) {
  // A change has just been made, so the comparison of the last Find no longer counts.
  checked_ = nullptr;
  const auto it = folders_.find(folder);
  if (it == folders_.end()) return nullptr;
  if (!StampOf(folder, &it->second.stamp)) {
    folders_.erase(it);
    return nullptr;
  }
  return &it->second;
}

const std::vector<std::string>* FolderIndex::Find(const std::string& folder,
                                                  const std::string& foldedName) {
  Folder* f = Current(folder);
  checked_ = f;
  if (f == nullptr) return nullptr;
  const auto it = f->names.find(foldedName);
  return it == f->names.end() || it->second.empty() ? nullptr : &it->second;
}

void FolderIndex::Changing(const std::string& folder) {
  const Folder* checked = checked_;
  checked_ = nullptr;
  const auto it = folders_.find(folder);
  // The stat is skipped only for the folder the last Find compared, and only once, since checked_
  // is cleared above.
  if (it == folders_.end() || &it->second == checked) return;
  Stamp now;
  if (!StampOf(folder, &now) || !(it->second.stamp == now)) folders_.erase(it);
}

void FolderIndex::Added(const std::string& folder, const std::string& name) {
  Folder* f = Known(folder);
  if (f == nullptr) return;
  std::vector<std::string>& names = f->names[sim::AsciiLower(name)];
  const auto at = std::lower_bound(names.begin(), names.end(), name);
  // A name that is already listed is not entered twice.
  if (at == names.end() || *at != name) names.insert(at, name);
}

void FolderIndex::Removed(const std::string& folder, const std::string& name) {
  // The entry's own index and those below it: keys from "gone/" up to "gone0" ('0' follows '/').
  const std::string gone = folder + '/' + name;
  folders_.erase(gone);
  const std::string from = gone + '/';
  const std::string to = gone + '0';
  folders_.erase(folders_.lower_bound(from), folders_.lower_bound(to));
  Folder* f = Known(folder);
  if (f == nullptr) return;
  const auto it = f->names.find(sim::AsciiLower(name));
  if (it == f->names.end()) return;
  std::vector<std::string>& names = it->second;
  names.erase(std::remove(names.begin(), names.end(), name), names.end());
  if (names.empty()) f->names.erase(it);
}

void FolderIndex::Touched(const std::string& folder) {
  Known(folder);
}

void FolderIndex::Forget(const std::string& folder) {
  checked_ = nullptr;
  folders_.erase(folder);
}

}  // namespace qelm::host

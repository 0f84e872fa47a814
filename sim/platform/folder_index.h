// The names of host folders of DIR/fs by their ASCII-folded form, so that a device path's
// component is matched without regard to case without reading its whole folder each time. A
// folder is read once; the simulation tells the index of every entry it adds or removes, and an
// index whose folder has changed in any other way (its modification time or identity is not what
// the index last saw) is read again before it is used.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace qelm::host {

class FolderIndex {
 public:
  // The host names in folder (a host path) that equal name without regard to ASCII case (name
  // already folded to lower case), in ascending byte order; null when there are none or the
  // folder cannot be read.
  const std::vector<std::string>* Find(const std::string& folder, const std::string& foldedName);

  // Around a change the simulation makes in folder: Changing before it (an index that no longer
  // matches its folder is dropped), then Added or Removed with the entry's host name (a removed
  // or moved folder takes the indexes below it along), or Touched when the names stay the same.
  void Changing(const std::string& folder);
  void Added(const std::string& folder, const std::string& name);
  void Removed(const std::string& folder, const std::string& name);
  void Touched(const std::string& folder);
  // Drops the index of folder, which is read again when next used.
  void Forget(const std::string& folder);

 private:
  struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    std::timespec mtime{};
    [[nodiscard]] bool operator==(const Stamp& o) const {
      return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };
  struct Folder {
    Stamp stamp;
    std::unordered_map<std::string, std::vector<std::string>> names;  // folded -> host names
  };
  static bool StampOf(const std::string& folder, Stamp* stamp);
  // The index of folder as it is now: read again when it is stale; null when unreadable.
  Folder* Current(const std::string& folder);
  // The index of folder when there is one, stamped anew after a change of ours.
  Folder* Known(const std::string& folder);

  // By host path, in order, so that the indexes of a removed folder's whole subtree are found
  // together.
  std::map<std::string, Folder> folders_;
  // The folder whose index the last Find compared with the folder itself: a change that follows
  // at once needs no second look.
  const Folder* checked_ = nullptr;
};

}  // namespace qelm::host

// The loop every tree routine runs, without recursion: the device's main thread has a small
// stack, and a package folder may nest as deep as a path buffer allows. A walk keeps one path
// buffer per tree and, for each folder it is inside, the directory search that lists it and the
// length the paths had there; a level costs a few bytes whatever the depth, and the walk's whole
// state has a fixed size.
//
// The walk goes through a tree in the order a recursive routine would: a folder is entered,
// listed, and each of its entries is handed to the visitor, which may have the walk descend into
// a subfolder before the folder's next entry. A level that fails ends the walk: each folder above
// it is told so in turn, innermost first, its search closed before the next one hears of it.
#pragma once

#include <stddef.h>

#include "core/shell_state.h"
#include "platform/path_buffer.h"
#include "platform/platform.h"

namespace qelm {
namespace appupdate {

class FolderWalk;

// Why a folder was not listed.
enum ListFailure {
  kListUnfit,    // its search pattern does not fit a path buffer
  kListNothing,  // the search found nothing to find: an empty or missing folder
  kListRefused   // the file system refused the search
};

class FolderVisitor {
 public:
  enum Step {
    kNextEntry,  // the entry is dealt with; the folder's next one follows
    kDescend,    // the walk's paths now name a subfolder, which is walked before the next entry
    kFail        // the folder has failed (the visitor has traced why)
  };

  virtual ~FolderVisitor() {}

  // A folder is about to be listed; depth 0 is the walk's root. The paths are given as the
  // walk's caller spelled them at the root, and as the walk's paths below it.
  virtual void Enter(Context& ctx, size_t depth, const Char16* first, const Char16* second) = 0;
  // The folder could not be listed: true when that leaves it done, false when it has failed.
  virtual bool NotListed(Context& ctx, ListFailure why) = 0;
  // One entry of the folder ("." and ".." are not handed over). The walk's paths name the folder
  // and are cut back to it after the step, unless the step descends.
  virtual Step Entry(Context& ctx, FolderWalk& walk, const FindData& entry) = 0;
  // A subfolder is done; the walk's paths still name it, and depth() is its parent's.
  virtual void ChildDone(Context& ctx, FolderWalk& walk) = 0;
  // A subfolder has failed, which fails the folder too.
  virtual void ChildFailed(Context& ctx) = 0;
  // The folder is done and its search closed.
  virtual void Leave(Context& ctx) = 0;
};

class FolderWalk {
 public:
  // Every level's path is longer than its parent's and its search pattern has to fit a path
  // buffer, so no walk can be deeper than this.
  static const size_t kMaxLevels = kMaxPath;

  // pattern is what is appended to a folder's path to list it ("*.*" or "\*.*").
  FolderWalk(Context& ctx, const Char16* pattern);
  ~FolderWalk();

  // Walks the tree at first, and with it the tree at second when that is not null; true when
  // the root is done, false when it has failed.
  bool Run(FolderVisitor& visitor, const Char16* first, const Char16* second);

  // Appends the texts to every tree's path; false, with the paths unchanged, when they do not
  // fit.
  QELM_NODISCARD bool Extend(const Char16* a);
  QELM_NODISCARD bool Extend(const Char16* a, const Char16* b);

  // The path of a tree (0 the first, 1 the second).
  QELM_NODISCARD const PathBuffer& path(size_t tree) const { return paths_[tree]; }
  // The number of folders above the current one.
  QELM_NODISCARD size_t depth() const { return depth_ == 0 ? 0 : depth_ - 1; }

 private:
  QELM_NON_COPYABLE(FolderWalk);

  // Lists the folder the paths name and makes it the current level; its first entry is then in
  // entry_.
  bool Open(ListFailure* why);
  // Closes the current level's search.
  void Close();
  // Cuts the paths back to the current level's folder.
  void CutBack();
  // Moves to the current level's next entry; false when there is none.
  bool Next();

  Context& ctx_;
  const Char16* pattern_;
  size_t trees_;
  bool secondFits_;  // false when the second root does not fit: nothing below it does either
  // Both trees are extended by the same texts, so a level's second path is as much longer than
  // the second root as its first path is than the first root.
  size_t rootLength_[2];
  PathBuffer paths_[2];
  FindData entry_;
  size_t depth_;                    // open levels
  RawHandle searches_[kMaxLevels];  // owned: each closed exactly once
  uint16_t lengths_[kMaxLevels];    // the first path's length at each level
};

}  // namespace appupdate
}  // namespace qelm

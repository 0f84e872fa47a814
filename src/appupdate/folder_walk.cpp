#include "appupdate/folder_walk.h"

#include "appupdate/tree_entry.h"

namespace qelm {
namespace appupdate {

FolderWalk::FolderWalk(Context& ctx, const Char16* pattern)
    : ctx_(ctx), pattern_(pattern), trees_(1), secondFits_(true), depth_(0) {
  rootLength_[0] = 0;
  rootLength_[1] = 0;
  for (size_t i = 0; i < kMaxLevels; ++i) {
    searches_[i] = kInvalidHandle;
    lengths_[i] = 0;
  }
}

FolderWalk::~FolderWalk() {
  while (depth_ != 0) Close();
}

bool FolderWalk::Extend(const Char16* a) {
  const size_t first = paths_[0].size();
  if (!paths_[0].Append(a)) return false;
  if (trees_ == 2 && (!secondFits_ || !paths_[1].Append(a))) {
    paths_[0].Truncate(first);
    return false;
  }
  return true;
}

bool FolderWalk::Extend(const Char16* a, const Char16* b) {
  const size_t first = paths_[0].size();
  const size_t second = paths_[1].size();
  if (Extend(a) && Extend(b)) return true;
  paths_[0].Truncate(first);
  paths_[1].Truncate(second);
  return false;
}

bool FolderWalk::Open(ListFailure* why) {
  // Every level's path is longer than its parent's, so a walk this deep has paths that leave no
  // room for the pattern; the check keeps the level arrays safe whatever a visitor appends.
  const size_t length = paths_[0].size();
  if (depth_ == kMaxLevels || (depth_ != 0 && length <= lengths_[depth_ - 1]) ||
      !paths_[0].Append(pattern_)) {
    *why = kListUnfit;
    return false;
  }
  const RawHandle search = ctx_.pf.findFirstFile(paths_[0].c_str(), &entry_);
  paths_[0].Truncate(length);
  if (search == kInvalidHandle) {
    *why = NothingToList(ctx_.pf.getLastError()) ? kListNothing : kListRefused;
    return false;
  }
  searches_[depth_] = search;
  lengths_[depth_] = static_cast<uint16_t>(length);
  ++depth_;
  return true;
}

void FolderWalk::Close() {
  --depth_;
  ctx_.pf.findClose(searches_[depth_]);
  searches_[depth_] = kInvalidHandle;
}

void FolderWalk::CutBack() {
  const size_t length = lengths_[depth_ - 1];
  paths_[0].Truncate(length);
  if (trees_ == 2) paths_[1].Truncate(length - rootLength_[0] + rootLength_[1]);
}

bool FolderWalk::Next() {
  return ctx_.pf.findNextFile(searches_[depth_ - 1], &entry_) != 0;
}

bool FolderWalk::Run(FolderVisitor& visitor, const Char16* first, const Char16* second) {
  trees_ = second != NULL ? 2 : 1;
  visitor.Enter(ctx_, 0, first, second);
  if (second != NULL) {
    secondFits_ = paths_[1].Copy(second);
    rootLength_[1] = paths_[1].size();
  }
  ListFailure why = kListUnfit;
  if (!paths_[0].Copy(first)) return visitor.NotListed(ctx_, kListUnfit);
  rootLength_[0] = paths_[0].size();
  if (!Open(&why)) return visitor.NotListed(ctx_, why);

  for (;;) {
    // The current level's entry in entry_ is dealt with; what the step leaves finished is a
    // level whose result is done.
    bool done;
    const FolderVisitor::Step step =
        IsDotEntry(entry_) ? FolderVisitor::kNextEntry : visitor.Entry(ctx_, *this, entry_);
    if (step == FolderVisitor::kDescend) {
      visitor.Enter(ctx_, depth_, paths_[0].c_str(), trees_ == 2 ? paths_[1].c_str() : NULL);
      if (Open(&why)) continue;
      // A subfolder that is not listed is finished at once; its parent is the current level.
      done = visitor.NotListed(ctx_, why);
    } else if (step == FolderVisitor::kFail) {
      Close();
      done = false;
    } else {
      CutBack();
      if (Next()) continue;
      Close();
      visitor.Leave(ctx_);
      done = true;
    }

    // Hand the finished level to its parent, and on up for as long as the parents finish too.
    for (;;) {
      if (depth_ == 0) return done;
      if (!done) {
        visitor.ChildFailed(ctx_);
        Close();
        continue;
      }
      visitor.ChildDone(ctx_, *this);
      CutBack();
      if (Next()) break;
      Close();
      visitor.Leave(ctx_);
    }
  }
}

}  // namespace appupdate
}  // namespace qelm

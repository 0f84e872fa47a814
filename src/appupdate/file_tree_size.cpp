#include "appupdate/file_tree_size.h"

#include "appupdate/folder_walk.h"
#include "appupdate/tree_entry.h"

namespace qelm {
namespace appupdate {

namespace {

// Each folder's total is summed on its own, from zero, and then added to its parent's, as a
// recursive sum adds them: in single precision the order of the additions shows in the result.
class SizeVisitor : public FolderVisitor {
 public:
  virtual void Enter(Context&, size_t depth, const Char16*, const Char16*) {
    totals_[depth] = 0.0f;
  }
  // A folder that cannot be listed adds nothing.
  virtual bool NotListed(Context&, ListFailure) { return true; }
  virtual Step Entry(Context&, FolderWalk& walk, const FindData& entry) {
    if (IsFolderEntry(entry)) {
      // A subfolder whose path does not fit adds nothing.
      return walk.Extend(entry.name, QTEXT("\\")) ? kDescend : kNextEntry;
    }
    const float size =
        static_cast<float>(entry.sizeHigh) * 4294967296.0f + static_cast<float>(entry.sizeLow);
    float& total = totals_[walk.depth()];
    total = size + total;
    return kNextEntry;
  }
  virtual void ChildDone(Context&, FolderWalk& walk) {
    const size_t depth = walk.depth();
    totals_[depth] = totals_[depth + 1] + totals_[depth];
  }
  virtual void ChildFailed(Context&) {}
  virtual void Leave(Context&) {}

  float total() const { return totals_[0]; }

 private:
  float totals_[FolderWalk::kMaxLevels + 1];
};

}  // namespace

float GetFolderSize(Context& ctx, const Char16* folder) {
  // The total is a single-precision value on purpose: the progress share is computed from it,
  // and above 16,777,216 bytes it is the rounded sum, not the byte count.
  SizeVisitor visitor;
  FolderWalk walk(ctx, QTEXT("*.*"));
  walk.Run(visitor, folder, NULL);
  return visitor.total();
}

}  // namespace appupdate
}  // namespace qelm

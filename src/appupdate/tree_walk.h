// The walk that CopyExeFile and CheckExeFile share. Every entry of a source tree is met together
// with the path of the same name under a second tree: a folder is created there (an existing one
// is merged into) and walked in turn, a file is handed to the routine. The routines differ only
// in their trace lines and in what they do with a file.
#pragma once

#include "core/shell_state.h"
#include "platform/path_buffer.h"

namespace qelm {
namespace appupdate {

class TwoTreeRoutine {
 public:
  virtual ~TwoTreeRoutine() {}

  // The routine's entry line with both folders, its exit line, and the line a level prints when
  // it fails.
  virtual void TraceEnter(Context& ctx, const Char16* source, const Char16* target) const = 0;
  virtual void TraceLeave(Context& ctx) const = 0;
  virtual void TraceFail(Context& ctx) const = 0;
  // A file whose path would not fit a path buffer: name is the entry's name alone.
  virtual void TraceUnfitFile(Context& ctx, const Char16* name) const = 0;
  // 1 when the file was handled; 0 ends the walk (the routine has traced why).
  virtual int EachFile(Context& ctx, const PathBuffer& from, const PathBuffer& to) const = 0;
};

// source and target end in "\". 1 when every entry below source was handled; an empty or
// missing source is no failure, a source that cannot be listed is.
int WalkTwoTrees(Context& ctx, const TwoTreeRoutine& routine, const Char16* source,
                 const Char16* target);

}  // namespace appupdate
}  // namespace qelm

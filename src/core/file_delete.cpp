#include "core/file_delete.h"

namespace qelm {

int DeleteFileEvenReadOnly(Context& ctx, const Char16* path) {
  ctx.pf.setFileAttributes(path, kAttrNormal);
  return ctx.pf.deleteFile(path);
}

}  // namespace qelm

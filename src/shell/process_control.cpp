#include "shell/process_control.h"

#include "platform/handles.h"

namespace qelm {
namespace shell {

int FileOpenable(Context& ctx, const Char16* path) {
  // Unshared on purpose: a file another process still holds open counts as not there yet.
  const File file(ctx.pf, ctx.pf.createFile(path, kGenericRead, kShareNone, kOpenExisting, 0));
  return file.valid() ? 1 : 0;
}

int RunProcess(Context& ctx, const Char16* path, const Char16* commandLine) {
  ctx.st.g_ProcInfo = ProcessInfo();
  return ctx.pf.createProcess(path, commandLine, &ctx.st.g_ProcInfo) != 0 ? 1 : 0;
}

}  // namespace shell
}  // namespace qelm

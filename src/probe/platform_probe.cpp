#include "probe/platform_probe.h"

#include "platform/handles.h"
#include "probe/device_probe.h"
#include "probe/file_system_probe.h"

namespace qelm {
namespace probe {

void Observe(Context& ctx, Report& report) {
  report.Line(kFormatKey, kFormatVersion);
  ProbeFileSystem(ctx, report);
  ProbeDevices(ctx, report);
}

int WriteReport(Platform& pf, const Report& report) {
  const File file(pf, pf.createFile(kReportFile, kGenericWrite, kShareNone, kCreateAlways, 0));
  if (!file.valid()) return 0;
  uint32_t written = 0;
  const uint32_t size = static_cast<uint32_t>(report.size());
  return pf.writeFile(file.get(), report.text(), size, &written) != 0 && written == size ? 1 : 0;
}

}  // namespace probe
}  // namespace qelm

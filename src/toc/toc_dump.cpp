#include "toc/toc_dump.h"

#include <string.h>

#include "platform/trace.h"

namespace qelm {
namespace toc {

namespace {

void DumpSlot(Context& ctx, uint32_t n, const ImageDescriptor& d) {
  // The name field is NUL-terminated only by convention; a full one must not run on into the
  // next field.
  char name[kImageNameSize + 1];
  memcpy(name, d.String, kImageNameSize);
  name[kImageNameSize] = 0;
  Trace(ctx.pf, QTEXT("ID[%u]\r\n"), n);
  Trace(ctx.pf, QTEXT("{\r\n"));
  Trace(ctx.pf, QTEXT("  dwVersion: 0x%X\r\n"), d.dwVersion);
  Trace(ctx.pf, QTEXT("  dwSignature: 0x%X\r\n"), d.dwSignature);
  Trace(ctx.pf, QTEXT("  String: %S\r\n"), static_cast<const char*>(name));
  Trace(ctx.pf, QTEXT("  dwImageType: 0x%X\r\n"), d.dwImageType);
  Trace(ctx.pf, QTEXT("  dwTtlSectors: 0x%X\r\n"), d.dwTtlSectors);
  Trace(ctx.pf, QTEXT("  dwLoadAddress: 0x%X\r\n"), d.dwLoadAddress);
  Trace(ctx.pf, QTEXT("  dwJumpAddress: 0x%X\r\n"), d.dwJumpAddress);
  Trace(ctx.pf, QTEXT("  dwStoreOffset: 0x%X\r\n"), d.dwStoreOffset);
  Trace(ctx.pf, QTEXT("}\r\n"));
}

}  // namespace

void TOC_Dump(Context& ctx) {
  const TocPage& toc = ctx.st.g_TOC;
  // g_pBootCfg is null until a TOC is in memory; it would point at this very BootCfg anyway.
  const BootCfg& cfg = ctx.st.g_pBootCfg != NULL ? *ctx.st.g_pBootCfg : toc.bootCfg;
  uint8_t mac[6];
  memcpy(mac, cfg.MacAddress, sizeof(mac));

  Trace(ctx.pf, QTEXT("TOC {\r\n"));
  Trace(ctx.pf, QTEXT("dwSignature: 0x%x\r\n"), toc.dwSignature);
  Trace(ctx.pf, QTEXT("BootCfg\r\n"));
  Trace(ctx.pf, QTEXT("{\r\n"));
  Trace(ctx.pf, QTEXT("  ConfigFlags: 0x%x\r\n"), cfg.ConfigFlags);
  Trace(ctx.pf, QTEXT("  dwBootDelay: 0x%x\r\n"), cfg.dwBootDelay);
  Trace(ctx.pf, QTEXT("  MAC Address: %B:%B:%B:%B:%B:%B\r\n"), mac[0], mac[1], mac[2], mac[3],
        mac[4], mac[5]);
  Trace(ctx.pf, QTEXT("}\r\n"));
  // Four slots fill the page; a fifth group would describe bytes beyond it.
  for (uint32_t n = 0; n < kSlotCount; ++n) DumpSlot(ctx, n, toc.id[n]);
}

}  // namespace toc
}  // namespace qelm

#include <cstring>

#include "platform/trace.h"
#include "toc/toc_init.h"

namespace qelm::toc {

namespace {

void DumpSlot(Context& ctx, std::uint32_t n, const ImageDescriptor& d) {
  // The name field is NUL-terminated only by convention; a full one must not run on into the
  // next field.
  char name[kImageNameSize + 1];
  std::memcpy(name, d.String, kImageNameSize);
  name[kImageNameSize] = 0;
  trace::Trace(ctx.pf, u"ID[%u]\r\n", n);
  trace::Trace(ctx.pf, u"{\r\n");
  trace::Trace(ctx.pf, u"  dwVersion: 0x%X\r\n", d.dwVersion);
  trace::Trace(ctx.pf, u"  dwSignature: 0x%X\r\n", d.dwSignature);
  trace::Trace(ctx.pf, u"  String: %S\r\n", static_cast<const char*>(name));
  trace::Trace(ctx.pf, u"  dwImageType: 0x%X\r\n", d.dwImageType);
  trace::Trace(ctx.pf, u"  dwTtlSectors: 0x%X\r\n", d.dwTtlSectors);
  trace::Trace(ctx.pf, u"  dwLoadAddress: 0x%X\r\n", d.dwLoadAddress);
  trace::Trace(ctx.pf, u"  dwJumpAddress: 0x%X\r\n", d.dwJumpAddress);
  trace::Trace(ctx.pf, u"  dwStoreOffset: 0x%X\r\n", d.dwStoreOffset);
  trace::Trace(ctx.pf, u"}\r\n");
}

}  // namespace

void TOC_Dump(Context& ctx) {
  const TocPage& toc = ctx.st.g_TOC;
  // g_pBootCfg is null until a TOC is in memory; it would point at this very BootCfg anyway.
  const BootCfg& cfg = ctx.st.g_pBootCfg != nullptr ? *ctx.st.g_pBootCfg : toc.bootCfg;
  std::uint8_t mac[6];
  std::memcpy(mac, cfg.MacAddress, sizeof(mac));

  trace::Trace(ctx.pf, u"TOC {\r\n");
  trace::Trace(ctx.pf, u"dwSignature: 0x%x\r\n", toc.dwSignature);
  trace::Trace(ctx.pf, u"BootCfg\r\n");
  trace::Trace(ctx.pf, u"{\r\n");
  trace::Trace(ctx.pf, u"  ConfigFlags: 0x%x\r\n", cfg.ConfigFlags);
  trace::Trace(ctx.pf, u"  dwBootDelay: 0x%x\r\n", cfg.dwBootDelay);
  trace::Trace(ctx.pf, u"  MAC Address: %B:%B:%B:%B:%B:%B\r\n", mac[0], mac[1], mac[2], mac[3],
               mac[4], mac[5]);
  trace::Trace(ctx.pf, u"}\r\n");
  // Four slots fill the page; a fifth group would describe bytes beyond it.
  for (std::uint32_t n = 0; n < kSlotCount; ++n) DumpSlot(ctx, n, toc.id[n]);
}

}  // namespace qelm::toc

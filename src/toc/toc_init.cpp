#include "toc/toc_init.h"

#include <cstring>

#include "platform/trace.h"

namespace qelm::toc {

namespace {

void SetName(ImageDescriptor& d, const char* name) {
  std::memset(d.String, 0, sizeof(d.String));
  std::memcpy(d.String, name, std::strlen(name));
}

}  // namespace

int IsKnownImageSignature(const ImageDescriptor* d) {
  if (d == nullptr) return 0;
  switch (d->dwSignature) {
    case kSigEboot:
    case kSigCfsh:
    case kSigMxip:
      return 1;
    default:
      return 0;
  }
}

void BootConfigInit(Context& ctx) {
  trace::Trace(ctx.pf, u"+BootConfigInit\r\n");
  ctx.st.g_pBootCfg = &ctx.st.g_TOC.bootCfg;
  BootCfg& cfg = *ctx.st.g_pBootCfg;
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.dwUnknown0 = 0x07020317;
  cfg.ConfigFlags = 0x2020;
  cfg.dwBootDelay = 5;
  cfg.dwUnknown76 = 1;
  cfg.dwUnknown84 = 1;
  cfg.dwUnknown88 = 1;
  trace::Trace(ctx.pf, u"-BootConfigInit\r\n");
}

int TOC_Init(Context& ctx) {
  TocPage& toc = ctx.st.g_TOC;
  std::memset(&toc, 0, sizeof(toc));
  ctx.st.g_pBootCfg = &toc.bootCfg;
  BootConfigInit(ctx);

  toc.dwSignature = kTocSignature;

  ImageDescriptor& eboot = toc.id[kEbootSlot];
  eboot.dwVersion = kEbootVersion;
  eboot.dwSignature = kSigEboot;
  SetName(eboot, "eboot.bin");
  eboot.dwImageType = 1;
  eboot.dwTtlSectors = 0x100;
  eboot.dwLoadAddress = 0x87700000;
  eboot.dwJumpAddress = 0x87700000;
  eboot.dwStoreOffset = 1;

  ImageDescriptor& nk = toc.id[kNkSlot];
  nk.dwVersion = 1;
  nk.dwSignature = kSigCfsh;
  SetName(nk, "nk.bin");
  nk.dwImageType = 8;
  nk.dwTtlSectors = 0x6000;
  nk.dwLoadAddress = 0x80020000;
  nk.dwJumpAddress = 0x80020000;
  nk.dwStoreOffset = 0;

  TOC_Dump(ctx);
  return 1;
}

}  // namespace qelm::toc

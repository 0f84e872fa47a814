#include "toc/toc_init.h"

#include "toc/toc_dump.h"

#include <string.h>

#include "platform/trace.h"

namespace qelm {
namespace toc {

namespace {

void SetName(ImageDescriptor& d, const char* name) {
  memset(d.String, 0, sizeof(d.String));
  memcpy(d.String, name, strlen(name));
}

void FillDefaultBootCfg(BootCfg& cfg) {
  memset(&cfg, 0, sizeof(cfg));
  cfg.dwUnknown0 = 0x07020317;
  cfg.ConfigFlags = 0x2020;
  cfg.dwBootDelay = 5;
  cfg.dwUnknown76 = 1;
  cfg.dwUnknown84 = 1;
  cfg.dwUnknown88 = 1;
}

}  // namespace

int IsKnownImageSignature(const ImageDescriptor* d) {
  if (d == NULL) return 0;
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
  Trace(ctx.pf, QTEXT("+BootConfigInit\r\n"));
  ctx.st.g_pBootCfg = &ctx.st.g_TOC.bootCfg;
  FillDefaultBootCfg(*ctx.st.g_pBootCfg);
  Trace(ctx.pf, QTEXT("-BootConfigInit\r\n"));
}

void FillDefaultToc(TocPage& page, const uint8_t* serialDigits, const uint8_t* mac) {
  memset(&page, 0, sizeof(page));
  FillDefaultBootCfg(page.bootCfg);
  page.dwSignature = kTocSignature;

  ImageDescriptor& eboot = page.id[kEbootSlot];
  eboot.dwVersion = kEbootVersion;
  eboot.dwSignature = kSigEboot;
  SetName(eboot, "eboot.bin");
  eboot.dwImageType = 1;
  eboot.dwTtlSectors = 0x100;
  eboot.dwLoadAddress = 0x87700000;
  eboot.dwJumpAddress = 0x87700000;
  eboot.dwStoreOffset = 1;

  ImageDescriptor& nk = page.id[kNkSlot];
  nk.dwVersion = 1;
  nk.dwSignature = kSigCfsh;
  SetName(nk, "nk.bin");
  nk.dwImageType = 8;
  nk.dwTtlSectors = 0x6000;
  nk.dwLoadAddress = 0x80020000;
  nk.dwJumpAddress = 0x80020000;
  nk.dwStoreOffset = 0;

  if (serialDigits != NULL) {
    memcpy(page.bootCfg.DeviceSerial + kSerialDigitsOffset, serialDigits, kSerialDigits);
  }
  // The octets are stored in memory order: octet 2k is the low byte of word k.
  if (mac != NULL) memcpy(page.bootCfg.MacAddress, mac, sizeof(page.bootCfg.MacAddress));
}

int TOC_Init(Context& ctx) {
  FillDefaultToc(ctx.st.g_TOC, NULL, NULL);
  // The boot configuration is reset once more by BootConfigInit, which changes nothing in the
  // page but gives the trace its two lines and points g_pBootCfg at the page.
  BootConfigInit(ctx);
  TOC_Dump(ctx);
  return 1;
}

}  // namespace toc
}  // namespace qelm

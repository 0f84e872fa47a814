#include "identity/system_info.h"

#include <stddef.h>
#include <string.h>

#include "core/file_exists.h"
#include "core/markers.h"
#include "identity/sys_info_name.h"
#include "nand/flash_driver.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace qelm {
namespace identity {

namespace {

const uint32_t kMacBytes = 6;

// The six octets of a MAC address, zero until filled.
struct MacBytes {
  MacBytes() { memset(octets, 0, sizeof(octets)); }
  uint8_t& operator[](size_t i) { return octets[i]; }
  const uint8_t& operator[](size_t i) const { return octets[i]; }
  uint8_t* data() { return octets; }
  const uint8_t* data() const { return octets; }
  bool operator==(const MacBytes& other) const {
    return memcmp(octets, other.octets, kMacBytes) == 0;
  }

  uint8_t octets[kMacBytes];
};

// The six octets in memory order: the low byte of each 16-bit word first.
MacBytes MacOf(const toc::BootCfg& cfg) {
  MacBytes mac;
  memcpy(mac.data(), cfg.MacAddress, kMacBytes);
  return mac;
}

void SetMac(toc::BootCfg& cfg, const MacBytes& mac) {
  memcpy(cfg.MacAddress, mac.data(), kMacBytes);
}

bool MacPresent(const toc::BootCfg& cfg) {
  return cfg.MacAddress[0] != 0 || cfg.MacAddress[1] != 0 || cfg.MacAddress[2] != 0;
}

bool SerialPresent(const toc::BootCfg& cfg) {
  for (size_t i = 0; i < QELM_COUNT_OF(cfg.DeviceSerial); ++i) {
    if (cfg.DeviceSerial[i] != 0) return true;
  }
  return false;
}

void TraceSerialBytes(Context& ctx, const toc::BootCfg& cfg) {
  for (size_t i = 0; i < QELM_COUNT_OF(cfg.DeviceSerial); ++i) {
    Trace(ctx.pf, QTEXT("%x"), cfg.DeviceSerial[i]);
  }
  Trace(ctx.pf, QTEXT("\r\n"));
}

// A file read that delivers fewer bytes than asked for counts as failed: half a MAC address must
// never be provisioned.
bool ReadMac(Context& ctx, const File& file, MacBytes& mac) {
  uint32_t got = 0;
  return ctx.pf.readFile(file.get(), mac.data(), kMacBytes, &got) != 0 && got == kMacBytes;
}

bool WriteMac(Context& ctx, const File& file, const MacBytes& mac) {
  uint32_t put = 0;
  return ctx.pf.writeFile(file.get(), mac.data(), kMacBytes, &put) != 0 && put == kMacBytes;
}

// Writing the TOC always means storing it (tried again while the flash refuses it) and reading it
// straight back, so that g_TOC is what the flash holds. When the page does not read back (every
// attempt failed after the erase and left block 5 empty), g_TOC would hold whatever the flash
// returned and the checks that follow would copy it into the sys-info file, the one place the
// identity survives a lost TOC. The identity that was meant to be stored is kept instead.
// Returns false when the flash kept its old page: what was meant to be stored then lives
// nowhere but in memory. A lost page is no such case, since the identity kept in memory reaches
// the sys-info file below and restores the TOC at the next boot.
bool WriteToc(Context& ctx, const File& flash) {
  const toc::TocPage intended = ctx.st.g_TOC;
  const bool stored = toc::TOC_Store(ctx, flash) != 0;
  if (toc::TOC_Read(ctx, flash) == 0) {
    ctx.st.g_TOC = intended;
    ctx.st.g_pBootCfg = &ctx.st.g_TOC.bootCfg;
    return true;
  }
  return stored;
}

// The path the TOC's serial gives; a serial that cannot stand in a file name is traced instead.
bool SysInfoPathFromToc(Context& ctx, const toc::BootCfg& cfg, PathBuffer& path) {
  if (BuildSysInfoPath(ctx.pf, cfg.DeviceSerial, path)) return true;
  const int digit = FirstUnnamableSerialDigit(cfg.DeviceSerial);
  if (digit >= 0) {
    Trace(ctx.pf, QTEXT("Sys Info Path fail: serial digit %d is 0x%x, not 0 to F \r\n"), digit,
          cfg.DeviceSerial[toc::kSerialDigitsOffset + static_cast<size_t>(digit)]);
  } else {
    Trace(ctx.pf, QTEXT("Sys Info Path fail \r\n"));
  }
  return false;
}

// Name of the first match of the sys-info pattern; the search is closed before returning.
bool FindSysInfoName(Context& ctx, FindData& data) {
  const Search search(ctx.pf, ctx.pf.findFirstFile(kSysInfoPattern, &data));
  // The name is used as text below; it must end inside its array whatever the search returned.
  data.name[kMaxPath - 1] = 0;
  return search.valid();
}

// Stage 2: a MAC change file is a one-shot order; it is consumed once it opens, read or not,
// except when the flash kept its old TOC: the order then stays for the next boot rather than
// vanish with nothing carried out.
void ApplyMacChangeFile(Context& ctx, const File& flash) {
  if (!FileExists(ctx, kMacChangeFile)) return;
  Trace(ctx.pf, QTEXT("There is New Mac Address File. So update TOC \r\n"));
  File file(ctx.pf, ctx.pf.createFile(kMacChangeFile, kGenericRead, kShareNone, kOpenAlways, 0));
  if (!file.valid()) {
    Trace(ctx.pf, QTEXT("CreateFile K3MacAddr fail \r\n"));
    return;
  }
  MacBytes mac;
  if (!ReadMac(ctx, file, mac)) {
    Trace(ctx.pf, QTEXT("ReadFile K3MacAddr File fail \r\n"));
  } else {
    toc::BootCfg& cfg = *ctx.st.g_pBootCfg;
    const MacBytes old = MacOf(cfg);
    // The TOC is about to be erased and written again; the identity it holds now must not live
    // in it alone meanwhile.
    SaveSysInfoBeforeTocWrite(ctx);
    Trace(ctx.pf, QTEXT("MAC Change: %x:%x:%x:%x:%x:%x => "), old[0], old[1], old[2], old[3],
          old[4], old[5]);
    SetMac(cfg, mac);
    Trace(ctx.pf, QTEXT("%x:%x:%x:%x:%x:%x \r\n"), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    cfg.ProvisionedMark = UNLOCK_MARKER;
    if (!WriteToc(ctx, flash)) {
      Trace(ctx.pf, QTEXT("[QelmShell]CheckSystemInfo: TOC_Write fail. K3MacAddr kept \r\n"));
      return;
    }
  }
  file.reset();
  ctx.pf.deleteFile(kMacChangeFile);
  ctx.pf.removeDirectory(kMacChangeFolder);
}

// Stage 5: the TOC holds the whole identity and no sys-info file stands for it yet.
void CreateSysInfoFile(Context& ctx) {
  const toc::BootCfg& cfg = *ctx.st.g_pBootCfg;
  PathBuffer path;
  if (!SysInfoPathFromToc(ctx, cfg, path)) return;
  Trace(ctx.pf, QTEXT("Sys Info Path %s \r\n"), path.c_str());
  const File file(ctx.pf, ctx.pf.createFile(path.c_str(), kGenericRead | kGenericWrite, kShareNone,
                                            kOpenAlways, 0));
  if (!file.valid()) {
    Trace(ctx.pf, QTEXT("CreateFile Sys Info File fail \r\n"));
    return;
  }
  if (!WriteMac(ctx, file, MacOf(cfg))) Trace(ctx.pf, QTEXT("WriteFile Sys Info File fail \r\n"));
}

// True when a search shows that no sys-info file is there; a search that is refused has not.
bool NoSysInfoFile(Context& ctx) {
  FindData data;
  const Search search(ctx.pf, ctx.pf.findFirstFile(kSysInfoPattern, &data));
  return !search.valid() && NothingToList(ctx.pf.getLastError());
}

// Stage 7: the TOC is the master; a sys-info file with another MAC is corrected in place.
void VerifySysInfoFile(Context& ctx) {
  FindData data;
  PathBuffer path;
  if (!FindSysInfoName(ctx, data) || !path.Assign(QTEXT("\\NAND\\"), data.name)) {
    Trace(ctx.pf, QTEXT("CreateFile Sys Info File fail \r\n"));
    return;
  }
  Trace(ctx.pf, QTEXT("Sys File Name: %s \r\n"), path.c_str());
  const File file(ctx.pf, ctx.pf.createFile(path.c_str(), kGenericRead | kGenericWrite, kShareNone,
                                            kOpenAlways, 0));
  if (!file.valid()) {
    Trace(ctx.pf, QTEXT("CreateFile Sys Info File fail \r\n"));
    return;
  }
  MacBytes stored;
  uint32_t got = 0;
  if (ctx.pf.readFile(file.get(), stored.data(), kMacBytes, &got) == 0) {
    Trace(ctx.pf, QTEXT("ReadFile Sys Info File fail \r\n"));
    return;
  }
  const toc::BootCfg& cfg = *ctx.st.g_pBootCfg;
  const MacBytes mac = MacOf(cfg);
  // A short file is no copy of the MAC even where its missing bytes would compare equal to zero
  // octets of the TOC's MAC: it is rewritten whole, so that it can restore the MAC later.
  if (got == kMacBytes && stored == mac) return;

  Trace(ctx.pf, QTEXT("MAC address is not match!!! \r\n"));
  PathBuffer named;
  if (SysInfoPathFromToc(ctx, cfg, named)) {
    Trace(ctx.pf, QTEXT("Sys Info Path %s \r\n"), named.c_str());
  }
  // The file keeps its name; only its content follows the TOC.
  if (ctx.pf.setFilePointer(file.get(), 0, NULL, kFileBegin) == kInvalidSetFilePointer ||
      !WriteMac(ctx, file, mac)) {
    Trace(ctx.pf, QTEXT("WriteFile Sys Info File fail \r\n"));
  }
}

// Stage 6: the TOC lacks serial or MAC and the sys-info file restores what is missing.
void RestoreFromSysInfoFile(Context& ctx, const File& flash, bool serialPresent, bool macPresent) {
  FindData data;
  if (!FindSysInfoName(ctx, data)) {
    Trace(ctx.pf, QTEXT("CreateFile Sys Info File fail \r\n"));
    return;
  }
  toc::BootCfg& cfg = *ctx.st.g_pBootCfg;
  if (!serialPresent) {
    ParseSysInfoSerial(data.name, cfg.DeviceSerial);
    Trace(ctx.pf, QTEXT("Serial Number from Sys Info File \r\n"));
    TraceSerialBytes(ctx, cfg);
  }
  if (macPresent) {
    WriteToc(ctx, flash);
    VerifySysInfoFile(ctx);
    return;
  }

  // Any failure below leaves the TOC unwritten, so that a serial parsed above is not stored
  // without its MAC either.
  PathBuffer path;
  if (!path.Assign(QTEXT("\\NAND\\"), data.name)) {
    Trace(ctx.pf, QTEXT("CreateFile Sys Info File fail \r\n"));
    return;
  }
  Trace(ctx.pf, QTEXT("Sys File Name: %s \r\n"), path.c_str());
  const File file(ctx.pf,
                  ctx.pf.createFile(path.c_str(), kGenericRead, kShareNone, kOpenAlways, 0));
  if (!file.valid()) {
    Trace(ctx.pf, QTEXT("CreateFile Sys Info File fail \r\n"));
    return;
  }
  MacBytes mac;
  if (!ReadMac(ctx, file, mac)) {
    Trace(ctx.pf, QTEXT("ReadFile Sys Info File fail \r\n"));
    return;
  }
  SetMac(cfg, mac);
  Trace(ctx.pf, QTEXT("MAC address from Sys Info File: %x:%x:%x:%x:%x:%x\r\n"), mac[0], mac[1],
        mac[2], mac[3], mac[4], mac[5]);
  cfg.ProvisionedMark = UNLOCK_MARKER;
  WriteToc(ctx, flash);
}

}  // namespace

void SaveSysInfoBeforeTocWrite(Context& ctx) {
  if (ctx.st.g_pBootCfg == NULL) return;
  const toc::BootCfg& cfg = *ctx.st.g_pBootCfg;
  if (!SerialPresent(cfg) || !MacPresent(cfg) || !NoSysInfoFile(ctx)) return;
  Trace(ctx.pf, QTEXT("Sys info is not exist. But SN and MAC is exist in TOC \r\n"));
  CreateSysInfoFile(ctx);
}

void CheckSystemInfo(Context& ctx) {
  File flash;
  nand::OpenFlash(ctx, flash);
  if (!flash.valid()) {
    Trace(ctx.pf, QTEXT("[QelmShell]CheckSystemInfo: CreateFile DSK1 fail \r\n"));
    return;
  }
  if (toc::TOC_Read(ctx, flash) == 0) {
    Trace(ctx.pf, QTEXT("[QelmShell]CheckSystemInfo: TOC_Read fail. So Initialize TOC \r\n"));
    toc::TOC_Init(ctx);
  }
  // Both ways above leave a whole TOC in g_TOC; everything below works on that copy.
  ctx.st.g_pBootCfg = &ctx.st.g_TOC.bootCfg;

  ApplyMacChangeFile(ctx, flash);

  // The three facts are taken once, after the change file, and decide everything that follows.
  const toc::BootCfg& cfg = *ctx.st.g_pBootCfg;
  Trace(ctx.pf, QTEXT("Device Serial \r\n"));
  TraceSerialBytes(ctx, cfg);
  const bool serialPresent = SerialPresent(cfg);
  if (serialPresent) {
    Trace(ctx.pf, QTEXT("Serial Number is exist in TOC \r\n"));
  } else {
    Trace(ctx.pf, QTEXT("Serial Number is not exist in TOC \r\n"));
  }
  const MacBytes mac = MacOf(cfg);
  Trace(ctx.pf, QTEXT("MAC address: %x:%x:%x:%x:%x:%x\r\n"), mac[0], mac[1], mac[2], mac[3], mac[4],
        mac[5]);
  const bool macPresent = MacPresent(cfg);
  if (macPresent) {
    Trace(ctx.pf, QTEXT("MAC is exist in TOC \r\n"));
  } else {
    Trace(ctx.pf, QTEXT("MAC is not exist in TOC \r\n"));
  }
  const bool sysInfoPresent = FileExists(ctx, kSysInfoPattern);

  if (serialPresent && macPresent) {
    if (sysInfoPresent) {
      VerifySysInfoFile(ctx);
    } else {
      Trace(ctx.pf, QTEXT("Sys info is not exist. But SN and MAC is exist in TOC \r\n"));
      CreateSysInfoFile(ctx);
    }
  } else if (sysInfoPresent) {
    Trace(ctx.pf, QTEXT("SN or MAC is not exist in TOC. But sys info is exist \r\n"));
    RestoreFromSysInfoFile(ctx, flash, serialPresent, macPresent);
  } else {
    Trace(ctx.pf, QTEXT("SN or MAC is not exist in TOC. And sys info is not exist either \r\n"));
  }
}

}  // namespace identity
}  // namespace qelm

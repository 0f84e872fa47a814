#include "probe/device_probe.h"

#include "core/driver_codes.h"
#include "core/toc_page.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "platform/handles.h"
#include "storage/binfs_check.h"

namespace qelm {
namespace probe {

namespace {

// The drivers the shell opens, each as the shell opens it.
const Char16* const kDrivers[] = {nand::kFlashDevice, kPowerDevice, kPeripheralDevice,
                                  kBrailleDevice};
// No flash the shell knows has more blocks; a driver that answers for every block number up to
// here is taken to answer for any.
const uint32_t kMaxBlocks = 65536;
const char kHex[] = "0123456789ABCDEF";

// Block numbers as runs: "none", or "3 7-9 12".
class BlockList {
 public:
  // The start and end mean nothing until runs_ is above 0.
  BlockList() : runs_(0), runStart_(0), runEnd_(0) {}
  // Blocks must come in ascending order to merge into runs. For 3, 7, 8, 9, 12: 7 makes Put write
  // "3", 8 and 9 only move runEnd_, 12 makes Put write " 7-9", and Text adds " 12".
  void Add(uint32_t block) {
    // Without the test of runs_, block 1 added to an empty list would match runEnd_ + 1 and be
    // lost, as no run would be counted.
    if (runs_ > 0 && block == runEnd_ + 1) {
      runEnd_ = block;
      return;
    }
    if (runs_ > 0) Put();
    runStart_ = runEnd_ = block;
    ++runs_;
  }
  Value Text() const {
    // The current run is added to a copy, so the list itself stays unchanged and can still grow.
    Value v = value_;
    if (runs_ == 0) return v.Add("none");
    if (runs_ > 1) v.Add(" ");
    v.Number(runStart_);
    if (runEnd_ != runStart_) v.Add("-").Number(runEnd_);
    return v;
  }

 private:
  // Writes the run before the current one.
  void Put() {
    if (runs_ > 1) value_.Add(" ");
    value_.Number(runStart_);
    if (runEnd_ != runStart_) value_.Add("-").Number(runEnd_);
  }

  Value value_;  // every run but the current one
  // Counts the current run too, so 0 means an empty list and a separating space is due only above
  // 1.
  uint32_t runs_;
  uint32_t runStart_;
  uint32_t runEnd_;
};

void ProbeFlash(Context& ctx, Report& report) {
  File flash;
  nand::OpenFlash(ctx, flash);
  if (!flash.valid()) return;
  Platform& pf = ctx.pf;

  uint32_t ebootUpdate = 0;
  uint32_t returned = 0;
  const int asked = pf.deviceIoControl(flash.get(), nand::IOCTL_FMD_GET_EBOOT_UPDATE, NULL, 0,
                                       &ebootUpdate, sizeof(ebootUpdate), &returned);
  Value eboot;
  eboot.Result(asked, asked != 0 ? 0 : pf.getLastError());
  if (asked != 0) eboot.Add(" ").Number(ebootUpdate);
  report.Line("flash eboot update", eboot);

  BlockList bad;
  BlockList reserved;
  BlockList readOnly;
  uint32_t block = 0;
  Value pastEnd;
  for (; block < kMaxBlocks; ++block) {
    uint32_t status = 0;
    if (nand::NandGetBlockStatus(ctx, flash, block, &status) == 0) {
      pastEnd.Result(0, pf.getLastError());
      break;
    }
    if ((status & nand::kBlockStatusBad) != 0) bad.Add(block);
    if ((status & nand::kBlockStatusReserved) != 0) reserved.Add(block);
    if ((status & nand::kBlockStatusReadOnly) != 0) readOnly.Add(block);
  }
  Value blocks;
  if (block == kMaxBlocks) {
    blocks.Add("more than ").Number(kMaxBlocks);
    pastEnd.Add("no request failed");
  } else {
    blocks.Number(block);
  }
  report.Line("flash blocks", blocks);
  report.Line("flash bad blocks", bad.Text());
  report.Line("flash reserved blocks", reserved.Text());
  report.Line("flash read-only blocks", readOnly.Text());
  report.Line("flash status past the end", pastEnd);

  // The spare records of the step loader's pages as the driver returns them, each as its eight
  // bytes in hex: a device tells by them which fields of a record its driver keeps there, which
  // the bootloader writer's read-back depends on.
  Value spare;
  for (uint32_t page = 0; page < nand::kStepLoaderPages; ++page) {
    nand::SectorInfo record;
    if (page > 0) spare.Add(" ");
    if (nand::NandReadPage(ctx, flash, page, NULL, &record) == 0) {
      spare.Result(0, pf.getLastError());
      continue;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) {
      const char pair[3] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 0xF], 0};
      spare.Add(pair);
    }
  }
  report.Line("flash step loader spare", spare);

  // The TOC page, read as the shell reads it, into the run's own page.
  toc::TocPage& page = ctx.st.g_TOC;
  nand::SectorInfo info;
  Value tocValue;
  if (nand::NandReadPage(ctx, flash, nand::kTocPage, reinterpret_cast<uint8_t*>(&page), &info) ==
      0) {
    tocValue.Result(0, pf.getLastError());
  } else if (page.dwSignature != toc::kTocSignature) {
    tocValue.Add("not valid: signature ").Hex(page.dwSignature);
  } else {
    tocValue.Add("valid, serial ");
    for (size_t i = toc::kSerialDigitsOffset; i < sizeof(page.bootCfg.DeviceSerial); ++i) {
      const uint8_t d = page.bootCfg.DeviceSerial[i];
      const char digit[2] = {d < 16 ? kHex[d] : '?', 0};
      tocValue.Add(digit);
    }
    tocValue.Add(", MAC ");
    for (size_t octet = 0; octet < 6; ++octet) {
      const uint16_t word = page.bootCfg.MacAddress[octet / 2];
      const uint32_t b = octet % 2 == 0 ? (word & 0xFFu) : (word >> 8);
      const char pair[4] = {kHex[b >> 4], kHex[b & 0xF], octet < 5 ? ':' : '\0', 0};
      tocValue.Add(pair);
    }
  }
  report.Line("flash TOC", tocValue);
}

void ProbePower(Platform& pf, Report& report) {
  const File power(
      pf, pf.createFile(kPowerDevice, kGenericRead | kGenericWrite, kShareNone, kOpenExisting, 0));
  if (!power.valid()) return;
  uint8_t key = 0;
  uint32_t returned = 0;
  const int asked = pf.deviceIoControl(power.get(), PWR_IOCTL_GET_BOOT_KEY_STATUS, NULL, 0, &key,
                                       sizeof(key), &returned);
  Value v;
  v.Result(asked, asked != 0 ? 0 : pf.getLastError());
  if (asked != 0) v.Add(" ").Number(key);
  report.Line("power boot key status", v);
}

void ProbeStore(Platform& pf, Report& report) {
  const RawHandle h = pf.openStore(storage::kStoreName);
  const uint32_t openError = pf.getLastError();
  const Store store(pf, h);
  Value opened;
  report.Line("open store", opened.Result(store.valid() ? 1 : 0, openError));
  if (!store.valid()) return;
  PartitionInfo info;
  const RawHandle s = pf.findFirstPartition(store.get(), &info);
  const uint32_t findError = pf.getLastError();
  const PartitionSearch search(pf, s);
  Value partition;
  if (!search.valid()) {
    partition.Result(0, findError);
  } else {
    partition.AddText(info.partitionName)
        .Add(", ")
        .AddText(info.fileSystem)
        .Add(", ")
        .Number(info.numSectors)
        .Add(" sectors");
  }
  report.Line("partition", partition);
}

}  // namespace

void ProbeDevices(Context& ctx, Report& report) {
  Platform& pf = ctx.pf;
  for (size_t i = 0; i < QELM_COUNT_OF(kDrivers); ++i) {
    const RawHandle h =
        pf.createFile(kDrivers[i], kGenericRead | kGenericWrite, kShareNone, kOpenExisting, 0);
    const uint32_t error = pf.getLastError();
    const File driver(pf, h);
    Value key;
    key.Add("open driver ").AddText(kDrivers[i]);
    Value v;
    report.Line(key.c_str(), v.Result(driver.valid() ? 1 : 0, error));
  }
  uint32_t returned = 0;
  const uint32_t word = 1;
  const int sent = pf.deviceIoControl(kInvalidHandle, PWR_IOCTL_GET_BOOT_KEY_STATUS, &word, 4, NULL,
                                      0, &returned);
  Value invalid;
  report.Line("ioctl invalid handle", invalid.Result(sent, sent != 0 ? 0 : pf.getLastError()));
  ProbeStore(pf, report);
  ProbeFlash(ctx, report);
  ProbePower(pf, report);
}

}  // namespace probe
}  // namespace qelm

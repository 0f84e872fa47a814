/*
 * Answers the flash control codes from the device's NAND image and holds callers to the rules of
 * the flash. A caller first sets a page address on its handle; each successful transfer then moves
 * that address on by one. Writes and erases also need the unlock marker in the flag of the block's
 * region, and they pass MutateDescribed before the image is touched. Breaches are noted as
 * violations, some of them refused as well. Address requests and page transfers leave no ioctl
 * event; the remaining codes are recorded, except an erase that MutateDescribed stops.
 */
#include "sim/nand_driver.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "nand/flash_driver.h"
#include "platform/platform.h"
#include "qelm/build_config.h"
#include "sim/control_codes.h"
#include "sim/device.h"

namespace qelm::sim {

namespace {

const char* RegionName(NandRegion r) {
  switch (r) {
    case NandRegion::kEboot:
      return "bootloader";
    case NandRegion::kToc:
      return "TOC";
    case NandRegion::kNk:
      return "OS image";
  }
  return "?";
}

// The code that sets the region's flag.
std::uint32_t FlagCode(NandRegion r) {
  switch (r) {
    case NandRegion::kEboot:
      return nand::IOCTL_FMD_SET_EBOOT_FLAG;
    case NandRegion::kToc:
      return nand::IOCTL_FMD_SET_TOC_FLAG;
    // The OS image shares the final return, so a value outside the enumeration gets that code too.
    case NandRegion::kNk:
      break;
  }
  return nand::IOCTL_FMD_SET_NK_FLAG;
}

std::string FlagName(NandRegion r) {
  return ControlCodeName(kFlashName, FlagCode(r));
}

std::string CodeName(std::uint32_t code) {
  return ControlCodeName(kFlashName, code);
}

ControlResult Refuse(std::uint32_t error) {
  return ControlResult{false, error, 0};
}

// Written byte by byte, so the word is little-endian on any host and out needs no alignment:
// 0x01020304 is stored as 04 03 02 01.
void PutWord(void* out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 24)};
  std::memcpy(out, b, 4);
}

}  // namespace

const char* NandDriver::name() const {
  return kFlashName;
}

bool NandDriver::present() const {
  return dev_.config().nand.present;
}

// Blocks 0 to 4, block 5, and everything from block 6 on. With 64 pages to a block, page 383 is
// the last of the TOC region and page 384 the first of the OS image.
NandRegion NandDriver::RegionOf(std::uint32_t block) {
  if (block <= 4) return NandRegion::kEboot;
  if (block == 5) return NandRegion::kToc;
  return NandRegion::kNk;
}

std::optional<std::int64_t> NandDriver::FaultArg(const ControlCall& call) const {
  // The input of a transfer is page data or nothing, not a number, so the fault plan is given the
  // handle's page instead. Before an address is set there is no number. For an erase the default
  // applies, which is the block in the first input word.
  if (call.code == nand::IOCTL_FMD_READ_SECTOR || call.code == nand::IOCTL_FMD_WRITE_SECTOR) {
    if (call.handle == nullptr || !call.handle->addressed) return std::nullopt;
    return static_cast<std::int64_t>(call.handle->page);
  }
  return Driver::FaultArg(call);
}

template <class Describe>
bool NandDriver::Unlocked(std::uint32_t block, Describe describe) {
  const NandRegion r = RegionOf(block);
  // The flag must equal the marker; another nonzero value leaves the region locked.
  if (flags_[static_cast<int>(r)] == build::kUnlockMarker) return true;
  dev_.Violation(describe() + " in block " + std::to_string(block) + " while the " + RegionName(r) +
                 " region is locked (" + FlagName(r) + " not set to UNLOCK_MARKER)");
  return false;
}

ControlResult NandDriver::Control(const ControlCall& call,
                                  std::optional<std::uint32_t> injectedError) {
  switch (call.code) {
    case nand::IOCTL_FMD_SET_SECTOR_ADDR: {
      if (injectedError.has_value()) return Refuse(*injectedError);
      const auto page = InputWord(call);
      // A refused address leaves the handle as it was, so a page set earlier stays in force for
      // the next transfer.
      if (!page.has_value() || *page >= dev_.nandImage().pages()) {
        return Refuse(kErrorInvalidParameter);
      }
      call.handle->page = *page;
      call.handle->addressed = true;
      return ControlResult{true, 0, 0};
    }
    case nand::IOCTL_FMD_READ_SECTOR:
      return Transfer(call, false, injectedError);
    case nand::IOCTL_FMD_WRITE_SECTOR:
      return Transfer(call, true, injectedError);
    case nand::IOCTL_FMD_ERASE_BLOCK:
      return Erase(call, injectedError);
    default:
      return Other(call, injectedError);
  }
}

// Carries out one page read or write at the handle's address. The address and the counters move
// after success alone, so a refused transfer can be repeated on the same page without setting the
// address again.
ControlResult NandDriver::Transfer(const ControlCall& call, bool write,
                                   std::optional<std::uint32_t> injected) {
  if (injected.has_value()) return Refuse(*injected);
  if (!call.handle->addressed) {
    dev_.Violation(CodeName(call.code) + " on a handle that has had no " +
                   CodeName(nand::IOCTL_FMD_SET_SECTOR_ADDR) + " request");
    return Refuse(kErrorInvalidParameter);
  }
  // The device's drivers may read the spare record with word loads, which on the device's
  // ARMv4/v5 processor return the aligned word rotated (no fault) at an address that is no
  // multiple of 4; the simulation carries the transfer out all the same.
  const void* buffer = write ? call.in : call.out;
  if (buffer != nullptr && reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) {
    dev_.Violation(CodeName(call.code) + " with a transfer buffer that is not aligned to 4 bytes");
  }
  const std::uint32_t page = call.handle->page;
  NandImage& img = dev_.nandImage();
  // The address was checked when it was set, but transfers advance it: after the last page it
  // equals pages(), and the next transfer ends here.
  if (page >= img.pages()) return Refuse(kErrorInvalidParameter);
  const std::uint32_t block = page / kNandPagesPerBlock;
  if (!write) {
    if (call.out == nullptr || call.outSize < kNandPageBytes) {
      return Refuse(kErrorInvalidParameter);
    }
    if (!img.ReadPage(page, static_cast<std::uint8_t*>(call.out))) {
      return Refuse(kErrorGenFailure);
    }
    ++call.handle->page;
    ++pagesRead_;
    return ControlResult{true, 0, kNandPageBytes};
  }
  if (call.in == nullptr || call.inSize < kNandPageBytes) {
    return Refuse(kErrorInvalidParameter);
  }
  // Tested before the lock, so a write to a factory-bad block fails as a device error and adds no
  // violation about the region flag. Reads have no such test.
  if (img.IsFactoryBad(block)) return Refuse(kErrorGenFailure);
  // The descriptions are made only when they are used: a write is made for every page of an
  // image, and building them each time cost as much as the write.
  if (!Unlocked(block, [&] { return CodeName(call.code) + " of page " + std::to_string(page); })) {
    return Refuse(kErrorAccessDenied);
  }
  // Comes after every check that can refuse the write, so that a write refused for its arguments
  // or a locked region is not presented as a change to the flash.
  if (!dev_.MutateDescribed(
          [&] { return CodeName(call.code) + " page " + std::to_string(page); })) {
    return Refuse(kErrorGenFailure);
  }
  // ProgramPage sets this just when it has programmed the page. Starting from true keeps a failed
  // call from being reported as a second programming.
  bool wasErased = true;
  const NandImage::Program done =
      img.ProgramPage(page, static_cast<const std::uint8_t*>(call.in), &wasErased);
  if (done == NandImage::Program::kReadFailed) return Refuse(kErrorGenFailure);
  // This is noted but not refused, because programming can clear bits and not set them: 0xF0
  // written over 0x3C leaves 0x30.
  if (!wasErased) {
    dev_.Violation("page " + std::to_string(page) + " (block " + std::to_string(block) +
                   ") programmed again without an erase; it now holds the AND of both contents");
  }
  if (done == NandImage::Program::kWriteFailed) return Refuse(kErrorGenFailure);
  ++call.handle->page;
  ++pagesWritten_;
  return ControlResult{true, 0, 0};
}

// Most outcomes fall through to the one RecordIoctl at the end, refusals and injected errors
// included. The order of the chain matters: the test for a missing or too large block number must
// precede the branches that dereference it, and the image is changed in the last test.
ControlResult NandDriver::Erase(const ControlCall& call, std::optional<std::uint32_t> injected) {
  ControlResult r = Refuse(kErrorInvalidParameter);
  const auto block = InputWord(call);
  NandImage& img = dev_.nandImage();
  if (injected.has_value()) {
    r = Refuse(*injected);
  } else if (!block.has_value() || *block >= img.blocks()) {
    r = Refuse(kErrorInvalidParameter);
  } else if (img.IsFactoryBad(*block)) {
    r = Refuse(kErrorGenFailure);
  } else if (!Unlocked(*block, [&] { return CodeName(call.code); })) {
    r = Refuse(kErrorAccessDenied);
  } else if (!dev_.MutateDescribed(
                 [&] { return CodeName(call.code) + " block " + std::to_string(*block); })) {
    // Returns directly, so an erase stopped at this point leaves no ioctl event.
    return Refuse(kErrorGenFailure);
  } else if (!img.EraseBlock(*block)) {
    r = Refuse(kErrorGenFailure);
  } else {
    ++blocksErased_;
    r = ControlResult{true, 0, 0};
  }
  dev_.RecordIoctl(kFlashName, call.code, call.in, call.inSize, nullptr, 0, r.ok);
  return r;
}

// Handles the status queries and the region flags. The result starts as an invalid-parameter
// refusal, which therefore stands for unknown codes, missing input words and output buffers under
// 4 bytes, and is recorded like a success.
ControlResult NandDriver::Other(const ControlCall& call, std::optional<std::uint32_t> injected) {
  ControlResult r = Refuse(kErrorInvalidParameter);
  const auto word = InputWord(call);
  auto flagOf = [](std::uint32_t code) -> int {
    if (code == nand::IOCTL_FMD_SET_EBOOT_FLAG) return static_cast<int>(NandRegion::kEboot);
    if (code == nand::IOCTL_FMD_SET_TOC_FLAG) return static_cast<int>(NandRegion::kToc);
    if (code == nand::IOCTL_FMD_SET_NK_FLAG) return static_cast<int>(NandRegion::kNk);
    return -1;
  };
  if (injected.has_value()) {
    r = Refuse(*injected);
  } else if (call.code == nand::IOCTL_FMD_GET_BLOCK_STATUS) {
    std::uint32_t status = 0;
    if (word.has_value() && call.out != nullptr && call.outSize >= 4 &&
        dev_.nandImage().BlockStatus(*word, &status)) {
      PutWord(call.out, status);
      r = ControlResult{true, 0, 4};
    }
  } else if (call.code == nand::IOCTL_FMD_GET_EBOOT_UPDATE) {
    if (call.out != nullptr && call.outSize >= 4) {
      PutWord(call.out, dev_.config().nand.ebootUpdate ? 1u : 0u);
      r = ControlResult{true, 0, 4};
    }
  } else if (const int f = flagOf(call.code); f >= 0) {
    if (word.has_value()) {
      // Any word is stored, so writing something other than the marker locks the region again. The
      // flags belong to the driver and not to a handle: an unlock made through one handle holds
      // for the others.
      flags_[f] = *word;
      r = ControlResult{true, 0, 0};
    }
  }
  // The output is passed on after success alone, since a refused call has put nothing there;
  // bytesReturned is 4 for the queries and 0 for a flag.
  dev_.RecordIoctl(kFlashName, call.code, call.in, call.inSize, r.ok ? call.out : nullptr,
                   r.bytesReturned, r.ok);
  return r;
}

void NandDriver::ReportFlagsLeftSet() {
  for (NandRegion r : {NandRegion::kEboot, NandRegion::kToc, NandRegion::kNk}) {
    // The flags are read and left as they are, so calling this twice notes the same violations
    // twice.
    if (flags_[static_cast<int>(r)] == build::kUnlockMarker) {
      dev_.Violation(std::string("the ") + RegionName(r) + " region flag (" + FlagName(r) +
                     ") is still set to UNLOCK_MARKER at the end of the boot");
    }
  }
}

}  // namespace qelm::sim

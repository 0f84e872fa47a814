// The bootloader step of the check: which file, its size against the bootloader area, and the
// shell's CRC check.
#include <fstream>
#include <system_error>

#include "common/boot_outcome.h"
#include "common/file_bytes.h"
#include "common/text_format.h"
#include "common/trace_fragments.h"
#include "core/file_exists.h"
#include "nand/flash_driver.h"
#include "osupdate/bin_loader.h"
#include "osupdate/crc32.h"
#include "osupdate/crc_check.h"
#include "osupdate/eboot_writer.h"
#include "osupdate/update_source.h"
#include "qelmtool/check/check_steps.h"
#include "qelmtool/check/image_choice.h"
#include "qelmtool/package/package_format.h"
#include "qelmtool/package/package_layout.h"
#include "sim/text_convert.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

// The sidecar's value as the shell reads it: four bytes, least significant first, missing bytes 0.
std::uint32_t SidecarValue(const fs::path& sidecar, std::uintmax_t* size) {
  std::vector<std::uint8_t> bytes;
  std::string ignored;
  if (!ReadBytes(sidecar, &bytes, &ignored)) return 0;
  *size = bytes.size();
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) v |= std::uint32_t{bytes[i]} << (8 * i);
  return v;
}

// The shell's bootloader writer on the check's device, fresh or a copy of a person's, with the
// update's own RAM image: it reads the file into that image before it checks blocks 1 to 4
// against the device's bad blocks, and only then erases anything. readIn: the bytes it reads in,
// the whole file unless the size step found it empty or larger than the RAM image; it then reads
// nothing, and the size step's fault already says why it writes nothing.
void RunBootloaderWriter(CheckRun& run, const ImageChoice& choice, std::uint64_t readIn) {
  Context& ctx = run.sim.ctx();
  File flash;
  nand::OpenFlash(ctx, flash);
  // Without its flash driver the update stops before the bootloader step; the device step says
  // so.
  if (!flash.valid()) return;
  if (!ctx.st.g_szImagePath.Copy(choice.devicePath.data(), choice.devicePath.size())) {
    run.Fault("path-too-long", kPartBootloader, choice.chosen,
              "the path of " + choice.chosen + " is too long for the shell");
    return;
  }
  std::vector<std::uint8_t>& ram = run.RamImage();
  const std::size_t mark = run.sim.Mark();
  const bool ok = osupdate::WriteEBootImage(ctx, flash, ram.data(), osupdate::kRamImageSize,
                                            run.records.data());
  const std::vector<std::string> trace = run.sim.TraceSince(mark);
  // Read in whether or not the writer went on to write. (Once written, bytes 8 to 11 hold the
  // step loader's checksum instead, which the write puts there.)
  run.bootloaderInRam = readIn;
  if (ok) {
    run.bootloaderWritten = true;
    if (run.givenDevice) run.Line("  writer: on this device it writes blocks 0 to 4");
    return;
  }
  if (readIn == 0) return;
  // The writer's own count of good blocks says most; a bad block or a failed call otherwise.
  std::string why;
  for (const TraceText telling :
       {TraceText::kSaysNeeded, TraceText::kSaysBadBlock, TraceText::kSaysFail}) {
    for (const std::string& line : trace) {
      if (why.empty() && Holds(line, telling)) why = line;
    }
  }
  run.Fault("bootloader-writer-refuses", kPartBootloader, choice.chosen,
            WithTraceLine("the bootloader writer refuses " + choice.chosen +
                              (run.givenDevice ? " on this device" : "") +
                              ": it writes nothing of it (the OS image is still written)",
                          why));
}

}  // namespace

void CheckBootloader(CheckRun& run) {
  Context& ctx = run.sim.ctx();
  const ImageChoice choice = ChooseImage(ctx, UpdateFolderPath(), osupdate::kEbootImagePattern);
  if (choice.names.empty()) {
    run.Line("bootloader: none in the package; blocks 0 to 4 stay as they are");
    return;
  }
  if (run.givenDevice && !run.config.nand.ebootUpdate) {
    run.Fault("bootloader-updates-disabled", kPartBootloader, choice.chosen,
              choice.chosen +
                  " would not be written: the device's flash driver does not allow bootloader "
                  "updates ([nand] eboot_update = false), so the shell does not even look at it");
    return;
  }
  run.Line("bootloader: " + choice.chosen +
           " (written into blocks 0 to 4 when the device's flash driver allows bootloader "
           "updates)");
  for (const std::string& l : choice.explanation) run.Line("  " + l);
  if (choice.disagreement) {
    run.Fault("newer-name-not-chosen", kPartBootloader, choice.chosen, *choice.disagreement);
  }
  if (choice.tie) run.Fault("same-tag", kPartBootloader, choice.chosen, *choice.tie);
  for (const std::string& n : choice.names) {
    if (n != choice.chosen)
      run.Fault("second-image", kPartBootloader, n, SecondImage(n, choice.chosen, "bootloader"));
  }

  const fs::path file = run.package / choice.chosen;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  std::uint64_t readIn = ec ? 0 : size;  // what the writer reads into the RAM image
  if (!ec && size == 0) {
    run.Fault("bootloader-empty", kPartBootloader, choice.chosen,
              choice.chosen + " is empty: the bootloader writer reads nothing and writes nothing");
    readIn = 0;
  } else if (!ec && size > osupdate::kRamImageSize) {
    run.Fault(
        "bootloader-larger-than-ram-image", kPartBootloader, choice.chosen,
        Format("%s has %s bytes, more than the bootloader area holds (%s bytes) and more "
               "than the RAM image the writer reads it into (%s bytes): the device writes "
               "nothing of it",
               choice.chosen.c_str(), Grouped(size).c_str(), Grouped(kBootloaderAreaBytes).c_str(),
               Grouped(osupdate::kRamImageSize).c_str()));
    readIn = 0;
  } else if (!ec && size > kBootloaderAreaBytes) {
    run.Fault("bootloader-larger-than-area", kPartBootloader, choice.chosen,
              Format("%s has %s bytes, more than the bootloader area holds (%s bytes: 16 KiB in "
                     "block 0 and four blocks of 128 KiB); the device would write only the first "
                     "%s bytes",
                     choice.chosen.c_str(), Grouped(size).c_str(),
                     Grouped(kBootloaderAreaBytes).c_str(), Grouped(kBootloaderAreaBytes).c_str()));
  } else if (!ec) {
    run.Line(
        Format("  %s bytes: block 0 takes bytes 0 to 16,383 (the step loader, its checksum in "
               "bytes 8 to 11), blocks 1 to 4 take the rest; %s bytes of the area lie beyond "
               "the file and are written as zeros",
               Grouped(size).c_str(), Grouped(kBootloaderAreaBytes - size).c_str()));
  }

  const std::u16string sidecarPath = choice.devicePath + sim::Utf8ToUtf16(kSidecarSuffix);
  if (!FileExists(ctx, sidecarPath.c_str())) {
    run.Fault("crc-sidecar-missing", kPartBootloader, choice.chosen + kSidecarSuffix,
              choice.chosen + kSidecarSuffix +
                  " is missing: the device checks the bootloader against its CRC sidecar and, "
                  "without one, does not write it (the OS image is still written); make it with "
                  "qelmtool crc");
    return;
  }
  const std::size_t mark = run.sim.Mark();
  const bool crcOk = osupdate::CheckCRCFile(ctx, choice.devicePath.c_str());
  const std::vector<std::string> trace = run.sim.TraceSince(mark);

  std::vector<std::uint8_t> bytes;
  std::string error;
  const std::uint32_t computed =
      ReadBytes(file, &bytes, &error) ? osupdate::FileCrc(bytes.data(), bytes.size()) : 0;
  std::uintmax_t sidecarSize = 0;
  const fs::path sidecar = run.package / (choice.chosen + kSidecarSuffix);
  const std::uint32_t stored = SidecarValue(sidecar, &sidecarSize);
  if (sidecarSize != 4) {
    run.Note(Format("%s%s has %s bytes; the shell reads its first four (missing ones count as 0)",
                    choice.chosen.c_str(), kSidecarSuffix, Grouped(sidecarSize).c_str()));
  }
  if (crcOk) {
    run.Line(Format("  CRC: the sidecar's 0x%08X matches the file", computed));
    RunBootloaderWriter(run, choice, readIn);
    return;
  }
  if (computed != stored) {
    run.Fault("crc-mismatch", kPartBootloader, choice.chosen + kSidecarSuffix,
              Format("the CRC sidecar %s%s holds 0x%08X, but the file's value is 0x%08X: the "
                     "device would not write the bootloader (make the sidecar with qelmtool crc)",
                     choice.chosen.c_str(), kSidecarSuffix, stored, computed));
  } else {
    run.Fault("crc-check-fails", kPartBootloader, choice.chosen,
              WithTraceLine("the device's CRC check of " + choice.chosen + " fails",
                            trace.empty() ? std::string() : trace.back()));
  }
}

}  // namespace qelm::tool

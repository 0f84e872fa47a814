// The OS image step of the check: which file, its trailer, its BIN records, and the OS image
// writer itself on the throwaway flash, which tells how many blocks the image takes.
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/boot_outcome.h"
#include "common/file_bytes.h"
#include "common/text_format.h"
#include "common/trace_fragments.h"
#include "nand/flash_driver.h"
#include "osupdate/bin_loader.h"
#include "osupdate/image_signature.h"
#include "osupdate/nk_writer.h"
#include "osupdate/update_source.h"
#include "qelm/build_config.h"
#include "qelmtool/check/check_steps.h"
#include "qelmtool/check/image_choice.h"
#include "qelmtool/package/package_format.h"
#include "sim/text_convert.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace qelm::tool {

namespace {

// One past the last byte of the RAM image, in 64 bits so that the sum of base and size cannot
// wrap.
constexpr std::uint64_t kWindowEnd =
    std::uint64_t{osupdate::kRamImageBase} + osupdate::kRamImageSize;

// The second address is exclusive: 16 bytes at 0x80001000 print as 0x80001000..0x80001010.
std::string Range(std::uint64_t begin, std::uint64_t end) {
  return Format("0x%08llX..0x%08llX", static_cast<unsigned long long>(begin),
                static_cast<unsigned long long>(end));
}

// A fault the loader meets, with its code; an empty sentence when there is none.
struct LoaderProblem {
  FaultCode code;
  std::string what;
};

// What the loader objects to in one record, or an empty sentence.
LoaderProblem RecordProblem(const package::ParsedRecord& r, const package::ParsedBin& bin) {
  const std::uint64_t end = std::uint64_t{r.address} + r.length;
  const std::uint64_t imageEnd = std::uint64_t{bin.imageStart} + bin.imageLength;
  if (!r.complete) return {"bin-record-cut-short", "is cut short: the file ends inside its data"};
  if (r.address < osupdate::kRamImageBase || end > kWindowEnd) {
    return {"bin-record-outside-ram-image",
            "lies outside the RAM image " + Range(osupdate::kRamImageBase, kWindowEnd)};
  }
  if (r.address < bin.imageStart || end > imageEnd) {
    return {
        "bin-record-outside-image",
        "lies outside the image " + Range(bin.imageStart, imageEnd) + " that the header declares"};
  }
  if (r.actualSum != r.checksum) {
    return {"bin-record-checksum",
            Format("has the checksum 0x%08X, but its data sum to 0x%08X", r.checksum, r.actualSum)};
  }
  return {"bin-refused", {}};
}

// The index counts from 0 and the text from 1: index 0 with 16 bytes at 0x80001000 gives "record 1
// (0x80001000..0x80001010, 16 bytes)".
std::string RecordName(std::size_t index, const package::ParsedRecord& r) {
  return Format("record %zu (%s, %s bytes)", index + 1,
                Range(r.address, std::uint64_t{r.address} + r.length).c_str(),
                Grouped(r.length).c_str());
}

// The loader's reason in plain words: the first thing it meets that it refuses.
LoaderProblem LoaderFault(const std::string& name, const package::ParsedBin& bin) {
  if (!bin.syncOk) {
    return {"not-a-bin-image", name + " is not a BIN image (it does not begin with \"B000FF\\n\")"};
  }
  if (!bin.headerComplete) return {"bin-header-cut-short", name + " ends inside its header"};
  if (bin.imageStart != osupdate::kRamImageBase) {
    return {"bin-wrong-start",
            Format("%s starts at 0x%08X; the shell's loader accepts only images that start at "
                   "0x%08X",
                   name.c_str(), bin.imageStart, osupdate::kRamImageBase)};
  }
  if (bin.imageLength > osupdate::kRamImageSize) {
    return {"bin-too-long",
            Format("%s declares %s bytes, more than the RAM image holds (%s bytes)", name.c_str(),
                   Grouped(bin.imageLength).c_str(), Grouped(osupdate::kRamImageSize).c_str())};
  }
  for (std::size_t i = 0; i < bin.records.size(); ++i) {
    const LoaderProblem problem = RecordProblem(bin.records[i], bin);
    if (!problem.what.empty()) {
      return {problem.code,
              "in " + name + ", " + RecordName(i, bin.records[i]) + " " + problem.what};
    }
  }
  if (!bin.terminated) return {"bin-not-terminated", name + " ends without a terminating record"};
  return {"bin-refused", "the loader refuses " + name};
}

// Bytes of [start, start + length) that no record covers.
std::uint64_t Uncovered(const package::ParsedBin& bin, std::uint64_t limit) {
  // limit shortens the range when it is smaller than the declared length. The caller uses this to
  // ask about the whole image first and then about the part that the bootloader file filled.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  const std::uint64_t start = bin.imageStart;
  const std::uint64_t end = std::min<std::uint64_t>(start + bin.imageLength, start + limit);
  for (const package::ParsedRecord& r : bin.records) {
    // Each record is clipped to the range; one that has no byte inside it, or no data, adds no
    // span.
    const std::uint64_t b = std::max<std::uint64_t>(r.address, start);
    const std::uint64_t e = std::min<std::uint64_t>(std::uint64_t{r.address} + r.length, end);
    if (b < e) spans.emplace_back(b, e);
  }
  // Sorted by start, so that one pass with a single reach value is enough to merge overlapping
  // spans.
  std::sort(spans.begin(), spans.end());
  // Only bytes beyond reach are counted, so overlaps count once. For a range of 100 bytes with
  // spans 0 to 40, 30 to 60 and 80 to 100, covered grows by 40, 20 and 20 to 80, which leaves 20
  // uncovered.
  std::uint64_t covered = 0;
  std::uint64_t reach = start;
  for (const auto& [b, e] : spans) {
    const std::uint64_t from = std::max(b, reach);
    if (e > from) covered += e - from;
    // The maximum keeps reach from moving back when a short span lies inside an earlier, longer
    // one.
    reach = std::max(reach, e);
  }
  return end > start ? (end - start) - covered : 0;
}

// The loader's first line that says what went wrong.
std::string FirstComplaint(const std::vector<std::string>& trace) {
  // Without a line that names an error or a failure, the last line of the trace stands in; an
  // empty trace gives an empty text.
  for (const std::string& line : trace) {
    if (Holds(line, TraceText::kSaysError) || Holds(line, TraceText::kSaysFail)) return line;
  }
  return trace.empty() ? std::string() : trace.back();
}

void CheckSignature(CheckRun& run, const std::string& name, const std::u16string& path,
                    const std::vector<std::uint8_t>& bytes) {
  const std::size_t mark = run.sim.Mark();
  const bool ok = osupdate::CheckImageSignature(run.sim.ctx(), path.c_str());
  const std::vector<std::string> trace = run.sim.TraceSince(mark);
  const std::optional<package::ParsedTrailer> t = package::ParseTrailer(bytes);
  if (ok) {
    run.Line("  signature: company \"" + t->company + "\" and product \"" + t->product +
             "\" match this build (version \"" + t->version + "\", language \"" + t->language +
             "\")");
    return;
  }
  const std::string refused =
      ": the device refuses the OS image, plays its firmware cue and writes nothing of it";
  if (!package::LooksLikeTrailer(bytes) || !t) {
    run.Fault("no-signature-trailer", kPartOsImage, name,
              name + " has no signature trailer" + refused + " (sign it with qelmtool sign)");
  } else if (t->company != build::kCompanyTag) {
    run.Fault("wrong-company-tag", kPartOsImage, name,
              "the trailer of " + name + " carries the company tag \"" + t->company +
                  "\", this build's shell expects \"" + build::kCompanyTag + "\"" + refused);
  } else if (t->product != build::kProductTag) {
    run.Fault("wrong-product-tag", kPartOsImage, name,
              "the trailer of " + name + " carries the product tag \"" + t->product +
                  "\", this build's shell expects \"" + build::kProductTag + "\"" + refused);
  } else {
    run.Fault("signature-check-fails", kPartOsImage, name,
              WithTraceLine("the signature check of " + name + " fails" + refused,
                            trace.empty() ? std::string() : trace.back()));
  }
}

void DescribeRecords(CheckRun& run, const package::ParsedBin& bin) {
  if (!bin.syncOk || !bin.headerComplete) return;
  run.Line(Format("  BIN: image 0x%08X, %s bytes; %zu records%s", bin.imageStart,
                  Grouped(bin.imageLength).c_str(), bin.records.size(),
                  bin.terminated ? Format(", launch 0x%08X", bin.launchAddress).c_str()
                                 : ", no terminating record"));
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bin.records.size(); ++i) {
    const LoaderProblem problem = RecordProblem(bin.records[i], bin);
    if (problem.what.empty()) continue;
    // Every bad record is listed, not only the first one the loader stops at.
    run.Line("    " + RecordName(i, bin.records[i]) + " " + problem.what);
    ++bad;
  }
  if (bad == 0 && !bin.records.empty()) {
    run.Line("    every record lies inside the image and has the right checksum");
  }
}

// The writer on the throwaway flash: the block count is the writer's own.
void RunWriter(CheckRun& run, std::vector<std::uint8_t>& ramImage) {
  Context& ctx = run.sim.ctx();
  ShellState& st = ctx.st;
  File flash;
  nand::OpenFlash(ctx, flash);
  if (!flash.valid()) {
    // A person's device without its flash driver has its fault from the device step.
    if (run.givenDevice) {
      run.Line("  NAND: nothing is written: this device's flash driver DSK1: cannot be opened");
    } else {
      run.Note("the throwaway device's flash could not be opened; the block count is unknown");
    }
    return;
  }
  if (toc::TOC_Read(ctx, flash) == 0) toc::TOC_Init(ctx);
  const std::size_t mark = run.sim.Mark();
  const bool ok = osupdate::WriteNK(ctx, flash, ramImage.data(), run.records.data(),
                                    st.g_dwImageStart, st.g_dwImageLen, st.g_dwLaunchAddr);
  const std::vector<std::string> trace = run.sim.TraceSince(mark);
  flash.reset();

  // The writer's own count of blocks after the first, and where those further blocks begin: the
  // line names the block after the first one, not the first one itself.
  unsigned further = 0;
  unsigned furtherFrom = 0;
  for (const std::string& line : trace) {
    if (std::sscanf(line.c_str(), Text(TraceText::kOsWriterBlocks), &further, &furtherFrom) == 2)
      break;
  }
  if (!ok) {
    std::string why;
    for (const std::string& line : trace) {
      if (Holds(line, TraceText::kSaysFail) || Holds(line, TraceText::kSaysDoesNotFit)) why = line;
    }
    if (why.empty() && !trace.empty()) why = trace.back();
    run.Fault("os-image-writer-refuses", kPartOsImage, run.osImageFile,
              WithTraceLine(run.givenDevice ? "the OS image writer refuses the image on this device"
                                            : "the OS image writer refuses the image",
                            why));
    return;
  }
  const toc::ImageDescriptor& d = st.g_TOC.id[st.g_dwNkImageIndex];
  if (run.givenDevice) {
    // The blocks the writer took on this device, passing over its bad and reserved ones.
    unsigned first = 0;
    unsigned last = 0;
    unsigned written = 0;
    unsigned passed = 0;
    for (const std::string& line : trace) {
      unsigned block = 0;
      if (std::sscanf(line.c_str(), Text(TraceText::kNandBlockWritten), &block) == 1) {
        if (written++ == 0) first = block;
        last = block;
      }
      if (Holds(line, TraceText::kOsWriterSkipsBlock)) ++passed;
    }
    run.Line(
        Format("  NAND: %u blocks (the first one and %u further), blocks %u to %u of this "
               "device%s",
               1 + further, further, first, last,
               passed == 0 ? "" : Format(" (%u bad or reserved passed over)", passed).c_str()));
  } else {
    run.Line(
        Format("  NAND: %u blocks (the first one and %u further), blocks %u to %u on a device "
               "without bad or reserved blocks",
               1 + further, further, furtherFrom - 1, furtherFrom - 1 + further));
  }
  run.Line(Format("  TOC slot %u then records %u pages (dwTtlSectors), load 0x%08X, jump 0x%08X",
                  st.g_dwNkImageIndex, d.dwTtlSectors, d.dwLoadAddress, d.dwJumpAddress));
}

}  // namespace

void CheckOsImage(CheckRun& run) {
  Context& ctx = run.sim.ctx();
  const ImageChoice choice = ChooseImage(ctx, UpdateFolderPath(), osupdate::kOsImagePattern);
  if (choice.names.empty()) return;
  run.Line("OS image: " + choice.chosen);
  run.osImageFile = choice.chosen;
  for (const std::string& l : choice.explanation) run.Line("  " + l);
  if (choice.disagreement) {
    run.Fault("newer-name-not-chosen", kPartOsImage, choice.chosen, *choice.disagreement);
  }
  if (choice.tie) run.Fault("same-tag", kPartOsImage, choice.chosen, *choice.tie);
  for (const std::string& n : choice.names) {
    if (n != choice.chosen)
      run.Fault("second-image", kPartOsImage, n, SecondImage(n, choice.chosen, "OS image"));
  }

  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadBytes(run.package / choice.chosen, &bytes, &error)) {
    run.Fault("file-unreadable", kPartOsImage, choice.chosen, error);
    return;
  }
  const std::u16string& path = choice.devicePath;
  const std::size_t faultsBefore = run.report.faults.size();
  CheckSignature(run, choice.chosen, path, bytes);

  const package::ParsedBin bin = package::ParseBin(bytes);
  DescribeRecords(run, bin);

  if (!ctx.st.g_szImagePath.Copy(path.data(), path.size())) {
    run.Fault("path-too-long", kPartOsImage, choice.chosen,
              "the path of " + choice.chosen + " is too long for the shell");
    return;
  }
  // The RAM image as the bootloader step left it: zero-filled, with the bootloader file at its
  // start when the writer read one in.
  std::vector<std::uint8_t>& ramImage = run.RamImage();
  const std::size_t mark = run.sim.Mark();
  const bool loaded = osupdate::LoadBinImage(ctx, ramImage.data());
  // A failed load ends with a line of its own, never with a record's line, so leaving out the
  // line of every record (a million of them in a large image) changes no complaint.
  const std::vector<std::string> trace = run.sim.TraceSince(
      mark, [](std::string_view line) { return !Holds(line, TraceText::kBinRecord); });
  if (!loaded) {
    const LoaderProblem reason = LoaderFault(choice.chosen, bin);
    run.Fault(reason.code, kPartOsImage, choice.chosen,
              WithTraceLine(reason.what + ": the device would not write the OS image",
                            FirstComplaint(trace)));
  }
  if (run.bootloaderWritten && run.report.faults.size() > faultsBefore) {
    // The bootloader step comes first and does not wait for the OS image's verdict.
    run.Note(
        "the device writes the bootloader before it looks at the OS image: with this "
        "package it would get the new bootloader and keep its old OS image");
  }
  if (!loaded) return;
  run.Line(Format("  loader: accepts the image: 0x%08X, %s bytes, launch 0x%08X",
                  ctx.st.g_dwImageStart, Grouped(ctx.st.g_dwImageLen).c_str(),
                  ctx.st.g_dwLaunchAddr));
  const std::uint64_t gaps = Uncovered(bin, ctx.st.g_dwImageLen);
  if (gaps != 0) {
    const std::uint64_t gapsInBoot = Uncovered(bin, run.bootloaderInRam);
    run.Note(Format(
        "%s bytes of the OS image lie in no record; the device leaves them as its RAM "
        "image held them: %s",
        Grouped(gaps).c_str(),
        gapsInBoot != 0 ? Format("%s of them hold this package's bootloader bytes, the rest zeros",
                                 Grouped(gapsInBoot).c_str())
                              .c_str()
                        : "zeros"));
  }
  RunWriter(run, ramImage);
}

}  // namespace qelm::tool

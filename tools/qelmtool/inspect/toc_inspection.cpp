/*
 * Reads a device's TOC page twice through one ReadOnlyFlash: first raw, with its spare record and
 * block status, then through TOC_Read for the verdict. Judge takes from TOC_Read's result only
 * whether the page was accepted; which check failed it finds in the debug lines, and it words the
 * reason from the raw values of the first pass. That pass must therefore come first, and its trace
 * be dropped before the second.
 */
#include "qelmtool/inspect/toc_inspection.h"

#include <cstring>

#include "common/text_format.h"
#include "common/trace_fragments.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "qelmtool/inspect/read_only_flash.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace qelm::tool {

namespace {

bool AllBytes(const std::uint8_t* p, std::size_t n, std::uint8_t v) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != v) return false;
  }
  return true;
}

TocVerdict Judge(int accepted, const std::vector<std::string>& trace, const TocInspection& in) {
  TocVerdict v;
  v.trace = trace;
  v.valid = accepted != 0;
  if (v.valid) return v;
  const toc::TocPage& p = in.page;
  // The first line that matches a known failure decides. A refusal without such a line ends up as
  // "unknown", with the last traced line as its reason.
  for (const std::string& line : trace) {
    if (Holds(line, TraceText::kTocUnreadable)) {
      v.check = "read";
      v.reason = "page 320 cannot be read from the flash";
    } else if (Holds(line, TraceText::kTocBadSignature)) {
      v.check = "signature";
      // An erased NAND page reads as all 0xFF, which fails the signature check too, so it gets a
      // wording of its own.
      v.reason = AllBytes(in.bytes.data(), in.bytes.size(), 0xFF)
                     ? "page 320 is erased: block 5 holds no TOC"
                     : Format("the page signature is 0x%08X, not \"NTOC\" (0x%08X)", p.dwSignature,
                              toc::kTocSignature);
    } else if (Holds(line, TraceText::kTocBadSpareRecord)) {
      v.check = "spare record";
      v.reason = Format(
          "the page's spare record has bOEMReserved 0x%02X: bit 0 is set, so the page lacks the "
          "reserved mark the TOC is written with (0xFE)",
          in.spare.bOEMReserved);
    } else if (Holds(line, TraceText::kTocBadVersion)) {
      v.check = "version";
      v.reason = Format("slot 0 (bootloader) has dwVersion 0x%X; the shell needs 0x%X",
                        p.id[toc::kEbootSlot].dwVersion, toc::kEbootVersion);
    }
    if (!v.check.empty()) break;
  }
  if (v.check.empty()) {
    v.check = "unknown";
    v.reason = trace.empty() ? "the shell's TOC reader said nothing" : trace.back();
  }
  return v;
}

}  // namespace

bool WritableBack(const toc::TocPage& p) {
  return toc::IsKnownImageSignature(&p.id[toc::kNkSlot]) != 0;
}

bool InspectToc(const std::filesystem::path& dir, TocInspection* in, std::string* error) {
  auto flash = ReadOnlyFlash::Open(dir, error);
  if (flash == nullptr) return false;

  // The page as the driver hands it out, for the field-by-field view.
  {
    ShellState st;
    Context ctx{*flash, st};
    File h;
    nand::OpenFlash(ctx, h);
    in->pageRead = nand::NandReadPage(ctx, h, nand::kTocPage, in->bytes.data(), &in->spare) != 0;
    in->statusRead = nand::NandGetBlockStatus(ctx, h, nand::kTocBlock, &in->blockStatus) != 0;
    // Copied even after a failed read, so pageRead must be checked before page is relied on.
    std::memcpy(&in->page, in->bytes.data(), in->bytes.size());
  }
  // Drops what the first pass traced, leaving Judge the lines of the second alone.
  flash->TakeTrace();

  // The verdict is the shell's own, from a state as fresh as at power-on.
  int accepted = 0;
  {
    ShellState st;
    Context ctx{*flash, st};
    File h;
    nand::OpenFlash(ctx, h);
    if (!h.valid()) {
      *error = "the flash driver cannot be opened";
      return false;
    }
    accepted = toc::TOC_Read(ctx, h);
  }
  in->verdict = Judge(accepted, flash->TakeTrace(), *in);
  return true;
}

}  // namespace qelm::tool

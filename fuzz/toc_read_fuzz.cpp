// TOC_Read over arbitrary page and spare bytes (and a failing read now and then), followed by the
// dump of whatever it accepted: no read outside the page, state changed only on acceptance.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/toc_page.h"
#include "fuzz/mem_platform.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "toc/toc_dump.h"
#include "toc/toc_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0 steers the run: bit 0 fails the flash read, bits 1..3 give the OS slot index (the
  // shell always has 3; any other value must still stay inside the page). The rest is the
  // 2056-byte transfer of page 320.
  const std::uint8_t control = size > 0 ? data[0] : 0;
  const std::vector<std::uint8_t> transfer(data + (size > 0 ? 1 : 0), data + size);

  qelm::fuzz::MemPlatform pf;
  pf.SetPage(qelm::nand::kTocPage, transfer);
  if ((control & 1) != 0) pf.FailFlashRead(1);
  qelm::ShellState st;
  st.g_dwNkImageIndex = (control >> 1) & 7;
  qelm::Context ctx{pf, st};

  int accepted = 0;
  {
    qelm::File flash;
    qelm::nand::OpenFlash(ctx, flash);
    qelm::fuzz::Require(flash.valid(), "the flash opens");
    accepted = qelm::toc::TOC_Read(ctx, flash);
  }
  qelm::fuzz::Require(pf.openHandles() == 0 && pf.badReleases() == 0, "handles released once");

  if (accepted != 0) {
    qelm::fuzz::Require(st.g_pBootCfg == &st.g_TOC.bootCfg, "g_pBootCfg points into g_TOC");
    qelm::fuzz::Require(st.g_TOC.dwSignature == qelm::toc::kTocSignature, "signature checked");
    // An accepted page carries the signature, so at least its first word came from the input.
    const std::size_t n = transfer.size() < sizeof st.g_TOC ? transfer.size() : sizeof st.g_TOC;
    qelm::fuzz::Require(n >= 4 && std::memcmp(&st.g_TOC, transfer.data(), n) == 0,
                        "g_TOC holds the page as read");
    qelm::toc::TOC_Dump(ctx);
  } else {
    qelm::fuzz::Require(st.g_pBootCfg == nullptr, "a refused page leaves g_pBootCfg alone");
    qelm::fuzz::Require(st.g_ImageType == 0, "a refused page leaves g_ImageType alone");
  }
  for (const std::u16string& line : pf.lines()) {
    qelm::fuzz::Require(line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0,
                        "every trace line ends in CR LF");
  }
  return 0;
}

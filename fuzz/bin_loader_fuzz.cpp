// The BIN loader over arbitrary file contents: it must never write outside the RAM image, never
// loop on a file that stops early, and release the file on every path.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/shell_state.h"
#include "fuzz/mem_platform.h"
#include "osupdate/bin_loader.h"

namespace {

constexpr char16_t kImage[] = u"\\flashdisk\\TX90R-Update\\X7nk_r1.bin";

// Allocated once and exactly as large as the window, so that the address sanitizer sees any
// byte placed beyond it. Clearing it between runs would cost more than the run itself, and
// nothing the loader decides depends on what the buffer held before.
std::uint8_t* RamImage() {
  static const std::unique_ptr<std::uint8_t[]> image(
      new std::uint8_t[qelm::osupdate::kRamImageSize]());
  return image.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qelm::fuzz::MemPlatform pf;
  pf.AddFile(kImage, std::vector<std::uint8_t>(data, data + size));
  qelm::ShellState st;
  qelm::Context ctx{pf, st};
  qelm::fuzz::Require(st.g_szImagePath.Copy(kImage), "path fits");

  const bool ok = qelm::osupdate::LoadBinImage(ctx, RamImage());

  qelm::fuzz::Require(pf.openHandles() == 0, "the image file is closed on every path");
  qelm::fuzz::Require(pf.badReleases() == 0, "no handle is released twice");
  if (ok) {
    // A load that succeeded read at least the sync bytes, the header and the terminating record.
    qelm::fuzz::Require(size >= 7 + 8 + 12, "a successful load read a whole file");
    qelm::fuzz::Require(st.g_dwImageStart == qelm::osupdate::kRamImageBase,
                        "an accepted image starts at the window's base");
    qelm::fuzz::Require(st.g_dwImageLen <= qelm::osupdate::kRamImageSize,
                        "an accepted image fits the RAM image");
  }
  return 0;
}

// qelmtool map: a device's NAND as one character per block, with what each block is used for.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/cli_parse.h"
#include "nand/flash_driver.h"
#include "nand/nand_block.h"
#include "nand/nand_geometry.h"
#include "qelmtool/commands/commands.h"
#include "qelmtool/run/read_only_flash.h"
#include "toc/toc_storage.h"

namespace qelm::tool {

namespace {

constexpr std::uint32_t kBlocksPerLine = 64;

enum Kind { kStepLoader, kBootloader, kToc, kOsImage, kBad, kReserved, kErased, kOther, kKinds };

struct KindInfo {
  char symbol;
  const char* name;
};
constexpr KindInfo kKindInfo[kKinds] = {
    {'S', "step loader"}, {'B', "bootloader"}, {'T', "TOC"},    {'N', "OS image"},
    {'X', "bad"},         {'R', "reserved"},   {'.', "erased"}, {'D', "other data"},
};

// Blocks the OS image writer fills for an image of that many pages: the first good block from
// block 6 takes 63 pages (its page 0 is kept), every further one 64, and there is always at least
// one further block.
std::uint32_t OsImageBlocks(std::uint32_t ttlSectors) {
  if (ttlSectors == 0) return 0;
  constexpr std::uint32_t kFirstBlockPages = nand::kPagesPerBlock - 1;
  const std::uint32_t rest = ttlSectors > kFirstBlockPages ? ttlSectors - kFirstBlockPages : 0;
  const std::uint32_t further =
      rest == 0 ? 1 : (rest + nand::kPagesPerBlock - 1) / nand::kPagesPerBlock;
  return 1 + further;
}

bool BlockErased(const sim::NandImage& nand, std::uint32_t block) {
  for (std::uint32_t p = 0; p < nand::kPagesPerBlock; ++p) {
    if (!nand.IsErased(block * nand::kPagesPerBlock + p)) return false;
  }
  return true;
}

struct OsRange {
  bool known = false;  // the TOC is valid, so its OS slot tells the image's length
  std::uint32_t ttlSectors = 0;
  std::uint32_t wanted = 0;           // blocks the image needs
  std::vector<std::uint32_t> blocks;  // the good blocks it occupies, in order
  std::uint32_t skipped = 0;          // bad or reserved blocks passed over on the way
};

// The blocks the OS image occupies, found as the writer finds them: the shell's own status test,
// block by block from block 6, passing over bad and reserved blocks.
OsRange FindOsImage(ReadOnlyFlash& flash) {
  OsRange r;
  ShellState st;
  Context ctx{flash, st};
  pf::File h;
  nand::OpenFlash(ctx, h);
  if (!h.valid() || !toc::TOC_Read(ctx, h)) {
    flash.TakeTrace();
    return r;
  }
  r.known = true;
  r.ttlSectors = st.g_TOC.id[st.g_dwNkImageIndex].dwTtlSectors;
  r.wanted = OsImageBlocks(r.ttlSectors);
  for (std::uint32_t b = nand::kFirstOsBlock;
       b < flash.nand().blocks() && r.blocks.size() < r.wanted; ++b) {
    std::uint32_t status = 0;
    nand::NandGetBlockStatus(ctx, h, b, &status);
    if (nand::IsBadOrReservedStatus(status)) {
      ++r.skipped;
      continue;
    }
    r.blocks.push_back(b);
  }
  flash.TakeTrace();
  return r;
}

Kind Classify(Context& ctx, const pf::File& h, const sim::NandImage& nandImage, std::uint32_t block,
              const std::vector<bool>& inOsImage) {
  std::uint32_t status = 0;
  nand::NandGetBlockStatus(ctx, h, block, &status);
  if (status & nand::kBlockStatusBad) return kBad;
  if (BlockErased(nandImage, block)) return kErased;
  if (block == nand::kStepLoaderBlock) return kStepLoader;
  if (block >= nand::kFirstEbootBlock && block < nand::kFirstEbootBlock + nand::kEbootBlocks) {
    return kBootloader;
  }
  if (block == nand::kTocBlock) return kToc;
  if (inOsImage[block]) return kOsImage;
  if (status & nand::kBlockStatusReserved) return kReserved;
  return kOther;
}

}  // namespace

int CmdMap(int argc, char** argv) {
  CLI::App app{
      "Prints a simulated device's NAND as a block map: one character per block, 64 blocks per\n"
      "line, each line starting with the number of its first block, then the legend and the\n"
      "count of each kind.",
      "qelmtool map"};
  std::string dir;
  app.add_option("DIR", dir, "device folder")->required();
  if (std::optional<int> code = ParseCommandLine(app, "map", argc, argv)) return *code;

  std::string error;
  auto flash = ReadOnlyFlash::Open(dir, &error);
  if (flash == nullptr) {
    std::cerr << "qelmtool map: " << error << "\n";
    return 2;
  }
  const std::uint32_t blocks = flash->nand().blocks();
  const OsRange os = FindOsImage(*flash);
  std::vector<bool> inOsImage(blocks, false);
  for (std::uint32_t b : os.blocks) inOsImage[b] = true;

  std::uint32_t counts[kKinds] = {};
  std::printf("NAND of %s: %u blocks of %u pages\n\n", dir.c_str(), blocks, nand::kPagesPerBlock);
  ShellState st;
  Context ctx{*flash, st};
  pf::File h;
  nand::OpenFlash(ctx, h);
  std::string line;
  for (std::uint32_t b = 0; b < blocks; ++b) {
    const Kind k = Classify(ctx, h, flash->nand(), b, inOsImage);
    ++counts[k];
    line.push_back(kKindInfo[k].symbol);
    if (line.size() == kBlocksPerLine || b + 1 == blocks) {
      std::printf("%6u  %s\n", b + 1 - static_cast<std::uint32_t>(line.size()), line.c_str());
      line.clear();
    }
  }
  h.reset();
  flash->TakeTrace();

  std::printf("\n");
  for (int k = 0; k < kKinds; ++k) {
    std::printf("  %c  %-12s %6u\n", kKindInfo[k].symbol, kKindInfo[k].name, counts[k]);
  }

  std::printf("\n");
  if (!os.known) {
    std::printf("OS image: unknown, block 5 holds no valid TOC (see 'qelmtool toc %s')\n",
                dir.c_str());
  } else if (os.wanted == 0) {
    std::printf("OS image: none, the TOC's OS slot has dwTtlSectors 0\n");
  } else {
    std::printf("OS image: dwTtlSectors 0x%X covers %u blocks", os.ttlSectors, os.wanted);
    if (!os.blocks.empty()) {
      std::printf(", %u..%u", os.blocks.front(), os.blocks.back());
    }
    if (os.skipped != 0) std::printf(" (%u bad or reserved passed over)", os.skipped);
    if (os.blocks.size() < os.wanted) {
      std::printf("; only %zu fit before the end of the device", os.blocks.size());
    }
    std::printf("; %u of them hold data", counts[kOsImage]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace qelm::tool

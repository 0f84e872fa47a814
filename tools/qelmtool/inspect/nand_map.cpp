/*
 * Sorts each block of a device's flash into one kind and prints the result as a map of symbols
 * with totals. ReadNandMap first has FindOsImage work out from the TOC which blocks the OS image
 * takes, then runs Classify over all blocks with that list; the text functions only read the
 * finished NandMap. A flash without a valid TOC is still mapped: its OS range stays unknown, which
 * OsImageLine says and MapShowsFault reports.
 */
#include "qelmtool/inspect/nand_map.h"

#include <cstdio>

#include "common/text_format.h"
#include "nand/block_rules.h"
#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "qelmtool/inspect/read_only_flash.h"
#include "toc/toc_storage.h"

namespace qelm::tool {

namespace {

constexpr std::uint32_t kBlocksPerLine = 64;

// KindInfo picks a row by the numeric value of the BlockKind, so the rows must stay in the order
// of that enumeration.
constexpr BlockKindInfo kKindInfo[kBlockKinds] = {
    {'S', "step loader", "#7b3294"}, {'B', "bootloader", "#c2a5cf"}, {'T', "TOC", "#e08214"},
    {'N', "OS image", "#2166ac"},    {'X', "bad", "#b2182b"},        {'R', "reserved", "#f4a582"},
    {'.', "erased", "#f2f2f2"},      {'D', "other data", "#878787"},
};

// Blocks the OS image writer fills for an image of that many pages: the first good block from
// block 6 takes 63 pages (its page 0 is kept), every further one 64, and there is always at least
// one further block.
std::uint32_t OsImageBlocks(std::uint32_t ttlSectors) {
  if (ttlSectors == 0) return 0;
  constexpr std::uint32_t kFirstBlockPages = nand::kPagesPerBlock - 1;
  // For 200 pages, 137 remain after the first block and need (137 + 63) / 64 = 3 further ones, 4
  // in all. For 63 pages nothing remains, yet the result is 2.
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

// The blocks the OS image occupies, found as the writer finds them: the shell's own status test,
// block by block from block 6, passing over bad and reserved blocks.
OsImageRange FindOsImage(ReadOnlyFlash& flash) {
  OsImageRange r;
  ShellState st;
  Context ctx{flash, st};
  File h;
  nand::OpenFlash(ctx, h);
  if (!h.valid() || !toc::TOC_Read(ctx, h)) {
    flash.TakeTrace();
    return r;
  }
  r.known = true;
  r.ttlSectors = st.g_TOC.id[st.g_dwNkImageIndex].dwTtlSectors;
  r.wanted = OsImageBlocks(r.ttlSectors);
  // Skipped blocks do not count towards wanted, so each one pushes the end of the range on by a
  // block. The device may end first, which leaves fewer blocks than wanted.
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

// The order of the tests decides. Bad comes before everything, and erased comes before the fixed
// areas, so an unwritten bootloader or OS image block shows as erased. Reserved is left for blocks
// with data outside the areas tested before it. inOsImage needs an element for each block of the
// flash.
BlockKind Classify(Context& ctx, const File& h, const sim::NandImage& nandImage,
                   std::uint32_t block, const std::vector<bool>& inOsImage) {
  std::uint32_t status = 0;
  nand::NandGetBlockStatus(ctx, h, block, &status);
  if (status & nand::kBlockStatusBad) return BlockKind::kBad;
  if (BlockErased(nandImage, block)) return BlockKind::kErased;
  if (block == nand::kStepLoaderBlock) return BlockKind::kStepLoader;
  if (block >= nand::kFirstEbootBlock && block < nand::kFirstEbootBlock + nand::kEbootBlocks) {
    return BlockKind::kBootloader;
  }
  if (block == nand::kTocBlock) return BlockKind::kToc;
  if (inOsImage[block]) return BlockKind::kOsImage;
  if (status & nand::kBlockStatusReserved) return BlockKind::kReserved;
  return BlockKind::kOther;
}

}  // namespace

const BlockKindInfo& KindInfo(BlockKind kind) {
  return kKindInfo[static_cast<std::size_t>(kind)];
}

bool ReadNandMap(const std::filesystem::path& dir, NandMap* map, std::string* error) {
  auto flash = ReadOnlyFlash::Open(dir, error);
  if (flash == nullptr) return false;
  map->blocks = flash->nand().blocks();
  map->os = FindOsImage(*flash);
  std::vector<bool> inOsImage(map->blocks, false);
  for (std::uint32_t b : map->os.blocks) inOsImage[b] = true;

  ShellState st;
  Context ctx{*flash, st};
  File h;
  nand::OpenFlash(ctx, h);
  // Emptied first, so that a map can be filled again; afterwards the counts add up to the number
  // of blocks.
  map->kinds.clear();
  map->counts = {};
  for (std::uint32_t b = 0; b < map->blocks; ++b) {
    const BlockKind k = Classify(ctx, h, flash->nand(), b, inOsImage);
    map->kinds.push_back(k);
    ++map->counts[static_cast<std::size_t>(k)];
  }
  h.reset();
  flash->TakeTrace();
  return true;
}

std::string OsImageLine(const NandMap& map, const std::string& tocFolder) {
  const OsImageRange& os = map.os;
  if (!os.known) {
    const std::string line = "OS image: unknown, block 5 holds no valid TOC";
    return tocFolder.empty() ? line : line + " (see 'qelmtool toc " + tocFolder + "')";
  }
  if (os.wanted == 0) return "OS image: none, the TOC's OS slot has dwTtlSectors 0";
  // With 0xC8 (200) pages, block 8 bad and all others written, the line reads "covers 4 blocks,
  // 6..10 (1 bad or reserved passed over); 4 of them hold data". The last number is lower when
  // blocks of the range are erased.
  std::string s = Format("OS image: dwTtlSectors 0x%X covers %u blocks", os.ttlSectors, os.wanted);
  if (!os.blocks.empty()) s += Format(", %u..%u", os.blocks.front(), os.blocks.back());
  if (os.skipped != 0) s += Format(" (%u bad or reserved passed over)", os.skipped);
  if (os.blocks.size() < os.wanted) {
    s += Format("; only %zu fit before the end of the device", os.blocks.size());
  }
  s += Format("; %u of them hold data", map.Count(BlockKind::kOsImage));
  return s;
}

std::vector<std::string> NandMapLines(const NandMap& map, const std::string& shown,
                                      const std::string& tocFolder) {
  std::vector<std::string> out;
  out.push_back(
      Format("NAND of %s: %u blocks of %u pages", shown.c_str(), map.blocks, nand::kPagesPerBlock));
  out.emplace_back();
  std::string line;
  for (std::uint32_t b = 0; b < map.blocks; ++b) {
    line.push_back(KindInfo(map.kinds[b]).symbol);
    if (line.size() == kBlocksPerLine || b + 1 == map.blocks) {
      // The label is the number of the row's first block. With 100 blocks the second row ends at b
      // = 99 with 36 symbols, and 100 - 36 gives 64.
      out.push_back(
          Format("%6u  %s", b + 1 - static_cast<std::uint32_t>(line.size()), line.c_str()));
      line.clear();
    }
  }
  out.emplace_back();
  for (std::size_t k = 0; k < kBlockKinds; ++k) {
    out.push_back(Format("  %c  %-12s %6u", kKindInfo[k].symbol, kKindInfo[k].name, map.counts[k]));
  }
  out.emplace_back();
  out.push_back(OsImageLine(map, tocFolder));
  return out;
}

void PrintNandMap(const NandMap& map, const std::string& dir) {
  for (const std::string& line : NandMapLines(map, dir, dir)) std::printf("%s\n", line.c_str());
}

// Only a missing valid TOC counts; bad blocks, or an image that runs past the end of the device,
// do not.
bool MapShowsFault(const NandMap& map) {
  return !map.os.known;
}

}  // namespace qelm::tool

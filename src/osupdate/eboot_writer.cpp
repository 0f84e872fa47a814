#include "osupdate/eboot_writer.h"

#include <string.h>

#include "nand/block_rules.h"
#include "nand/flash_driver.h"
#include "nand/nand_block.h"
#include "nand/nand_geometry.h"
#include "osupdate/block_rewrite.h"
#include "platform/trace.h"
#include "signature/listed_files.h"

namespace qelm {
namespace osupdate {
namespace {

// The step loader in block 0 and one full block for each of blocks 1 to 4.
const uint32_t kEbootSpan = nand::kStepLoaderSize + nand::kEbootBlocks * nand::kBlockDataSize;
const uint32_t kEbootBlockCount = 1 + nand::kEbootBlocks;

bool ReadFileIntoBuffer(Context& ctx, const File& file, uint8_t* fileBuffer, uint32_t bufferSize,
                        uint32_t* read) {
  uint32_t sizeHigh = 0;
  const uint32_t size = ctx.pf.getFileSize(file.get(), &sizeHigh);
  if (sizeHigh != 0 || size > bufferSize) {
    Trace(ctx.pf, QTEXT("WriteEBootImage: file of 0x%X bytes does not fit the buffer of 0x%X \r\n"),
          size, bufferSize);
    return false;
  }
  uint32_t got = 0;
  if (ctx.pf.readFile(file.get(), fileBuffer, size, &got) == 0 || got == 0) {
    Trace(ctx.pf, QTEXT("WriteEBootImage: ReadFile fail Error(%d) \r\n"),
          static_cast<int32_t>(ctx.pf.getLastError()));
    return false;
  }
  *read = got;
  return true;
}

// Where the data of a block of the bootloader area comes from in the file buffer.
const uint8_t* BlockSource(const uint8_t* fileBuffer, uint32_t block) {
  return block == nand::kStepLoaderBlock
             ? fileBuffer
             : fileBuffer + nand::kStepLoaderSize +
                   static_cast<size_t>(block - nand::kFirstEbootBlock) * nand::kBlockDataSize;
}

// True when the record of a block's page 0 carries the reserved mark the writer gives it.
bool CarriesReservedMark(const nand::SectorInfo& record) {
  nand::SectorInfo marked = record;
  nand::SetReservedMark(marked);
  return marked.bOEMReserved == record.bOEMReserved;
}

// Blocks 1 to 4 are judged before anything is erased: the bootloader has no room to move past a
// bad one, since block 5 holds the TOC, and a half-written bootloader area does not boot. The
// same reads tell whether page 0 of each already holds what the writer would put there: only
// then is the rest of the area compared (*firstPagesHeld), so a new bootloader reads nothing more.
bool BootloaderBlocksGood(Context& ctx, const File& flash, const uint8_t* fileBuffer,
                          bool* firstPagesHeld) {
  uint32_t good = 0;
  *firstPagesHeld = true;
  uint8_t page[nand::kPageDataSize];
  for (uint32_t block = nand::kFirstEbootBlock; block < nand::kFirstEbootBlock + nand::kEbootBlocks;
       ++block) {
    nand::SectorInfo record = nand::SectorInfo();
    if (nand::NandReadPage(ctx, flash, block * nand::kPagesPerBlock, page, &record) == 0) {
      // Without a record there is nothing to judge the block by; writing it would be a guess.
      Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage: NandReadPage fail \r\n"));
      *firstPagesHeld = false;
      continue;
    }
    if (nand::IsBadBySpareRecord(record)) {
      Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage: %d block is bad block \r\n"), block);
      *firstPagesHeld = false;
      continue;
    }
    *firstPagesHeld = *firstPagesHeld && CarriesReservedMark(record) &&
                      memcmp(page, BlockSource(fileBuffer, block), sizeof page) == 0;
    ++good;
  }
  if (good < nand::kEbootBlocks) {
    Trace(ctx.pf,
          QTEXT("[QelmShell] WriteEBootImage: %d good blocks before the TOC block, %d needed \r\n"),
          good, nand::kEbootBlocks);
    return false;
  }
  return true;
}

// The bootloader writer's lines for the steps of a block. Block 0 is written with the records
// the caller supplies; every other block keeps its own records and gains the reserved mark.
class EbootBlockWriter : public BlockWriter {
 public:
  virtual void TraceReadFail(Context& ctx, uint32_t block) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage: failed to read block (0x%x).\r\n"), block);
  }
  virtual void TraceErase(Context& ctx, uint32_t block) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage: Erase %d block \r\n"), block);
  }
  virtual void TraceEraseFail(Context& ctx, uint32_t block) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage: failed to erase block (0x%x).\r\n"), block);
  }
  virtual void TraceWrite(Context& ctx, uint32_t block) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage: Write %d block \r\n"), block);
  }
  virtual void TraceWriteFail(Context& ctx, uint32_t block) const {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage: failed to write block (0x%x).\r\n"), block);
  }
  virtual void Prepare(uint32_t block, uint8_t*, nand::SectorInfo* records) const {
    if (block != nand::kStepLoaderBlock) nand::SetReservedMark(records[0]);
  }
};

// True when the record the driver gives back for a page holds what was written in the fields the
// driver keeps: every field of the record, as the driver promises and as the TOC's own read-back
// relies on. The platform probe shows how a device's driver returns the spare area of block 0.
bool RecordReadsBack(const uint8_t* got, const nand::SectorInfo& written) {
  nand::SectorInfo read;
  memcpy(&read, got, sizeof read);
  return read.dwReserved1 == written.dwReserved1 && read.bOEMReserved == written.bOEMReserved &&
         read.bBadBlock == written.bBadBlock && read.wReserved2 == written.wReserved2;
}

// True when the pages just written to the block read back as written: eight pages for block 0,
// whose other pages stay erased, and 64 for every other block. Block 0's records are compared by
// nobody: the shell writes erased values there that no reader looks at, and a driver may keep its
// own in the step loader's spare area; its data is what the device starts from. A read that fails
// has not shown the block to be right either.
bool BlockReadsBack(Context& ctx, const File& flash, uint32_t block, const uint8_t* data,
                    const nand::SectorInfo* records) {
  const bool stepLoader = block == nand::kStepLoaderBlock;
  const uint32_t pages = stepLoader ? nand::kStepLoaderPages : nand::kPagesPerBlock;
  if (nand::NandSetSectorAddr(ctx, flash, block * nand::kPagesPerBlock) == 0) return false;
  nand::PageTransfer transfer;
  for (uint32_t page = 0; page < pages; ++page) {
    if (nand::NandReadSector(ctx, flash, transfer) == 0) return false;
    const uint8_t* got = transfer.bytes();
    const uint8_t* want = data + static_cast<size_t>(page) * nand::kPageDataSize;
    if (memcmp(got, want, nand::kPageDataSize) != 0 ||
        (!stepLoader && !RecordReadsBack(got + nand::kPageDataSize, records[page]))) {
      return false;
    }
  }
  return true;
}

// True when the whole bootloader area already holds what the writer would put there: the step
// loader's eight pages, with its checksum in place as the write puts it, and every page of blocks
// 1 to 4 (their page 0, with its mark, compared already). A read that fails has not shown it.
bool AreaHoldsBootloader(Context& ctx, const File& flash, uint8_t* fileBuffer) {
  const uint32_t total = nand::StepLoaderChecksum(fileBuffer);
  memcpy(fileBuffer + 8, &total, sizeof total);
  nand::PageTransfer transfer;
  for (uint32_t block = nand::kStepLoaderBlock; block < kEbootBlockCount; ++block) {
    const bool stepLoader = block == nand::kStepLoaderBlock;
    const uint32_t first = stepLoader ? 0 : 1;
    const uint32_t pages = stepLoader ? nand::kStepLoaderPages : nand::kPagesPerBlock;
    if (nand::NandSetSectorAddr(ctx, flash, block * nand::kPagesPerBlock + first) == 0) {
      return false;
    }
    const uint8_t* source = BlockSource(fileBuffer, block);
    for (uint32_t p = first; p < pages; ++p) {
      if (nand::NandReadSector(ctx, flash, transfer) == 0 ||
          memcmp(transfer.bytes(), source + static_cast<size_t>(p) * nand::kPageDataSize,
                 nand::kPageDataSize) != 0) {
        return false;
      }
    }
  }
  return true;
}

// A device whose bootloader area does not hold what was meant cannot start, and a program
// failure the driver does not report shows only here: every block is read back after its write,
// and one that differs is erased and written once more. A block that is still wrong fails the
// write, but the blocks after it are written all the same: left with the old bootloader's
// pieces they would make a mix of two, where the new one is whole but for that block.
bool WriteBlocks(Context& ctx, const File& flash, uint8_t* fileBuffer,
                 nand::SectorInfo* sectorInfoArray) {
  const EbootBlockWriter writer;
  uint8_t* source = fileBuffer;
  bool allReadBack = true;
  for (uint32_t block = nand::kStepLoaderBlock; block < kEbootBlockCount; ++block) {
    const BlockKeeps keeps = block == nand::kStepLoaderBlock ? kKeepNothing : kKeepRecords;
    if (!RewriteBlock(ctx, flash, writer, block, keeps, source, sectorInfoArray)) return false;
    if (!BlockReadsBack(ctx, flash, block, source, sectorInfoArray)) {
      Trace(ctx.pf,
            QTEXT("[QelmShell] WriteEBootImage: %d block does not read back as written, write ")
                QTEXT("it again \r\n"),
            block);
      // The block's own records were read before its first write and are in the array still.
      if (!RewriteBlock(ctx, flash, writer, block, kKeepNothing, source, sectorInfoArray)) {
        return false;
      }
      if (!BlockReadsBack(ctx, flash, block, source, sectorInfoArray)) {
        Trace(ctx.pf,
              QTEXT("[QelmShell] WriteEBootImage: %d block does not read back as written \r\n"),
              block);
        allReadBack = false;
      }
    }
    source += block == nand::kStepLoaderBlock ? nand::kStepLoaderSize : nand::kBlockDataSize;
  }
  return allReadBack;
}

}  // namespace

bool WriteEBootImage(Context& ctx, const File& flash, uint8_t* fileBuffer, uint32_t bufferSize,
                     nand::SectorInfo* sectorInfoArray) {
  const Char16* path = ctx.st.g_szImagePath.c_str();
  Trace(ctx.pf, QTEXT("WriteEBootImage ++ \r\n"));
  Trace(ctx.pf, QTEXT("Open EBoot image file... %s \r\n"), path);
  // The five blocks are always written from the buffer in full, whatever the file's size.
  if (fileBuffer == NULL || sectorInfoArray == NULL || bufferSize < kEbootSpan) {
    Trace(ctx.pf, QTEXT("[QelmShell] WriteEBootImage Invalid Parameter \r\n"));
    return false;
  }

  bool result = false;
  uint32_t read = 0;
  {
    const File file(ctx.pf, ctx.pf.createFile(path, kGenericRead, kShareNone, kOpenExisting, 0));
    if (!file.valid()) {
      Trace(ctx.pf, QTEXT("ERROR(%d)- Cannot open bootimage file\r\n"),
            static_cast<int32_t>(ctx.pf.getLastError()));
    } else if (ReadFileIntoBuffer(ctx, file, fileBuffer, bufferSize, &read) &&
               // A signed bootloader is held to its list in the buffer the blocks are written
               // from.
               signature::ListedBytesMatch(ctx, path, fileBuffer, read)) {
      Trace(ctx.pf, QTEXT("[QelmShell] dwBlock %d NumBlocks %d \r\n"), nand::kStepLoaderBlock,
            kEbootBlockCount);
      // Nothing is erased in a region that would not unlock. A bootloader already in place (its
      // package stayed on the flash disk with its files) is not erased and written again: a cut
      // in the middle of that would leave a device that cannot start.
      bool firstPagesHeld = false;
      if (nand::NandSetEbootFlag(ctx, flash, 1) != 0 &&
          BootloaderBlocksGood(ctx, flash, fileBuffer, &firstPagesHeld)) {
        if (firstPagesHeld && AreaHoldsBootloader(ctx, flash, fileBuffer)) {
          Trace(ctx.pf,
                QTEXT("[QelmShell] WriteEBootImage: the bootloader is already in place, nothing ")
                    QTEXT("is written \r\n"));
          result = true;
        } else {
          result = WriteBlocks(ctx, flash, fileBuffer, sectorInfoArray);
        }
      }
    }
  }
  // Cleared on every path past the parameter test, also when it was never set.
  nand::NandLockRegion(ctx, flash, nand::NandSetEbootFlag);
  Trace(ctx.pf, QTEXT("WriteEBootImage -- return %d \r\n"), result ? 1 : 0);
  return result;
}

}  // namespace osupdate
}  // namespace qelm

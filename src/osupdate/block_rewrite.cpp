#include "osupdate/block_rewrite.h"

#include "nand/flash_driver.h"
#include "nand/nand_block.h"

namespace qelm {
namespace osupdate {

bool RewriteBlock(Context& ctx, const File& flash, const BlockWriter& writer, uint32_t block,
                  BlockKeeps keeps, uint8_t* data, nand::SectorInfo* records) {
  if (keeps != kKeepNothing &&
      nand::NandReadBlock(ctx, flash, block, keeps == kKeepDataAndRecords ? data : NULL, records) ==
          0) {
    writer.TraceReadFail(ctx, block);
    return false;
  }
  writer.Prepare(block, data, records);
  writer.TraceErase(ctx, block);
  if (nand::NandEraseBlock(ctx, flash, block) == 0) {
    writer.TraceEraseFail(ctx, block);
    return false;
  }
  writer.TraceWrite(ctx, block);
  if (nand::NandWriteBlock(ctx, flash, block, data, records) == 0) {
    writer.TraceWriteFail(ctx, block);
    return false;
  }
  return true;
}

}  // namespace osupdate
}  // namespace qelm

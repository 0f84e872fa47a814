// The read / erase / write of one flash block that both image writers make. What a block keeps
// through the erase (its spare records, and for the first OS block its page 0) is read first;
// the writer then fills in what changes, and the block is erased and written. Each writer names
// the steps in its own trace lines.
#pragma once

#include "core/shell_state.h"
#include "nand/sector_info.h"
#include "platform/handles.h"
#include "platform/portable.h"

namespace qelm {
namespace osupdate {

class BlockWriter {
 public:
  virtual ~BlockWriter() {}

  virtual void TraceReadFail(Context& ctx, uint32_t block) const = 0;
  // Before the erase; a writer that announces nothing there does nothing.
  virtual void TraceErase(Context& ctx, uint32_t block) const = 0;
  virtual void TraceEraseFail(Context& ctx, uint32_t block) const = 0;
  virtual void TraceWrite(Context& ctx, uint32_t block) const = 0;
  virtual void TraceWriteFail(Context& ctx, uint32_t block) const = 0;
  // Between the read and the erase: data and records hold what the block keeps and receive
  // what it is to hold. Nothing by default.
  virtual void Prepare(uint32_t block, uint8_t* data, nand::SectorInfo* records) const {
    (void)block;
    (void)data;
    (void)records;
  }
};

// What is read of the block before its erase.
enum BlockKeeps {
  kKeepNothing,        // the records are used as the caller holds them
  kKeepRecords,        // the 64 spare records, into records
  kKeepDataAndRecords  // the 64 pages into data as well
};

// Reads what the block keeps, lets the writer prepare, erases the block and writes data with
// records (8 pages for block 0, 64 for any other). false at the first step that fails, after
// the writer's line for it.
bool RewriteBlock(Context& ctx, const File& flash, const BlockWriter& writer, uint32_t block,
                  BlockKeeps keeps, uint8_t* data, nand::SectorInfo* records);

}  // namespace osupdate
}  // namespace qelm

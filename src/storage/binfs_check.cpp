#include "storage/binfs_check.h"

#include <stddef.h>

#include "platform/handles.h"
#include "platform/platform.h"
#include "platform/portable.h"
#include "platform/trace.h"

namespace qelm {
namespace storage {

namespace {

const Char16 kBinfsPartition[] = QTEXT("Part00");

// A name field of the partition record as terminated text, whatever the storage manager put in.
template <size_t N>
struct TerminatedName {
  explicit TerminatedName(const Char16 (&field)[N]) {
    size_t len = 0;
    while (len < N && field[len] != 0) {
      text[len] = field[len];
      ++len;
    }
    text[len] = 0;
  }
  Char16 text[N + 1];
};

bool SameText(const Char16* a, const Char16* b) {
  size_t i = 0;
  while (a[i] != 0 && a[i] == b[i]) ++i;
  return a[i] == b[i];
}

// The log is UTF-16 little-endian text on every host, without byte-order mark or terminating zero.
void WriteLogLine(Context& ctx) {
  const File log(ctx.pf, ctx.pf.createFile(kBinfsLog, kGenericRead | kGenericWrite, kShareNone,
                                           kOpenAlways, 0));
  if (!log.valid()) return;
  LocalTime now;
  ctx.pf.getLocalTime(&now);
  const Line16 line = Format(QTEXT("Check BINFS: %4d/%2d/%2d %2d:%2d \r\n"), now.year, now.month,
                             now.day, now.hour, now.minute);
  // The line is formatted into a path-sized buffer on the device; it never grows past that.
  const size_t units = line.length < kMaxPath - 1 ? line.length : kMaxPath - 1;
  uint8_t bytes[2 * (kMaxPath - 1)];
  for (size_t i = 0; i < units; ++i) {
    const uint32_t c = static_cast<uint32_t>(line.text[i]);
    bytes[2 * i] = static_cast<uint8_t>(c & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(c >> 8);
  }
  // Opened without truncation, so the position is the start of the file.
  uint32_t written = 0;
  static_cast<void>(ctx.pf.writeFile(log.get(), bytes, static_cast<uint32_t>(2 * units), &written));
}

void CheckFirstPartition(Context& ctx, const PartitionInfo& info) {
  const TerminatedName<kPartitionNameSize> name(info.partitionName);
  const TerminatedName<kFileSystemNameSize> fileSystem(info.fileSystem);
  Trace(ctx.pf, QTEXT("===============Partition Info====================\r\n"));
  Trace(ctx.pf, QTEXT("PartitionName\t==%s \r\n"), name.text);
  Trace(ctx.pf, QTEXT("FileSys\t\t\t==%s \r\n"), fileSystem.text);
  Trace(ctx.pf, QTEXT("NumSectors\t\t==0x%X \r\n"), static_cast<uint32_t>(info.numSectors));
  Trace(ctx.pf, QTEXT("==================================================\r\n"));

  // Only the first partition counts, and only under its exact name.
  if (!SameText(name.text, kBinfsPartition)) return;
  Trace(ctx.pf, QTEXT("[QelmShell]CheckBINFS: BINFS is exist \r\n"));
  if (info.numSectors >= kMinBinfsSectors) {
    ctx.pf.deleteFile(kBinfsLog);
    return;
  }
  Trace(ctx.pf, QTEXT("[QelmShell]CheckBINFS: BINFS size is wrong size \r\n"));
  WriteLogLine(ctx);
}

}  // namespace

void CheckBINFS(Context& ctx) {
  Store store(ctx.pf, ctx.pf.openStore(kStoreName));
  if (!store.valid()) return;
  PartitionInfo info;
  PartitionSearch search(ctx.pf, ctx.pf.findFirstPartition(store.get(), &info));
  if (!search.valid()) {
    Trace(ctx.pf, QTEXT("[QelmShell]CheckBINFS: FindFirstPartition fail \r\n"));
  } else {
    CheckFirstPartition(ctx, info);
  }
  // The store is closed before the partition search, as the device has always done.
  store.reset();
  search.reset();
}

}  // namespace storage
}  // namespace qelm

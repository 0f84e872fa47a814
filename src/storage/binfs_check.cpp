#include "storage/binfs_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles.h"
#include "platform/platform.h"
#include "platform/trace.h"

namespace qelm::storage {

namespace {

constexpr char16_t kStoreName[] = u"DSK1:";
constexpr std::u16string_view kBinfsPartition = u"Part00";

// A name field of the partition record as terminated text, whatever the storage manager put in.
template <std::size_t N>
std::u16string Terminated(const char16_t (&field)[N]) {
  std::size_t len = 0;
  while (len < N && field[len] != 0) ++len;
  return std::u16string(field, len);
}

// The log is UTF-16 little-endian text on every host, without byte-order mark or terminating zero.
void WriteLogLine(Context& ctx) {
  const pf::File log = pf::OpenFile(ctx.pf, kBinfsLog, pf::kGenericRead | pf::kGenericWrite,
                                    pf::kShareNone, pf::kOpenAlways);
  if (!log.valid()) return;
  pf::LocalTime now;
  ctx.pf.getLocalTime(&now);
  std::u16string line = trace::Format(u"Check BINFS: %4d/%2d/%2d %2d:%2d \r\n", now.year, now.month,
                                      now.day, now.hour, now.minute);
  // The line is formatted into a path-sized buffer on the device; it never grows past that.
  if (line.size() > pf::kMaxPath - 1) line.resize(pf::kMaxPath - 1);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(line.size() * 2);
  for (const char16_t c : line) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // Opened without truncation, so the position is the start of the file.
  std::uint32_t written = 0;
  static_cast<void>(ctx.pf.writeFile(log.get(), bytes.data(),
                                     static_cast<std::uint32_t>(bytes.size()), &written));
}

void CheckFirstPartition(Context& ctx, const pf::PartitionInfo& info) {
  const std::u16string name = Terminated(info.partitionName);
  const std::u16string fileSystem = Terminated(info.fileSystem);
  trace::Trace(ctx.pf, u"===============Partition Info====================\r\n");
  trace::Trace(ctx.pf, u"PartitionName\t==%s \r\n", name.c_str());
  trace::Trace(ctx.pf, u"FileSys\t\t\t==%s \r\n", fileSystem.c_str());
  trace::Trace(ctx.pf, u"NumSectors\t\t==0x%X \r\n", static_cast<std::uint32_t>(info.numSectors));
  trace::Trace(ctx.pf, u"==================================================\r\n");

  // Only the first partition counts, and only under its exact name.
  if (name != kBinfsPartition) return;
  trace::Trace(ctx.pf, u"[QelmShell]CheckBINFS: BINFS is exist \r\n");
  if (info.numSectors >= kMinBinfsSectors) {
    ctx.pf.deleteFile(kBinfsLog);
    return;
  }
  trace::Trace(ctx.pf, u"[QelmShell]CheckBINFS: BINFS size is wrong size \r\n");
  WriteLogLine(ctx);
}

}  // namespace

void CheckBINFS(Context& ctx) {
  pf::Store store(ctx.pf, ctx.pf.openStore(kStoreName));
  if (!store.valid()) return;
  pf::PartitionInfo info{};
  pf::PartitionSearch search(ctx.pf, ctx.pf.findFirstPartition(store.get(), &info));
  if (!search.valid()) {
    trace::Trace(ctx.pf, u"[QelmShell]CheckBINFS: FindFirstPartition fail \r\n");
  } else {
    CheckFirstPartition(ctx, info);
  }
  // The store is closed before the partition search, as the device has always done.
  store.reset();
  search.reset();
}

}  // namespace qelm::storage

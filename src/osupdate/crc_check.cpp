#include "osupdate/crc_check.h"

#include <string.h>

#include "osupdate/crc32.h"
#include "platform/handles.h"
#include "platform/trace.h"
#include "signature/listed_files.h"

namespace qelm {
namespace osupdate {
namespace {

RawHandle OpenForReading(Context& ctx, const Char16* path) {
  return ctx.pf.createFile(path, kGenericRead, kShareNone, kOpenExisting, 0);
}

}  // namespace

bool CheckCRCFile(Context& ctx, const Char16* path) {
  const File file(ctx.pf, OpenForReading(ctx, path));
  if (!file.valid()) {
    Trace(ctx.pf, QTEXT("CheckCRCFile: CreateFile %s fail r\n"), path);
    return false;
  }
  uint32_t sizeHigh = 0;
  const uint32_t size = ctx.pf.getFileSize(file.get(), &sizeHigh);

  // Even a file of a few bytes needs its sidecar: this check is all that stands between a
  // truncated bootloader file and the bootloader blocks.
  PathBuffer sidecarPath;
  if (!sidecarPath.Assign(path, kSidecarSuffix)) {
    Trace(ctx.pf, QTEXT("CheckCRCFile: no room for the sidecar path of %s \r\n"), path);
    return false;
  }
  const File sidecar(ctx.pf, OpenForReading(ctx, sidecarPath.c_str()));
  if (!sidecar.valid()) {
    Trace(ctx.pf, QTEXT("CheckCRCFile: CreateFile %s fail \r\n"), sidecarPath.c_str());
    return false;
  }

  HeapBlock chunk(ctx.pf, kCrcChunkSize);
  if (!chunk.valid()) {
    Trace(ctx.pf, QTEXT("CheckCRCFile: malloc fail \r\n"));
    return false;
  }
  uint32_t carried = 0;
  uint32_t remaining = size;
  while (remaining > 0) {
    const uint32_t n = remaining < kCrcChunkSize ? remaining : kCrcChunkSize;
    memset(chunk.bytes(), 0, kCrcChunkSize);
    uint32_t got = 0;
    if (ctx.pf.readFile(file.get(), chunk.bytes(), n, &got) == 0) {
      Trace(ctx.pf, QTEXT("CheckCRCFile: ReadFile %s fail \r\n"), path);
      return false;
    }
    if (got == 0) {
      Trace(ctx.pf, QTEXT("CheckCRCFile: ReadFile %s fail. dwRead is 0 \r\n"), path);
      return false;
    }
    carried = Crc32Update(chunk.bytes(), got, carried);
    remaining -= n;
  }

  // A sidecar shorter than four bytes reads as if its missing high-order bytes were zero.
  uint8_t stored[4] = {};
  uint32_t got = 0;
  if (ctx.pf.readFile(sidecar.get(), stored, sizeof stored, &got) == 0) {
    Trace(ctx.pf, QTEXT("CheckCRCFile: ReadFile %s fail \r\n"), sidecarPath.c_str());
    return false;
  }
  // A signed sidecar is held to its list over the bytes just read and whatever follows them.
  signature::ListedRead listed(ctx, sidecarPath.c_str());
  listed.Add(stored, got);
  if (!listed.RestMatches(sidecar)) return false;
  const uint32_t expected =
      static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
      static_cast<uint32_t>(stored[2]) << 16 | static_cast<uint32_t>(stored[3]) << 24;
  if (expected != carried) {
    Trace(ctx.pf, QTEXT("CheckCRCFile: CRC is not match. CAL: 0x%X READ: 0x%X \r\n"), carried,
          expected);
    return false;
  }
  Trace(ctx.pf, QTEXT("CheckCRCFile: Check CRC of %s success \r\n"), path);
  return true;
}

}  // namespace osupdate
}  // namespace qelm

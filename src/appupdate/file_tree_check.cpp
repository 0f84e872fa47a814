#include "appupdate/file_tree_check.h"

#include <stddef.h>
#include <string.h>

#include "appupdate/tree_walk.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm {
namespace appupdate {

namespace {

// The two files are compared piece by piece, so memory stays the same whatever their size.
const uint32_t kComparePiece = 64u * 1024u;

// Reads exactly count bytes; a read that delivers fewer has not read the file.
bool ReadPiece(Context& ctx, const File& file, unsigned char* buffer, uint32_t count) {
  uint32_t got = 0;
  return ctx.pf.readFile(file.get(), buffer, count, &got) != 0 && got == count;
}

int CompareOneFile(Context& ctx, const PathBuffer& source, const PathBuffer& copy) {
  const File src(ctx.pf,
                 ctx.pf.createFile(source.c_str(), kGenericRead, kShareNone, kOpenExisting, 0));
  const File dst(ctx.pf,
                 ctx.pf.createFile(copy.c_str(), kGenericRead, kShareNone, kOpenExisting, 0));
  if (!src.valid() || !dst.valid()) {
    Trace(ctx.pf, QTEXT("CheckExeFile: CreateFile fail %s \r\n"), source.c_str());
    return 0;
  }

  // Only the low words are compared: the device's volumes hold no file of 4 GiB.
  uint32_t high = 0;
  const uint32_t srcSize = ctx.pf.getFileSize(src.get(), &high);
  const uint32_t dstSize = ctx.pf.getFileSize(dst.get(), &high);
  Trace(ctx.pf, QTEXT("CheckExeFile: size %d - %d \r\n"), static_cast<int32_t>(srcSize),
        static_cast<int32_t>(dstSize));
  if (srcSize != dstSize) {
    Trace(ctx.pf, QTEXT("CheckExeFile: file size is not match \r\n"));
    return 0;
  }

  // At least one byte each, so that two empty files still get their (empty) read.
  const size_t pieceSize = srcSize < kComparePiece ? (srcSize == 0 ? 1 : srcSize) : kComparePiece;
  const HeapBlock srcBuf(ctx.pf, pieceSize);
  const HeapBlock dstBuf(ctx.pf, pieceSize);
  if (!srcBuf.valid() || !dstBuf.valid()) {
    Trace(ctx.pf, QTEXT("CheckExeFile: malloc fail \r\n"));
    return 0;
  }

  uint32_t remaining = srcSize;
  do {
    const uint32_t count = remaining < kComparePiece ? remaining : kComparePiece;
    if (!ReadPiece(ctx, src, srcBuf.bytes(), count)) {
      Trace(ctx.pf, QTEXT("CheckExeFile: ReadFile %s fail \r\n"), source.c_str());
      return 0;
    }
    if (!ReadPiece(ctx, dst, dstBuf.bytes(), count)) {
      Trace(ctx.pf, QTEXT("CheckExeFile: ReadFile %s fail \r\n"), copy.c_str());
      return 0;
    }
    if (memcmp(srcBuf.bytes(), dstBuf.bytes(), count) != 0) {
      Trace(ctx.pf, QTEXT("CheckExeFile: Two files are not same %s and %s fail \r\n"),
            source.c_str(), copy.c_str());
      return 0;
    }
    remaining -= count;
  } while (remaining != 0);
  return 1;
}

class CheckRoutine : public TwoTreeRoutine {
 public:
  virtual void TraceEnter(Context& ctx, const Char16* source, const Char16* copy) const {
    Trace(ctx.pf, QTEXT("OSUPDATE: +CheckExeFile %s %s \r\n"), source, copy);
  }
  virtual void TraceLeave(Context& ctx) const {
    Trace(ctx.pf, QTEXT("OSUPDATE: -CheckExeFile \r\n"));
  }
  // What cannot be listed cannot be verified either.
  virtual void TraceFail(Context& ctx) const {
    Trace(ctx.pf, QTEXT("CheckExeFile: CheckExeFile fail \r\n"));
  }
  virtual void TraceUnfitFile(Context& ctx, const Char16* name) const {
    Trace(ctx.pf, QTEXT("CheckExeFile: CreateFile fail %s \r\n"), name);
  }
  virtual int EachFile(Context& ctx, const PathBuffer& from, const PathBuffer& to) const {
    return CompareOneFile(ctx, from, to);
  }
};

}  // namespace

int CheckExeFile(Context& ctx, const Char16* source, const Char16* copy) {
  const CheckRoutine routine;
  return WalkTwoTrees(ctx, routine, source, copy);
}

}  // namespace appupdate
}  // namespace qelm

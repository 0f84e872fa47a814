#include <cstddef>
#include <cstring>

#include "appupdate/file_tree.h"
#include "appupdate/tree_walk.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "platform/trace.h"

namespace qelm::appupdate {

namespace {

// The two files are compared piece by piece, so memory stays the same whatever their size.
constexpr std::uint32_t kComparePiece = 64u * 1024u;

// Reads exactly count bytes; a read that delivers fewer has not read the file.
bool ReadPiece(Context& ctx, const pf::File& file, unsigned char* buffer, std::uint32_t count) {
  std::uint32_t got = 0;
  return ctx.pf.readFile(file.get(), buffer, count, &got) != 0 && got == count;
}

int CompareOneFile(Context& ctx, const PathBuffer& source, const PathBuffer& copy) {
  const pf::File src =
      pf::OpenFile(ctx.pf, source.c_str(), pf::kGenericRead, pf::kShareNone, pf::kOpenExisting);
  const pf::File dst =
      pf::OpenFile(ctx.pf, copy.c_str(), pf::kGenericRead, pf::kShareNone, pf::kOpenExisting);
  if (!src.valid() || !dst.valid()) {
    trace::Trace(ctx.pf, u"CheckExeFile: CreateFile fail %s \r\n", source.c_str());
    return 0;
  }

  // Only the low words are compared: the device's volumes hold no file of 4 GiB.
  std::uint32_t high = 0;
  const std::uint32_t srcSize = ctx.pf.getFileSize(src.get(), &high);
  const std::uint32_t dstSize = ctx.pf.getFileSize(dst.get(), &high);
  trace::Trace(ctx.pf, u"CheckExeFile: size %d - %d \r\n", static_cast<std::int32_t>(srcSize),
               static_cast<std::int32_t>(dstSize));
  if (srcSize != dstSize) {
    trace::Trace(ctx.pf, u"CheckExeFile: file size is not match \r\n");
    return 0;
  }

  // At least one byte each, so that two empty files still get their (empty) read.
  const std::size_t pieceSize =
      srcSize < kComparePiece ? (srcSize == 0 ? 1 : srcSize) : kComparePiece;
  const pf::HeapBlock srcBuf(ctx.pf, pieceSize);
  const pf::HeapBlock dstBuf(ctx.pf, pieceSize);
  if (!srcBuf.valid() || !dstBuf.valid()) {
    trace::Trace(ctx.pf, u"CheckExeFile: malloc fail \r\n");
    return 0;
  }

  std::uint32_t remaining = srcSize;
  do {
    const std::uint32_t count = remaining < kComparePiece ? remaining : kComparePiece;
    if (!ReadPiece(ctx, src, srcBuf.as(), count)) {
      trace::Trace(ctx.pf, u"CheckExeFile: ReadFile %s fail \r\n", source.c_str());
      return 0;
    }
    if (!ReadPiece(ctx, dst, dstBuf.as(), count)) {
      trace::Trace(ctx.pf, u"CheckExeFile: ReadFile %s fail \r\n", copy.c_str());
      return 0;
    }
    if (std::memcmp(srcBuf.as(), dstBuf.as(), count) != 0) {
      trace::Trace(ctx.pf, u"CheckExeFile: Two files are not same %s and %s fail \r\n",
                   source.c_str(), copy.c_str());
      return 0;
    }
    remaining -= count;
  } while (remaining != 0);
  return 1;
}

class CheckRoutine : public TwoTreeRoutine {
 public:
  virtual void TraceEnter(Context& ctx, const char16_t* source, const char16_t* copy) const {
    trace::Trace(ctx.pf, u"OSUPDATE: +CheckExeFile %s %s \r\n", source, copy);
  }
  virtual void TraceLeave(Context& ctx) const {
    trace::Trace(ctx.pf, u"OSUPDATE: -CheckExeFile \r\n");
  }
  // What cannot be listed cannot be verified either.
  virtual void TraceFail(Context& ctx) const {
    trace::Trace(ctx.pf, u"CheckExeFile: CheckExeFile fail \r\n");
  }
  virtual void TraceUnfitFile(Context& ctx, const char16_t* name) const {
    trace::Trace(ctx.pf, u"CheckExeFile: CreateFile fail %s \r\n", name);
  }
  virtual int EachFile(Context& ctx, const PathBuffer& from, const PathBuffer& to) const {
    return CompareOneFile(ctx, from, to);
  }
};

}  // namespace

int CheckExeFile(Context& ctx, const char16_t* source, const char16_t* copy) {
  const CheckRoutine routine;
  return WalkTwoTrees(ctx, routine, source, copy);
}

}  // namespace qelm::appupdate

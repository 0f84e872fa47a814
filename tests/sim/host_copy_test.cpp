// copyFileEx: pieces of 64 KiB, the progress reports, cancelling, flags and attributes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_helpers.h"
#include "platform/handles.h"

namespace qelm {
namespace {

using hosttest::OpenFile;

// Only the outcome of the handle check is kept, not the handles themselves.
struct Report {
  std::int64_t total, transferred, streamSize, streamTransferred;
  std::uint32_t stream, reason;
  bool handlesValid;
};

// Reaches the callback through the context pointer of copyFileEx, so it has to outlive the call.
// With answerAt left at 0 the copy runs to its end: the count it is compared with is at least 1.
struct Recorder {
  std::vector<Report> reports;
  std::uint32_t answerAt = 0;  // the report (1-based) that answers `answer`
  std::uint32_t answer = 0;
};

// Stores the report first and compares the count afterwards, which is what makes answerAt 1-based:
// with answerAt = 2 the second report gets the answer and the others get kProgressContinue.
std::uint32_t Record(std::int64_t total, std::int64_t transferred, std::int64_t streamSize,
                     std::int64_t streamTransferred, std::uint32_t stream, std::uint32_t reason,
                     RawHandle src, RawHandle dst, void* context) {
  auto* r = static_cast<Recorder*>(context);
  r->reports.push_back({total, transferred, streamSize, streamTransferred, stream, reason,
                        src != kInvalidHandle && dst != kInvalidHandle && src != dst});
  return r->reports.size() == r->answerAt ? r->answer : kProgressContinue;
}

class HostCopy : public ::testing::Test {
 protected:
  // Reads the host's file directly, not through the simulated platform. A missing file gives an
  // empty string too, so existence needs a check of its own.
  std::string Content(const std::string& devicePath) {
    std::ifstream in(dev_.Host(devicePath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::DeviceFixture dev_;
};

TEST_F(HostCopy, ReportsBeforeTheFirstPieceAndAfterEveryPiece) {
  struct Case {
    std::size_t size;
    std::vector<std::int64_t> transferred;
  };
  // One report at 0, then one for each piece with the running total. 65536 bytes are exactly one
  // piece, with no empty piece after it; 200000 are three full pieces (196608) and a last one of
  // 3392.
  const Case cases[] = {
      {0, {0}},
      {1, {0, 1}},
      {65536, {0, 65536}},
      {65537, {0, 65536, 65537}},
      {200000, {0, 65536, 131072, 196608, 200000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    dev_.WriteFile("\\flashdisk\\src.bin", bytes);
    // A boot for each case, so that the count of mutating operations checked at the end belongs to
    // this copy alone.
    Context& ctx = dev_.Start();
    Recorder rec;
    ASSERT_TRUE(ctx.pf.copyFileEx(u"\\flashdisk\\src.bin", u"\\NAND\\dst.bin", Record, &rec,
                                  nullptr, kCopyFileRestartable));
    std::vector<std::int64_t> seen;
    for (std::size_t i = 0; i < rec.reports.size(); ++i) {
      const Report& r = rec.reports[i];
      seen.push_back(r.transferred);
      EXPECT_EQ(r.total, static_cast<std::int64_t>(c.size));
      // The file is copied as a single stream, so the stream's figures equal those of the whole
      // copy.
      EXPECT_EQ(r.streamSize, r.total);
      EXPECT_EQ(r.streamTransferred, r.transferred);
      EXPECT_EQ(r.stream, 1u);
      EXPECT_EQ(r.reason, i == 0 ? kCallbackStreamSwitch : kCallbackChunkFinished);
      EXPECT_TRUE(r.handlesValid);
    }
    EXPECT_EQ(seen, c.transferred);
    dev_.Finish();
    EXPECT_EQ(Content("\\NAND\\dst.bin"), bytes);
    EXPECT_TRUE(dev_.Violations().empty());
    // The target's creation and every piece are mutating operations.
    EXPECT_EQ(dev_.session().mutatingOps(), c.transferred.size());
  }
}

TEST_F(HostCopy, ACallbackThatDoesNotContinueCancelsTheCopy) {
  dev_.WriteFile("\\flashdisk\\src.bin", std::string(200000, 'x'));
  Context& ctx = dev_.Start();
  for (std::uint32_t answer : {1u, 2u}) {
    Recorder rec;
    // The second report follows the first 64 KiB, so the copy is cancelled with data already
    // transferred. The partial target must still be gone afterwards, even with the restartable
    // flag.
    rec.answerAt = 2;
    rec.answer = answer;
    EXPECT_FALSE(ctx.pf.copyFileEx(u"\\flashdisk\\src.bin", u"\\NAND\\dst.bin", Record, &rec,
                                   nullptr, kCopyFileRestartable));
    EXPECT_EQ(ctx.pf.getLastError(), 1235u);
    EXPECT_EQ(rec.reports.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(dev_.Host("\\NAND\\dst.bin")));
  }
  // Quiet: the copy goes on without further reports.
  Recorder quiet;
  // Without this answer 200000 bytes would bring five reports, one at 0 and four for the pieces.
  quiet.answerAt = 1;
  quiet.answer = 3;
  EXPECT_TRUE(
      ctx.pf.copyFileEx(u"\\flashdisk\\src.bin", u"\\NAND\\dst.bin", Record, &quiet, nullptr, 0));
  EXPECT_EQ(quiet.reports.size(), 1u);
  // A cancel flag that is already set stops the copy before it starts.
  int cancel = 1;
  EXPECT_FALSE(ctx.pf.copyFileEx(u"\\flashdisk\\src.bin", u"\\NAND\\other.bin", nullptr, nullptr,
                                 &cancel, 0));
  EXPECT_EQ(ctx.pf.getLastError(), 1235u);
  dev_.Finish();
  EXPECT_TRUE(dev_.Violations().empty());
}

TEST_F(HostCopy, FlagsTargetsAndAttributes) {
  dev_.WriteFile("\\flashdisk\\src.bin", "new");
  dev_.WriteFile("\\flashdisk\\ro.bin", "read-only source");
  dev_.SetReadOnly("\\flashdisk\\ro.bin");
  dev_.WriteFile("\\NAND\\dst.bin", "old");
  Context& ctx = dev_.Start();
  Platform& p = ctx.pf;
  // Has to come before the copy that replaces the target, since it shows that a refused copy
  // leaves the old content alone.
  EXPECT_FALSE(p.copyFileEx(u"\\flashdisk\\src.bin", u"\\NAND\\dst.bin", nullptr, nullptr, nullptr,
                            kCopyFileFailIfExists));
  EXPECT_EQ(p.getLastError(), kErrorFileExists);
  EXPECT_EQ(Content("\\NAND\\dst.bin"), "old");
  // The target is spelt in other letter case and must reach the existing dst.bin, not make a
  // second file beside it.
  EXPECT_TRUE(p.copyFileEx(u"\\flashdisk\\src.bin", u"\\nand\\DST.BIN", nullptr, nullptr, nullptr,
                           kCopyFileRestartable));
  EXPECT_EQ(Content("\\NAND\\dst.bin"), "new");
  EXPECT_FALSE(
      p.copyFileEx(u"\\flashdisk\\none.bin", u"\\NAND\\x.bin", nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(p.getLastError(), kErrorFileNotFound);
  EXPECT_FALSE(p.copyFileEx(u"\\flashdisk\\src.bin", u"\\NAND\\nofolder\\x.bin", nullptr, nullptr,
                            nullptr, 0));
  EXPECT_EQ(p.getLastError(), kErrorPathNotFound);
  EXPECT_FALSE(p.copyFileEx(u"\\flashdisk", u"\\NAND\\x", nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(p.getLastError(), kErrorAccessDenied);
  // The read-only attribute travels with the copy.
  EXPECT_TRUE(
      p.copyFileEx(u"\\flashdisk\\ro.bin", u"\\NAND\\ro.bin", nullptr, nullptr, nullptr, 0));
  FindData fd;
  Search s(p, p.findFirstFile(u"\\NAND\\ro.bin", &fd));
  ASSERT_TRUE(s.valid());
  // Compared for equality, so the copy may carry no other attribute bit beside read-only.
  EXPECT_EQ(fd.attributes, kAttrReadOnly);
  s.reset();
  // A source held open unshared cannot be copied.
  File held = OpenFile(p, u"\\flashdisk\\src.bin", kGenericRead, 0, kOpenExisting);
  EXPECT_FALSE(
      p.copyFileEx(u"\\flashdisk\\src.bin", u"\\NAND\\y.bin", nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(p.getLastError(), kErrorSharingViolation);
}

}  // namespace
}  // namespace qelm

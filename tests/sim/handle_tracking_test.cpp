// Every handle is tracked: leaks, double closes, uses after close and wrong release calls are
// violations.
#include <gtest/gtest.h>

#include "host_helpers.h"
#include "platform/handles.h"

#include <functional>

namespace qelm {
namespace {

// Searches for a fragment in any entry, so the tests depend neither on the order of the reports
// nor on their full wording.
bool Mentions(const std::vector<std::string>& violations, const std::string& text) {
  for (const std::string& v : violations) {
    if (v.find(text) != std::string::npos) return true;
  }
  return false;
}

// Uses the raw calls and keeps the handles bare on purpose: the owning wrappers would release them
// and there would be nothing to report. Each kind of handle is left open once, and Finish turns
// what remains into violations.
TEST(HandleTracking, HandlesStillOpenAtTheEndAreViolations) {
  testing::DeviceFixture dev;
  Platform& p = dev.Start().pf;
  FindData fd;
  PartitionInfo info;
  ASSERT_NE(p.createFile(u"\\windows\\success.wav", kGenericRead, 0, kOpenExisting, 0),
            kInvalidHandle);
  ASSERT_NE(p.findFirstFile(u"\\windows\\*.wav", &fd), kInvalidHandle);
  ASSERT_NE(p.createFile(u"BRL1:", kGenericRead | kGenericWrite, kShareRead | kShareWrite,
                         kOpenExisting, 0),
            kInvalidHandle);
  const RawHandle store = p.openStore(u"DSK1:");
  ASSERT_NE(store, kInvalidHandle);
  // The search is opened on the store but tracked separately, so both are reported.
  ASSERT_NE(p.findFirstPartition(store, &info), kInvalidHandle);
  ProcessInfo proc;
  ASSERT_TRUE(p.createProcess(u"\\NAND\\APPS\\ZunTask.exe", nullptr, &proc));
  // Heap leaks are summed into one report with a block count and a byte total, here 1 and 64.
  void* block = p.heapAlloc(64);
  ASSERT_NE(block, nullptr);
  dev.Finish();
  const auto v = dev.Violations();
  EXPECT_EQ(v.size(), 6u);  // five handles, one heap report; the process handles are exempt
  EXPECT_TRUE(Mentions(v, "file \\windows\\success.wav"));
  EXPECT_TRUE(Mentions(v, "search \\windows\\*.wav"));
  EXPECT_TRUE(Mentions(v, "driver BRL1:"));
  EXPECT_TRUE(Mentions(v, "store DSK1:"));
  EXPECT_TRUE(Mentions(v, "partition search"));
  EXPECT_TRUE(Mentions(v, "1 heap block(s) of 64 bytes"));
  // The same six must appear in the fixture's list, as single events and as the count in the
  // closing event.
  EXPECT_EQ(dev.Events("violation").size(), 6u);
  EXPECT_EQ(hosttest::J(dev.Events("end")[0])["violations"], 6);
}

// Each misuse must return 0 and leave exactly one violation. The lambdas therefore clean up
// properly after the wrong call, or a leak would add a second report.
TEST(HandleTracking, MisusedHandlesAreViolations) {
  struct Case {
    const char* what;
    std::function<int(Platform&)> misuse;
    const char* mentions;
  };
  const Case cases[] = {
      {"closed twice",
       [](Platform& p) {
         const RawHandle h =
             p.createFile(u"\\windows\\reboot.wav", kGenericRead, 0, kOpenExisting, 0);
         p.closeHandle(h);
         // The first close was correct; this one is refused and reported.
         return p.closeHandle(h);
       },
       "closed twice"},
      {"used after its close",
       [](Platform& p) {
         const RawHandle h =
             p.createFile(u"\\windows\\reboot.wav", kGenericRead, 0, kOpenExisting, 0);
         p.closeHandle(h);
         char b[4];
         std::uint32_t n = 0;
         return p.readFile(h, b, 4, &n);
       },
       "after it was closed"},
      {"a search closed as a file",
       [](Platform& p) {
         FindData fd;
         const RawHandle h = p.findFirstFile(u"\\windows\\*", &fd);
         const int r = p.closeHandle(h);
         // The wrong call left the search open, so it still needs its own close. Had closeHandle
         // released it, this would be reported as a second misuse.
         p.findClose(h);
         return r;
       },
       "closed with closeHandle"},
      {"a file closed as a search",
       [](Platform& p) {
         const RawHandle h =
             p.createFile(u"\\windows\\reboot.wav", kGenericRead, 0, kOpenExisting, 0);
         const int r = p.findClose(h);
         p.closeHandle(h);
         return r;
       },
       "closed with findClose"},
      {"a store closed as a partition search",
       [](Platform& p) {
         const RawHandle h = p.openStore(u"DSK1:");
         const int r = p.findClosePartition(h);
         // Likewise, the store is still open after the mismatched call and is closed here to avoid
         // a leak report.
         p.closeStore(h);
         return r;
       },
       "closed with findClosePartition"},
      {"the invalid handle value",
       [](Platform& p) {
         std::uint32_t n = 0;
         return p.deviceIoControl(kInvalidHandle, 4, nullptr, 0, nullptr, 0, &n);
       },
       "invalid handle value"},
      {"a value never handed out", [](Platform& p) { return p.closeHandle(0x12345); },
       "never handed out"},
      {"a heap block freed twice",
       [](Platform& p) {
         void* b = p.heapAlloc(8);
         p.heapFree(b);
         p.heapFree(b);
         // There is no result to pass on, so a fixed 0 meets the common check and the violation
         // alone decides the case.
         return 0;
       },
       "heapFree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new device per case, since violations add up over a boot.
    testing::DeviceFixture dev;
    Platform& p = dev.Start().pf;
    EXPECT_EQ(c.misuse(p), 0);
    dev.Finish();
    const auto v = dev.Violations();
    // Stops the case when the list is empty, because the next line reads its first entry.
    ASSERT_EQ(v.size(), 1u) << (v.empty() ? "" : v[0]);
    EXPECT_NE(v[0].find(c.mentions), std::string::npos) << v[0];
  }
}

// The handles of a stay open and those of b are closed, and neither draws a violation. Callers may
// therefore do either, unlike with files, searches and stores.
TEST(HandleTracking, ProcessHandlesAreExemptAndMayBeClosed) {
  testing::DeviceFixture dev;
  Platform& p = dev.Start().pf;
  ProcessInfo a;
  ProcessInfo b;
  ASSERT_TRUE(p.createProcess(u"\\NAND\\APPS\\ZunTask.exe", nullptr, &a));
  ASSERT_TRUE(p.createProcess(u"\\windows\\TX90RFunctionTest.exe", nullptr, &b));
  EXPECT_NE(a.process, 0);
  EXPECT_NE(a.thread, 0);
  EXPECT_NE(a.processId, 0u);
  EXPECT_NE(a.threadId, 0u);
  // Ids are handed out per process, so two launches can be told apart.
  EXPECT_NE(a.processId, b.processId);
  EXPECT_TRUE(p.closeHandle(b.thread));
  EXPECT_TRUE(p.closeHandle(b.process));
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm

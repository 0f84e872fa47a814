// The boot runner: the end-of-boot checks see the device while the run's state still lives, and
// the record of the boot outlives both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/handles.h"
#include "sim/boot/boot_run.h"
#include "sim/boot/forwarding_platform.h"
#include "support/device_fixture.h"

namespace qelm::boot {
namespace {

bool Mentions(const std::vector<std::string>& violations, const std::string& text) {
  for (const std::string& v : violations) {
    if (v.find(text) != std::string::npos) return true;
  }
  return false;
}

// A handle kept in the run's state is left open by the boot: the checks must see it before the
// state goes and closes it.
TEST(BootRun, AHandleTheStateStillHoldsIsReportedAsLeftOpen) {
  testing::DeviceFixture dev;
  std::string error;
  std::unique_ptr<BootRun> run = BootRun::Open(dev.dir(), {}, &error);
  ASSERT_NE(run, nullptr) << error;
  Context& ctx = run->ctx();
  ctx.st.g_hBraille.reset(ctx.pf, ctx.pf.createFile(u"BRL1:", kGenericRead | kGenericWrite,
                                                    kShareNone, kOpenExisting, 0));
  ASSERT_TRUE(ctx.st.g_hBraille.valid());
  const BootRecord& record = run->Finish();
  EXPECT_EQ(record.violations.size(), 1u);
  EXPECT_TRUE(Mentions(record.violations, "BRL1:")) << ::testing::PrintToString(record.violations);
  // Releasing the state afterwards closes the handle on a device that has ended: no second
  // report, and the context is gone.
  EXPECT_EQ(run->session().violations().size(), 1u);
  EXPECT_THROW(run->ctx(), std::logic_error);
  EXPECT_THROW(run->state(), std::logic_error);
}

// Counts the calls it passes on, as the sweeps' and the tests' decorators do.
class CountingCalls : public boot::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                       std::uint32_t disposition, std::uint32_t flags) override {
    ++opens;
    return ForwardingPlatform::createFile(name, access, share, disposition, flags);
  }
  int opens = 0;
};

TEST(BootRun, AWholeBootOverADecoratorKeepsItsRecord) {
  testing::DeviceFixture dev;
  std::string error;
  std::unique_ptr<BootRun> run = BootRun::Open(dev.dir(), {}, &error);
  ASSERT_NE(run, nullptr) << error;
  CountingCalls counting(run->device());
  run->UsePlatform(counting);
  EXPECT_EQ(run->RunShell(), 0);
  const BootRecord& record = run->Finish();
  EXPECT_GT(counting.opens, 0) << "the shell ran on the decorator";
  EXPECT_FALSE(record.powerCut);
  EXPECT_TRUE(record.violations.empty()) << ::testing::PrintToString(record.violations);
  ASSERT_FALSE(record.trace.empty());
  EXPECT_EQ(record.trace.back(), "QelmShell End \r\n") << "lines are kept as written";
  ASSERT_FALSE(record.events.empty());
  EXPECT_EQ(record.events.back().kind, "end");
}

// Ending the boot keeps what the callers that only end it look at; the trace and the events are
// read back when the record is asked for, and can be moved out of the run.
TEST(BootRun, EndingKeepsTheCountsAndTheRecordReadsTheLogsWhenAskedFor) {
  testing::DeviceFixture dev;
  std::string error;
  std::unique_ptr<BootRun> run = BootRun::Open(dev.dir(), {}, &error);
  ASSERT_NE(run, nullptr) << error;
  EXPECT_EQ(run->RunShell(), 0);
  run->End();
  run->End();
  EXPECT_TRUE(run->finished());
  EXPECT_THROW(run->ctx(), std::logic_error);
  EXPECT_EQ(run->session().violations().size(), 0u);
  run->KeepTraceLines([](std::string_view line) { return line == "QelmShell End \r\n"; });
  const BootRecord& record = run->record();
  EXPECT_FALSE(record.powerCut);
  EXPECT_EQ(record.ops, run->session().mutatingOps());
  EXPECT_TRUE(record.violations.empty()) << ::testing::PrintToString(record.violations);
  EXPECT_EQ(record.trace, std::vector<std::string>{"QelmShell End \r\n"});
  ASSERT_FALSE(record.events.empty());
  EXPECT_EQ(record.events.back().kind, "end");
  const std::uint64_t ops = record.ops;
  const BootRecord taken = run->TakeRecord();
  EXPECT_EQ(taken.ops, ops);
  EXPECT_EQ(taken.trace, std::vector<std::string>{"QelmShell End \r\n"});
  EXPECT_EQ(taken.events.back().kind, "end");
  EXPECT_TRUE(run->record().trace.empty()) << "the record was moved out";
  EXPECT_TRUE(run->record().events.empty());
}

TEST(BootRun, TheTraceSinceAMarkAndTheRecordKeepOnlyWhatTheFilterKeeps) {
  testing::DeviceFixture dev;
  std::string error;
  std::unique_ptr<BootRun> run = BootRun::Open(dev.dir(), {}, &error);
  ASSERT_NE(run, nullptr) << error;
  Platform& p = run->device();
  p.outputDebugString(u"before 1\r\n");
  p.outputDebugString(u"before 2\r\n");
  const std::size_t mark = run->Mark();
  p.outputDebugString(u"after 1\r\n");
  p.outputDebugString(u"skip me\r\n");
  p.outputDebugString(u"after 2\r\n");
  EXPECT_EQ(run->TraceSince(mark), (std::vector<std::string>{"after 1", "skip me", "after 2"}));
  const sim::TraceFilter noSkip = [](std::string_view line) { return line.rfind("skip", 0) != 0; };
  EXPECT_EQ(run->TraceSince(mark, noSkip), (std::vector<std::string>{"after 1", "after 2"}));
  EXPECT_EQ(run->TraceSince(run->Mark() + 3), std::vector<std::string>{});
  run->KeepTraceLines([](std::string_view line) { return line.rfind("before", 0) == 0; });
  EXPECT_EQ(run->Finish().trace, (std::vector<std::string>{"before 1\r\n", "before 2\r\n"}));
}

TEST(BootRun, AnUnusableFolderIsRefusedWithAMessage) {
  std::string error;
  BootRecord record;
  EXPECT_FALSE(RunBoot("/nonexistent/qelm-device", {}, &record, &error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
}

}  // namespace
}  // namespace qelm::boot

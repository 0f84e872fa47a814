// The copy progress on the braille display: counting across files and the lines sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/app_detect.h"
#include "appupdate/app_update.h"
#include "appupdate/braille_progress.h"

namespace qelm::testing {
namespace {

using appupdate::CopyProgressRoutine;

void OpenDisplay(Context& ctx) {
  ctx.st.g_hBraille.reset(ctx.pf, ctx.pf.createFile(kBrailleDevice, kGenericRead | kGenericWrite,
                                                    kShareRead | kShareWrite, kOpenExisting, 0));
}

std::uint32_t Report(Context& ctx, std::int64_t transferred) {
  return CopyProgressRoutine(1000, transferred, 1000, transferred, 1, kCallbackChunkFinished,
                             kInvalidHandle, kInvalidHandle, &ctx);
}

TEST(BrailleProgress, CountsAcrossFilesAndSendsALineOnlyWhenThePercentageChanges) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  OpenDisplay(ctx);
  ASSERT_TRUE(ctx.st.g_hBraille.valid());
  ctx.st.g_qwTotalBytes = 100;

  struct Step {
    std::int64_t transferred;
    std::uint64_t copied;
    std::int32_t lastPercent;
  };
  const Step steps[] = {
      {0, 0, 0},       // first report: 0 % although nothing is counted
      {0, 0, 0},       // same percentage: no line
      {1, 1, 0},       // 1 of 100 shows 0
      {29, 29, 28},    // 29 of 100 shows 28
      {29, 29, 28},    //
      {0, 29, 28},     // the next file starts: nothing added
      {21, 50, 50},    // 50 of 100 shows 50
      {71, 100, 100},  // 100 of 100 shows 100
      {0, 100, 100},   // a re-copy counts again ...
      {10, 110, 110},  // ... past the total
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Report(ctx, s.transferred), kProgressContinue);
    EXPECT_EQ(ctx.st.g_qwCopiedBytes, s.copied) << s.transferred;
    EXPECT_EQ(ctx.st.g_qwLastTransferred, static_cast<std::uint64_t>(s.transferred));
    EXPECT_EQ(ctx.st.g_nLastPercent, s.lastPercent) << s.transferred;
  }
  appupdate::ShowBrailleProgress(ctx, 100);
  EXPECT_EQ(ctx.st.g_nLastPercent, 110);  // the final line leaves the callback's state alone
  ctx.st.g_hBraille.reset();
  dev.Finish();

  // 110 % has no layout of its own and shows as 100 %.
  EXPECT_EQ(BrailleLines(dev), Lines({0, 28, 50, 100, 100, 100}));
  for (const auto& j : OfKind(dev.Events(), "braille")) {
    EXPECT_EQ(j.value("cells", "").size(), 64u);
  }
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(BrailleProgress, DisplayReceivesTheExampleLinesByteForByte) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  OpenDisplay(ctx);
  appupdate::ShowBrailleProgress(ctx, 42);
  appupdate::ShowBrailleProgress(ctx, 100);
  EXPECT_EQ(ctx.st.g_nLastPercent, -1);
  ctx.st.g_hBraille.reset();
  dev.Finish();
  EXPECT_EQ(BrailleLines(dev),
            (std::vector<std::string>{
                "8e4e4acc4e48868600e2c80c80448e0000000000000000000000000000000000",
                "8e4e4acc4e48868600e208c4c480448e00000000000000000000000000000000",
            }));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(BrailleProgress, WithoutADisplayNothingIsSentAndTheCountsGoOn) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  ctx.st.g_qwTotalBytes = 100;
  EXPECT_EQ(Report(ctx, 0), kProgressContinue);
  EXPECT_EQ(Report(ctx, 40), kProgressContinue);
  appupdate::ShowBrailleProgress(ctx, 100);
  EXPECT_EQ(ctx.st.g_qwCopiedBytes, 40u);
  EXPECT_EQ(ctx.st.g_nLastPercent, 40);
  dev.Finish();
  EXPECT_TRUE(BrailleLines(dev).empty());
  EXPECT_TRUE(dev.Violations().empty());
}

// The progress of a whole update of the "manual" folder (nothing to verify), file by file.
struct UpdateCase {
  const char* name;
  std::vector<std::size_t> fileSizes;  // files of APP_DATA\manual
  std::vector<std::string> lines;
};

class BrailleUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(BrailleUpdate, LinesOfOneUpdate) {
  const UpdateCase& c = GetParam();
  DeviceFixture dev;
  dev.MakeDir(kAppData + "\\manual");
  for (std::size_t i = 0; i < c.fileSizes.size(); ++i) {
    dev.WriteFile(kAppData + "\\manual\\f" + std::to_string(i), std::string(c.fileSizes[i], 'm'));
  }
  Context& ctx = dev.Start();
  ASSERT_EQ(appupdate::IsExistAPPS(ctx, 1), 1);
  EXPECT_EQ(appupdate::CopyAPPFiles(ctx, 1), 1);
  EXPECT_FALSE(ctx.st.g_hBraille.valid());
  dev.Finish();
  EXPECT_EQ(BrailleLines(dev), c.lines);
  EXPECT_TRUE(dev.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Trees, BrailleUpdate,
    ::testing::Values(
        // 100 % comes from the callback when the last piece is copied, then from the final line.
        UpdateCase{"OneFile", {100}, Lines({0, 100, 100})},
        UpdateCase{"FourQuarters", {25, 25, 25, 25}, Lines({0, 25, 50, 75, 100, 100})},
        UpdateCase{"ShareBelowTheExactFraction", {29, 71}, Lines({0, 28, 100, 100})},
        // Every report of empty files computes 0 %: one line, then the final one.
        UpdateCase{"OnlyEmptyFiles", {0, 0, 0}, Lines({0, 100})},
        // No file, no report: only the final line.
        UpdateCase{"NoFiles", {}, Lines({100})},
        // Pieces of 64 KiB: one line per percentage step, never two for one step.
        UpdateCase{"PiecesOfOneLargeFile", {4 * 65536}, Lines({0, 25, 50, 75, 100, 100})}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(BrailleUpdateDisplay, MissingDisplayChangesNothingButTheLines) {
  Tree trees[2];
  std::vector<std::string> traces[2];
  for (int present = 0; present < 2; ++present) {
    DeviceFixture dev;
    dev.SetConfig(present ? "" : "[braille]\npresent = false\n");
    dev.WriteFile(kAppData + "\\apps\\ZunTask.exe", "new application");
    dev.WriteFile(kAppData + "\\sound\\beep.wav", "beep");
    Context& ctx = dev.Start();
    ASSERT_EQ(appupdate::IsExistAPPS(ctx, 1), 1);
    EXPECT_EQ(appupdate::CopyAPPFiles(ctx, 1), 1);
    dev.Finish();
    trees[present] = dev.Tree("\\NAND");
    traces[present] = dev.Trace();
    EXPECT_EQ(BrailleLines(dev).empty(), present == 0);
    EXPECT_TRUE(dev.Violations().empty());
  }
  EXPECT_EQ(trees[0], trees[1]);
  EXPECT_EQ(traces[0], traces[1]);
}

}  // namespace
}  // namespace qelm::testing

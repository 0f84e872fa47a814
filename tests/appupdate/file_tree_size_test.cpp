// GetFolderSize: the size total of a tree, in single precision.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "appupdate/file_tree_size.h"

namespace qelm::testing {
namespace {

using appupdate::GetFolderSize;

struct SizeCase {
  const char* name;
  std::vector<std::pair<std::string, std::uint64_t>> files;  // below \flashdisk\t, sparse
  float total;
};

class TreeSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TreeSize, AddsUpInSinglePrecision) {
  const SizeCase& c = GetParam();
  DeviceFixture dev;
  dev.MakeDir("\\flashdisk\\t");
  for (const auto& [path, size] : c.files) {
    const std::string device = "\\flashdisk\\t\\" + path;
    dev.WriteFile(device, "");
    std::filesystem::resize_file(dev.Host(device), size);  // sparse: no bytes on the host disk
  }
  Context& ctx = dev.Start();
  const float total = GetFolderSize(ctx, u"\\flashdisk\\t\\");
  dev.Finish();
  EXPECT_EQ(total, c.total);
  EXPECT_TRUE(dev.Trace().empty());
  EXPECT_TRUE(dev.Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeSize,
    ::testing::Values(
        SizeCase{"Empty", {}, 0.0f},
        SizeCase{"SmallFilesInFolders", {{"a", 10}, {"s\\b", 20}, {"s\\u\\c", 5}}, 35.0f},
        SizeCase{"EmptyFiles", {{"a", 0}, {"s\\b", 0}}, 0.0f},
        SizeCase{"ExactUpTo2To24", {{"a", 16777215}, {"b", 1}}, 16777216.0f},
        // 16,777,217 has no single-precision value: the sum rounds to even.
        SizeCase{"RoundedAbove2To24", {{"a", 16777216}, {"b", 1}}, 16777216.0f},
        SizeCase{"RoundedFileSize", {{"a", 16777219}}, 16777220.0f},
        // Each addition rounds: three files of 10,000,001 bytes are not 30,000,003.
        SizeCase{
            "EachAdditionRounds", {{"a", 10000001}, {"b", 10000001}, {"c", 10000001}}, 30000004.0f},
        // The high size word counts 2^32 bytes.
        SizeCase{"AboveFourGiB", {{"a", 4294967296ull + 1}}, 4294967296.0f}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(TreeSizeFolders, MissingFolderIsZero) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  EXPECT_EQ(GetFolderSize(ctx, u"\\flashdisk\\none\\"), 0.0f);
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm::testing

// A flash over a base image (NandImage::OpenOver): it must answer every read exactly as an image
// that had the same operations applied to a copy of the base, whatever its own file held before,
// and leave the base untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim/nand_image.h"
#include "support/fnv1a.h"
#include "support/host_file.h"
#include "support/scratch_folder.h"

namespace qelm {
namespace {

namespace fs = std::filesystem;
using sim::NandImage;
using sim::NandPage;

constexpr std::uint32_t kBlocks = 8;
constexpr std::uint32_t kPages = kBlocks * sim::kNandPagesPerBlock;
constexpr std::size_t kBlockBytes = sim::kNandPageBytes * sim::kNandPagesPerBlock;

NandPage PagePattern(std::uint32_t seed, std::uint8_t spareOem = 0xFF) {
  NandPage p{};
  for (std::size_t i = 0; i < sim::kNandPageData; ++i) {
    p[i] = static_cast<std::uint8_t>(seed * 131 + i * 7);
  }
  for (std::size_t i = sim::kNandPageData; i < p.size(); ++i) p[i] = 0xFF;
  p[sim::kNandPageData + sim::kSpareOemOffset] = spareOem;
  return p;
}

// The base, as a boot stopped halfway leaves it: blocks 1 to 3 written with patterns (block 2
// marked reserved in its spare record) and in its file, block 6 erased and its first page
// programmed in the base's hand only; the rest erased, block 7 factory bad.
class NandOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sim::CreateErasedImage(baseFile_, kBlocks, &error)) << error;
    base_ = NandImage::Open(baseFile_, kBlocks, {7}, true, &error);
    ASSERT_NE(base_, nullptr) << error;
    for (std::uint32_t page = 64; page < 4 * 64; page += 3) {
      ASSERT_TRUE(base_->WriteRawPage(page, PagePattern(page, page == 128 ? 0xFE : 0xFF)));
    }
    ASSERT_TRUE(base_->Sync());
    fs::copy_file(baseFile_, plainFile_);
    plain_ = NandImage::Open(plainFile_, kBlocks, {7}, true, &error);
    ASSERT_NE(plain_, nullptr) << error;
    for (NandImage* img : {base_.get(), plain_.get()}) {
      bool erased = false;
      ASSERT_TRUE(img->EraseBlock(6));
      ASSERT_EQ(img->ProgramPage(6 * 64, PagePattern(9).data(), &erased),
                NandImage::Program::kDone);
    }
    // The overlay's own file holds nothing it may read: every byte of it is 0x5A.
    std::ofstream(own_, std::ios::binary) << std::string(kBlocks * kBlockBytes, '\x5A');
    // Any hash does for the overlay; this one tells blocks of different bytes apart here.
    over_ = NandImage::OpenOver(own_, *base_, testing::Fnv1a, &error);
    ASSERT_NE(over_, nullptr) << error;
    baseFileBefore_ = testing::ReadHostText(baseFile_);
    ASSERT_TRUE(base_->ReadRawBlock(6, baseBlock6_.data()));
  }

  // Every block, page and status as the plain image answers them.
  void ExpectSameAsPlain(const std::string& after) {
    SCOPED_TRACE(after);
    std::vector<std::uint8_t> want(kBlockBytes);
    std::vector<std::uint8_t> got(kBlockBytes);
    for (std::uint32_t block = 0; block < kBlocks; ++block) {
      ASSERT_TRUE(plain_->ReadRawBlock(block, want.data()));
      ASSERT_TRUE(over_->ReadRawBlock(block, got.data()));
      EXPECT_TRUE(want == got) << "block " << block;
      std::uint64_t hash = 0;
      if (over_->ChangedHash(block, &hash)) {
        EXPECT_EQ(hash, testing::Fnv1a(got.data(), got.size())) << "hash of block " << block;
      }
      std::uint32_t ws = 0;
      std::uint32_t gs = 0;
      ASSERT_TRUE(plain_->BlockStatus(block, &ws));
      ASSERT_TRUE(over_->BlockStatus(block, &gs));
      EXPECT_EQ(gs, ws) << "status of block " << block;
    }
    for (std::uint32_t page = 0; page < kPages; page += 5) {
      NandPage w{};
      NandPage g{};
      ASSERT_TRUE(plain_->ReadPage(page, &w));
      ASSERT_TRUE(over_->ReadPage(page, &g));
      EXPECT_TRUE(w == g) << "page " << page;
    }
  }

  testing::ScratchFolder dir_{"qelm-overlay"};
  fs::path baseFile_ = dir_ / "base.img";
  fs::path plainFile_ = dir_ / "plain.img";
  fs::path own_ = dir_ / "own.img";
  std::unique_ptr<NandImage> base_;
  std::unique_ptr<NandImage> plain_;
  std::unique_ptr<NandImage> over_;
  std::string baseFileBefore_;
  std::vector<std::uint8_t> baseBlock6_ = std::vector<std::uint8_t>(kBlockBytes);
};

TEST_F(NandOverlay, AnswersAsTheSameChangesToACopyOfTheBaseAndLeavesTheBaseAlone) {
  ExpectSameAsPlain("nothing done");
  // One step at a time, on both images, each followed by a look at the whole flash: reads that
  // take a block in hand, an erase of the block in hand and of another, programs into a block
  // that was erased, and a return to a block written before (which by then lies in the own
  // file).
  struct Step {
    const char* what;
    char op;  // 'e' erase block, 'p' program page, 'w' write raw page, 'r' read page
    std::uint32_t at;
  };
  const Step steps[] = {
      {"read block 1", 'r', 64},
      {"erase block 1", 'e', 1},
      {"program block 1", 'p', 65},
      {"program block 1 again", 'p', 66},
      {"erase block 4", 'e', 4},
      {"program block 4", 'p', 256},
      {"read block 2", 'r', 130},
      {"raw write into block 2", 'w', 131},
      {"program block 1 once more", 'p', 70},
      {"erase block 3 unread", 'e', 3},
      {"program block 3", 'p', 200},
      {"program erased block 5", 'p', 320},
      {"read block 6, in the base's hand", 'r', 6 * 64},
      {"program block 6", 'p', 6 * 64 + 1},
  };
  for (const Step& s : steps) {
    bool plainErased = true;
    bool overErased = true;
    const NandPage bytes = PagePattern(s.at + 1000);
    switch (s.op) {
      case 'e':
        ASSERT_TRUE(plain_->EraseBlock(s.at));
        ASSERT_TRUE(over_->EraseBlock(s.at));
        break;
      case 'p':
        ASSERT_EQ(plain_->ProgramPage(s.at, bytes.data(), &plainErased), NandImage::Program::kDone);
        ASSERT_EQ(over_->ProgramPage(s.at, bytes.data(), &overErased), NandImage::Program::kDone);
        EXPECT_EQ(overErased, plainErased) << s.what;
        break;
      case 'w':
        ASSERT_TRUE(plain_->WriteRawPage(s.at, bytes));
        ASSERT_TRUE(over_->WriteRawPage(s.at, bytes));
        break;
      default: {
        NandPage p{};
        ASSERT_TRUE(over_->ReadPage(s.at, &p));
      }
    }
    ExpectSameAsPlain(s.what);
  }
  over_.reset();
  EXPECT_EQ(testing::ReadHostText(baseFile_), baseFileBefore_) << "the base's file must not change";
  std::vector<std::uint8_t> block6(kBlockBytes);
  ASSERT_TRUE(base_->ReadRawBlock(6, block6.data()));
  EXPECT_TRUE(block6 == baseBlock6_) << "nor its block in hand";
}

TEST_F(NandOverlay, TellsTheBlocksThatStillHoldWhatTheBaseHolds) {
  // Block 1 read page by page, erased and written again with its own bytes, as a recovery boot
  // writes again what the boot before it wrote; block 2 erased and left so; block 3 untouched.
  std::vector<NandPage> block1(sim::kNandPagesPerBlock);
  for (std::uint32_t page = 0; page < sim::kNandPagesPerBlock; ++page) {
    ASSERT_TRUE(over_->ReadRawPage(64 + page, &block1[page]));
  }
  ASSERT_TRUE(over_->EraseBlock(1));
  for (std::uint32_t page = 0; page < sim::kNandPagesPerBlock; ++page) {
    bool erased = false;
    ASSERT_EQ(over_->ProgramPage(64 + page, block1[page].data(), &erased),
              NandImage::Program::kDone);
  }
  EXPECT_TRUE(over_->SameAsBase(1)) << "in hand";
  ASSERT_TRUE(over_->EraseBlock(2));
  EXPECT_TRUE(over_->SameAsBase(1)) << "once the boot moved on";
  EXPECT_FALSE(over_->SameAsBase(2));
  EXPECT_TRUE(over_->SameAsBase(3));
  NandPage p{};
  ASSERT_TRUE(over_->ReadPage(0, &p));
  EXPECT_FALSE(over_->SameAsBase(2)) << "once the boot moved on";
  EXPECT_FALSE(plain_->SameAsBase(3)) << "an image without a base";
  // A hash is known for the changed block alone, in hand or not.
  std::uint64_t hash = 0;
  EXPECT_FALSE(over_->ChangedHash(1, &hash));
  EXPECT_FALSE(over_->ChangedHash(3, &hash));
  ASSERT_TRUE(over_->ChangedHash(2, &hash));
  const std::vector<std::uint8_t> erased(kBlockBytes, 0xFF);
  EXPECT_EQ(hash, testing::Fnv1a(erased.data(), erased.size()));
  ASSERT_TRUE(over_->EraseBlock(4));
  ASSERT_TRUE(over_->ChangedHash(4, &hash));
  EXPECT_EQ(hash, testing::Fnv1a(erased.data(), erased.size()));
}

}  // namespace
}  // namespace qelm

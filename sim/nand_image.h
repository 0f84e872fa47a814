// The raw NAND of a device folder: DIR/nand.img, each page 2048 data bytes followed by its 8 spare
// bytes, 64 pages per block. Used by the simulated flash driver and by the tools that inspect a
// device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qelm::sim {

inline constexpr std::uint32_t kNandPageData = 2048;
inline constexpr std::uint32_t kNandSpare = 8;
inline constexpr std::uint32_t kNandPageBytes = kNandPageData + kNandSpare;
inline constexpr std::uint32_t kNandPagesPerBlock = 64;
inline constexpr std::uint32_t kSpareBadBlockOffset = 5;  // bBadBlock in the spare record
inline constexpr std::uint32_t kSpareOemOffset = 4;       // bOEMReserved in the spare record

using NandPage = std::array<std::uint8_t, kNandPageBytes>;

class NandImage {
 public:
  // Opens the image file, which must hold exactly blocks pages x 2056 bytes.
  static std::unique_ptr<NandImage> Open(const std::filesystem::path& file, std::uint32_t blocks,
                                         std::vector<std::uint32_t> factoryBad, bool writable,
                                         std::string* error);
  // Opens DIR/nand.img with the block count and factory-bad list of DIR/device.toml.
  static std::unique_ptr<NandImage> OpenDevice(const std::filesystem::path& dir, bool writable,
                                               std::string* error);
  // The flash of a boot that starts from the flash another boot left in base (an image of the
  // same geometry), which it must leave as it is: the power-cut sweep's recovery boots start
  // where its trunk boot stopped, in a process forked from it, and so read the trunk's flash
  // from the trunk's own image in their memory. A block is read from base until this boot
  // changes it, and from file after: file needs the size of the image but holds nothing of use
  // before, and afterwards only the blocks this boot changed, so the flash as this boot leaves
  // it is read through this object (ReadRawBlock, ReadPage, a reader over it), never through
  // file. With hash, each block is hashed as it goes to file, for a reader who needs the hashes
  // of the changed blocks (ChangedHash) and would otherwise read them all back.
  using Hasher = std::function<std::uint64_t(const std::uint8_t* bytes, std::size_t size)>;
  static std::unique_ptr<NandImage> OpenOver(const std::filesystem::path& file,
                                             const NandImage& base, Hasher hash,
                                             std::string* error);
  ~NandImage();
  NandImage(const NandImage&) = delete;
  NandImage& operator=(const NandImage&) = delete;

  [[nodiscard]] std::uint32_t blocks() const { return blocks_; }
  [[nodiscard]] std::uint32_t pages() const { return blocks_ * kNandPagesPerBlock; }
  [[nodiscard]] bool IsFactoryBad(std::uint32_t block) const;

  // The page as the driver reads it back: a factory-bad block shows bBadBlock 0x00.
  [[nodiscard]] bool ReadPage(std::uint32_t page, NandPage* out) const;
  // The same into kNandPageBytes bytes at out, without a copy in between.
  [[nodiscard]] bool ReadPage(std::uint32_t page, std::uint8_t* out) const;
  // The page as nand.img holds it.
  [[nodiscard]] bool ReadRawPage(std::uint32_t page, NandPage* out) const;
  [[nodiscard]] bool WriteRawPage(std::uint32_t page, const NandPage& bytes);
  // Programs the page as NAND does: it then holds what it held AND bytes (kNandPageBytes of
  // them). *wasErased tells whether it held only 0xFF before; it is set unless the old page
  // could not be read.
  enum class Program { kDone, kReadFailed, kWriteFailed };
  [[nodiscard]] Program ProgramPage(std::uint32_t page, const std::uint8_t* bytes, bool* wasErased);
  [[nodiscard]] bool EraseBlock(std::uint32_t block);
  // IOCTL_FMD_GET_BLOCK_STATUS as the driver answers it; false when the block is past the end.
  [[nodiscard]] bool BlockStatus(std::uint32_t block, std::uint32_t* status) const;
  // True when every byte of the page, spare included, is 0xFF.
  [[nodiscard]] bool IsErased(std::uint32_t page) const;
  // The block as nand.img holds it: its 64 pages of kNandPageBytes at out.
  [[nodiscard]] bool ReadRawBlock(std::uint32_t block, std::uint8_t* out) const;
  // Writes the block in hand to the file, which then holds every change made so far; false when
  // that write fails (the block stays in hand).
  [[nodiscard]] bool Sync();

  // For a boot over a base image: the block is known to hold what the base holds, though it may
  // have been erased and written again with the same bytes (known when the boot read it before
  // the erase, as the writers do). False for every other image.
  [[nodiscard]] bool SameAsBase(std::uint32_t block) const;
  // For a boot over a base image with a hasher: the hash of a block that no longer holds what
  // the base holds, as it stands. False when the block may still hold the base's bytes, and for
  // every other image.
  [[nodiscard]] bool ChangedHash(std::uint32_t block, std::uint64_t* hash) const;

 private:
  NandImage(int fd, std::filesystem::path file, std::uint32_t blocks,
            std::vector<std::uint32_t> bad, bool writable);
  // Before the first change: a file that has other names (hard links, perhaps from outside the
  // device folder) is replaced by a copy of its own, so that the change stays in this device.
  [[nodiscard]] bool Own();
  // A page's bytes as they stand, data and spare, without the factory-bad mark ReadPage adds.
  [[nodiscard]] bool ReadRawBytes(std::uint32_t page, std::uint8_t* out) const;
  // n bytes of the block from offset on as they stand, without taking it in hand: from the hand,
  // the file, or for a boot over a base image the base.
  [[nodiscard]] bool ReadBytes(std::uint32_t block, std::size_t offset, void* out,
                               std::size_t n) const;
  // Makes block the one in hand: the block held before goes to the file first when it changed,
  // then the block is read as it stands unless load is false (its every byte is to be
  // overwritten). False when a read or write fails.
  [[nodiscard]] bool Take(std::uint32_t block, bool load) const;
  // The block in hand's bytes as they stand, for reading; null when it cannot be taken.
  [[nodiscard]] const std::uint8_t* Hold(std::uint32_t block) const;
  // The same for changing them; whole: the caller overwrites every byte.
  [[nodiscard]] std::uint8_t* Change(std::uint32_t block, bool whole);
  // The block in hand to the file, when it changed and differs from what the file (or the base)
  // holds of it.
  [[nodiscard]] bool WriteBack() const;

  int fd_;
  std::filesystem::path file_;
  std::uint32_t blocks_;
  std::vector<std::uint32_t> bad_;
  bool writable_;
  bool owned_ = false;
  // The boot works on the flash a block at a time (a block is read, erased and written page by
  // page before the next), so the block in hand is kept in memory and reaches the file in one
  // write when the boot takes another block in hand, or when the device syncs it (at the end of
  // the boot, at a power cut, and before every change of a file). This costs a read and a write
  // of each block changed, where a mapping of the file cost a page fault and the kernel's
  // bookkeeping for every 4 KiB of it; and the process holds two blocks of memory, however large
  // the flash. A boot that is killed or crashes leaves the flash as it stood when it took the
  // block in hand, as a power cut at that moment would have left it, since nothing else has
  // changed since. Reading does not change the flash, so the hand is no part of the image's
  // value and readers move it too.
  struct Hand {
    std::vector<std::uint8_t> stored;   // the held block as the file (or the base) holds it
    std::vector<std::uint8_t> current;  // the held block as it stands, once changed
    std::uint32_t block;
    bool hasStored = false;
    bool changed = false;
  };
  mutable Hand hand_;
  // A boot over a base image: the blocks changed are in the file (with their hashes), the
  // others as the base holds them.
  const NandImage* base_ = nullptr;
  Hasher hash_;
  mutable std::vector<bool> kept_;
  mutable std::vector<std::uint64_t> hashes_;
};

// Creates a fully erased image of that many blocks, in place of any file of that name.
[[nodiscard]] bool CreateErasedImage(const std::filesystem::path& file, std::uint32_t blocks,
                                     std::string* error);

}  // namespace qelm::sim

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
  // The flash of a boot that starts from the flash another boot left in base, which it must
  // leave as it is (the power-cut sweep's recovery boots start where the sweep's trunk boot
  // stopped). A block is read from base until this boot first changes it, and from file after:
  // file needs the size of the image but holds nothing of use before, and only the blocks this
  // boot changed after. The block in hand is held in memory and goes to file when the boot
  // reaches another block, so a boot over a base is read back through this object (ReadRawBlock,
  // ReadPage, a reader over it), never through file itself. With hash, each block is hashed as
  // it goes to file, for a reader who needs the hashes of the changed blocks (ChangedHash) and
  // would otherwise read them all back.
  using Hasher = std::function<std::uint64_t(const std::uint8_t* bytes, std::size_t size)>;
  static std::unique_ptr<NandImage> OpenOver(const std::filesystem::path& file,
                                             const std::filesystem::path& base,
                                             std::uint32_t blocks,
                                             std::vector<std::uint32_t> factoryBad, Hasher hash,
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
  // The bytes of the block, mapped from the file for reading; null when the file cannot be
  // mapped, and the pages are then read with pread.
  [[nodiscard]] const std::uint8_t* BlockBytes(std::uint32_t block) const;
  // ReadRawPage into kNandPageBytes bytes at out.
  [[nodiscard]] bool ReadRawBytes(std::uint32_t page, std::uint8_t* out) const;
  // The same for writing; null when writes cannot go through the mapping.
  [[nodiscard]] std::uint8_t* WritableBlockBytes(std::uint32_t block);
  void Unmap() const;
  // A boot over a base image (OpenOver): the block in hand and where each block is kept. It is
  // no part of the flash's value, so readers change it too.
  struct Overlay;
  // The first spare record of a block, wherever it is kept.
  [[nodiscard]] bool ReadSpare(std::uint32_t block, std::uint8_t* spare) const;

  int fd_;
  std::filesystem::path file_;
  std::uint32_t blocks_;
  std::vector<std::uint32_t> bad_;
  bool writable_;
  // Reads and writes go through a window of a few blocks of the file, mapped at a time: the
  // driver goes block by block, and a page is then a copy in memory instead of a system call.
  // Only the window counts towards the process's memory, however large the flash. The mapping
  // is shared, so the file holds every write the moment it is made. A page of a shared mapping
  // faults on its first write, which costs more than a pwrite call; so the first write that
  // reaches a window makes all of its pages writable at once (MADV_POPULATE_WRITE). Where the
  // kernel refuses that request, writes are pwrite calls from then on (reads still go through
  // the window, which sees them); where the file cannot be mapped, pages are read with pread
  // and written with pwrite.
  mutable void* mapBase_ = nullptr;
  mutable const std::uint8_t* window_ = nullptr;
  mutable std::size_t windowLength_ = 0;
  mutable std::uint32_t windowBlock_ = 0;  // the window's first block
  mutable bool mapFailed_ = false;
  mutable bool windowWritable_ = false;
  bool writeMapFailed_ = false;
  bool owned_ = false;
  std::unique_ptr<Overlay> over_;
};

// Creates a fully erased image of that many blocks, in place of any file of that name.
[[nodiscard]] bool CreateErasedImage(const std::filesystem::path& file, std::uint32_t blocks,
                                     std::string* error);

}  // namespace qelm::sim

#include "sim/nand_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "nand/flash_driver.h"
#include "sim/device_config.h"
#include "sim/own_file.h"

namespace qelm::sim {

namespace {

constexpr std::size_t kBlockBytes = static_cast<std::size_t>(kNandPageBytes) * kNandPagesPerBlock;
// Blocks mapped at a time for reading: 2 MiB of the file, few map calls for a whole OS image.
constexpr std::uint32_t kWindowBlocks = 16;

off_t PageOffset(std::uint32_t page) {
  return static_cast<off_t>(page) * static_cast<off_t>(kNandPageBytes);
}

bool FullPread(int fd, void* buf, std::size_t n, off_t at) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

bool FullPwrite(int fd, const void* buf, std::size_t n, off_t at) {
  const auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, p, n, at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
    at += put;
  }
  return true;
}

constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

}  // namespace

// The block in hand of a boot over a base image, and where each block is kept. A block is read
// into `stored` as it is kept; the first change copies it into `current` (unless the change
// overwrites every byte), and a changed block goes to the image's own file only when the boot
// reaches another block, and only when it differs from what was read: a recovery boot of the
// power-cut sweep writes again much of what the boot before it had written, and those blocks
// need neither a copy in the file nor a hash of their own.
struct NandImage::Overlay {
  Overlay(int own, int base, std::uint32_t blocks, Hasher h)
      : ownFd(own), baseFd(base), hash(std::move(h)), kept(blocks, false), hashes(blocks, 0) {}
  ~Overlay() { ::close(baseFd); }
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // The bytes of the block as they stand, for reading; null when a file cannot be read or
  // written.
  const std::uint8_t* Read(std::uint32_t block) {
    if (!Hold(block, true)) return nullptr;
    return changed ? current.data() : stored.data();
  }
  // The same for changing them; whole: the caller overwrites every byte.
  std::uint8_t* Change(std::uint32_t block, bool whole) {
    if (!Hold(block, !whole)) return nullptr;
    if (!changed && !whole) std::memcpy(current.data(), stored.data(), kBlockBytes);
    changed = true;
    return current.data();
  }
  bool ReadBytes(std::uint32_t block, std::size_t offset, void* out, std::size_t n) {
    if (held == block) {
      std::memcpy(out, (changed ? current.data() : stored.data()) + offset, n);
      return true;
    }
    return FullPread(kept[block] ? ownFd : baseFd, out, n, BlockOffset(block) + offset);
  }
  bool SameAsBase(std::uint32_t block) const {
    if (kept[block]) return false;
    if (held != block || !changed) return true;
    return hasStored && std::memcmp(current.data(), stored.data(), kBlockBytes) == 0;
  }
  bool ChangedHash(std::uint32_t block, std::uint64_t* out) const {
    if (!hash) return false;
    if (held == block && changed) {
      *out = hash(current.data(), kBlockBytes);
      return true;
    }
    if (!kept[block]) return false;
    *out = hashes[block];
    return true;
  }

  int ownFd;
  int baseFd;
  Hasher hash;

 private:
  static off_t BlockOffset(std::uint32_t block) { return PageOffset(block * kNandPagesPerBlock); }

  bool Hold(std::uint32_t block, bool load) {
    if (held == block && (hasStored || !load || changed)) return true;
    if (held != block) {
      if (!WriteBack()) return false;
      held = kNoBlock;
      hasStored = false;
      changed = false;
    }
    if (load) {
      if (!FullPread(kept[block] ? ownFd : baseFd, stored.data(), kBlockBytes,
                     BlockOffset(block))) {
        return false;
      }
      hasStored = true;
    }
    held = block;
    return true;
  }

  bool WriteBack() {
    if (held == kNoBlock || !changed) return true;
    if (hasStored && std::memcmp(current.data(), stored.data(), kBlockBytes) == 0) return true;
    if (!FullPwrite(ownFd, current.data(), kBlockBytes, BlockOffset(held))) return false;
    kept[held] = true;
    if (hash) hashes[held] = hash(current.data(), kBlockBytes);
    return true;
  }

  std::vector<bool> kept;  // in the image's own file; the others are as the base holds them
  std::vector<std::uint64_t> hashes;  // of the kept blocks, with a hasher
  std::vector<std::uint8_t> stored = std::vector<std::uint8_t>(kBlockBytes);
  std::vector<std::uint8_t> current = std::vector<std::uint8_t>(kBlockBytes);
  std::uint32_t held = kNoBlock;
  bool hasStored = false;  // stored holds the held block as it is kept
  bool changed = false;    // current holds the held block, changed since it was taken in hand
};

NandImage::NandImage(int fd, std::filesystem::path file, std::uint32_t blocks,
                     std::vector<std::uint32_t> bad, bool writable)
    : fd_(fd), file_(std::move(file)), blocks_(blocks), bad_(std::move(bad)), writable_(writable) {}

std::unique_ptr<NandImage> NandImage::Open(const std::filesystem::path& file, std::uint32_t blocks,
                                           std::vector<std::uint32_t> factoryBad, bool writable,
                                           std::string* error) {
  const int fd = ::open(file.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) {
      *error = errno == ENOENT ? file.string() + " is missing"
                               : "cannot open " + file.string() + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  struct stat st {};
  const std::uint64_t want =
      static_cast<std::uint64_t>(blocks) * kNandPagesPerBlock * kNandPageBytes;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != want) {
    if (error != nullptr) {
      *error = file.string() + " has " + std::to_string(st.st_size) + " bytes, but " +
               std::to_string(blocks) + " blocks need " + std::to_string(want) +
               " (blocks x 64 x 2056)";
    }
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<NandImage>(
      new NandImage(fd, file, blocks, std::move(factoryBad), writable));
}

bool NandImage::Own() {
  if (owned_) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  if (st.st_nlink > 1) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(file_, ec);
    if (ec || !OwnFile(real, true)) return false;
    const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    Unmap();
    ::close(fd_);
    fd_ = fd;
    if (over_ != nullptr) over_->ownFd = fd_;
  }
  owned_ = true;
  return true;
}

std::unique_ptr<NandImage> NandImage::OpenOver(const std::filesystem::path& file,
                                               const std::filesystem::path& base,
                                               std::uint32_t blocks,
                                               std::vector<std::uint32_t> factoryBad, Hasher hash,
                                               std::string* error) {
  // The base is checked as the image itself is, and is never opened for writing.
  std::unique_ptr<NandImage> from = Open(base, blocks, factoryBad, false, error);
  if (from == nullptr) return nullptr;
  std::unique_ptr<NandImage> img = Open(file, blocks, std::move(factoryBad), true, error);
  if (img == nullptr) return nullptr;
  const int baseFd = ::dup(from->fd_);
  if (baseFd < 0) {
    if (error != nullptr) *error = "cannot open " + base.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  img->over_ = std::make_unique<Overlay>(img->fd_, baseFd, blocks, std::move(hash));
  return img;
}

std::unique_ptr<NandImage> NandImage::OpenDevice(const std::filesystem::path& dir, bool writable,
                                                 std::string* error) {
  DeviceConfig cfg;
  if (!LoadDeviceConfig(dir, &cfg, error)) return nullptr;
  return Open(dir / "nand.img", cfg.nand.blocks, cfg.nand.badBlocks, writable, error);
}

NandImage::~NandImage() {
  Unmap();
  ::close(fd_);
}

void NandImage::Unmap() const {
  if (mapBase_ != nullptr) ::munmap(mapBase_, windowLength_);
  mapBase_ = nullptr;
  window_ = nullptr;
  windowLength_ = 0;
}

const std::uint8_t* NandImage::BlockBytes(std::uint32_t block) const {
  if (mapFailed_ || block >= blocks_) return nullptr;
  if (window_ == nullptr || block < windowBlock_ || block - windowBlock_ >= kWindowBlocks) {
    Unmap();
    const std::uint32_t first = block - block % kWindowBlocks;
    const std::uint32_t count = std::min(kWindowBlocks, blocks_ - first);
    const off_t start = PageOffset(first * kNandPagesPerBlock);
    // Blocks are not page-aligned in the file: the window starts at the page boundary below.
    const off_t mapStart = start - start % static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = static_cast<std::size_t>(start - mapStart) + count * kBlockBytes;
    const int prot = PROT_READ | (writable_ ? PROT_WRITE : 0);
    void* p = ::mmap(nullptr, length, prot, MAP_SHARED, fd_, mapStart);
    if (p == MAP_FAILED) {
      mapFailed_ = true;
      return nullptr;
    }
    mapBase_ = p;
    window_ = static_cast<const std::uint8_t*>(p) + (start - mapStart);
    windowLength_ = length;
    windowBlock_ = first;
    windowWritable_ = false;
  }
  return window_ + static_cast<std::size_t>(block - windowBlock_) * kBlockBytes;
}

std::uint8_t* NandImage::WritableBlockBytes(std::uint32_t block) {
  if (!writable_ || writeMapFailed_) return nullptr;
  const std::uint8_t* b = BlockBytes(block);
  if (b == nullptr) return nullptr;
  if (!windowWritable_) {
    // A page of a shared mapping faults on its first write, and on ext4 that fault is dearer
    // than a pwrite; made writable all at once, the window's pages cost less than the calls.
    // Kernels before 5.14 lack the request, and writes then stay pwrite calls.
    if (::madvise(mapBase_, windowLength_, MADV_POPULATE_WRITE) != 0) {
      writeMapFailed_ = true;
      return nullptr;
    }
    windowWritable_ = true;
  }
  return const_cast<std::uint8_t*>(b);
}

bool NandImage::ReadSpare(std::uint32_t block, std::uint8_t* spare) const {
  if (over_ != nullptr) return over_->ReadBytes(block, kNandPageData, spare, kNandSpare);
  return FullPread(fd_, spare, kNandSpare, PageOffset(block * kNandPagesPerBlock) + kNandPageData);
}

bool NandImage::SameAsBase(std::uint32_t block) const {
  return over_ != nullptr && block < blocks_ && over_->SameAsBase(block);
}

bool NandImage::ChangedHash(std::uint32_t block, std::uint64_t* hash) const {
  return over_ != nullptr && block < blocks_ && !over_->SameAsBase(block) &&
         over_->ChangedHash(block, hash);
}

bool NandImage::ReadRawBlock(std::uint32_t block, std::uint8_t* out) const {
  if (block >= blocks_) return false;
  const off_t at = PageOffset(block * kNandPagesPerBlock);
  if (over_ != nullptr) return over_->ReadBytes(block, 0, out, kBlockBytes);
  if (const std::uint8_t* b = BlockBytes(block); b != nullptr) {
    std::memcpy(out, b, kBlockBytes);
    return true;
  }
  return FullPread(fd_, out, kBlockBytes, at);
}

bool NandImage::IsFactoryBad(std::uint32_t block) const {
  return std::find(bad_.begin(), bad_.end(), block) != bad_.end();
}

bool NandImage::ReadRawPage(std::uint32_t page, NandPage* out) const {
  return ReadRawBytes(page, out->data());
}

bool NandImage::ReadRawBytes(std::uint32_t page, std::uint8_t* out) const {
  if (page >= pages()) return false;
  if (over_ != nullptr) {
    const std::uint8_t* b = over_->Read(page / kNandPagesPerBlock);
    if (b == nullptr) return false;
    std::memcpy(out, b + (page % kNandPagesPerBlock) * kNandPageBytes, kNandPageBytes);
    return true;
  }
  if (const std::uint8_t* b = BlockBytes(page / kNandPagesPerBlock); b != nullptr) {
    std::memcpy(out, b + (page % kNandPagesPerBlock) * kNandPageBytes, kNandPageBytes);
    return true;
  }
  return FullPread(fd_, out, kNandPageBytes, PageOffset(page));
}

bool NandImage::ReadPage(std::uint32_t page, NandPage* out) const {
  return ReadPage(page, out->data());
}

bool NandImage::ReadPage(std::uint32_t page, std::uint8_t* out) const {
  if (!ReadRawBytes(page, out)) return false;
  if (IsFactoryBad(page / kNandPagesPerBlock)) out[kNandPageData + kSpareBadBlockOffset] = 0x00;
  return true;
}

bool NandImage::WriteRawPage(std::uint32_t page, const NandPage& bytes) {
  if (!writable_ || page >= pages() || !Own()) return false;
  if (over_ != nullptr) {
    std::uint8_t* b = over_->Change(page / kNandPagesPerBlock, false);
    if (b == nullptr) return false;
    std::memcpy(b + (page % kNandPagesPerBlock) * kNandPageBytes, bytes.data(), bytes.size());
    return true;
  }
  if (std::uint8_t* b = WritableBlockBytes(page / kNandPagesPerBlock); b != nullptr) {
    std::memcpy(b + (page % kNandPagesPerBlock) * kNandPageBytes, bytes.data(), bytes.size());
    return true;
  }
  return FullPwrite(fd_, bytes.data(), bytes.size(), PageOffset(page));
}

NandImage::Program NandImage::ProgramPage(std::uint32_t page, const std::uint8_t* bytes,
                                          bool* wasErased) {
  if (!writable_ || page >= pages()) return Program::kReadFailed;
  if (!Own()) return Program::kWriteFailed;
  // Both loops are written without a branch, so that the compiler can take many bytes at once.
  std::uint8_t allOnes = 0xFF;
  std::uint8_t* b = nullptr;
  if (over_ != nullptr) {
    b = over_->Change(page / kNandPagesPerBlock, false);
    if (b == nullptr) return Program::kReadFailed;
  } else {
    b = WritableBlockBytes(page / kNandPagesPerBlock);
  }
  if (b != nullptr) {
    // In place: one pass over the page instead of copies in and out of it.
    std::uint8_t* p = b + (page % kNandPagesPerBlock) * kNandPageBytes;
    for (std::size_t i = 0; i < kNandPageBytes; ++i) {
      allOnes &= p[i];
      p[i] &= bytes[i];
    }
    *wasErased = allOnes == 0xFF;
    return Program::kDone;
  }
  NandPage next;
  if (!ReadRawPage(page, &next)) return Program::kReadFailed;
  for (std::size_t i = 0; i < next.size(); ++i) {
    allOnes &= next[i];
    next[i] &= bytes[i];
  }
  *wasErased = allOnes == 0xFF;
  return WriteRawPage(page, next) ? Program::kDone : Program::kWriteFailed;
}

bool NandImage::EraseBlock(std::uint32_t block) {
  if (!writable_ || block >= blocks_ || !Own()) return false;
  if (over_ != nullptr) {
    std::uint8_t* b = over_->Change(block, true);
    if (b == nullptr) return false;
    std::memset(b, 0xFF, kBlockBytes);
    return true;
  }
  if (std::uint8_t* b = WritableBlockBytes(block); b != nullptr) {
    std::memset(b, 0xFF, kBlockBytes);
    return true;
  }
  std::vector<std::uint8_t> ff(static_cast<std::size_t>(kNandPageBytes) * kNandPagesPerBlock, 0xFF);
  return FullPwrite(fd_, ff.data(), ff.size(), PageOffset(block * kNandPagesPerBlock));
}

bool NandImage::BlockStatus(std::uint32_t block, std::uint32_t* status) const {
  if (block >= blocks_) return false;
  if (IsFactoryBad(block)) {
    *status = nand::kBlockStatusBad;
    return true;
  }
  // Only two bytes of the first page's spare record count. They are read with one call rather
  // than through the window: the OS writer asks for the status of every block it will write
  // before it writes the first, and mapping each block's window for two bytes, only to map it
  // again for the writes, cost more than the calls.
  std::uint8_t spare[kNandSpare] = {};
  if (!ReadSpare(block, spare)) return false;
  const std::uint8_t oem = spare[kSpareOemOffset];
  const std::uint8_t bad = spare[kSpareBadBlockOffset];
  std::uint32_t s = 0;
  if (bad != 0xFF) {
    s = nand::kBlockStatusBad;
  } else {
    if ((oem & 0x01) == 0) s |= nand::kBlockStatusReserved;
    if ((oem & 0x02) == 0) s |= nand::kBlockStatusReadOnly;
  }
  *status = s;
  return true;
}

bool NandImage::IsErased(std::uint32_t page) const {
  NandPage p{};
  if (!ReadRawPage(page, &p)) return false;
  return std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool CreateErasedImage(const std::filesystem::path& file, std::uint32_t blocks,
                       std::string* error) {
  // A file already there is replaced, not written through: it may have other names.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    if (error != nullptr) *error = "cannot replace " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot create " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::vector<std::uint8_t> block(
      static_cast<std::size_t>(kNandPageBytes) * kNandPagesPerBlock, 0xFF);
  bool ok = true;
  for (std::uint32_t b = 0; b < blocks && ok; ++b) {
    ok = FullPwrite(fd, block.data(), block.size(), PageOffset(b * kNandPagesPerBlock));
  }
  if (::close(fd) != 0) ok = false;
  if (!ok && error != nullptr)
    *error = "cannot write " + file.string() + ": " + std::strerror(errno);
  return ok;
}

}  // namespace qelm::sim

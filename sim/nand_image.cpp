/*
 * Serves a NAND image file by page and block through a cache of one block, the hand. Changes are
 * made in the hand and reach the file when another block displaces it, on Sync, or in the
 * destructor. An image opened over a base takes a block's bytes from the base until that block has
 * been written to its own file, which kept_ marks, along with a hash if a hasher was given. Own
 * runs before the first change, so that a file with several hard links is separated from them
 * first.
 */
#include "sim/nand_image.h"

#include <fcntl.h>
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

// 64 pages of 2056 bytes, data and spare together, make 131584 bytes.
constexpr std::size_t kBlockBytes = static_cast<std::size_t>(kNandPageBytes) * kNandPagesPerBlock;
// Marks an empty hand.
constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

off_t PageOffset(std::uint32_t page) {
  // Widened before the multiplication, because the product can pass 32 bits: page 2100000 starts
  // at byte 4317600000.
  return static_cast<off_t>(page) * static_cast<off_t>(kNandPageBytes);
}

off_t BlockOffset(std::uint32_t block) {
  return PageOffset(block * kNandPagesPerBlock);
}

// Reads exactly n bytes or fails. An interrupted call is repeated and a short one continued; the
// end of the file counts as failure. After a failure buf may be partly filled.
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

// The counterpart of FullPread. A failure can come after some of the bytes have already reached
// the file.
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

}  // namespace

NandImage::NandImage(int fd, std::filesystem::path file, std::uint32_t blocks,
                     std::vector<std::uint32_t> bad, bool writable)
    : fd_(fd), file_(std::move(file)), blocks_(blocks), bad_(std::move(bad)), writable_(writable) {
  hand_.block = kNoBlock;
}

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
  // The size must match exactly. Offsets are computed from the block count alone, so a shorter
  // file would fail in the middle of later reads.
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

// The file needs the full size of the base, but its contents for a block are not looked at until
// that block has been written here. The base is kept as a plain pointer: it must outlive this
// image, and a change made to it shows through in the blocks not yet kept.
std::unique_ptr<NandImage> NandImage::OpenOver(const std::filesystem::path& file,
                                               const NandImage& base, Hasher hash,
                                               std::string* error) {
  std::unique_ptr<NandImage> img = Open(file, base.blocks_, base.bad_, true, error);
  if (img == nullptr) return nullptr;
  img->base_ = &base;
  img->hash_ = std::move(hash);
  img->kept_.assign(base.blocks_, false);
  if (img->hash_) img->hashes_.assign(base.blocks_, 0);
  return img;
}

bool NandImage::Own() {
  if (owned_) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  // With a single link there is nothing to separate, and the descriptor opened at the start stays
  // in use.
  if (st.st_nlink > 1) {
    std::error_code ec;
    // The link is resolved first, because the file is reopened with O_NOFOLLOW, which refuses a
    // symbolic link as the last part of the path.
    const std::filesystem::path real = std::filesystem::canonical(file_, ec);
    // The hand holds no change yet (this runs before the first), so the copy is the flash.
    if (ec || !OwnFile(real, true)) return false;
    // The new descriptor is opened before the old one is closed, so a failure leaves the image
    // with a usable one.
    const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    ::close(fd_);
    fd_ = fd;
  }
  owned_ = true;
  return true;
}

std::unique_ptr<NandImage> NandImage::OpenDevice(const std::filesystem::path& dir, bool writable,
                                                 std::string* error) {
  DeviceConfig cfg;
  if (!LoadDeviceConfig(dir, &cfg, error)) return nullptr;
  return Open(dir / "nand.img", cfg.nand.blocks, cfg.nand.badBlocks, writable, error);
}

NandImage::~NandImage() {
  // Whatever the device did not sync is written now; an image whose write fails here is as a
  // killed boot leaves it.
  (void)WriteBack();
  ::close(fd_);
}

// Looks in the hand first, since it may be newer than the file, then in the base, then in the
// image's own file. The hand stays as it is, so a small read does not displace a changed block.
// The caller keeps block, offset and n within range.
bool NandImage::ReadBytes(std::uint32_t block, std::size_t offset, void* out, std::size_t n) const {
  if (hand_.block == block) {
    const std::vector<std::uint8_t>& bytes = hand_.changed ? hand_.current : hand_.stored;
    if (hand_.changed || hand_.hasStored) {
      std::memcpy(out, bytes.data() + offset, n);
      return true;
    }
  }
  if (base_ != nullptr && !kept_[block]) return base_->ReadBytes(block, offset, out, n);
  return FullPread(fd_, out, n, BlockOffset(block) + static_cast<off_t>(offset));
}

// Writes the block in hand if it has changed. On failure the change stays in hand, so a later call
// can try again.
bool NandImage::WriteBack() const {
  Hand& h = hand_;
  if (h.block == kNoBlock || !h.changed) return true;
  // Bytes that ended up equal to the stored ones are not written, and over a base the block then
  // goes on counting as the base's. A block changed without being loaded has nothing to compare
  // with and is written.
  if (h.hasStored && std::memcmp(h.current.data(), h.stored.data(), kBlockBytes) == 0) {
    return true;
  }
  if (!FullPwrite(fd_, h.current.data(), kBlockBytes, BlockOffset(h.block))) return false;
  // The file holds it now: it stays in hand as stored.
  h.stored.swap(h.current);
  h.hasStored = true;
  h.changed = false;
  // Marked after the write has succeeded; set earlier, a failed write would send later reads to
  // bytes the file does not hold.
  if (base_ != nullptr) {
    kept_[h.block] = true;
    if (hash_) hashes_[h.block] = hash_(h.stored.data(), kBlockBytes);
  }
  return true;
}

// Makes block the one in hand, writing back the one it displaces. If that write fails, the old
// block stays in hand with its change. If the load fails, the hand is left empty.
bool NandImage::Take(std::uint32_t block, bool load) const {
  Hand& h = hand_;
  if (h.block != block) {
    if (!WriteBack()) return false;
    h.block = kNoBlock;
    h.hasStored = false;
    h.changed = false;
  }
  // A block already changed needs no load, because its current bytes are complete.
  if (load && !h.hasStored && !h.changed) {
    h.stored.resize(kBlockBytes);
    if (!ReadBytes(block, 0, h.stored.data(), kBlockBytes)) return false;
    h.hasStored = true;
  }
  // Set last, so that the hand does not claim a block whose load failed.
  h.block = block;
  return true;
}

// The pointer is good until the hand is next changed, written back or moved to another block.
const std::uint8_t* NandImage::Hold(std::uint32_t block) const {
  if (!Take(block, true)) return nullptr;
  return hand_.changed ? hand_.current.data() : hand_.stored.data();
}

// Returns the bytes to modify in place. With whole set the block is not read, and the buffer may
// still hold bytes of an earlier block, so the caller must overwrite all of it.
std::uint8_t* NandImage::Change(std::uint32_t block, bool whole) {
  if (!Take(block, !whole)) return nullptr;
  Hand& h = hand_;
  // A block changed before keeps its current bytes, so successive page writes to one block add up
  // and cost one write to the file.
  if (!h.changed) {
    h.current.resize(kBlockBytes);
    if (!whole) std::memcpy(h.current.data(), h.stored.data(), kBlockBytes);
    h.changed = true;
  }
  return h.current.data();
}

bool NandImage::Sync() {
  if (!WriteBack()) return false;
  // The next use takes the block in hand again, from the file as it now stands.
  hand_.block = kNoBlock;
  hand_.hasStored = false;
  hand_.changed = false;
  return true;
}

bool NandImage::IsFactoryBad(std::uint32_t block) const {
  return std::find(bad_.begin(), bad_.end(), block) != bad_.end();
}

bool NandImage::ReadRawBytes(std::uint32_t page, std::uint8_t* out) const {
  if (page >= pages()) return false;
  const std::uint8_t* b = Hold(page / kNandPagesPerBlock);
  if (b == nullptr) return false;
  // Page 321, for example, is in block 5 at offset 1 x 2056.
  std::memcpy(out, b + (page % kNandPagesPerBlock) * kNandPageBytes, kNandPageBytes);
  return true;
}

bool NandImage::ReadRawPage(std::uint32_t page, NandPage* out) const {
  return ReadRawBytes(page, out->data());
}

bool NandImage::ReadPage(std::uint32_t page, NandPage* out) const {
  return ReadPage(page, out->data());
}

bool NandImage::ReadPage(std::uint32_t page, std::uint8_t* out) const {
  if (!ReadRawBytes(page, out)) return false;
  // The mark is set in the caller's copy alone. The file and the raw reads keep whatever byte is
  // stored there.
  if (IsFactoryBad(page / kNandPagesPerBlock)) out[kNandPageData + kSpareBadBlockOffset] = 0x00;
  return true;
}

// Replaces the page outright, so unlike ProgramPage it can turn 0 bits back into 1. Own comes
// before Change, because a file shared through hard links must be separated before a change is
// held that would be written to it.
bool NandImage::WriteRawPage(std::uint32_t page, const NandPage& bytes) {
  if (!writable_ || page >= pages() || !Own()) return false;
  std::uint8_t* b = Change(page / kNandPagesPerBlock, false);
  if (b == nullptr) return false;
  std::memcpy(b + (page % kNandPagesPerBlock) * kNandPageBytes, bytes.data(), bytes.size());
  return true;
}

// kDone means that the page is changed in hand; the file gets it with a later write-back.
// *wasErased is set in that case alone. A read-only image or a page out of range gives
// kReadFailed.
NandImage::Program NandImage::ProgramPage(std::uint32_t page, const std::uint8_t* bytes,
                                          bool* wasErased) {
  if (!writable_ || page >= pages()) return Program::kReadFailed;
  if (!Own()) return Program::kWriteFailed;
  std::uint8_t* b = Change(page / kNandPagesPerBlock, false);
  if (b == nullptr) return Program::kReadFailed;
  // In place, in one pass written without a branch, so that the compiler can take many bytes at
  // once.
  std::uint8_t* p = b + (page % kNandPagesPerBlock) * kNandPageBytes;
  std::uint8_t allOnes = 0xFF;
  for (std::size_t i = 0; i < kNandPageBytes; ++i) {
    // The old byte is gathered before the next line overwrites it. One cleared bit anywhere in the
    // page, spare included, makes allOnes differ from 0xFF.
    allOnes &= p[i];
    p[i] &= bytes[i];
  }
  *wasErased = allOnes == 0xFF;
  return Program::kDone;
}

bool NandImage::EraseBlock(std::uint32_t block) {
  if (!writable_ || block >= blocks_ || !Own()) return false;
  // The whole block is overwritten below, so its old bytes need not be loaded.
  std::uint8_t* b = Change(block, true);
  if (b == nullptr) return false;
  std::memset(b, 0xFF, kBlockBytes);
  return true;
}

bool NandImage::BlockStatus(std::uint32_t block, std::uint32_t* status) const {
  if (block >= blocks_) return false;
  if (IsFactoryBad(block)) {
    *status = nand::kBlockStatusBad;
    return true;
  }
  // Only two bytes of the first page's spare record count, read without taking the block in
  // hand: the OS writer asks for the status of every block it will write before it writes the
  // first.
  std::uint8_t spare[kNandSpare] = {};
  if (!ReadBytes(block, kNandPageData, spare, sizeof spare)) return false;
  const std::uint8_t oem = spare[kSpareOemOffset];
  const std::uint8_t bad = spare[kSpareBadBlockOffset];
  std::uint32_t s = 0;
  // A bad mark outweighs the other bits. Otherwise a cleared bit sets a status: 0xFE in the OEM
  // byte gives reserved, 0xFD read-only, and 0xFC both.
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
  // An unreadable page or one out of range counts as not erased.
  if (!ReadRawPage(page, &p)) return false;
  return std::all_of(p.begin(), p.end(), [](std::uint8_t b) { return b == 0xFF; });
}

bool NandImage::ReadRawBlock(std::uint32_t block, std::uint8_t* out) const {
  if (block >= blocks_) return false;
  return ReadBytes(block, 0, out, kBlockBytes);
}

// True while the block still reads as the base's. Once written back it counts as different for
// good, even if later changes restore the base's bytes.
bool NandImage::SameAsBase(std::uint32_t block) const {
  if (base_ == nullptr || block >= blocks_ || kept_[block]) return false;
  const Hand& h = hand_;
  if (h.block != block || !h.changed) return true;
  // The stored bytes are the base's here, as the block is not kept. After an erase that loaded
  // nothing there is no copy to compare, and the block counts as different.
  return h.hasStored && std::memcmp(h.current.data(), h.stored.data(), kBlockBytes) == 0;
}

bool NandImage::ChangedHash(std::uint32_t block, std::uint64_t* hash) const {
  if (base_ == nullptr || !hash_ || block >= blocks_ || SameAsBase(block)) return false;
  const Hand& h = hand_;
  // The saved hash is that of the last write-back, so a change still in hand is hashed afresh on
  // each call.
  if (h.block == block && h.changed) {
    *hash = hash_(h.current.data(), kBlockBytes);
    return true;
  }
  // Neither the base's nor in hand and changed: written back, and hashed then.
  *hash = hashes_[block];
  return true;
}

bool CreateErasedImage(const std::filesystem::path& file, std::uint32_t blocks,
                       std::string* error) {
  // A file already there is replaced, not written through: it may have other names.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    if (error != nullptr) *error = "cannot replace " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  // O_EXCL makes the call fail if the name has been taken again since the unlink, instead of
  // writing into that file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot create " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  // Every byte is 0xFF, so the file is written in pieces of 2 MiB on their boundaries rather than
  // block by block: the kernel then keeps it in large pieces of memory, which each later read and
  // write of the image goes through at less cost than through many small ones.
  constexpr std::size_t kPiece = std::size_t{2} << 20;
  const std::vector<std::uint8_t> ones(kPiece, 0xFF);
  const off_t size = BlockOffset(blocks);
  bool ok = true;
  for (off_t at = 0; at < size && ok; at += static_cast<off_t>(kPiece)) {
    // The last piece may be short: 100 blocks are 13158400 bytes, six full pieces and one of
    // 575488.
    const std::size_t n = static_cast<std::size_t>(std::min<off_t>(size - at, kPiece));
    ok = FullPwrite(fd, ones.data(), n, at);
  }
  // A write error can surface as late as the close, so it counts as a failure of the whole.
  if (::close(fd) != 0) ok = false;
  if (!ok && error != nullptr)
    *error = "cannot write " + file.string() + ": " + std::strerror(errno);
  return ok;
}

}  // namespace qelm::sim

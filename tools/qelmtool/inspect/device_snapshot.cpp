/*
 * Reduces a device folder to hashes, so that two states of it can be compared without keeping the
 * files. The TakeSnapshot overloads end in Snapshot, which digests the trees of the NAND volume,
 * copies in a flash digest, reads the TOC through a ReadOnlyFlash and looks into the update
 * folder. The flash digest comes from DigestFlash or from a caller that keeps it current with
 * RehashBlocks; on success both end in SetRegions, so the region hashes follow the block hashes.
 * NandChanges and TreeChanges turn two states into a list of changes.
 */
#include "qelmtool/inspect/device_snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "qelmtool/inspect/content_hash.h"
#include "qelmtool/inspect/read_only_flash.h"
#include "qelmtool/inspect/scratch_device.h"
#include "qelmtool/package/package_layout.h"
#include "sim/nand_image.h"
#include "sim/text_convert.h"
#include "toc/toc_storage.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

EntryDigest FileDigest(const fs::path& file, const std::string& shown) {
  EntryDigest d;
  d.shown = shown;
  std::ifstream in(file, std::ios::binary);
  ContentHash h;
  std::vector<char> buf(1 << 16);
  // The last read falls short and ends the loop, but gcount still gives the bytes it got: a file
  // of 70000 bytes comes as 65536 and then 4464.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    h.Add(buf.data(), got);
    d.size += got;
  }
  d.hash = h.Value();
  return d;
}

// Hashes block hashes, not flash bytes, so a region can be renewed after one block changed without
// reading its other blocks again.
std::uint64_t RangeHash(const std::vector<std::uint64_t>& blocks, std::size_t begin,
                        std::size_t end) {
  ContentHash h;
  for (std::size_t b = begin; b < end && b < blocks.size(); ++b) h.AddWord(blocks[b]);
  return h.Value();
}

void SetRegions(FlashDigest* d) {
  const std::size_t n = d->blocks.size();
  // Both borders are held to the block count, so an image that ends early gives shorter or empty
  // regions: with 3 blocks the boot area takes them all and the other two regions hash nothing.
  const std::size_t toc = std::min<std::size_t>(nand::kTocBlock, n);
  const std::size_t os = std::min<std::size_t>(nand::kFirstOsBlock, n);
  d->bootArea = RangeHash(d->blocks, 0, toc);
  d->tocBlock = RangeHash(d->blocks, toc, os);
  d->osArea = RangeHash(d->blocks, os, n);
}

// Reads whole blocks of the file at fd; false when one cannot be read whole.
bool HashBlock(int fd, std::uint32_t block, std::vector<unsigned char>& buf, std::uint64_t* out) {
  std::size_t done = 0;
  const off_t at = static_cast<off_t>(block * kBlockBytes);
  while (done < buf.size()) {
    const ssize_t got =
        ::pread(fd, buf.data() + done, buf.size() - done, at + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ends inside the block; a short read only moves done on, and the loop
    // asks for the rest.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  *out = HashBytes(buf.data(), buf.size());
  return true;
}

void Walk(const fs::path& dir, const std::string& prefix, TreeDigest& out) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string shown = prefix + e.path().filename().string();
    const std::string key = sim::AsciiLower(shown);
    // The status of the entry itself, not of what a link points to: a link to a folder is not
    // entered, so links cannot lead the walk in circles.
    const fs::file_status st = e.symlink_status(ec);
    if (fs::is_directory(st)) {
      EntryDigest d;
      d.shown = shown;
      d.folder = true;
      out[key] = d;
      Walk(e.path(), shown + "/", out);
    } else {
      out[key] = FileDigest(e.path(), shown);
    }
  }
}

// nand: the flash to read instead of the device's nand.img, or null.
bool ReadToc(const fs::path& deviceDir, const sim::NandImage* nand, DeviceSnapshot* s,
             std::string* error) {
  std::unique_ptr<ReadOnlyFlash> flash =
      nand != nullptr ? ReadOnlyFlash::Over(*nand) : ReadOnlyFlash::Open(deviceDir, error);
  if (flash == nullptr) return false;
  ShellState st;
  Context ctx{*flash, st};
  {
    File h;
    nand::OpenFlash(ctx, h);
    // A TOC that is refused is a result, not an error: tocValid is false, and the page is copied
    // below all the same.
    s->tocValid = h.valid() && toc::TOC_Read(ctx, h) != 0;
  }
  std::memcpy(&s->toc, &st.g_TOC, sizeof s->toc);
  flash->TakeTrace();
  return true;
}

// flash must not refer into *s, because s is cleared before flash is copied to it. After a false
// return s is only partly filled.
bool Snapshot(const fs::path& deviceDir, const FlashDigest& flash, const sim::NandImage* nand,
              DeviceSnapshot* s, std::string* error) {
  *s = DeviceSnapshot{};
  const fs::path nandVolume = NandVolumeOf(deviceDir);
  std::error_code ec;
  if (!nandVolume.empty() && fs::is_directory(nandVolume, ec)) {
    for (const fs::directory_entry& e : fs::directory_iterator(nandVolume, ec)) {
      const std::string name = e.path().filename().string();
      TreeDigest tree;
      const fs::file_status st = e.symlink_status(ec);
      if (fs::is_directory(st)) {
        // The folder's own record goes into its tree beside its contents, so adding or removing an
        // empty top-level folder still shows as a change.
        EntryDigest d;
        d.shown = name;
        d.folder = true;
        tree[sim::AsciiLower(name)] = d;
        Walk(e.path(), name + "/", tree);
      } else {
        tree[sim::AsciiLower(name)] = FileDigest(e.path(), name);
      }
      s->nand[sim::AsciiLower(name)] = std::move(tree);
    }
  }

  s->flash = flash;
  if (!ReadToc(deviceDir, nand, s, error)) return false;

  const fs::path update = UpdateFolderOf(deviceDir);
  s->updatePending = fs::is_directory(update, ec);
  if (s->updatePending) {
    for (const fs::directory_entry& e : fs::directory_iterator(update, ec)) {
      if (IsImageName(e.path().filename().string(), kOsPrefix, kOsSuffix)) s->osImagePending = true;
    }
  }
  return true;
}

}  // namespace

// Both maps are sorted by key, so equal trees agree pair by pair. SameAs leaves the spelling out,
// so a name changed only in ASCII case is no difference.
bool SameTree(const TreeDigest& a, const TreeDigest& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !ia->second.SameAs(ib->second)) return false;
  }
  return true;
}

bool DigestFlash(const fs::path& nandImage, FlashDigest* digest, std::string* error) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(nandImage, ec);
  if (ec || size % kBlockBytes != 0) {
    *error = nandImage.string() + (ec ? " cannot be read" : " is not a whole number of blocks");
    return false;
  }
  // Sized before hashing, because RehashBlocks refuses a block number outside digest->blocks.
  digest->blocks.assign(static_cast<std::size_t>(size / kBlockBytes), 0);
  std::vector<std::uint32_t> all(digest->blocks.size());
  for (std::uint32_t b = 0; b < all.size(); ++b) all[b] = b;
  return RehashBlocks(nandImage, all, digest, error);
}

bool RehashBlocks(const fs::path& nandImage, const std::vector<std::uint32_t>& blocks,
                  FlashDigest* digest, std::string* error) {
  // With no blocks given the file is not opened, but the regions are still computed, as for an
  // image of zero bytes.
  if (!blocks.empty()) {
    const int fd = ::open(nandImage.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = nandImage.string() + " cannot be read";
      return false;
    }
    std::vector<unsigned char> buf(kBlockBytes);
    bool ok = true;
    for (const std::uint32_t b : blocks) {
      if (b >= digest->blocks.size() || !HashBlock(fd, b, buf, &digest->blocks[b])) {
        // Leaves the loop, not the function, so that fd is closed first. Blocks hashed until then
        // keep their new values, while the region hashes stay as they were.
        ok = false;
        break;
      }
    }
    ::close(fd);
    if (!ok) {
      *error = nandImage.string() + " cannot be read whole";
      return false;
    }
  }
  SetRegions(digest);
  return true;
}

bool RehashBlocks(const sim::NandImage& nand, const std::vector<std::uint32_t>& blocks,
                  FlashDigest* digest, std::string* error) {
  std::vector<std::uint8_t> buf(kBlockBytes);
  for (const std::uint32_t b : blocks) {
    if (b >= digest->blocks.size() || !nand.ReadRawBlock(b, buf.data())) {
      *error = "block " + std::to_string(b) + " of the flash cannot be read";
      return false;
    }
    digest->blocks[b] = HashBytes(buf.data(), buf.size());
  }
  SetRegions(digest);
  return true;
}

bool TakeSnapshot(const fs::path& deviceDir, DeviceSnapshot* s, std::string* error) {
  FlashDigest flash;
  if (!DigestFlash(deviceDir / "nand.img", &flash, error)) return false;
  return TakeSnapshot(deviceDir, flash, s, error);
}

bool TakeSnapshot(const fs::path& deviceDir, const FlashDigest& flash, DeviceSnapshot* s,
                  std::string* error) {
  return Snapshot(deviceDir, flash, nullptr, s, error);
}

bool TakeSnapshot(const fs::path& deviceDir, const FlashDigest& flash, const sim::NandImage& nand,
                  DeviceSnapshot* s, std::string* error) {
  return Snapshot(deviceDir, flash, &nand, s, error);
}

std::vector<std::string> TreeChanges(const TreeDigest& before, const TreeDigest& after) {
  std::vector<std::string> out;
  std::set<std::string> keys;
  for (const auto& [k, v] : before) keys.insert(k);
  for (const auto& [k, v] : after) keys.insert(k);
  // Each key is in at least one of the trees, so one missing from before must be in after. With a
  // and b before, and a changed b and a new c after, the result is "- a", "~ b", "+ c". A folder's
  // record has size and hash 0, so a change inside it marks the file alone.
  for (const std::string& k : keys) {
    const auto b = before.find(k);
    const auto a = after.find(k);
    if (b == before.end()) {
      out.push_back("+ " + a->second.shown + (a->second.folder ? "/" : ""));
    } else if (a == after.end()) {
      out.push_back("- " + b->second.shown + (b->second.folder ? "/" : ""));
    } else if (!a->second.SameAs(b->second)) {
      out.push_back("~ " + a->second.shown + (a->second.folder ? "/" : ""));
    }
  }
  return out;
}

std::vector<std::string> NandChanges(const DeviceSnapshot& before, const DeviceSnapshot& after) {
  std::vector<std::string> out;
  std::set<std::string> names;
  for (const auto& [k, v] : before.nand) names.insert(k);
  for (const auto& [k, v] : after.nand) names.insert(k);
  // Stands in for a top-level entry that one side lacks, so that everything below it is listed as
  // added or removed.
  const TreeDigest none;
  for (const std::string& n : names) {
    const auto b = before.nand.find(n);
    const auto a = after.nand.find(n);
    const std::vector<std::string> c = TreeChanges(b == before.nand.end() ? none : b->second,
                                                   a == after.nand.end() ? none : a->second);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

}  // namespace qelm::tool

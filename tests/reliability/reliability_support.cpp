/*
 * Runs one boot on a device folder and reads back what it left, so that sweeps can compare it with
 * a Reference. A run usually goes through CloneDevice, WriteConfig and Boot, since the
 * configuration must be in place before the device is opened. Afterwards ReadNand loads the flash
 * image once into a NandView, and the flash checks work on that copy, starting from the TOC page
 * or from the bootloader blocks. The file system checks turn folders into Tree maps and compare
 * those. Readers report missing data as an empty value or nullopt and do not fail the test
 * themselves.
 */
#include "reliability/reliability_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

#include "nand/nand_geometry.h"
#include "support/fault_plan.h"

namespace qelm::reliability {

std::string BootRecord::Tail(std::size_t n) const {
  std::string out = "\n";
  // Starts n lines before the end, or at 0 for a shorter trace, which also keeps the unsigned
  // subtraction from wrapping: 20 lines with n = 12 start at index 8. Trace lines are added as
  // they are, while violations get a line end.
  for (std::size_t i = trace.size() > n ? trace.size() - n : 0; i < trace.size(); ++i) {
    out += "  | " + trace[i];
  }
  for (const std::string& v : violations) out += "  violation: " + v + "\n";
  return out;
}

void WriteConfig(const fs::path& dir, std::uint32_t blocks, const std::string& extra) {
  // Truncating drops the fault lines of an earlier run. The extra text lands right after the
  // [nand] table, so a setting of another table must bring its own header, as PowerCutToml does.
  std::ofstream out(dir / "device.toml", std::ios::trunc);
  out << "[nand]\nblocks = " << blocks << "\n" << extra;
}

std::string FaultToml(const CallKind& kind, std::uint64_t nth) {
  return testing::Fault(kind.op, -1, nth, kind.target);
}

std::string PowerCutToml(std::uint64_t afterOps) {
  return "[power_cut]\nafter_ops = " + std::to_string(afterOps) + "\n";
}

BootRecord Boot(const fs::path& dir, const std::optional<CallKind>& watch, std::uint64_t nth) {
  std::string error;
  BootRecord r = BootOnce(dir, &error, watch, nth);
  if (!r.opened) {
    ADD_FAILURE() << "cannot open the device " << dir << ": " << error;
  } else {
    EXPECT_EQ(r.shellResult, 0);
  }
  return r;
}

BootRecord BootOnce(const fs::path& dir, std::string* error, const std::optional<CallKind>& watch,
                    std::uint64_t nth) {
  BootRecord r;
  const std::unique_ptr<boot::BootRun> run = boot::BootRun::Open(dir, {}, error);
  // The record goes back with opened still false and shellResult still -1, which is how Boot tells
  // this case from a shell that failed.
  if (run == nullptr) return r;
  r.opened = true;
  // Declared after the run, so that it outlives the end of the boot, which releases through it
  // what the run's state still holds.
  CountingPlatform counting(run->device());
  // Watching and the platform switch both come before RunShell, so that calls are counted from the
  // start of the shell's run.
  if (watch.has_value()) counting.Watch(*watch, nth);
  run->UsePlatform(counting);
  r.shellResult = run->RunShell();
  // Assigns only the base part of the record, so opened and shellResult set above survive. Traced
  // below searches this trace and therefore has to come after it.
  static_cast<boot::BootRecord&>(r) = run->TakeRecord();
  r.counts = counting.counts();
  r.watchedSeen = counting.watchedSeen();
  r.watchedFailed = counting.watchedFailed();
  r.reachedEnd = r.Traced("QelmShell End \r\n");
  return r;
}

void CloneDevice(const fs::path& from, const fs::path& to) {
  std::string error;
  if (!CloneDevice(from, to, &error)) ADD_FAILURE() << error;
}

bool CloneDevice(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  // The old folder goes first because the copy options do not allow overwriting, and a file
  // already there would make the copy fail. Each call resets ec, so only the result of the copy
  // decides.
  fs::remove_all(to, ec);
  fs::create_directories(to.parent_path(), ec);
  // Links are copied as links: a device may hold one that leads nowhere.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    *error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

const std::uint8_t* NandView::Page(std::uint32_t page) const {
  // Pages lie in the image with their spare bytes, so the step is the transfer size and not the
  // data size. The caller must keep page below pages(); nothing is checked here.
  return raw.data() + static_cast<std::size_t>(page) * nand::kPageTransferSize;
}

std::uint32_t NandView::pages() const {
  // The division drops an incomplete page at the end.
  return static_cast<std::uint32_t>(raw.size() / nand::kPageTransferSize);
}

std::optional<toc::TocPage> NandView::Toc() const {
  // Also covers an image that could not be read, which has no pages at all.
  if (pages() <= nand::kTocPage) return std::nullopt;
  toc::TocPage t;
  std::memcpy(&t, Page(nand::kTocPage), sizeof t);
  // This byte lies in the spare area, behind the page data. A set bit 0 rejects the page even when
  // its signature is right.
  const std::uint8_t oem = Page(nand::kTocPage)[nand::kPageDataSize + 4];
  if (t.dwSignature != toc::kTocSignature || (oem & 1) != 0 ||
      t.id[toc::kEbootSlot].dwVersion != toc::kEbootVersion) {
    return std::nullopt;
  }
  return t;
}

NandView ReadNand(const fs::path& dir) {
  std::ifstream in(dir / "nand.img", std::ios::binary);
  NandView v;
  v.raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return v;
}

bool FlashHolds(const NandView& nand, const OsImage& image) {
  const std::optional<toc::TocPage> t = nand.Toc();
  if (!t.has_value()) return false;
  const toc::ImageDescriptor& d = t->id[toc::kNkSlot];
  const auto len = static_cast<std::uint32_t>(image.flat.size());
  // The sector count is rounded up: 2048 bytes need 1 sector, 2049 need 2. The descriptor is
  // checked before the data, so a correct image with a stale TOC entry does not pass.
  if (d.dwSignature != toc::kSigCfsh || d.dwLoadAddress != testing::kImageBase ||
      d.dwJumpAddress != image.launch || d.dwTtlSectors != (len + 2047) / 2048) {
    return false;
  }
  // The first OS block keeps its page 0; the image starts in page 1.
  std::size_t at = 0;
  std::uint32_t page = nand::kFirstOsBlock * nand::kPagesPerBlock + 1;
  while (at < len) {
    if (page >= nand.pages()) return false;
    // The last piece may be shorter than a page; what follows the image in that page is not
    // compared.
    const std::size_t n = std::min<std::size_t>(nand::kPageDataSize, len - at);
    if (std::memcmp(nand.Page(page), image.flat.data() + at, n) != 0) return false;
    at += n;
    ++page;
  }
  return true;
}

bool BootloaderHolds(const NandView& nand, const Bytes& file) {
  // Sized to exactly what is compared below. A longer file is cut to this size, a shorter one
  // leaves zeros behind it. The view must hold blocks 0 to kEbootBlocks, since Page does no range
  // check.
  Bytes area(nand::kStepLoaderSize + nand::kEbootBlocks * nand::kBlockDataSize, 0);
  std::copy(file.begin(),
            file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), area.size())),
            area.begin());
  std::size_t at = 0;
  for (std::uint32_t block = 0; block <= nand::kEbootBlocks; ++block) {
    const std::uint32_t pages = block == 0 ? nand::kStepLoaderPages : nand::kPagesPerBlock;
    // The offset at grows only with compared pages, while the page number restarts at each block.
    // The pages of block 0 after the step loader are thus skipped on flash without leaving a gap
    // in the buffer.
    for (std::uint32_t p = 0; p < pages; ++p, at += nand::kPageDataSize) {
      const std::uint8_t* data = nand.Page(block * nand::kPagesPerBlock + p);
      const std::uint8_t* want = area.data() + at;
      if (at == 0) {
        if (std::memcmp(data, want, 8) != 0 ||
            std::memcmp(data + 12, want + 12, nand::kPageDataSize - 12) != 0) {
          return false;
        }
      } else if (std::memcmp(data, want, nand::kPageDataSize) != 0) {
        return false;
      }
    }
  }
  return true;
}

std::optional<Identity> IdentityOf(const NandView& nand) {
  const std::optional<toc::TocPage> t = nand.Toc();
  if (!t.has_value()) return std::nullopt;
  Identity id;
  std::memcpy(id.serial.data(), t->bootCfg.DeviceSerial, 16);
  std::memcpy(id.mac.data(), t->bootCfg.MacAddress, 6);
  return id;
}

fs::path HostOf(const fs::path& dir, const std::string& devicePath) {
  return testing::HostPath(dir, devicePath);
}

bool Exists(const fs::path& dir, const std::string& devicePath) {
  std::error_code ec;
  // An error counts as absent, and so does a link whose target is missing, because exists follows
  // links.
  return fs::exists(HostOf(dir, devicePath), ec);
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  s << in.rdbuf();
  return s.str();
}

// Every file and folder below a device folder; an absent folder is an empty tree.
Tree TreeOf(const fs::path& dir, const std::string& devicePath) {
  Tree t;
  const fs::path root = HostOf(dir, devicePath);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return t;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root, ec).generic_string();
    if (it->is_directory(ec)) {
      t[rel + "/"] = "";
    } else {
      t[rel] = ReadText(it->path());
    }
  }
  return t;
}

Tree FilesOf(const Tree& t) {
  Tree out;
  for (const auto& [k, v] : t) {
    if (k.empty() || k.back() != '/') out[k] = v;
  }
  return out;
}

// Every file of want is in have with the same content.
bool Contains(const Tree& have, const Tree& want) {
  // Folder entries of want are ignored, and so are additional files in have.
  for (const auto& [k, v] : FilesOf(want)) {
    const auto it = have.find(k);
    if (it == have.end() || it->second != v) return false;
  }
  return true;
}

// The new tree copied over the old one: every new file as new, every other file as old. This is
// what a stale backup (or a refused move aside) gives by design.
bool NewOverOld(const Tree& have, const Tree& oldTree, const Tree& newTree) {
  if (!Contains(have, newTree)) return false;
  for (const auto& [k, v] : FilesOf(have)) {
    // Files of the new tree were already matched above. What remains must be in the old tree
    // unchanged: with old {a=1, b=2} and new {a=3}, {a=3, b=2} passes, but b=5 or an unknown c
    // fails.
    if (newTree.count(k) != 0) continue;
    const auto it = oldTree.find(k);
    if (it == oldTree.end() || it->second != v) return false;
  }
  return true;
}

std::string Describe(const Tree& t) {
  std::string out;
  // Prints sizes and not contents, which keeps messages short: a 9-byte file shows as "
  // data/cfg.ini(9)".
  for (const auto& [k, v] : t) out += " " + k + "(" + std::to_string(v.size()) + ")";
  return out.empty() ? " (empty)" : out;
}

}  // namespace qelm::reliability

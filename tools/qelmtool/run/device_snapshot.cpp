/*
 * Reduces a device folder to digests that can be compared before and after a boot, and lists the
 * differences. TakeSnapshot walks the "\NAND" volume into one tree per top-level entry, hashes
 * three regions of nand.img, lets the shell's own TOC code read the flash and looks for a pending
 * update. NandChanges pairs the trees of two snapshots by name and leaves each pair to
 * TreeChanges. Both sides rest on lower-case keys, while the host's spelling is kept only for
 * display.
 */
#include "qelmtool/run/device_snapshot.h"

#include <cstring>
#include <fstream>
#include <set>
#include <system_error>

#include "nand/flash_driver.h"
#include "nand/nand_geometry.h"
#include "qelmtool/package/package_layout.h"
#include "qelmtool/run/read_only_flash.h"
#include "qelmtool/run/scratch_device.h"
#include "sim/text_convert.h"
#include "toc/toc_storage.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001B3ull;
constexpr std::uint64_t kBlockBytes = std::uint64_t{nand::kPagesPerBlock} * nand::kPageTransferSize;

// One FNV-1a step per byte: XOR first, then multiply. The state is carried in h, so the size of
// the pieces a file is read in does not affect the result. The cast to unsigned char matters: a
// negative char would be sign-extended and flip the upper bits of h.
void Mix(std::uint64_t& h, const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= kFnvPrime;
  }
}

// Hash of bytes [begin, end) of the file, read in large pieces.
std::uint64_t HashRange(std::ifstream& in, std::uint64_t begin, std::uint64_t end) {
  std::uint64_t h = kFnvBasis;
  std::vector<char> buf(1 << 20);
  // An earlier range that ended short leaves the stream in a failed state, in which the seek would
  // do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(begin));
  // An empty range runs no pass and returns the bare basis.
  for (std::uint64_t at = begin; at < end && in;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), end - at));
    in.read(buf.data(), static_cast<std::streamsize>(n));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    Mix(h, buf.data(), got);
    at += got;
    if (got == 0) break;
  }
  return h;
}

// The size is counted from the bytes read, so size and hash describe the same content. The last
// read usually comes up short and fails the stream, yet gcount still gives its bytes, which are
// mixed in before the loop ends.
EntryDigest FileDigest(const fs::path& file, const std::string& shown) {
  EntryDigest d;
  d.shown = shown;
  std::ifstream in(file, std::ios::binary);
  d.hash = kFnvBasis;
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    Mix(d.hash, buf.data(), got);
    d.size += got;
  }
  return d;
}

// Adds what lies below dir, with prefix ending in "/": under "App/", the file "Data.BIN" is shown
// as "App/Data.BIN" and keyed "app/data.bin". The map sorts the keys, so the order in which the
// host lists a folder does not matter.
void Walk(const fs::path& dir, const std::string& prefix, TreeDigest& out) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string shown = prefix + e.path().filename().string();
    const std::string key = host::AsciiLower(shown);
    // The status is that of the entry itself, so a link to a folder is not descended into and
    // cannot lead the recursion round in a circle.
    const fs::file_status st = e.symlink_status(ec);
    if (fs::is_directory(st)) {
      // A folder keeps size and hash at zero: a change inside it shows at the entries below, not
      // at the folder.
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

// Returns false only when the flash cannot be opened. A TOC the shell rejects is a valid finding,
// kept in tocValid, and the page is copied in either case, so look at tocValid before using toc.
bool ReadToc(const fs::path& deviceDir, DeviceSnapshot* s, std::string* error) {
  std::unique_ptr<ReadOnlyFlash> flash = ReadOnlyFlash::Open(deviceDir, error);
  if (flash == nullptr) return false;
  ShellState st;
  Context ctx{*flash, st};
  {
    pf::File h;
    nand::OpenFlash(ctx, h);
    s->tocValid = h.valid() && toc::TOC_Read(ctx, h) != 0;
  }
  std::memcpy(&s->toc, &st.g_TOC, sizeof s->toc);
  flash->TakeTrace();
  return true;
}

bool IsOsImageName(const std::string& name) {
  const std::string lower = host::AsciiLower(name);
  // The length test must come before the compare, since size() - 4 would wrap round for a shorter
  // name.
  return lower.rfind(host::AsciiLower(kOsPrefix), 0) == 0 && lower.size() >= 4 &&
         lower.compare(lower.size() - 4, 4, kOsSuffix) == 0;
}

}  // namespace

bool SameTree(const TreeDigest& a, const TreeDigest& b) {
  if (a.size() != b.size()) return false;
  // Both maps are sorted by key and equally long, so walking them in step pairs equal trees entry
  // by entry. The spelling is not compared: a rename that changes only case counts as the same
  // tree.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !ia->second.SameAs(ib->second)) return false;
  }
  return true;
}

bool TakeSnapshot(const fs::path& deviceDir, DeviceSnapshot* s, std::string* error) {
  *s = DeviceSnapshot{};
  const fs::path nandVolume = NandVolumeOf(deviceDir);
  std::error_code ec;
  // A missing volume is no error; the snapshot then has no "\NAND" entries.
  if (!nandVolume.empty() && fs::is_directory(nandVolume, ec)) {
    for (const fs::directory_entry& e : fs::directory_iterator(nandVolume, ec)) {
      const std::string name = e.path().filename().string();
      TreeDigest tree;
      const fs::file_status st = e.symlink_status(ec);
      if (fs::is_directory(st)) {
        EntryDigest d;
        d.shown = name;
        d.folder = true;
        tree[host::AsciiLower(name)] = d;
        Walk(e.path(), name + "/", tree);
      } else {
        tree[host::AsciiLower(name)] = FileDigest(e.path(), name);
      }
      s->nand[host::AsciiLower(name)] = std::move(tree);
    }
  }

  std::ifstream img(deviceDir / "nand.img", std::ios::binary);
  if (!img) {
    *error = (deviceDir / "nand.img").string() + " cannot be read";
    return false;
  }
  img.seekg(0, std::ios::end);
  const std::uint64_t size = static_cast<std::uint64_t>(img.tellg());
  const std::uint64_t tocBegin = nand::kTocBlock * kBlockBytes;
  const std::uint64_t osBegin = nand::kFirstOsBlock * kBlockBytes;
  // The bounds are clamped to the file size, so an image that ends early gives shortened or empty
  // ranges instead of reads past its end.
  s->bootArea = HashRange(img, 0, std::min(size, tocBegin));
  s->tocBlock = HashRange(img, std::min(size, tocBegin), std::min(size, osBegin));
  s->osArea = HashRange(img, std::min(size, osBegin), size);

  if (!ReadToc(deviceDir, s, error)) return false;

  const fs::path update = UpdateFolderOf(deviceDir);
  s->updatePending = fs::is_directory(update, ec);
  if (s->updatePending) {
    for (const fs::directory_entry& e : fs::directory_iterator(update, ec)) {
      if (IsOsImageName(e.path().filename().string())) s->osImagePending = true;
    }
  }
  return true;
}

std::vector<std::string> TreeChanges(const TreeDigest& before, const TreeDigest& after) {
  std::vector<std::string> out;
  std::set<std::string> keys;
  for (const auto& [k, v] : before) keys.insert(k);
  for (const auto& [k, v] : after) keys.insert(k);
  // Goes through the union of both key sets in sorted order. An entry that turned from a file into
  // a folder is one "~" line, with the spelling and the slash of its new state.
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
  // Stands in for an entry missing on one side, so that a new or removed top-level folder is
  // listed with everything below it.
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

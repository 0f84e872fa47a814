// What the reliability sweeps share: device folders cloned from a prepared template, one boot
// over a platform that counts every call the way the fault plan matches it, and readers of what
// a boot left on the flash and in the file system.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/shell_state.h"
#include "core/toc_page.h"
#include "nand/nand_geometry.h"
#include "shell/boot_sequence.h"
#include "sim/control_codes.h"
#include "sim/sim_device.h"
#include "sim/text_convert.h"
#include "support/event_query.h"
#include "sim/boot/forwarding_platform.h"
#include "support/package_builder.h"

namespace qelm::reliability {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Files below a folder: path relative to it ("sub/x.dat") -> content; folders as "sub/".
using Tree = std::map<std::string, std::string>;

// A kind of call as the fault plan tells calls apart: a target ("DSK1:", "fs", "heap", ...) and
// an operation (a control code name, or open, read, write, ...).
struct CallKind {
  std::string target;
  std::string op;
  auto operator<=>(const CallKind&) const = default;
};

inline std::string Name(const CallKind& k) {
  return k.target + " " + k.op;
}

// Passes every call to the simulated device and counts it under its kind. One kind and one
// number can be watched: that this very call failed shows that the fault plan, which counts on
// its own, acted on the call this count meant.
class CountingPlatform : public pf::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  void Watch(const CallKind& kind, std::uint64_t nth) {
    watch_ = kind;
    watchNth_ = nth;
  }
  [[nodiscard]] const std::map<CallKind, std::uint64_t>& counts() const { return counts_; }
  [[nodiscard]] bool watchedSeen() const { return watchedSeen_; }
  [[nodiscard]] bool watchedFailed() const { return watchedFailed_; }

  pf::RawHandle createFile(const char16_t* name, std::uint32_t access, std::uint32_t share,
                           std::uint32_t disposition, std::uint32_t flags) override {
    std::string driver;
    const bool isDriver = name != nullptr && sim::IsSimulatedDriver(Narrow(name), &driver);
    const bool watched = Count(isDriver ? CallKind{driver, "open"} : CallKind{"fs", "open"});
    const pf::RawHandle h = inner().createFile(name, access, share, disposition, flags);
    Result(watched, h != pf::kInvalidHandle);
    if (isDriver && h != pf::kInvalidHandle) drivers_[h] = driver;
    return h;
  }
  int readFile(pf::RawHandle file, void* buffer, std::uint32_t n, std::uint32_t* got) override {
    const bool watched = drivers_.count(file) == 0 && Count({"fs", "read"});
    return Result(watched, inner().readFile(file, buffer, n, got));
  }
  int writeFile(pf::RawHandle file, const void* buffer, std::uint32_t n,
                std::uint32_t* written) override {
    const bool watched = drivers_.count(file) == 0 && Count({"fs", "write"});
    return Result(watched, inner().writeFile(file, buffer, n, written));
  }
  int closeHandle(pf::RawHandle handle) override {
    drivers_.erase(handle);
    return inner().closeHandle(handle);
  }
  int deviceIoControl(pf::RawHandle device, std::uint32_t code, const void* in,
                      std::uint32_t inSize, void* out, std::uint32_t outSize,
                      std::uint32_t* ret) override {
    const auto it = drivers_.find(device);
    const bool watched =
        it != drivers_.end() && Count({it->second, sim::ControlCodeName(it->second, code)});
    return Result(watched, inner().deviceIoControl(device, code, in, inSize, out, outSize, ret));
  }
  pf::RawHandle findFirstFile(const char16_t* pattern, pf::FindData* data) override {
    const bool watched = Count({"fs", "find"});
    const pf::RawHandle h = inner().findFirstFile(pattern, data);
    Result(watched, h != pf::kInvalidHandle);
    return h;
  }
  int copyFileEx(const char16_t* source, const char16_t* target, pf::CopyProgressFn progress,
                 void* context, int* cancel, std::uint32_t flags) override {
    const bool watched = Count({"fs", "copy"});
    return Result(watched, inner().copyFileEx(source, target, progress, context, cancel, flags));
  }
  int moveFile(const char16_t* from, const char16_t* to) override {
    const bool watched = Count({"fs", "move"});
    return Result(watched, inner().moveFile(from, to));
  }
  int deleteFile(const char16_t* path) override {
    const bool watched = Count({"fs", "delete"});
    return Result(watched, inner().deleteFile(path));
  }
  int setFileAttributes(const char16_t* path, std::uint32_t attributes) override {
    const bool watched = Count({"fs", "setattr"});
    return Result(watched, inner().setFileAttributes(path, attributes));
  }
  int createDirectory(const char16_t* path) override {
    const bool watched = Count({"fs", "mkdir"});
    return Result(watched, inner().createDirectory(path));
  }
  int removeDirectory(const char16_t* path) override {
    const bool watched = Count({"fs", "rmdir"});
    return Result(watched, inner().removeDirectory(path));
  }
  void* heapAlloc(std::size_t bytes) override {
    const bool watched = Count({"heap", "alloc"});
    void* p = inner().heapAlloc(bytes);
    Result(watched, p != nullptr);
    return p;
  }

 private:
  static std::string Narrow(const char16_t* s) {
    const std::u16string_view v(s);
    return host::Utf16ToUtf8(v.substr(0, std::min<std::size_t>(v.size(), pf::kMaxPath)));
  }
  // True when this call is the watched one.
  bool Count(const CallKind& kind) {
    const std::uint64_t n = ++counts_[kind];
    const bool watched = watch_.has_value() && *watch_ == kind && n == watchNth_;
    if (watched) watchedSeen_ = true;
    return watched;
  }
  int Result(bool watched, int ok) {
    if (watched && ok == 0) watchedFailed_ = true;
    return ok;
  }

  std::map<CallKind, std::uint64_t> counts_;
  std::map<pf::RawHandle, std::string> drivers_;
  std::optional<CallKind> watch_;
  std::uint64_t watchNth_ = 0;
  bool watchedSeen_ = false;
  bool watchedFailed_ = false;
};

// What one boot did.
struct BootRecord {
  bool opened = false;
  bool powerCut = false;
  bool reachedEnd = false;  // "QelmShell End" was traced
  std::uint64_t ops = 0;
  std::vector<std::string> trace;
  std::vector<sim::Event> events;
  std::vector<std::string> violations;
  std::map<CallKind, std::uint64_t> counts;
  bool watchedSeen = false;
  bool watchedFailed = false;

  [[nodiscard]] std::vector<std::string> cues() const { return testing::Cues(events); }
  [[nodiscard]] bool rebootRequested() const {
    return !testing::Ioctls(events, "PWR_IOCTL_REBOOT").empty();
  }
  [[nodiscard]] bool Traced(const std::string& text) const {
    return testing::CountLines(trace, text) > 0;
  }
  // The last lines of the trace and every violation, for a failure message.
  [[nodiscard]] std::string Tail(std::size_t n = 12) const {
    std::string out = "\n";
    for (std::size_t i = trace.size() > n ? trace.size() - n : 0; i < trace.size(); ++i) {
      out += "  | " + trace[i];
    }
    for (const std::string& v : violations) out += "  violation: " + v + "\n";
    return out;
  }
};

// The device's configuration for one boot: its block count and the fault lines of the run.
inline void WriteConfig(const fs::path& dir, std::uint32_t blocks, const std::string& extra) {
  std::ofstream out(dir / "device.toml", std::ios::trunc);
  out << "[nand]\nblocks = " << blocks << "\n" << extra;
}

inline std::string FaultToml(const CallKind& kind, std::uint64_t nth) {
  return "[[fault]]\ntarget = \"" + kind.target + "\"\nop = \"" + kind.op +
         "\"\nnth = " + std::to_string(nth) + "\naction = \"fail\"\n";
}

inline std::string PowerCutToml(std::uint64_t afterOps) {
  return "[power_cut]\nafter_ops = " + std::to_string(afterOps) + "\n";
}

// One whole boot of the shell on the device in dir.
inline BootRecord Boot(const fs::path& dir, const std::optional<CallKind>& watch = std::nullopt,
                       std::uint64_t nth = 0) {
  BootRecord r;
  std::string error;
  std::unique_ptr<sim::Session> session = sim::Session::Open(dir, {}, &error);
  if (session == nullptr) {
    ADD_FAILURE() << "cannot open the device " << dir << ": " << error;
    return r;
  }
  r.opened = true;
  {
    CountingPlatform counting(session->platform());
    if (watch.has_value()) counting.Watch(*watch, nth);
    ShellState state;
    Context ctx{counting, state};
    EXPECT_EQ(shell::QelmShellMain(ctx), 0);
    r.counts = counting.counts();
    r.watchedSeen = counting.watchedSeen();
    r.watchedFailed = counting.watchedFailed();
  }
  session->Finish();
  r.powerCut = session->powerCut();
  r.ops = session->mutatingOps();
  r.trace = session->traceLines();
  r.events = session->events();
  r.violations = session->violations();
  r.reachedEnd = r.Traced("QelmShell End \r\n");
  return r;
}

// A folder of its own, removed afterwards (kept when QELM_KEEP_TEST_DEVICES is set).
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qelm-rel-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    if (path_.empty() || std::getenv("QELM_KEEP_TEST_DEVICES") != nullptr) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Replaces the device folder to with a copy of from (config, nand.img, fs/).
inline void CloneDevice(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  // Links are copied as links: a device may hold one that leads nowhere.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) ADD_FAILURE() << "cannot copy " << from << " to " << to << ": " << ec.message();
}

// ---- What the flash holds ----

struct NandView {
  Bytes raw;

  [[nodiscard]] const std::uint8_t* Page(std::uint32_t page) const {
    return raw.data() + static_cast<std::size_t>(page) * nand::kPageTransferSize;
  }
  [[nodiscard]] std::uint32_t pages() const {
    return static_cast<std::uint32_t>(raw.size() / nand::kPageTransferSize);
  }
  // The TOC page, when block 5 holds one that the shell accepts.
  [[nodiscard]] std::optional<toc::TocPage> Toc() const {
    if (pages() <= nand::kTocPage) return std::nullopt;
    toc::TocPage t;
    std::memcpy(&t, Page(nand::kTocPage), sizeof t);
    const std::uint8_t oem = Page(nand::kTocPage)[nand::kPageDataSize + 4];
    if (t.dwSignature != toc::kTocSignature || (oem & 1) != 0 ||
        t.id[toc::kEbootSlot].dwVersion != toc::kEbootVersion) {
      return std::nullopt;
    }
    return t;
  }
};

inline NandView ReadNand(const fs::path& dir) {
  std::ifstream in(dir / "nand.img", std::ios::binary);
  NandView v;
  v.raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return v;
}

// An OS image as the shell lays it out from block 6 on (these devices have no bad block there)
// and records it in TOC slot 3.
struct OsImage {
  Bytes flat;
  std::uint32_t launch = 0;
};

inline bool FlashHolds(const NandView& nand, const OsImage& image) {
  const std::optional<toc::TocPage> t = nand.Toc();
  if (!t.has_value()) return false;
  const toc::ImageDescriptor& d = t->id[toc::kNkSlot];
  const auto len = static_cast<std::uint32_t>(image.flat.size());
  if (d.dwSignature != toc::kSigCfsh || d.dwLoadAddress != testing::kImageBase ||
      d.dwJumpAddress != image.launch || d.dwTtlSectors != (len + 2047) / 2048) {
    return false;
  }
  // The first OS block keeps its page 0; the image starts in page 1.
  std::size_t at = 0;
  std::uint32_t page = nand::kFirstOsBlock * nand::kPagesPerBlock + 1;
  while (at < len) {
    if (page >= nand.pages()) return false;
    const std::size_t n = std::min<std::size_t>(nand::kPageDataSize, len - at);
    if (std::memcmp(nand.Page(page), image.flat.data() + at, n) != 0) return false;
    at += n;
    ++page;
  }
  return true;
}

// The bootloader area as the shell writes a bootloader file there: block 0 pages 0 to 7, then
// blocks 1 to 4 whole (these devices have no bad block there), from a buffer that holds the file
// followed by zeros. Bytes 8 to 11 hold the step-loader checksum instead of the file's bytes.
inline bool BootloaderHolds(const NandView& nand, const Bytes& file) {
  Bytes area(nand::kStepLoaderSize + nand::kEbootBlocks * nand::kBlockDataSize, 0);
  std::copy(file.begin(),
            file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), area.size())),
            area.begin());
  std::size_t at = 0;
  for (std::uint32_t block = 0; block <= nand::kEbootBlocks; ++block) {
    const std::uint32_t pages = block == 0 ? nand::kStepLoaderPages : nand::kPagesPerBlock;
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

// The serial and the MAC of a TOC's boot configuration.
struct Identity {
  std::array<std::uint8_t, 16> serial{};
  std::array<std::uint8_t, 6> mac{};
  bool operator==(const Identity&) const = default;
};

inline std::optional<Identity> IdentityOf(const NandView& nand) {
  const std::optional<toc::TocPage> t = nand.Toc();
  if (!t.has_value()) return std::nullopt;
  Identity id;
  std::memcpy(id.serial.data(), t->bootCfg.DeviceSerial, 16);
  std::memcpy(id.mac.data(), t->bootCfg.MacAddress, 6);
  return id;
}

// ---- What the file system holds ----

inline fs::path HostOf(const fs::path& dir, const std::string& devicePath) {
  return testing::HostPath(dir, devicePath);
}

inline bool Exists(const fs::path& dir, const std::string& devicePath) {
  std::error_code ec;
  return fs::exists(HostOf(dir, devicePath), ec);
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file and folder below a device folder; an absent folder is an empty tree.
inline Tree TreeOf(const fs::path& dir, const std::string& devicePath) {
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

inline Tree FilesOf(const Tree& t) {
  Tree out;
  for (const auto& [k, v] : t) {
    if (k.empty() || k.back() != '/') out[k] = v;
  }
  return out;
}

// Every file of want is in have with the same content.
inline bool Contains(const Tree& have, const Tree& want) {
  for (const auto& [k, v] : FilesOf(want)) {
    const auto it = have.find(k);
    if (it == have.end() || it->second != v) return false;
  }
  return true;
}

// The new tree copied over the old one: every new file as new, every other file as old. This is
// what a stale backup (or a refused move aside) gives by design.
inline bool NewOverOld(const Tree& have, const Tree& oldTree, const Tree& newTree) {
  if (!Contains(have, newTree)) return false;
  for (const auto& [k, v] : FilesOf(have)) {
    if (newTree.count(k) != 0) continue;
    const auto it = oldTree.find(k);
    if (it == oldTree.end() || it->second != v) return false;
  }
  return true;
}

inline std::string Describe(const Tree& t) {
  std::string out;
  for (const auto& [k, v] : t) out += " " + k + "(" + std::to_string(v.size()) + ")";
  return out.empty() ? " (empty)" : out;
}

}  // namespace qelm::reliability

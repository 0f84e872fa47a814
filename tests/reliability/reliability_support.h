// What the reliability sweeps share: device folders cloned from a prepared template, one boot
// through the boot runner over a platform that counts every call the way the fault plan matches
// it, and readers of what a boot left on the flash and in the file system.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/toc_page.h"
#include "reliability/counting_platform.h"
#include "sim/boot/boot_run.h"
#include "support/event_query.h"
#include "support/package_builder.h"
#include "support/scratch_folder.h"

namespace qelm::reliability {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
// Files below a folder: path relative to it ("sub/x.dat") -> content; folders as "sub/".
using Tree = std::map<std::string, std::string>;

// What one boot did: the runner's record, and what the counting platform saw.
struct BootRecord : boot::BootRecord {
  bool opened = false;
  int shellResult = -1;     // what the shell's run returned
  bool reachedEnd = false;  // "QelmShell End" was traced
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
  [[nodiscard]] std::string Tail(std::size_t n = 12) const;
};

// The device's configuration for one boot: its block count and the fault lines of the run.
void WriteConfig(const fs::path& dir, std::uint32_t blocks, const std::string& extra);
std::string FaultToml(const CallKind& kind, std::uint64_t nth);
std::string PowerCutToml(std::uint64_t afterOps);

// One whole boot of the shell on the device in dir, counting its calls (and watching the nth
// call of one kind). A folder that cannot be booted, or a shell that does not return 0, fails
// the test.
BootRecord Boot(const fs::path& dir, const std::optional<CallKind>& watch = std::nullopt,
                std::uint64_t nth = 0);
// The same boot judged by nothing, for callers that tell their own failures: opened is false
// when the folder cannot be booted, and *error says why.
BootRecord BootOnce(const fs::path& dir, std::string* error,
                    const std::optional<CallKind>& watch = std::nullopt, std::uint64_t nth = 0);

// A folder of its own for one sweep's devices.
class TempDir : public testing::ScratchFolder {
 public:
  TempDir() : ScratchFolder("qelm-rel") {}
};

// Replaces the device folder to with a copy of from (config, nand.img, fs/); a copy that fails
// fails the test.
void CloneDevice(const fs::path& from, const fs::path& to);
// The same, false with *error saying why when the copy fails.
[[nodiscard]] bool CloneDevice(const fs::path& from, const fs::path& to, std::string* error);

// ---- What the flash holds ----

struct NandView {
  Bytes raw;

  [[nodiscard]] const std::uint8_t* Page(std::uint32_t page) const;
  [[nodiscard]] std::uint32_t pages() const;
  // The TOC page, when block 5 holds one that the shell accepts.
  [[nodiscard]] std::optional<toc::TocPage> Toc() const;
};

NandView ReadNand(const fs::path& dir);

// An OS image as the shell lays it out from block 6 on (these devices have no bad block there)
// and records it in TOC slot 3.
struct OsImage {
  Bytes flat;
  std::uint32_t launch = 0;
};

bool FlashHolds(const NandView& nand, const OsImage& image);

// The bootloader area as the shell writes a bootloader file there: block 0 pages 0 to 7, then
// blocks 1 to 4 whole (these devices have no bad block there), from a buffer that holds the file
// followed by zeros. Bytes 8 to 11 hold the step-loader checksum instead of the file's bytes.
bool BootloaderHolds(const NandView& nand, const Bytes& file);

// The serial and the MAC of a TOC's boot configuration.
struct Identity {
  std::array<std::uint8_t, 16> serial{};
  std::array<std::uint8_t, 6> mac{};
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const NandView& nand);

// ---- What the file system holds ----

fs::path HostOf(const fs::path& dir, const std::string& devicePath);
bool Exists(const fs::path& dir, const std::string& devicePath);
std::string ReadText(const fs::path& p);

// Every file and folder below a device folder; an absent folder is an empty tree.
Tree TreeOf(const fs::path& dir, const std::string& devicePath);
Tree FilesOf(const Tree& t);
// Every file of want is in have with the same content.
bool Contains(const Tree& have, const Tree& want);
// The new tree copied over the old one: every new file as new, every other file as old. This is
// what a stale backup (or a refused move aside) gives by design.
bool NewOverOld(const Tree& have, const Tree& oldTree, const Tree& newTree);
std::string Describe(const Tree& t);

}  // namespace qelm::reliability

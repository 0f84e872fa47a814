// InitDevice: a new device folder, as `qelmtool init` makes it.

#include "sim/device_init.h"

#include <fstream>
#include <system_error>

#include "sim/cue_sound.h"
#include "sim/default_toc.h"
#include "sim/device_config.h"
#include "sim/nand_image.h"

namespace qelm::sim {

namespace {

// Tests the stream just once, at the end: a failed open or write leaves it in a failed state that
// the later calls keep. The close comes before the test because buffered bytes may reach the disk
// only then, and a full disk would otherwise go unnoticed.
bool WriteWhole(const std::filesystem::path& p, const void* data, std::size_t size,
                std::string* error) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    if (error != nullptr) *error = "cannot write " + p.string();
    return false;
  }
  return true;
}

// Goes through the binary writer, so line ends stay a single "\n" on every platform.
bool WriteText(const std::filesystem::path& p, const std::string& text, std::string* error) {
  return WriteWhole(p, text.data(), text.size(), error);
}

// A placeholder program: the shell only checks that it exists and starts it.
std::string ProgramStub(const char* name) {
  // The zero bytes come from a counted string, since a literal would end at its first zero. With
  // "MZ" they make 64 bytes before the readable text.
  return std::string("MZ") + std::string(62, '\0') + "simulated program " + name + "\n";
}

}  // namespace

// Makes the parts in order and stops at the first failure without undoing the earlier ones. A
// folder left half made is no longer empty, so the next attempt needs the force option.
bool InitDevice(const std::filesystem::path& dir, const InitOptions& options, std::string* error) {
  std::string local;
  std::string& err = error != nullptr ? *error : local;
  // Checked before anything on disk is touched, and with the same limits the configuration reader
  // applies to nand.blocks.
  if (options.blocks < kMinBlocks || options.blocks > kMaxBlocks) {
    err = "the block count must be between " + std::to_string(kMinBlocks) + " and " +
          std::to_string(kMaxBlocks);
    return false;
  }
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) {
    if (!std::filesystem::is_directory(dir, ec)) {
      err = dir.string() + " exists and is not a folder";
      return false;
    }
    if (!std::filesystem::is_empty(dir, ec) && !options.force) {
      err = dir.string() + " is not empty (use --force to make a new device there)";
      return false;
    }
  }
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    err = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  // With --force the device's own parts are replaced; anything else in DIR stays. They are
  // removed first, so that a link among them is dropped instead of written through.
  for (const char* part : {"fs", "log", "device.toml", "nand.img"}) {
    // Removing a part that does not exist counts as success, so a new folder takes the same path
    // as a forced one.
    std::filesystem::remove_all(dir / part, ec);
    if (ec) {
      err = "cannot remove " + (dir / part).string() + ": " + ec.message();
      return false;
    }
  }
  // The configuration and the image get the same block count; they have to agree, as the file
  // states the size of nand.img.
  if (!WriteText(dir / "device.toml", DefaultConfigText(options.blocks), &err)) return false;
  if (!CreateErasedImage(dir / "nand.img", options.blocks, &err)) return false;
  if (options.toc) {
    std::unique_ptr<NandImage> img =
        NandImage::Open(dir / "nand.img", options.blocks, {}, true, &err);
    if (img == nullptr) return false;
    // The first page of block 5, counting from 0; at 64 pages per block that is page 320. The
    // minimum of 6 blocks guarantees that this block exists.
    if (!img->WriteRawPage(5 * kNandPagesPerBlock, DefaultTocPage(options.serial, options.mac))) {
      err = "cannot write the TOC page into " + (dir / "nand.img").string();
      return false;
    }
  }
  const std::filesystem::path fs = dir / "fs";
  std::filesystem::create_directories(fs, ec);
  if (ec) {
    err = "cannot create " + fs.string() + ": " + ec.message();
    return false;
  }
  // A bare device still has its fs folder, but an empty one.
  if (options.bare) return true;
  // These must exist before the files below are written, because opening a file for writing does
  // not create its folders.
  for (const char* folder : {"flashdisk", "NAND/apps", "windows"}) {
    std::filesystem::create_directories(fs / folder, ec);
    if (ec) {
      err = "cannot create " + (fs / folder).string() + ": " + ec.message();
      return false;
    }
  }
  struct Cue {
    const char* name;
    unsigned hz;
  };
  for (const Cue& c : {Cue{"update_start", 660}, Cue{"success", 880}, Cue{"updatefail", 220},
                       Cue{"reboot", 440}, Cue{"firmware", 550}}) {
    const std::vector<std::uint8_t> wav = MakeCueWav(c.hz, 150);
    if (!WriteWhole(fs / "windows" / (std::string(c.name) + ".wav"), wav.data(), wav.size(),
                    &err)) {
      return false;
    }
  }
  if (!WriteText(fs / "NAND/apps/ZunTask.exe", ProgramStub("ZunTask.exe"), &err)) return false;
  if (!WriteText(fs / "windows/TX90RFunctionTest.exe", ProgramStub("TX90RFunctionTest.exe"),
                 &err)) {
    return false;
  }
  return true;
}

}  // namespace qelm::sim

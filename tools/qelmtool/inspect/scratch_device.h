// Throwaway device folders: the package commands judge and try packages on copies, never on the
// folders they were given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qelm::tool {

// A new, empty folder for throwaway copies, removed with everything in it when the object goes
// (unless Keep was called) and also when the program does not get that far: a small guardian
// process removes it as soon as the program and every process it started have ended, whether
// they returned, were interrupted (SIGINT, SIGTERM) or killed.
class ScratchDir {
 public:
  // The folder goes into $TMPDIR when that is set. Otherwise, when room is asked for (bytes the
  // folder is going to hold) and /dev/shm is a memory file system with more than twice that
  // free, it goes there: copies that are written and thrown away again and again are then never
  // written back to a disk. Else into the system's temporary directory.
  static std::unique_ptr<ScratchDir> Make(const std::string& prefix, std::string* error,
                                          std::uintmax_t room = 0);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  ScratchDir(std::filesystem::path p, int guardian) : path_(std::move(p)), guardian_(guardian) {}
  std::filesystem::path path_;
  int guardian_;  // the pipe to the guardian; -1 when none could be started
  bool keep_ = false;
};

// How a tree of a device is copied when its files are to be shared rather than copied: folders
// are made anew, symbolic links copied as links, and files become hard links to the originals.
inline constexpr std::filesystem::copy_options kShareTreeOptions =
    std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks |
    std::filesystem::copy_options::create_hard_links;

// Copies the folder from with everything in it to the new folder to; symbolic links are copied
// as links, so that a copy of a device resolves exactly as the device does.
[[nodiscard]] bool CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::string* error);

// A copy of the device folder from (device.toml and nand.img) whose fs/ holds hard links to the
// files of from's instead of copies: a device to boot at the cost of its flash alone. The
// simulated device gives a file a copy of its own before it changes one that has other names,
// so what boots on the copy never shows in from.
[[nodiscard]] bool ShareDeviceFolder(const std::filesystem::path& from,
                                     const std::filesystem::path& to, std::string* error);

// The entry of dir whose name equals name without regard to ASCII case, as the device's file
// system finds it; empty when there is none.
std::filesystem::path FindNoCase(const std::filesystem::path& dir, const std::string& name);

// Host folder of the device's "\flashdisk" and "\flashdisk\TX90R-Update", following the spelling
// of the entries already there; the last components are spelled as the shell spells them when
// missing. Nothing is created.
std::filesystem::path FlashDiskOf(const std::filesystem::path& deviceDir);
std::filesystem::path UpdateFolderOf(const std::filesystem::path& deviceDir);

// Host folder of the device's "\NAND"; empty when the device has none.
std::filesystem::path NandVolumeOf(const std::filesystem::path& deviceDir);

// Puts the contents of packageFolder into the device's update folder. An update folder already
// there is replaced; *replaced tells whether there was one.
[[nodiscard]] bool PlacePackage(const std::filesystem::path& deviceDir,
                                const std::filesystem::path& packageFolder, bool* replaced,
                                std::string* error);

}  // namespace qelm::tool

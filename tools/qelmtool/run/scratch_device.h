// Throwaway device folders: the package commands judge and try packages on copies, never on the
// folders they were given.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace qelm::tool {

// A new, empty folder in the system's temporary directory, removed with everything in it when the
// object goes (unless Keep was called).
class ScratchDir {
 public:
  static std::unique_ptr<ScratchDir> Make(const std::string& prefix, std::string* error);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  explicit ScratchDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
  bool keep_ = false;
};

// Copies the folder from with everything in it to the new folder to; symbolic links are copied
// as links, so that a copy of a device resolves exactly as the device does.
[[nodiscard]] bool CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::string* error);

// A copy of the device folder from (device.toml and nand.img) whose fs/ holds hard links to the
// files of from's instead of copies: a device to boot at the cost of its flash alone. Whatever
// boots on it must give a file a copy of its own before changing it in place (UnshareFile), or
// the change shows in from as well.
[[nodiscard]] bool ShareDeviceFolder(const std::filesystem::path& from,
                                     const std::filesystem::path& to, std::string* error);

// When file shares its data with another name (a hard link), gives it a copy of its own with the
// same content, mode and times; false when that fails.
[[nodiscard]] bool UnshareFile(const std::filesystem::path& file);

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

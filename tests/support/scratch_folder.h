// A folder of its own under the system's temporary folder, for one device or one test, removed
// with everything in it afterwards (kept, and named on stderr, when QELM_KEEP_TEST_DEVICES is set
// in the environment, for a look with qelmtool).
#pragma once

#include <filesystem>

namespace qelm::testing {

class ScratchFolder {
 public:
  // prefix names the folder ("qelm-device" gives /tmp/qelm-device-XXXXXX); throws when the folder
  // cannot be made.
  explicit ScratchFolder(const char* prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // A path inside the folder.
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& rel) const {
    return path_ / rel;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qelm::testing

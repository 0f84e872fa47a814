/*
 * Creates a uniquely named temporary folder and removes it on destruction unless the environment
 * asks to keep it.
 */
#include "support/scratch_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qelm::testing {

ScratchFolder::ScratchFolder(const char* prefix) {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the X's inside the buffer, so the final name is known only after the call.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder " + tmpl);
  }
  path_ = tmpl;
}

ScratchFolder::~ScratchFolder() {
  if (std::getenv("QELM_KEEP_TEST_DEVICES") != nullptr) {
    std::fprintf(stderr, "kept test device %s\n", path_.c_str());
    return;
  }
  // With an error code the removal does not throw out of the destructor.
  std::error_code ec;
  // Read-only files inside do not stop the removal: only folder permissions matter.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qelm::testing

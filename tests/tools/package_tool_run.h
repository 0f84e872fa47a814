// Running the built qelmtool from the package tests, and the small file chores around it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/host_file.h"
#include "support/scratch_folder.h"
#include "support/tool_run.h"

namespace qelm::testing {

// A folder for one test's files, removed afterwards.
class WorkDir : public ScratchFolder {
 public:
  WorkDir() : ScratchFolder("qelm-pkg") {}
};

// Every file below dir, relative path -> content: for telling whether a folder was touched.
inline std::map<std::string, std::string> Contents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    out[std::filesystem::relative(it->path(), dir).generic_string()] = content.str();
  }
  return out;
}

// Copies the contents of an update folder into a device folder's "\flashdisk\TX90R-Update".
inline void PutOnFlashDisk(const std::filesystem::path& package,
                           const std::filesystem::path& deviceDir) {
  const std::filesystem::path target = deviceDir / "fs" / "flashdisk" / "TX90R-Update";
  std::filesystem::create_directories(target);
  std::filesystem::copy(package, target, std::filesystem::copy_options::recursive);
}

// A command line the command refuses: exit 2 and one line "qelmtool COMMAND: ..." that says says.
inline void ExpectRefused(const std::string& command, const std::string& args,
                          const std::string& says) {
  SCOPED_TRACE(command + " " + args);
  const ToolResult r = RunTool(command + " " + args);
  EXPECT_EQ(r.exit, 2) << r.out;
  EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("qelmtool " + command + ": "), 0u) << r.out;
}

}  // namespace qelm::testing

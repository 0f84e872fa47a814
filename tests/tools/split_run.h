// Running a host program with its stdout and stderr kept apart, for the tests of what goes where.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/tool_run.h"

namespace qelm::testing {

// exit and out as RunTool gives them, and stderr on its own.
struct SplitResult : ToolResult {
  std::string err;
};

inline std::filesystem::path BuiltProgram(const char* name) {
  return std::filesystem::path(QELM_BINARY_DIR) / name;
}

// program ("qelmtool", "qelmshell") with args, passed through the shell: quote paths.
inline SplitResult RunSplit(const char* program, const std::string& args) {
  char errName[] = "/tmp/qelm-stderr-XXXXXX";
  const int fd = ::mkstemp(errName);
  SplitResult r;
  if (fd < 0) return r;
  ::close(fd);  // the shell opens the file again by its name
  static_cast<ToolResult&>(r) =
      RunCommand(Quoted(BuiltProgram(program)) + " " + args + " 2>" + errName);
  std::ifstream in(errName);
  std::ostringstream s;
  s << in.rdbuf();
  r.err = s.str();
  std::filesystem::remove(errName);
  return r;
}

}  // namespace qelm::testing

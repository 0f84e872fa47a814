// Running a host program with its stdout and stderr kept apart, for the tests of what goes where.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/tool_run.h"

namespace qelm::testing {

struct SplitResult {
  int exit = -1;
  std::string out;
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
  const std::string cmd = Quoted(BuiltProgram(program)) + " " + args + " 2>" + errName;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p != nullptr) {
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream in(errName);
  std::ostringstream s;
  s << in.rdbuf();
  r.err = s.str();
  std::filesystem::remove(errName);
  return r;
}

}  // namespace qelm::testing

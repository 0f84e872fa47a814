// Running the built host programs from the tests.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace qelm::testing {

struct ToolResult {
  int exit = -1;
  std::string out;  // stdout, and stderr with it when asked
};

inline std::string Quoted(const std::filesystem::path& p) {
  // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + std::string.
  std::string q(1, '\'');
  q.append(p.string()).push_back('\'');
  return q;
}

// A command line run by the shell: what it writes on stdout, and its exit code (-1 when it did
// not exit of its own accord). Redirections in the command line decide where stderr goes.
inline ToolResult RunCommand(const std::string& shellCommand) {
  ToolResult r;
  FILE* p = ::popen(shellCommand.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// qelmtool with args, run in dir when one is given.
inline ToolResult RunTool(const std::string& args, const std::filesystem::path& dir = {},
                          bool withStderr = true) {
  std::string cmd;
  if (!dir.empty()) cmd = "cd " + Quoted(dir) + " && ";
  cmd +=
      std::string(QELM_BINARY_DIR) + "/qelmtool " + args + (withStderr ? " 2>&1" : " 2>/dev/null");
  return RunCommand(cmd);
}

}  // namespace qelm::testing

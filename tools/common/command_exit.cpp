/*
 * Prints a command's refusal on stderr and hands back the caller's exit code.
 */
#include "common/command_exit.h"

#include <cstdio>

namespace qelm::tool {

int Fail(const char* command, const std::string& message, int code) {
  std::fprintf(stderr, "qelmtool %s: %s\n", command, message.c_str());
  return code;
}

}  // namespace qelm::tool

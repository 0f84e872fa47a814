/*
 * Placeholder that reports the command as unavailable and returns 2.
 */
#include <cstdio>

#include "qelmtool/commands.h"

namespace qelm::tool {

int CmdCheck(int, char**) {
  std::fprintf(stderr, "qelmtool check: not available in this build yet\n");
  return 2;
}

}  // namespace qelm::tool

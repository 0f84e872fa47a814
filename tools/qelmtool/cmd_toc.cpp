/*
 * Placeholder that reports the command as unavailable and returns 2.
 */
#include <cstdio>

#include "qelmtool/commands.h"

namespace qelm::tool {

int CmdToc(int, char**) {
  std::fprintf(stderr, "qelmtool toc: not available in this build yet\n");
  return 2;
}

}  // namespace qelm::tool

/*
 * Placeholder that reports the command as unavailable and returns 2.
 */
#include <cstdio>

#include "qelmtool/commands.h"

namespace qelm::tool {

int CmdCrc(int, char**) {
  std::fprintf(stderr, "qelmtool crc: not available in this build yet\n");
  return 2;
}

}  // namespace qelm::tool

/*
 * Joins the program's name, the project version and the commit; an empty kCommit drops the whole
 * parenthesis.
 */
#include "common/version.h"

#include "qelm/version_info.h"

namespace qelm::tool {

std::string VersionLine(const std::string& program) {
  std::string line = program + " " + version::kProject;
  if (version::kCommit[0] != '\0') line += std::string(" (commit ") + version::kCommit + ")";
  return line;
}

}  // namespace qelm::tool

// A fixed sequence of platform calls whose observable results (success, error code, sizes,
// attributes, order of directory entries, copy-progress reports, ...) are written one per line
// as "key: value". Built once over the real Win32 platform and once over the simulated device, so
// that a line-by-line comparison of the two outputs shows where the simulation and the platform
// part ways. Everything happens below the folder "\probe", which must not exist beforehand.
#pragma once

#include <string>

#include "platform/platform.h"

namespace qelm::wine {

// Returns the report, one "key: value\n" line per observation.
std::string RunPlatformProbe(pf::Platform& pf);

}  // namespace qelm::wine

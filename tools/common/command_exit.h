// How a host program ends: its exit code, and the one line on stderr that goes with a refusal of
// a qelmtool command.
#pragma once

#include <string>

namespace qelm::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;
inline constexpr int kExitUsage = 2;
// qelmshell: the device's fault plan cut the power during the boot.
inline constexpr int kExitPowerCut = 3;

// Prints "qelmtool <command>: <message>" on stderr and returns code.
int Fail(const char* command, const std::string& message, int code);

}  // namespace qelm::tool

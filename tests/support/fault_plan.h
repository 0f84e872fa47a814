// Entries of the fault plan of device.toml, written the one way the tests write them.
#pragma once

#include <cstdint>
#include <string>

namespace qelm::testing {

// One [[fault]] entry that fails the nth call of op on target. argToml, when not empty, is the
// entry's arg as TOML text (a number, or a quoted device path); error, when not 0, is the last
// error the failed call leaves.
inline std::string FaultEntry(const std::string& target, const std::string& op,
                              const std::string& argToml, std::uint64_t nth,
                              std::uint32_t error = 0) {
  std::string s = "[[fault]]\ntarget = \"" + target + "\"\nop = \"" + op + "\"\n";
  if (!argToml.empty()) s += "arg = " + argToml + "\n";
  s += "nth = " + std::to_string(nth) + "\naction = \"fail\"\n";
  if (error != 0) s += "error = " + std::to_string(error) + "\n";
  return s;
}

// The same with a block or page number (or an allocation size for the heap) as arg, none when
// arg is negative.
inline std::string Fault(const std::string& op, long arg = -1, std::uint64_t nth = 1,
                         const std::string& target = "DSK1:", std::uint32_t error = 0) {
  return FaultEntry(target, op, arg >= 0 ? std::to_string(arg) : std::string(), nth, error);
}

// A device path as it is written inside a TOML string.
inline std::string TomlPath(const std::string& devicePath) {
  std::string out;
  for (char c : devicePath) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return "\"" + out + "\"";
}

inline std::string HeldOpen(const std::string& devicePath) {
  return "[files]\nheld_open = [" + TomlPath(devicePath) + "]\n";
}

// One [[fault]] entry of the file system that fails the n-th matching call.
inline std::string FsFault(const std::string& op, const std::string& devicePath, int nth = 1) {
  return FaultEntry("fs", op, TomlPath(devicePath), static_cast<std::uint64_t>(nth));
}

// The entries that fail the first count matching calls, one each (none when count is 0).
inline std::string FsFaults(const std::string& op, const std::string& devicePath, int count) {
  std::string s;
  for (int n = 1; n <= count; ++n) s += FsFault(op, devicePath, n);
  return s;
}

}  // namespace qelm::testing

// What `check`, `try` and the power-cut sweep find wrong for a package, in the shape of the
// faults of their --json: the part of the package it lies in, the file or folder concerned, and a
// sentence.
#pragma once

#include <string>

namespace qelm::tool {

inline constexpr char kPartOsImage[] = "OS image";
inline constexpr char kPartBootloader[] = "bootloader";
inline constexpr char kPartAppData[] = "application data";
inline constexpr char kPartPackage[] = "package";  // the folder as a whole
inline constexpr char kPartSignature[] = "signature";  // SHA256.sig and what it lists
inline constexpr char kPartDevice[] = "device";    // the device's state or the simulation

struct PackageFault {
  std::string part;
  std::string file;  // relative to the update folder; may be empty
  std::string what;  // one sentence: what is wrong and what the device would do
  bool operator==(const PackageFault&) const = default;
};

}  // namespace qelm::tool

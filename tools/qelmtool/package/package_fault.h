// What `check`, `try` and the power-cut sweep find wrong for a package, in the shape of the
// faults of their --json: its stable code, the part of the package it lies in, the file or folder
// concerned, and a sentence.
#pragma once

#include <string>

#include "qelmtool/package/fault_codes.h"

namespace qelm::tool {

inline constexpr char kPartOsImage[] = "OS image";
inline constexpr char kPartBootloader[] = "bootloader";
inline constexpr char kPartAppData[] = "application data";
inline constexpr char kPartPackage[] = "package";      // the folder as a whole
inline constexpr char kPartSignature[] = "signature";  // SHA256.sig and what it lists
inline constexpr char kPartDevice[] = "device";        // the device's state or the simulation

// What check and try both say of a folder that holds nothing the shell applies: a package that
// does nothing is as wrong as one that fails, since it is most likely the wrong folder.
inline constexpr char kNothingToApply[] =
    "the device would find nothing to apply: the folder holds neither an OS image "
    "(X7nk_<tag>.bin) nor APP_DATA";

struct PackageFault {
  FaultCode code;  // what kind of fault, for a program to act on
  std::string part;
  std::string file;  // relative to the update folder; may be empty
  std::string what;  // one sentence: what is wrong and what the device would do
  bool operator==(const PackageFault&) const = default;
};

}  // namespace qelm::tool

// The serial number as it stands in the name of the sys-info file "\NAND\K3_<digits>.sys".
#pragma once

#include <cstdint>

#include "platform/path_buffer.h"

namespace qelm::identity {

// "\NAND\K3_" + ten characters from the last ten serial bytes + ".sys". Values 0..9 give "0".."9"
// and 10..15 "A".."F"; false (nothing built) for a value above 15.
[[nodiscard]] bool BuildSysInfoPath(const std::uint8_t (&deviceSerial)[16], PathBuffer& out);

// Parses up to ten characters after the first "_" of name into the last ten serial bytes;
// characters that are no hexadecimal digit leave their byte untouched.
void ParseSysInfoSerial(const char16_t* name, std::uint8_t (&deviceSerial)[16]);

}  // namespace qelm::identity

// The serial number as it stands in the name of the sys-info file "\NAND\K3_<digits>.sys".
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/path_buffer.h"
#include "platform/platform.h"

namespace qelm::identity {

// "\NAND\K3_" + ten characters from the last ten serial bytes + ".sys". Values 0..9 give "0".."9"
// and 10..15 "A".."F"; false (nothing built) for a value above 15.
[[nodiscard]] bool BuildSysInfoPath(const std::uint8_t (&deviceSerial)[16], PathBuffer& out);

// The same path as the device builds it: formatted as 8-bit text and converted to UTF-16 by the
// platform. False (out unchanged) for a value above 15 or a failed conversion.
[[nodiscard]] bool BuildSysInfoPath(pf::Platform& pf, const std::uint8_t (&deviceSerial)[16],
                                    PathBuffer& out);

// Position (0..9) among the ten serial digits of the first value above 15, or -1 when all of them
// can stand in a name.
int FirstUnnamableSerialDigit(const std::uint8_t (&deviceSerial)[16]);

// Parses up to ten characters after the first "_" of name into the last ten serial bytes;
// characters that are no hexadecimal digit leave their byte untouched.
void ParseSysInfoSerial(const char16_t* name, std::uint8_t (&deviceSerial)[16]);
// The same over a name of known length (it need not be terminated; a zero is no digit).
void ParseSysInfoSerial(std::u16string_view name, std::uint8_t (&deviceSerial)[16]);

}  // namespace qelm::identity

// The serial number as it stands in the name of the sys-info file "\NAND\K3_<digits>.sys".
#pragma once

#include "platform/path_buffer.h"
#include "platform/platform.h"
#include "platform/portable.h"
#include "platform/text_span.h"

namespace qelm {
namespace identity {

// "\NAND\K3_" + ten characters from the last ten serial bytes + ".sys". Values 0..9 give "0".."9"
// and 10..15 "A".."F"; false (nothing built) for a value above 15.
QELM_NODISCARD bool BuildSysInfoPath(const uint8_t (&deviceSerial)[16], PathBuffer& out);

// The same path as the device builds it: formatted as 8-bit text and converted to UTF-16 by the
// platform. False (out unchanged) for a value above 15 or a failed conversion.
QELM_NODISCARD bool BuildSysInfoPath(Platform& pf, const uint8_t (&deviceSerial)[16],
                                     PathBuffer& out);

// Position (0..9) among the ten serial digits of the first value above 15, or -1 when all of them
// can stand in a name.
int FirstUnnamableSerialDigit(const uint8_t (&deviceSerial)[16]);

// Parses up to ten characters after the first "_" of name into the last ten serial bytes;
// characters that are no hexadecimal digit leave their byte untouched.
void ParseSysInfoSerial(const Char16* name, uint8_t (&deviceSerial)[16]);
// The same over a name of known length (it need not be terminated; a zero is no digit).
void ParseSysInfoSerial(const TextSpan& name, uint8_t (&deviceSerial)[16]);

}  // namespace identity
}  // namespace qelm

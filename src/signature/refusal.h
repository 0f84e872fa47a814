// The one trace line that tells why an update package is refused. Every refusal of a signed
// package goes through these, so that all of them begin alike ("[QelmShell] Update package
// refused: ") and the host programs can read the reason off a boot's trace.
#pragma once

#include "core/shell_state.h"
#include "platform/platform.h"
#include "signature/checksum_list.h"

namespace qelm {
namespace signature {

// The package folder holds no SHA256.sig; sigPath is where it was looked for.
void TraceUnsigned(Context& ctx, const Char16* sigPath);
// A file of the package (SHA256.sig among them) could not be opened or read to its end.
void TraceUnreadable(Context& ctx, const Char16* path);
// SHA256.sig is larger than the device reads.
void TraceTooLarge(Context& ctx, const Char16* sigPath, uint32_t limit);
// The heap refused the memory the check needs.
void TraceNoMemory(Context& ctx, const Char16* path);
// SHA256.sig does not begin with a comment line and an Ed25519 signature line.
void TraceMalformed(Context& ctx, const Char16* sigPath);
// A line of the list is at fault; line counts from the first line of SHA256.sig.
void TraceListFault(Context& ctx, const Char16* sigPath, ListFault fault, uint32_t line);
// The signature names a key the device does not hold, or does not verify with the one it names.
void TraceUnknownKey(Context& ctx, const uint8_t* keyNumber);
void TraceBadSignature(Context& ctx, const uint8_t* keyNumber);
// A listed file is not in the package, a file the update uses is not listed, or a file's bytes
// are not the ones listed.
void TraceMissing(Context& ctx, const Char16* path);
void TraceUnlisted(Context& ctx, const Char16* path);
void TraceChanged(Context& ctx, const Char16* path);

}  // namespace signature
}  // namespace qelm

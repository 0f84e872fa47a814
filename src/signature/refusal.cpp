/*
 * Turns each reason for refusing a package into one formatted trace line. The functions only
 * trace: they keep no state and do not mark the package refused, so a caller such as
 * PackageManifest::Load sets that itself and returns false. Key numbers are split into two 32-bit
 * halves for printing.
 */
#include "signature/refusal.h"

#include "platform/trace.h"

namespace qelm {
namespace signature {
namespace {

// The key number as signify's files carry it, eight bytes in order, as 16 hexadecimal digits.
uint32_t High(const uint8_t* k) {
  // Each byte is widened before its shift, since a promoted byte of 0x80 or more shifted by 24
  // would not fit a signed int. Bytes 01 23 45 67 give 0x01234567.
  return static_cast<uint32_t>(k[0]) << 24 | static_cast<uint32_t>(k[1]) << 16 |
         static_cast<uint32_t>(k[2]) << 8 | k[3];
}
uint32_t Low(const uint8_t* k) {
  return High(k + 4);
}

}  // namespace

void TraceUnsigned(Context& ctx, const Char16* sigPath) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: unsigned, there is no %s \r\n"),
        sigPath);
}

// Load also passes the folder itself here, when its path does not fit the path buffers.
void TraceUnreadable(Context& ctx, const Char16* path) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: %s cannot be read \r\n"), path);
}

// The limit itself is still accepted: with 4u << 20, a file of 4194304 bytes passes and one of
// 4194305 is refused.
void TraceTooLarge(Context& ctx, const Char16* sigPath, uint32_t limit) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: %s is larger than %u bytes \r\n"),
        sigPath, limit);
}

void TraceNoMemory(Context& ctx, const Char16* path) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: no memory to check %s \r\n"), path);
}

void TraceMalformed(Context& ctx, const Char16* sigPath) {
  Trace(ctx.pf,
        QTEXT("[QelmShell] Update package refused: %s is no signify signature with its ")
            QTEXT("message \r\n"),
        sigPath);
}

// The caller has already added the two lines before the list, so a fault in the list's first line
// arrives as 3.
void TraceListFault(Context& ctx, const Char16* sigPath, ListFault fault, uint32_t line) {
  switch (fault) {
    case kPathUnsafe:
      Trace(ctx.pf,
            QTEXT("[QelmShell] Update package refused: line %u of %s lists an unsafe ")
                QTEXT("path \r\n"),
            line, sigPath);
      break;
    case kPathTooLong:
      Trace(ctx.pf,
            QTEXT("[QelmShell] Update package refused: line %u of %s lists a path too ")
                QTEXT("long for the device \r\n"),
            line, sigPath);
      break;
    case kPathRepeated:
      Trace(ctx.pf,
            QTEXT("[QelmShell] Update package refused: line %u of %s lists a path ")
                QTEXT("again \r\n"),
            line, sigPath);
      break;
    // Any fault without a case of its own is reported as a parse error.
    default:
      Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: line %u of %s does not parse \r\n"),
            line, sigPath);
      break;
  }
}

void TraceUnknownKey(Context& ctx, const uint8_t* keyNumber) {
  // %08X keeps the leading zeros of both halves, so the number always has 16 digits.
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: unknown key %08X%08X \r\n"),
        High(keyNumber), Low(keyNumber));
}

void TraceBadSignature(Context& ctx, const uint8_t* keyNumber) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: bad signature by key %08X%08X \r\n"),
        High(keyNumber), Low(keyNumber));
}

void TraceMissing(Context& ctx, const Char16* path) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: %s is listed but missing \r\n"), path);
}

void TraceUnlisted(Context& ctx, const Char16* path) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: %s is not listed \r\n"), path);
}

void TraceChanged(Context& ctx, const Char16* path) {
  Trace(ctx.pf, QTEXT("[QelmShell] Update package refused: %s changed \r\n"), path);
}

}  // namespace signature
}  // namespace qelm

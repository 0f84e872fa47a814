#include "signature/package_manifest.h"

#include <string.h>

#include "crypto/ed25519.h"
#include "signature/refusal.h"
#include "signature/signify_format.h"

namespace qelm {
namespace signature {
namespace {

// The list's first line is the third of SHA256.sig, after the comment and the signature.
const uint32_t kLinesBeforeList = 2;

bool FindKey(Context& ctx, const uint8_t* keyNumber, UpdateKey* key) {
  for (uint32_t i = 0; ctx.pf.getUpdateKey(i, key) != 0; ++i) {
    if (memcmp(key->keyNumber, keyNumber, kKeyNumberSize) == 0) return true;
  }
  return false;
}

bool AsciiEqualNoCase(Char16 a, Char16 b) {
  if (a >= QTEXT('A') && a <= QTEXT('Z')) a = static_cast<Char16>(a - QTEXT('A') + QTEXT('a'));
  if (b >= QTEXT('A') && b <= QTEXT('Z')) b = static_cast<Char16>(b - QTEXT('A') + QTEXT('a'));
  return a == b;
}

// Reads the whole file into block. The reason of a failure is traced.
bool ReadSignatureFile(Context& ctx, const Char16* path, HeapBlock& block, size_t* size) {
  const File file(ctx.pf, ctx.pf.createFile(path, kGenericRead, kShareNone, kOpenExisting, 0));
  if (!file.valid()) {
    const uint32_t error = ctx.pf.getLastError();
    if (error == kErrorFileNotFound || error == kErrorPathNotFound) {
      TraceUnsigned(ctx, path);
    } else {
      TraceUnreadable(ctx, path);
    }
    return false;
  }
  uint32_t high = 0;
  const uint32_t length = ctx.pf.getFileSize(file.get(), &high);
  if (length == kInvalidFileSize && ctx.pf.getLastError() != kErrorSuccess) {
    TraceUnreadable(ctx, path);
    return false;
  }
  if (high != 0 || length > kMaxSignatureFileSize) {
    TraceTooLarge(ctx, path, kMaxSignatureFileSize);
    return false;
  }
  // One byte more than the file, so that an empty file still gets a block.
  if (!block.allocate(ctx.pf, length + 1)) {
    TraceNoMemory(ctx, path);
    return false;
  }
  uint32_t done = 0;
  while (done < length) {
    uint32_t got = 0;
    if (ctx.pf.readFile(file.get(), block.bytes() + done, length - done, &got) == 0 || got == 0) {
      TraceUnreadable(ctx, path);
      return false;
    }
    done += got;
  }
  *size = length;
  return true;
}

}  // namespace

bool DeviceHoldsKeys(Context& ctx) {
  UpdateKey key = UpdateKey();
  return ctx.pf.getUpdateKey(0, &key) != 0;
}

bool PackageManifest::Load(Context& ctx, const Char16* folder) {
  Reset();
  refused_ = true;
  PathBuffer sigPath;
  if (!folder_.Copy(folder) || !sigPath.Assign(folder, QTEXT("\\"), kSignatureFileName)) {
    TraceUnreadable(ctx, folder);
    return false;
  }
  size_t size = 0;
  if (!ReadSignatureFile(ctx, sigPath.c_str(), file_, &size)) {
    Reset();
    return false;
  }

  EmbeddedSignature sig;
  if (!ParseEmbeddedSignature(file_.bytes(), size, &sig)) {
    TraceMalformed(ctx, sigPath.c_str());
    Reset();
    return false;
  }
  UpdateKey key = UpdateKey();
  if (!FindKey(ctx, sig.line.keyNumber, &key)) {
    TraceUnknownKey(ctx, sig.line.keyNumber);
    Reset();
    return false;
  }
  // The list is read only once it is known to be the signer's: nothing of an unsigned text
  // is taken in beyond the two lines that name the key and carry the signature.
  if (crypto::Ed25519Verify(sig.line.signature, sig.message, sig.messageSize, key.publicKey) == 0) {
    TraceBadSignature(ctx, sig.line.keyNumber);
    Reset();
    return false;
  }

  const size_t capacity = MaxListedFiles(sig.message, sig.messageSize);
  if (!entries_.allocate(ctx.pf, (capacity + 1) * sizeof(ListedFile)) ||
      !piece_.allocate(ctx.pf, kHashPiece)) {
    TraceNoMemory(ctx, sigPath.c_str());
    Reset();
    return false;
  }
  // A listed path must fit a path buffer after the folder and its "\".
  const size_t maxUnits = PathBuffer::kCapacity - 1 - folder_.size() - 1;
  const ListReading reading = ReadChecksumList(sig.message, sig.messageSize, maxUnits,
                                               entries_.as<ListedFile>(), capacity, &count_);
  if (reading.fault != kListRead) {
    TraceListFault(ctx, sigPath.c_str(), reading.fault, reading.line + kLinesBeforeList);
    Reset();
    return false;
  }
  refused_ = false;
  return true;
}

void PackageManifest::Reset() {
  entries_.reset();
  file_.reset();
  piece_.reset();
  count_ = 0;
  folder_.Clear();
  reading_ = NULL;
}

const ListedFile* PackageManifest::Find(const Char16* devicePath) const {
  if (count_ == 0) return NULL;
  const size_t folderSize = folder_.size();
  const size_t length = BoundedTextLength(devicePath, PathBuffer::kCapacity);
  if (length <= folderSize + 1 || devicePath[folderSize] != QTEXT('\\')) return NULL;
  for (size_t i = 0; i < folderSize; ++i) {
    if (!AsciiEqualNoCase(devicePath[i], folder_.c_str()[i])) return NULL;
  }
  return FindListed(entries_.as<ListedFile>(), count_, devicePath + folderSize + 1,
                    length - folderSize - 1);
}

}  // namespace signature
}  // namespace qelm

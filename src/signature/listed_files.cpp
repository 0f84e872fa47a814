/*
 * Holds the bytes an update uses to the digests of the package's list, which the run's state
 * points at. With no list there, the checks pass and nothing is hashed. The first mismatch,
 * unlisted path or failed read marks the manifest refused, and later checks then fail without
 * another trace line. Data is checked as a block in memory, as a finished copy, or piece by piece
 * while a ListedRead is registered with the manifest and NoteRead feeds it.
 */
#include "signature/listed_files.h"

#include <string.h>

#include "signature/package_manifest.h"
#include "signature/refusal.h"

namespace qelm {
namespace signature {
namespace {

// What is left of a file after its reader is done is normally a few bytes (an image's trailer),
// so it is read through a small buffer on the stack.
const uint32_t kRestPiece = 512;

PackageManifest* ManifestOf(const Context& ctx) {
  return ctx.st.manifest;
}

// The listed entry of path, or NULL with the refusal traced and the package refused.
const ListedFile* EntryOrRefuse(Context& ctx, PackageManifest& m, const Char16* path) {
  const ListedFile* entry = m.Find(path);
  if (entry == NULL) {
    TraceUnlisted(ctx, path);
    m.Refuse();
  }
  return entry;
}

bool DigestMatches(Context& ctx, PackageManifest& m, const ListedFile& entry, const Char16* path,
                   const uint8_t* digest) {
  if (memcmp(entry.digest, digest, crypto::kSha256Size) == 0) return true;
  TraceChanged(ctx, path);
  m.Refuse();
  return false;
}

// Reads on through file to its end into hash; false when a read fails.
bool HashRest(Context& ctx, const File& file, uint8_t* buffer, uint32_t bufferSize,
              crypto::Sha256& hash) {
  for (;;) {
    uint32_t got = 0;
    // A successful read of zero bytes is the end of the file. With a 512-byte buffer, 1000
    // remaining bytes arrive as 512, 488 and then 0.
    if (ctx.pf.readFile(file.get(), buffer, bufferSize, &got) == 0) return false;
    if (got == 0) return true;
    hash.Update(buffer, got);
  }
}

}  // namespace

bool HoldsSignedList(const Context& ctx) {
  return ManifestOf(ctx) != NULL;
}

bool PackageRefused(const Context& ctx) {
  const PackageManifest* m = ManifestOf(ctx);
  return m != NULL && m->refused();
}

bool ListedBytesMatch(Context& ctx, const Char16* path, const uint8_t* data, size_t size) {
  PackageManifest* m = ManifestOf(ctx);
  if (m == NULL) return true;
  if (m->refused()) return false;
  const ListedFile* entry = EntryOrRefuse(ctx, *m, path);
  if (entry == NULL) return false;
  crypto::Sha256 hash;
  hash.Update(data, size);
  uint8_t digest[crypto::kSha256Size];
  hash.Final(digest);
  return DigestMatches(ctx, *m, *entry, path, digest);
}

bool ListedCopyMatches(Context& ctx, const Char16* source, const Char16* copy) {
  PackageManifest* m = ManifestOf(ctx);
  if (m == NULL) return true;
  bool matches = false;
  if (!m->refused()) {
    // The list knows the file by its source path, while the bytes hashed below are read back from
    // the copy.
    const ListedFile* entry = EntryOrRefuse(ctx, *m, source);
    if (entry != NULL) {
      uint8_t digest[crypto::kSha256Size];
      if (!HashFile(ctx, copy, m->piece(), kHashPiece, digest)) {
        TraceUnreadable(ctx, copy);
        m->Refuse();
      } else {
        matches = DigestMatches(ctx, *m, *entry, source, digest);
      }
    }
  }
  // Reached on a package refused earlier too, so a copy that was not proven does not stay on the
  // disk.
  if (!matches) ctx.pf.deleteFile(copy);
  return matches;
}

ListedRead::ListedRead(Context& ctx, const Char16* path)
    : ctx_(ctx), path_(path), active_(false), outer_(NULL) {
  PackageManifest* m = ManifestOf(ctx);
  if (m == NULL) return;
  active_ = true;
  // The reader registered before is kept and put back by the destructor, so readers may nest but
  // must end in reverse order of their creation.
  outer_ = m->reading();
  m->SetReading(this);
}

ListedRead::~ListedRead() {
  PackageManifest* m = ManifestOf(ctx_);
  // The manifest is looked up again, since the run may have let go of it while this reader lived.
  if (active_ && m != NULL) m->SetReading(outer_);
}

void ListedRead::Add(const void* data, size_t size) {
  if (active_) hash_.Update(data, size);
}

bool ListedRead::RestMatches(const File& file) {
  PackageManifest* m = ManifestOf(ctx_);
  if (!active_ || m == NULL) return true;
  if (m->refused()) return false;
  const ListedFile* entry = EntryOrRefuse(ctx_, *m, path_);
  if (entry == NULL) return false;
  uint8_t buffer[kRestPiece];
  // The hash already holds what Add received, so file must stand just behind those bytes; a
  // skipped or repeated piece would change the digest.
  if (!HashRest(ctx_, file, buffer, sizeof buffer, hash_)) {
    TraceUnreadable(ctx_, path_);
    m->Refuse();
    return false;
  }
  uint8_t digest[crypto::kSha256Size];
  hash_.Final(digest);
  return DigestMatches(ctx_, *m, *entry, path_, digest);
}

void NoteRead(Context& ctx, const void* data, size_t size) {
  const PackageManifest* m = ManifestOf(ctx);
  // Only the innermost reader gets the bytes; an outer one sees nothing until the inner one ends.
  if (m != NULL && m->reading() != NULL) m->reading()->Add(data, size);
}

bool HashFile(Context& ctx, const Char16* path, uint8_t* buffer, size_t bufferSize,
              uint8_t digest[crypto::kSha256Size]) {
  const File file(ctx.pf, ctx.pf.createFile(path, kGenericRead, kShareNone, kOpenExisting, 0));
  if (!file.valid()) return false;
  crypto::Sha256 hash;
  // bufferSize must be above zero, because a read of no bytes would pass for the end of the file
  // and give the digest of empty content.
  if (!HashRest(ctx, file, buffer, static_cast<uint32_t>(bufferSize), hash)) return false;
  hash.Final(digest);
  return true;
}

}  // namespace signature
}  // namespace qelm

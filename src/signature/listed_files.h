// The checks the updates make as they use a signed package: each file's SHA-256 is taken over
// the bytes the update really loads, writes or copies, never over a second read of the flash
// disk, so that a flash disk whose files change between two reads gains nothing. Without a
// signed list in the run (a device without update keys) every check passes and costs nothing.
//
// A file that is not listed, or whose bytes are not the listed ones, refuses the package: the
// refusal is traced once, and every later check of the boot fails at once, so that nothing more
// of the package is used.
#pragma once

#include <stddef.h>

#include "core/shell_state.h"
#include "crypto/sha256.h"
#include "platform/handles.h"

namespace qelm {
namespace signature {

// Whether the run holds its package to a signed list, and whether it has refused the package.
bool HoldsSignedList(const Context& ctx);
bool PackageRefused(const Context& ctx);

// The size bytes at data are the content of the package file at path, as read into the buffer
// the update is about to write from.
QELM_NODISCARD bool ListedBytesMatch(Context& ctx, const Char16* path, const uint8_t* data,
                                     size_t size);

// The file at copy was just made from the package file at source; its content is read back
// and held against the entry of source. A copy that is not what the list says is deleted, so
// that it is not left where the device would use it.
QELM_NODISCARD bool ListedCopyMatches(Context& ctx, const Char16* source, const Char16* copy);

// The hash of a package file as its reader takes it in, piece by piece. While one is alive, the
// bytes a reader reports through NoteRead go into it; RestMatches then reads what the reader
// left of the file and holds the whole against the list.
class ListedRead {
 public:
  ListedRead(Context& ctx, const Char16* path);
  ~ListedRead();

  void Add(const void* data, size_t size);
  // Reads the file on from where its reader stopped, to its end, and compares.
  QELM_NODISCARD bool RestMatches(const File& file);

 private:
  QELM_NON_COPYABLE(ListedRead);

  Context& ctx_;
  const Char16* path_;
  bool active_;
  ListedRead* outer_;
  crypto::Sha256 hash_;
};

// What a reader of package files has just read, for the ListedRead in progress.
void NoteRead(Context& ctx, const void* data, size_t size);

// The SHA-256 of the whole file at path, read in pieces through buffer (bufferSize bytes).
// False when it cannot be opened or read to its end.
QELM_NODISCARD bool HashFile(Context& ctx, const Char16* path, uint8_t* buffer, size_t bufferSize,
                             uint8_t digest[crypto::kSha256Size]);

}  // namespace signature
}  // namespace qelm

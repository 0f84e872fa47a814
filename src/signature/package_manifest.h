// The signed list an update package is held to for one boot: SHA256.sig of the package folder,
// its signature verified with one of the device's update keys, its checksum list read and
// sorted. The run's state points at it (ShellState::manifest) while the updates use the
// package, so that every file they load, write or copy can be held against the list.
#pragma once

#include <stddef.h>

#include "core/shell_state.h"
#include "platform/handles.h"
#include "platform/path_buffer.h"
#include "signature/checksum_list.h"

namespace qelm {
namespace signature {

class ListedRead;

const Char16 kSignatureFileName[] = QTEXT("SHA256.sig");
// The largest SHA256.sig the device reads, and holds in memory for the update: a list of some
// 40,000 files with paths of 30 characters. Its entries take another 48 bytes per line.
const uint32_t kMaxSignatureFileSize = 4u << 20;
// The piece in which files are read to be hashed.
const uint32_t kHashPiece = 0x10000u;

// True when the device holds at least one update key, so that packages must be signed.
bool DeviceHoldsKeys(Context& ctx);

class PackageManifest {
 public:
  PackageManifest() : count_(0), refused_(false), reading_(NULL) {}

  // Reads SHA256.sig from the package folder, verifies its signature with the device's update
  // keys and reads its list. True when the list can be held against the package; false when the
  // package is refused, which one trace line has told.
  QELM_NODISCARD bool Load(Context& ctx, const Char16* folder);
  // Frees what Load took; the manifest is then empty.
  void Reset();

  // The entry listed for a device path, or NULL when the path lies outside the package folder
  // or is not listed.
  const ListedFile* Find(const Char16* devicePath) const;
  size_t size() const { return count_; }
  const ListedFile& at(size_t i) const { return entries_.as<ListedFile>()[i]; }
  const Char16* folder() const { return folder_.c_str(); }

  // A buffer of kHashPiece bytes for reading files to hash them.
  uint8_t* piece() const { return piece_.bytes(); }

  // Once refused, a package stays refused for the rest of the boot: nothing more of it is used.
  bool refused() const { return refused_; }
  void Refuse() { refused_ = true; }

  // The read whose bytes a reader reports through NoteRead, while it runs.
  ListedRead* reading() const { return reading_; }
  void SetReading(ListedRead* read) { reading_ = read; }

 private:
  QELM_NON_COPYABLE(PackageManifest);

  HeapBlock file_;     // SHA256.sig as read; the entries point into it
  HeapBlock entries_;  // ListedFile[count_], sorted
  HeapBlock piece_;
  size_t count_;
  PathBuffer folder_;
  bool refused_;
  ListedRead* reading_;
};

}  // namespace signature
}  // namespace qelm

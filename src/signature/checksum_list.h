// The message a package's signature signs: a checksum list in the BSD tag form that
// "sha256sum --tag" writes, one line per file,
//
//   SHA256 (APP_DATA/apps/ZunTask.exe) = <64 hexadecimal digits>
//
// with the path relative to the package folder and "/" between its parts. The list is read
// strictly: a line that is not exactly this, a path that could reach outside the folder or name
// something other than one file, and a path listed twice refuse the whole list.
#pragma once

#include <stddef.h>

#include "crypto/sha256.h"
#include "platform/path_buffer.h"
#include "platform/portable.h"

namespace qelm {
namespace signature {

// One line of the list.
struct ListedFile {
  const char* path;   // UTF-8, not terminated; points into the list's text
  uint32_t pathSize;  // bytes
  uint32_t line;      // 1 for the list's first line
  uint8_t digest[crypto::kSha256Size];
};

enum ListFault {
  kListRead,       // every line read
  kLineMalformed,  // not "SHA256 (path) = hex" and a line feed
  kPathUnsafe,     // empty, absolute, with "." or ".." or an empty part, a backslash, a wildcard
                   // or another character no file name on the device can hold, or not UTF-8
  kPathTooLong,    // would not fit a path buffer below the package folder
  kPathRepeated    // listed before, in the same or another letter case
};

struct ListReading {
  ListFault fault;
  uint32_t line;  // the line at fault (for a repeated path, its later line)
};

// The most entries the text can hold: its line feeds, since every line must end in one, and no
// more than lines of the shortest form fit into it.
size_t MaxListedFiles(const uint8_t* text, size_t size);

// Reads every line of the size bytes at text into entries (room for capacity of them), and
// sorts them for FindListed. maxPathUnits: the code units a path may take as UTF-16. *count
// gets the number of entries read.
ListReading ReadChecksumList(const uint8_t* text, size_t size, size_t maxPathUnits,
                             ListedFile* entries, size_t capacity, size_t* count);

// The entry of the sorted entries for the relative path of length code units ("\" or "/"
// between its parts, letter case ignored as the flash disk ignores it), or NULL.
const ListedFile* FindListed(const ListedFile* entries, size_t count, const Char16* path,
                             size_t length);

// Appends the entry's path to out as the device spells it ("\" between the parts); false (out
// unchanged) when it does not fit.
QELM_NODISCARD bool AppendListedPath(PathBuffer& out, const ListedFile& entry);

}  // namespace signature
}  // namespace qelm

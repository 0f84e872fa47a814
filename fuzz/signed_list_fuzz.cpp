// The device's readers of a signed package's SHA256.sig over arbitrary bytes: the signature file
// with its message, and the checksum list as the device takes it. Every path the list accepts
// must be one the device can open below the package folder, must reach nothing outside it, and
// must be found again by the lookup the updates use, and only by itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/mem_platform.h"
#include "platform/path_buffer.h"
#include "signature/checksum_list.h"
#include "signature/signify_format.h"

namespace {

using qelm::signature::ListedFile;

constexpr char16_t kFolder[] = u"\\flashdisk\\TX90R-Update\\";
constexpr std::size_t kFolderUnits = sizeof kFolder / sizeof kFolder[0] - 1;

char16_t Fold(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// The device path of an entry below the folder, as the missing-file check builds it.
std::u16string DevicePath(const ListedFile& e) {
  qelm::PathBuffer path;
  qelm::fuzz::Require(path.Copy(kFolder), "the folder fits");
  qelm::fuzz::Require(qelm::signature::AppendListedPath(path, e),
                      "an accepted path fits a path buffer below the package folder");
  return std::u16string(path.c_str(), path.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As a whole signature file; its message, or the input itself, as the list.
  qelm::signature::EmbeddedSignature sig{};
  const std::uint8_t* list = data;
  std::size_t listSize = size;
  if (qelm::signature::ParseEmbeddedSignature(data, size, &sig)) {
    qelm::fuzz::Require(sig.message >= data && sig.message + sig.messageSize == data + size,
                        "the message is the end of the file");
    list = sig.message;
    listSize = sig.messageSize;
  }
  qelm::UpdateKey key{};
  (void)qelm::signature::ParsePublicKeyLine(reinterpret_cast<const char*>(data), size, &key);

  const std::size_t capacity = qelm::signature::MaxListedFiles(list, listSize);
  std::vector<ListedFile> entries(capacity + 1);
  std::size_t count = 0;
  const std::size_t maxUnits = qelm::kMaxPath - 1 - kFolderUnits;
  const qelm::signature::ListReading reading =
      qelm::signature::ReadChecksumList(list, listSize, maxUnits, entries.data(), capacity, &count);
  qelm::fuzz::Require(count <= capacity, "no more entries than lines");
  if (reading.fault != qelm::signature::kListRead) return 0;

  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string path = DevicePath(entries[i]);
    const std::u16string_view rel = std::u16string_view(path).substr(kFolderUnits);
    // Nothing that leaves the folder, names it, or widens a search.
    qelm::fuzz::Require(!rel.empty() && rel.front() != u'\\' && rel.back() != u'\\',
                        "a relative path with something in it");
    std::size_t start = 0;
    for (std::size_t j = 0; j <= rel.size(); ++j) {
      if (j < rel.size() && rel[j] != u'\\') {
        qelm::fuzz::Require(rel[j] != u'*' && rel[j] != u'?' && rel[j] >= 0x20,
                            "no wildcard or control character");
        continue;
      }
      const std::u16string_view part = rel.substr(start, j - start);
      qelm::fuzz::Require(!part.empty() && part != u"." && part != u"..", "no empty, . or .. part");
      start = j + 1;
    }
    // The lookup finds each entry, in any ASCII letter case, and no other.
    std::u16string upper(rel);
    for (char16_t& c : upper) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    for (const std::u16string_view probe : {rel, std::u16string_view(upper)}) {
      const ListedFile* found =
          qelm::signature::FindListed(entries.data(), count, probe.data(), probe.size());
      qelm::fuzz::Require(found == &entries[i], "every entry is found by its own path");
    }
  }

  // Any name made of the input's last bytes is found only when it is an entry's.
  std::u16string probe;
  for (std::size_t i = size > 64 ? size - 64 : 0; i + 1 < size; i += 2) {
    probe.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  if (const ListedFile* found =
          qelm::signature::FindListed(entries.data(), count, probe.data(), probe.size())) {
    std::u16string slashes = probe;
    for (char16_t& c : slashes) {
      if (c == u'/') c = u'\\';
    }
    qelm::fuzz::Require(
        SameNoCase(std::u16string_view(DevicePath(*found)).substr(kFolderUnits), slashes),
        "a name found is the entry's, letter case aside");
  }
  return 0;
}

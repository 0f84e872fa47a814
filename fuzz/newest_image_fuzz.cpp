// The choice of the newest image among arbitrary directory entries: the greatest tag wins, ties
// keep the first, a name that does not fit the path buffer is refused whole, and the search is
// closed on every path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/mem_platform.h"
#include "osupdate/newest_image.h"
#include "platform/path_buffer.h"

namespace {

constexpr char16_t kFolder[] = u"\\flashdisk\\TX90R-Update";
constexpr char16_t kPattern[] = u"\\flashdisk\\TX90R-Update\\X7nk_*.bin";

std::u16string_view NameOf(const qelm::FindData& e) {
  std::size_t n = 0;
  while (n < qelm::kMaxPath && e.name[n] != 0) ++n;
  return {e.name, n};
}

// The tag as the host's string view, so that the choice below is worked out with the standard
// comparison rather than the shell's own.
std::u16string_view TagOf(const qelm::FindData& e) {
  const std::u16string_view name = NameOf(e);
  const qelm::TextSpan tag = qelm::osupdate::SelectionTag(qelm::TextSpan(name.data(), name.size()));
  return std::u16string_view(tag.data, tag.size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Entries are separated by a zero code unit; a name may fill all 260 units of its field with
  // no terminating zero, as a search result that the core must not trust.
  std::vector<qelm::FindData> entries(1);
  std::size_t len = 0;
  for (std::size_t i = 0; i + 1 < size && entries.size() <= 64; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0 || len == qelm::kMaxPath) {
      entries.emplace_back();
      len = 0;
      if (c == 0) continue;
    }
    entries.back().name[len++] = c;
  }

  // The choice as the update procedure makes it, worked out here independently.
  std::size_t best = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (TagOf(entries[best]) < TagOf(entries[i])) {
      best = i;
    }
  }
  const std::u16string expected =
      std::u16string(kFolder) + u"\\" + std::u16string(NameOf(entries[best]));

  qelm::fuzz::MemPlatform pf;
  pf.SetSearchEntries(entries);
  qelm::ShellState st;
  qelm::Context ctx{pf, st};
  qelm::PathBuffer path;
  qelm::fuzz::Require(path.Copy(kPattern), "pattern fits");
  qelm::osupdate::FindNewestImage(ctx, path, kFolder);

  qelm::fuzz::Require(pf.openHandles() == 0 && pf.badReleases() == 0, "search closed once");
  if (expected.size() < qelm::PathBuffer::kCapacity) {
    qelm::fuzz::Require(std::u16string_view(path.c_str(), path.size()) == expected,
                        "the greatest tag wins, the first on a tie");
  } else {
    qelm::fuzz::Require(path.empty(), "a path that does not fit is refused whole");
  }
  const std::u16string_view tag = TagOf(entries[best]);
  qelm::fuzz::Require(tag.size() <= qelm::osupdate::kTagLength, "a tag has six units at most");
  return 0;
}

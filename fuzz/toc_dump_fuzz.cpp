// TOC_Dump over an arbitrary page in memory: name fields without a terminating zero must stay
// inside their 260 bytes, and the dump never reads past the page.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/toc_page.h"
#include "fuzz/mem_platform.h"
#include "toc/toc_dump.h"

namespace {

constexpr char16_t kStringField[] = u"  String: ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qelm::fuzz::MemPlatform pf;
  qelm::ShellState st;
  qelm::Context ctx{pf, st};
  // Byte 0 bit 0: whether a TOC counts as loaded (g_pBootCfg set) when the dump runs.
  const bool loaded = size > 0 && (data[0] & 1) != 0;
  const std::size_t n = size > 1 ? size - 1 : 0;
  if (n > 0) std::memcpy(&st.g_TOC, data + 1, n < sizeof st.g_TOC ? n : sizeof st.g_TOC);
  if (loaded) st.g_pBootCfg = &st.g_TOC.bootCfg;

  qelm::toc::TOC_Dump(ctx);

  std::size_t strings = 0;
  for (const std::u16string& line : pf.lines()) {
    qelm::fuzz::Require(line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0,
                        "every dump line ends in CR LF");
    if (line.rfind(kStringField, 0) == 0) {
      ++strings;
      const std::size_t text = line.size() - (std::size(kStringField) - 1) - 2;
      qelm::fuzz::Require(text <= qelm::toc::kImageNameSize, "a name stays inside its field");
    }
  }
  qelm::fuzz::Require(strings == qelm::toc::kSlotCount, "one name line per slot");
  return 0;
}

#include "sim/default_toc.h"

#include <cstring>

#include "core/toc_page.h"
#include "toc/toc_init.h"
#include "toc/toc_storage.h"

namespace qelm::sim {

NandPage DefaultTocPage(const std::optional<std::array<std::uint8_t, 10>>& serial,
                        const std::optional<std::array<std::uint8_t, 6>>& mac) {
  // The shell's own defaults, so that a new device holds exactly the page the shell would build.
  toc::TocPage t;
  toc::FillDefaultToc(t, serial.has_value() ? serial->data() : nullptr,
                      mac.has_value() ? mac->data() : nullptr);

  NandPage page{};
  std::memcpy(page.data(), &t, sizeof t);
  static_assert(sizeof toc::kTocSectorInfo == kNandSpare);
  std::memcpy(page.data() + kNandPageData, &toc::kTocSectorInfo, kNandSpare);
  return page;
}

}  // namespace qelm::sim

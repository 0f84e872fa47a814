/*
 * Accepts one well-formed call, a full line of cells, which it records and optionally prints, and
 * refuses the others with an error after recording them as a failed ioctl.
 */
#include "sim/braille_driver.h"

#include <cstdio>

#include "platform/platform.h"
#include "sim/braille_text.h"
#include "sim/control_codes.h"
#include "sim/device.h"

namespace qelm::sim {

const char* BrailleDriver::name() const {
  return kBrailleName;
}

bool BrailleDriver::present() const {
  return dev_.config().braille.present;
}

ControlResult BrailleDriver::Control(const ControlCall& call,
                                     std::optional<std::uint32_t> injectedError) {
  // The size must match exactly, so a shorter or longer buffer is refused and the cells below can
  // be read without further checks.
  if (!injectedError.has_value() && call.code == IOCTL_BRAILLE_WRITE_LINE && call.in != nullptr &&
      call.inSize == kBrailleCells) {
    const auto* cells = static_cast<const std::uint8_t*>(call.in);
    const std::string text = BrailleText(cells, kBrailleCells);
    // Record tests this itself; the test here also keeps the console quiet once the device is
    // dark. The call still succeeds.
    if (!dev_.dark()) {
      nlohmann::ordered_json m;
      m["cells"] = Hex(cells, kBrailleCells);
      m["text"] = text;
      m["plain"] = BraillePlainText(cells, kBrailleCells);
      dev_.Record("braille", std::move(m));
      if (dev_.options().showBraille) {
        // The console line leaves out the blank cells at the end of the line and gives the text
        // they stand for beside them.
        std::size_t used = kBrailleCells;
        while (used > 0 && cells[used - 1] == 0) --used;
        std::printf("[braille] %s  %s\n", BrailleText(cells, used).c_str(),
                    BraillePlainText(cells, kBrailleCells).c_str());
        std::fflush(stdout);
      }
    }
    return ControlResult{true, 0, 0};
  }
  // An injected fault keeps its own error; an unknown code or bad buffer gets
  // kErrorInvalidParameter.
  dev_.RecordIoctl(kBrailleName, call.code, call.in, call.inSize, nullptr, 0, false);
  return ControlResult{false, injectedError.value_or(kErrorInvalidParameter), 0};
}

}  // namespace qelm::sim

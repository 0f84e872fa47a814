// The control codes each simulated driver knows, by name. The names are those of events.jsonl and
// of the fault plan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/driver_codes.h"
#include "nand/flash_driver.h"

namespace qelm::sim {

// The drivers' names as the device code spells them.
inline constexpr char kFlashName[] = QELM_FLASH_DEVICE;
inline constexpr char kPowerName[] = QELM_POWER_DEVICE;
inline constexpr char kPeripheralName[] = QELM_PERIPHERAL_DEVICE;
inline constexpr char kBrailleName[] = QELM_BRAILLE_DEVICE;

// The code's name for that driver, or the code in hexadecimal ("0x1234") when it has none.
std::string ControlCodeName(std::string_view device, std::uint32_t code);
// True when the driver has a code of that name.
bool IsControlCodeName(std::string_view device, std::string_view name);
// True for "DSK1:", "PWR1:", "QKP1:" and "BRL1:" in any letter case; *canonical gets the spelling
// above.
bool IsSimulatedDriver(std::string_view name, std::string* canonical = nullptr);

}  // namespace qelm::sim

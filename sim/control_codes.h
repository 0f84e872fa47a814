// The control codes each simulated driver knows, by name. The names are those of events.jsonl and
// of the fault plan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qelm::sim {

inline constexpr char kFlashName[] = "DSK1:";
inline constexpr char kPowerName[] = "PWR1:";
inline constexpr char kPeripheralName[] = "QKP1:";
inline constexpr char kBrailleName[] = "BRL1:";

inline constexpr std::uint32_t kBrailleWriteLine = 4;
inline constexpr std::uint32_t kBrailleCells = 32;

// The code's name for that driver, or the code in hexadecimal ("0x1234") when it has none.
std::string ControlCodeName(std::string_view device, std::uint32_t code);
// True when the driver has a code of that name.
bool IsControlCodeName(std::string_view device, std::string_view name);
// True for "DSK1:", "PWR1:", "QKP1:" and "BRL1:" in any letter case; *canonical gets the spelling
// above.
bool IsSimulatedDriver(std::string_view name, std::string* canonical = nullptr);

}  // namespace qelm::sim

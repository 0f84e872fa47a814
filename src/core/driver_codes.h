// The names and control codes of the stream drivers the shell talks to besides the flash (whose
// codes belong to src/nand): the power driver, the peripheral power driver and the braille
// display. They are the drivers' own values; the shell, the application update and the platform
// probe send them, and the simulated device answers them, so all of them take them from here.
#pragma once

#include "platform/portable.h"

// The names as plain literals, for the simulated device, which records them in 8-bit text; the
// device code uses the constants below.
#define QELM_POWER_DEVICE "PWR1:"
#define QELM_PERIPHERAL_DEVICE "QKP1:"
#define QELM_BRAILLE_DEVICE "BRL1:"

namespace qelm {

// The power driver: boot key, reboot, update mode, the application-started report.
const Char16 kPowerDevice[] = QTEXT(QELM_POWER_DEVICE);
const uint32_t PWR_IOCTL_GET_BOOT_KEY_STATUS = 0x235;
const uint32_t PWR_IOCTL_REBOOT = 0x237;
const uint32_t SET_APP_EXECUTE_FLAG = 0x305;
const uint32_t SET_OS_UPDATE_MODE = 0x415;

// The peripheral power driver: power and reset of one peripheral, each sent as one word.
const Char16 kPeripheralDevice[] = QTEXT(QELM_PERIPHERAL_DEVICE);
const uint32_t IOCTL_POWER_CONTROL = 0x4E4C;
const uint32_t IOCTL_RESET_CONTROL = 0x4E54;

// The braille display: one write is one whole line of cells.
const Char16 kBrailleDevice[] = QTEXT(QELM_BRAILLE_DEVICE);
const uint32_t IOCTL_BRAILLE_WRITE_LINE = 4;
const uint32_t kBrailleCells = 32;

}  // namespace qelm

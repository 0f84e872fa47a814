// The update keys of the device build: the signify public key files that the CMake setting
// QELM_UPDATE_KEYS names, turned into this table at configure time (cmake/UpdateKeys.cmake
// writes its definition into the build folder). Without the setting the table holds no key, and
// the shell takes packages as they are. A new key reaches a device only inside an OS image, since
// the shell is part of it.
#pragma once

#include "platform/platform.h"
#include "platform/portable.h"

namespace qelm {
namespace win32 {

// kUpdateKeyCount keys; the table has at least one element, a placeholder when the count is 0.
extern const UpdateKey kUpdateKeyTable[];
extern const uint32_t kUpdateKeyCount;

}  // namespace win32
}  // namespace qelm

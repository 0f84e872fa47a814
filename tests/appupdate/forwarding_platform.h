// The application-update tests use the shared forwarding platform under their own name.
#pragma once

#include "platform/forwarding_platform.h"

namespace qelm::testing {

using ForwardingPlatform = pf::ForwardingPlatform;

}  // namespace qelm::testing

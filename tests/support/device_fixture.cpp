#include "support/device_fixture.h"

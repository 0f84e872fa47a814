// One whole boot on the fixture's device. Kept apart from the rest of the fixture so that tests
// which never boot do not need the shell's entry routine.
#include <gtest/gtest.h>

#include "shell/boot_sequence.h"
#include "support/device_fixture.h"

namespace qelm::testing {

void DeviceFixture::Boot() {
  if (finished_) Start();
  const int rc = shell::QelmShellMain(*ctx_);
  EXPECT_EQ(rc, 0) << "the entry routine returns 0 on every path";
  Finish();
}

}  // namespace qelm::testing

/*
 * Runs a started device through a wildcard search and a file open whose path differs in letter
 * case from the listed name. Both handles are reset before Finish, since one still open then would
 * count as a violation.
 */
#include <gtest/gtest.h>

#include "platform/handles.h"
#include "support/device_fixture.h"

namespace qelm {
namespace {

TEST(Smoke, OpenAndFind) {
  testing::DeviceFixture dev;
  Context& ctx = dev.Start();
  pf::FindData fd;
  pf::Search s = pf::FindFirst(ctx.pf, u"\\NAND\\APPS\\*.*", &fd);
  ASSERT_TRUE(s.valid());
  std::vector<std::u16string> names{fd.name};
  while (ctx.pf.findNextFile(s.get(), &fd)) names.push_back(fd.name);
  s.reset();
  EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u"ZunTask.exe"}));
  pf::File f =
      pf::OpenFile(ctx.pf, u"\\nand\\apps\\zuntask.EXE", pf::kGenericRead, 0, pf::kOpenExisting);
  EXPECT_TRUE(f.valid());
  f.reset();
  dev.Finish();
  for (auto& e : dev.Events()) std::printf("%s\n", e.json.c_str());
  EXPECT_TRUE(dev.Violations().empty());
}

}  // namespace
}  // namespace qelm

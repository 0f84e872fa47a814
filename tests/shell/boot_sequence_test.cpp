// The boot sequence over the simulated device: order of steps, pauses, retries, reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/fault_plan.h"

namespace qelm::testing {
namespace {

// Boots the shell on a simulated device under different configurations and judges the run by what
// it left: the recorded events, the trace lines and the reported violations. The small helpers
// pull program paths, pauses and reset words out of the event list in recorded order, so comparing
// their vectors checks the sequence as well as the count. Configuration and changes to the
// device's files have to come before Boot, and the events and the trace are read after it. The
// parameterized table covers the choice of program; the single tests cover retries and absent or
// refusing drivers.
constexpr char kPlainToml[] = "";

// Holds attempts, not successes: a start that fails leaves an event too, so the NeitherStartable
// row expects both programs here.
std::vector<std::string> ProcessPaths(const std::vector<sim::Event>& events) {
  std::vector<std::string> out;
  for (const auto& j : OfKind(events, "process")) out.push_back(j.value("path", ""));
  return out;
}

// Pause lengths in milliseconds, in the order they were taken. An event without a length counts as
// 0 and so shows up as a mismatch.
std::vector<unsigned> Sleeps(const std::vector<sim::Event>& events) {
  std::vector<unsigned> out;
  for (const auto& j : OfKind(events, "sleep")) out.push_back(j.value("ms", 0u));
  return out;
}

// Device numbers sent with IOCTL_RESET_CONTROL, one per DevicePowerControl that reached it.
std::vector<std::string> ResetInputs(const std::vector<sim::Event>& events) {
  std::vector<std::string> out;
  for (const auto& j : Ioctls(events, "IOCTL_RESET_CONTROL")) out.push_back(j.value("in", ""));
  return out;
}

TEST(BootSequence, PlainBootPowersPeripheralsStartsTheApplicationAndReportsIt) {
  DeviceFixture dev;
  dev.SetConfig(kPlainToml);
  dev.Boot();
  const auto events = dev.Events();
  const auto trace = dev.Trace();

  // Peripherals 14, 13, 15: command word with control 1 in the low byte, device in the second.
  const auto power = Ioctls(events, "IOCTL_POWER_CONTROL");
  ASSERT_EQ(power.size(), 3u);  // device 9 is never controlled: the application starts
  // The hex lists the bytes in memory order, low byte first: device 14 with control 1 is the word
  // 0x00000e01, which reads 010e0000.
  EXPECT_EQ(power[0].value("in", ""), "010e0000");
  EXPECT_EQ(power[1].value("in", ""), "010d0000");
  EXPECT_EQ(power[2].value("in", ""), "010f0000");
  const auto resets = ResetInputs(events);
  ASSERT_EQ(resets.size(), 3u);
  // The reset word is the bare device number, without the control byte: 14 is 0e000000.
  EXPECT_EQ(resets[0], "0e000000");
  EXPECT_EQ(resets[1], "0d000000");
  EXPECT_EQ(resets[2], "0f000000");
  // Stops the test before the three indexed reads below if the trace is too short.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0], "device = eh, control = 1h");
  EXPECT_EQ(trace[1], "device = dh, control = 1h");
  EXPECT_EQ(trace[2], "device = fh, control = 1h");

  EXPECT_TRUE(Cues(events).empty());
  // OS-update mode is switched off once, with the word 0, never on.
  const auto mode = Ioctls(events, "SET_OS_UPDATE_MODE");
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0].value("in", ""), "00000000");
  // The removal at the end of the boot is tried without an update folder as well, so this failure
  // line belongs to a plain boot.
  EXPECT_EQ(CountLines(trace, "******** RemoveDirectory \\flashdisk\\TX90R-Update fail "), 1);
  EXPECT_EQ(CountLines(trace, "[QelmShell] BootKeyStat 0 "), 1);

  EXPECT_EQ(ProcessPaths(events), std::vector<std::string>{"\\NAND\\APPS\\ZunTask.exe"});
  const auto report = Ioctls(events, "SET_APP_EXECUTE_FLAG");
  ASSERT_EQ(report.size(), 1u);
  // The report tells the two results apart: 5a5a0000 after a successful start, 00000000 when the
  // application did not start.
  EXPECT_EQ(report[0].value("in", ""), "5a5a0000");
  EXPECT_EQ(trace.back(), "QelmShell End ");
  // Just the two power-up pauses. A 100 ms pause here would mean that the application file did not
  // open at the first try.
  EXPECT_EQ(Sleeps(events), (std::vector<unsigned>{200, 200}));
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(BootSequence, StartTraceCarriesTheTimeOfDay) {
  DeviceFixture dev;
  // The clock starts on a whole second, so the 400 ms of pauses stay within 05:06:07 and both
  // traces show that second.
  dev.SetConfig("[clock]\nstart = \"2026-03-04T05:06:07\"\n");
  dev.Boot();
  // Two 200 ms pauses have passed before the start trace.
  EXPECT_EQ(CountLines(dev.Trace(), "QelmShell Start 05:06:07 "), 1);
  EXPECT_EQ(CountLines(dev.Trace(), "Run Application 05:06:07 "), 1);
}

// Rows fill the fields by position. Those up to appFails set up the device, and those from
// processes on are what the boot must show.
struct BootKeyCase {
  const char* name;
  int bootKey;
  bool testProgramPresent;
  bool testProgramFails;
  bool appFails;
  std::vector<std::string> processes;  // programs whose start was attempted, in order
  // The rows add up one control when the test program is tried and one when the application does
  // not start, which makes 2 for NeitherStartable.
  int device9Controls;
  // False when the test program starts: that boot stops before the report and the end trace.
  bool reachesEnd;
  const char* reportIn;  // nullptr: no report
};

class BootKey : public ::testing::TestWithParam<BootKeyCase> {};

TEST_P(BootKey, SelectsTheProgramToStart) {
  const BootKeyCase& c = GetParam();
  DeviceFixture dev;
  std::string toml = "[power]\nboot_key_status = " + std::to_string(c.bootKey) + "\n";
  std::vector<std::string> fail;
  // Escaped twice: four backslashes here are two in the TOML text, which TOML reads as one in the
  // device path.
  if (c.testProgramFails) fail.push_back("\"\\\\windows\\\\TX90RFunctionTest.exe\"");
  if (c.appFails) fail.push_back("\"\\\\NAND\\\\APPS\\\\ZunTask.exe\"");
  // The table is written when at least one program must fail. With two, the separator goes before
  // the second alone, giving ["a", "b"].
  if (!fail.empty()) {
    toml += "[process]\nfail = [";
    for (std::size_t i = 0; i < fail.size(); ++i) toml += (i ? ", " : "") + fail[i];
    toml += "]\n";
  }
  dev.SetConfig(toml);
  // Deletes the file that the fixture has put there, before the boot looks for it.
  if (!c.testProgramPresent) std::filesystem::remove(dev.Host("\\windows\\TX90RFunctionTest.exe"));
  dev.Boot();
  const auto events = dev.Events();
  const auto trace = dev.Trace();

  EXPECT_EQ(ProcessPaths(events), c.processes);
  const auto resets = ResetInputs(events);
  EXPECT_EQ(std::count(resets.begin(), resets.end(), "09000000"), c.device9Controls);
  EXPECT_EQ(CountLines(trace, "QelmShell End "), c.reachesEnd ? 1 : 0);
  const auto report = Ioctls(events, "SET_APP_EXECUTE_FLAG");
  if (c.reportIn == nullptr) {
    EXPECT_TRUE(report.empty());
  } else {
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].value("in", ""), c.reportIn);
  }
  if (c.bootKey == 0x10) {
    // The check is traced for status 0x10 even if the test program is absent. The failure line
    // needs a program that is present and refuses to start, and the bool on the right stands for a
    // count of 1 or 0.
    EXPECT_EQ(CountLines(trace, "[QelmShell] Check and Run ProductShell "), 1);
    EXPECT_EQ(CountLines(trace, "Run ProductShell fail "),
              c.testProgramPresent && c.testProgramFails);
  }
  EXPECT_TRUE(dev.Violations().empty());
}

const std::string kTest = "\\windows\\TX90RFunctionTest.exe";
const std::string kApp = "\\NAND\\APPS\\ZunTask.exe";

// Status 0x10 alone leads to the test program; 0x11 goes straight to the application. The row
// names become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootKey,
    ::testing::Values(
        BootKeyCase{
            "TestProgramStartedEndsTheBoot", 0x10, true, false, false, {kTest}, 1, false, nullptr},
        BootKeyCase{"TestProgramAbsent", 0x10, false, false, false, {kApp}, 0, true, "5a5a0000"},
        BootKeyCase{
            "TestProgramNotStartable", 0x10, true, true, false, {kTest, kApp}, 1, true, "5a5a0000"},
        BootKeyCase{"NeitherStartable", 0x10, true, true, true, {kTest, kApp}, 2, true, "00000000"},
        BootKeyCase{
            "Status0x11IsANormalBoot", 0x11, true, false, false, {kApp}, 0, true, "5a5a0000"},
        BootKeyCase{"AppStartFails", 0, true, false, true, {kApp}, 1, true, "00000000"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BootSequence, MainApplicationNeverOpenableIsTriedTwentyTimes) {
  DeviceFixture dev;
  dev.SetConfig(kPlainToml);
  std::filesystem::remove(dev.Host("\\NAND\\apps\\ZunTask.exe"));
  dev.Boot();
  const auto events = dev.Events();
  std::vector<unsigned> want = {200, 200};
  // One 100 ms pause per failed try, so the shell spends 2 seconds on the file before it gives up
  // and finishes the boot.
  want.insert(want.end(), 20, 100);
  EXPECT_EQ(Sleeps(events), want);
  EXPECT_EQ(CountLines(dev.Trace(), "Run Application"), 0);
  // No event at all, unlike a start that fails: the shell does not attempt the start while the
  // file cannot be opened.
  EXPECT_TRUE(ProcessPaths(events).empty());
  const auto report = Ioctls(events, "SET_APP_EXECUTE_FLAG");
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].value("in", ""), "00000000");
  const auto resets = ResetInputs(events);
  EXPECT_EQ(std::count(resets.begin(), resets.end(), "09000000"), 1);
  EXPECT_EQ(dev.Trace().back(), "QelmShell End ");
}

TEST(BootSequence, MainApplicationHeldOpenUntilItAppears) {
  DeviceFixture dev;
  // The file is invisible for the first 750 ms after power-on; 400 ms go to the power-up.
  dev.SetConfig("[files]\nappear_after_ms = { \"\\\\NAND\\\\APPS\\\\ZunTask.exe\" = 750 }\n");
  dev.Boot();
  const auto sleeps = Sleeps(dev.Events());
  // Tries at 400, 500, 600 and 700 ms fail and are each followed by a pause; the one at 800 ms
  // finds the file, which appeared at 750 ms.
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100u), 4);
  EXPECT_EQ(ProcessPaths(dev.Events()), std::vector<std::string>{kApp});
}

TEST(BootSequence, MainApplicationHeldOpenByAnotherProcessIsNotStarted) {
  DeviceFixture dev;
  dev.SetConfig("[files]\nheld_open = [\"\\\\NAND\\\\APPS\\\\ZunTask.exe\"]\n");
  dev.Boot();
  EXPECT_TRUE(ProcessPaths(dev.Events()).empty());
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(BootSequence, MissingPowerDriverIsTracedAndTheApplicationStillStarts) {
  DeviceFixture dev;
  dev.SetConfig("[power]\npresent = false\n");
  dev.Boot();
  const auto trace = dev.Trace();
  // OS-update mode off, the boot-key query and the report each find no driver.
  EXPECT_EQ(CountLines(trace, "[QELMSHELL] CreateFile PWR fail "), 3);
  // Without a driver the status stays 0, which selects the normal boot.
  EXPECT_EQ(CountLines(trace, "[QelmShell] BootKeyStat 0 "), 1);
  EXPECT_EQ(ProcessPaths(dev.Events()), std::vector<std::string>{kApp});
  EXPECT_EQ(trace.back(), "QelmShell End ");
  EXPECT_TRUE(dev.Violations().empty());
}

TEST(BootSequence, MissingPeripheralDriverSendsNothing) {
  DeviceFixture dev;
  dev.SetConfig("[peripheral]\npresent = false\n");
  dev.Boot();
  const auto events = dev.Events();
  EXPECT_TRUE(Ioctls(events, "IOCTL_POWER_CONTROL").empty());
  // The line is traced although nothing is sent, so it shows that a control was asked for, not
  // that it reached the driver.
  EXPECT_EQ(CountLines(dev.Trace(), "device = eh, control = 1h"), 1);
  EXPECT_EQ(ProcessPaths(events), std::vector<std::string>{kApp});
}

TEST(BootSequence, RefusedPowerCodeSkipsTheResetCode) {
  DeviceFixture dev;
  // Both faults hit the first call of their code. Device 14 loses its power call and so sends no
  // reset, which makes device 13's reset the first one and the one refused.
  dev.SetConfig(Fault("IOCTL_POWER_CONTROL", -1, 1, "QKP1:") +
                Fault("IOCTL_RESET_CONTROL", -1, 1, "QKP1:"));
  dev.Boot();
  const auto trace = dev.Trace();
  EXPECT_EQ(CountLines(trace, "deviceio POWER control fail"), 1);
  EXPECT_EQ(CountLines(trace, "deviceio RESET control fail"), 1);
  // Device 14: power refused, no reset sent. Device 13: reset refused (still an event).
  const auto resets = ResetInputs(dev.Events());
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets[0], "0d000000");
  EXPECT_EQ(resets[1], "0f000000");
}

TEST(BootSequence, RefusedPowerDriverCodesAreTracedAndTheBootGoesOn) {
  DeviceFixture dev;
  dev.SetConfig(
      "[[fault]]\ntarget = \"PWR1:\"\nop = \"SET_OS_UPDATE_MODE\"\naction = \"fail\"\n"
      "[[fault]]\ntarget = \"PWR1:\"\nop = \"PWR_IOCTL_GET_BOOT_KEY_STATUS\"\naction = \"fail\"\n"
      "[[fault]]\ntarget = \"PWR1:\"\nop = \"SET_APP_EXECUTE_FLAG\"\naction = \"fail\"\n"
      "[power]\nboot_key_status = 16\n");
  dev.Boot();
  const auto trace = dev.Trace();
  // Here the driver opens and refuses single codes, so the trace names the code instead of the
  // failed CreateFile.
  EXPECT_EQ(CountLines(trace, "[QELMSHELL] DeviceIoControl PWR SET_OS_UPDATE_MODE fail "), 1);
  EXPECT_EQ(
      CountLines(trace, "[QELMSHELL] DeviceIoControl PWR PWR_IOCTL_GET_BOOT_KEY_STATUS fail "), 1);
  EXPECT_EQ(CountLines(trace, "[QELMSHELL] DeviceIoControl PWR SET_APP_EXECUTE_FLAG fail "), 1);
  // A refused query leaves the status at 0: a normal boot although the key says 0x10.
  EXPECT_EQ(CountLines(trace, "[QelmShell] BootKeyStat 0 "), 1);
  EXPECT_EQ(ProcessPaths(dev.Events()), std::vector<std::string>{kApp});
}

}  // namespace
}  // namespace qelm::testing

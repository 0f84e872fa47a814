// The other drivers and platform services: power, peripheral power, braille, storage manager,
// processes, sound, clock, mounts, held files, text conversion and the debug output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/driver_codes.h"
#include "host_helpers.h"
#include "platform/handles.h"
#include "sim/sim_clock.h"

namespace qelm {
namespace {

using hosttest::J;
using hosttest::OpenFile;

// Boots a simulated device and calls its driver and platform functions directly, comparing their
// answers with the configuration and with the records the boot leaves. A test usually sets the
// configuration, takes the platform from Start, makes its calls, drops its handles and calls
// Finish before it reads events, violations or log files; some that look only at answers stop
// without Finish. Time moves with the sleep calls, so delays and time stamps can be checked to the
// millisecond. Of the two helpers, one opens a driver for reading and writing without sharing, the
// other loads a log file as raw bytes.
File Driver(Platform& p, const char16_t* name) {
  return OpenFile(p, name, kGenericRead | kGenericWrite, 0, kOpenExisting);
}

// Binary mode keeps each \r\n as written, which the exact comparisons with the logs need. A file
// that can't be opened gives an empty string, so it fails a comparison with expected text instead
// of stopping the test.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Drivers, PowerAndPeripheralDriversAnswerAndRecordEveryCode) {
  testing::DeviceFixture dev;
  // Decimal 16, which the driver hands back as the single byte 0x10.
  dev.SetConfig("[power]\nboot_key_status = 16\n");
  Platform& p = dev.Start().pf;
  File pwr = Driver(p, u"PWR1:");
  ASSERT_TRUE(pwr.valid());
  std::uint8_t key = 0;
  std::uint32_t n = 0;
  ASSERT_TRUE(p.deviceIoControl(pwr.get(), PWR_IOCTL_GET_BOOT_KEY_STATUS, nullptr, 0, &key, 1, &n));
  EXPECT_EQ(key, 0x10);
  const std::uint32_t on = 0x55AA55AA;
  EXPECT_TRUE(p.deviceIoControl(pwr.get(), SET_OS_UPDATE_MODE, &on, 4, nullptr, 0, &n));
  // Only 2 of the word's 4 bytes are passed, so the request is refused. It is logged all the same,
  // with just those two bytes.
  EXPECT_FALSE(p.deviceIoControl(pwr.get(), PWR_IOCTL_REBOOT, &on, 2, nullptr, 0, &n));
  EXPECT_FALSE(p.deviceIoControl(pwr.get(), 0x999, nullptr, 0, nullptr, 0, &n));
  // Driver names ignore case: the lower-case name opens, and the log shows QKP1:.
  File qkp = Driver(p, u"qkp1:");
  ASSERT_TRUE(qkp.valid());
  const std::uint32_t word = 0x0E01;
  EXPECT_TRUE(p.deviceIoControl(qkp.get(), IOCTL_POWER_CONTROL, &word, 4, nullptr, 0, &n));
  pwr.reset();
  qkp.reset();
  dev.Finish();
  std::vector<std::string> lines;
  for (const auto& e : dev.Events("ioctl")) {
    const auto j = J(e);
    // Empty input or output leaves its place blank, hence the double spaces in the expected lines.
    // Words appear in memory order, so 0x0E01 reads 010e0000, and a code without a known name is
    // shown as its hex value.
    lines.push_back(j["device"].get<std::string>() + " " + j["code"].get<std::string>() + " " +
                    j["in"].get<std::string>() + " " + j["out"].get<std::string>() + " " +
                    (j["ok"].get<bool>() ? "ok" : "refused"));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "PWR1: PWR_IOCTL_GET_BOOT_KEY_STATUS  10 ok",
                       "PWR1: SET_OS_UPDATE_MODE aa55aa55  ok",
                       "PWR1: PWR_IOCTL_REBOOT aa55  refused",
                       "PWR1: 0x999   refused",
                       "QKP1: IOCTL_POWER_CONTROL 010e0000  ok",
                   }));
  EXPECT_EQ(J(dev.Events("ioctl")[0])["value"], 0x235);
}

TEST(Drivers, AbsentDriversCannotBeOpened) {
  testing::DeviceFixture dev;
  dev.SetConfig(
      "[power]\npresent = false\n[peripheral]\npresent = false\n[braille]\npresent = false\n");
  Platform& p = dev.Start().pf;
  // The first three are switched off by the configuration; COM1: fails without any entry there.
  // Each failed open is still logged, which gives the four events below.
  for (const char16_t* name : {u"PWR1:", u"QKP1:", u"BRL1:", u"COM1:"}) {
    EXPECT_FALSE(Driver(p, name).valid());
    EXPECT_EQ(p.getLastError(), kErrorFileNotFound);
  }
  dev.Finish();
  ASSERT_EQ(dev.Events("open").size(), 4u);
  for (const auto& e : dev.Events("open")) EXPECT_EQ(J(e)["ok"], false);
}

TEST(Drivers, BrailleLinesAreRecordedAsUnicodeBraille) {
  testing::DeviceFixture dev;
  sim::RunOptions show;
  // Makes the boot print each braille line to standard output as well; the event is recorded
  // besides.
  show.showBraille = true;
  Platform& p = dev.Start(show).pf;
  File brl =
      OpenFile(p, u"BRL1:", kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting);
  ASSERT_TRUE(brl.valid());
  // "progress #42%" as the application update shows it.
  std::uint8_t line[32] = {0x8E, 0x4E, 0x4A, 0xCC, 0x4E, 0x48, 0x86, 0x86,
                           0x00, 0xE2, 0xC8, 0x0C, 0x80, 0x44, 0x8E};
  ::testing::internal::CaptureStdout();
  // Standard output is captured around this one call, so the text compared below holds nothing
  // else.
  EXPECT_TRUE(p.deviceIoControl(brl.get(), 4, line, 32, nullptr, 0, nullptr));
  const std::string shown = ::testing::internal::GetCapturedStdout();
  // A line must have all 32 cells. The refused one leaves neither a braille nor an ioctl event.
  EXPECT_FALSE(p.deviceIoControl(brl.get(), 4, line, 16, nullptr, 0, nullptr));
  brl.reset();
  dev.Finish();
  const auto braille = dev.Events("braille");
  ASSERT_EQ(braille.size(), 1u);
  EXPECT_EQ(J(braille[0])["cells"],
            "8e4e4acc4e488686"
            "00e2c80c80448e00"
            "0000000000000000"
            "0000000000000000");
  const std::string text = J(braille[0])["text"];
  // A braille character takes three bytes in UTF-8, so the 15 cells set above fill the first 45
  // bytes, and the whole line of 32 cells is 96 bytes long.
  EXPECT_EQ(text.substr(0, 3 * 15), "⠏⠗⠕⠛⠗⠑⠎⠎⠀⠼⠙⠃⠈⠒⠏");
  EXPECT_EQ(text.size(), 3u * 32);
  // The plain text has 13 characters for 15 cells, because the last three cells together stand for
  // the percent sign.
  EXPECT_EQ(J(braille[0])["plain"], "progress #42%");
  // The printed line drops the empty cells at the end, while the event keeps all 32.
  EXPECT_EQ(shown, "[braille] ⠏⠗⠕⠛⠗⠑⠎⠎⠀⠼⠙⠃⠈⠒⠏  progress #42%\n");
  ASSERT_EQ(dev.Events("ioctl").size(), 1u);  // the short line was refused
  EXPECT_EQ(J(dev.Events("ioctl")[0])["code"], "IOCTL_BRAILLE_WRITE_LINE");
}

TEST(Services, StorageManagerAnswersThePartitionList) {
  struct Case {
    const char* config;
    bool store;
    bool partition;
  };
  // The three states a caller has to tell apart: a store with a partition, a store whose list is
  // empty, and no store at all.
  const Case cases[] = {
      {"", true, true},
      {"[storage]\npartitions = []\n", true, false},
      {"[storage]\npresent = false\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    testing::DeviceFixture dev;
    dev.SetConfig(c.config);
    Platform& p = dev.Start().pf;
    Store store(p, p.openStore(u"DSK1:"));
    EXPECT_EQ(store.valid(), c.store);
    if (!store.valid()) continue;
    PartitionInfo info;
    PartitionSearch s(p, p.findFirstPartition(store.get(), &info));
    EXPECT_EQ(s.valid(), c.partition);
    if (!s.valid()) {
      // An empty list is reported as the end of the search, not as a missing store.
      EXPECT_EQ(p.getLastError(), kErrorNoMoreFiles);
      continue;
    }
    EXPECT_EQ(std::u16string(info.partitionName), u"Part00");
    EXPECT_EQ(std::u16string(info.fileSystem), u"BINFS");
    EXPECT_EQ(info.numSectors, 21952u);
    // By scope alone the search would be closed before the store; the reset turns that order
    // round.
    store.reset();  // the store may go before its partition search
  }
  testing::DeviceFixture dev;
  EXPECT_EQ(dev.Start().pf.openStore(u"DSK2:"), kInvalidHandle);
}

TEST(Services, ProcessesAndSoundsAreRecorded) {
  testing::DeviceFixture dev;
  // Spelled in another case than the call below, so the match must ignore case. The TOML single
  // quotes keep the backslash literal.
  dev.SetConfig("[process]\nfail = ['\\WINDOWS\\tx90rfunctiontest.exe']\n");
  Platform& p = dev.Start().pf;
  ProcessInfo info;
  EXPECT_TRUE(p.createProcess(u"\\NAND\\APPS\\ZunTask.exe", nullptr, &info));
  EXPECT_FALSE(p.createProcess(u"\\windows\\TX90RFunctionTest.exe", nullptr, &info));
  // Fails for another reason than the call before it: the program isn't on the device.
  EXPECT_FALSE(p.createProcess(u"\\windows\\none.exe", nullptr, &info));
  EXPECT_EQ(p.getLastError(), kErrorFileNotFound);
  EXPECT_TRUE(p.playSound(u"\\windows\\success.wav"));
  EXPECT_FALSE(p.playSound(u"\\windows\\missing.wav"));
  dev.Finish();
  std::vector<std::string> seen;
  // Goes through the events of all kinds, since asking for process and sound separately would lose
  // their order relative to each other.
  for (const auto& e : dev.Events()) {
    const auto j = J(e);
    if (e.kind == "process")
      seen.push_back(j["path"].get<std::string>() + (j["ok"] ? " ok" : " failed"));
    if (e.kind == "sound")
      seen.push_back(j["path"].get<std::string>() + (j["exists"] ? " exists" : " missing"));
  }
  // Paths are logged as the caller spelled them, not as the configuration does.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "\\NAND\\APPS\\ZunTask.exe ok",
                      "\\windows\\TX90RFunctionTest.exe failed",
                      "\\windows\\none.exe failed",
                      "\\windows\\success.wav exists",
                      "\\windows\\missing.wav missing",
                  }));
}

TEST(Services, TheClockRunsOnPauses) {
  testing::DeviceFixture dev;
  dev.SetConfig("[clock]\nstart = \"2026-12-31T23:59:59\"\n");
  Platform& p = dev.Start().pf;
  LocalTime t;
  p.getLocalTime(&t);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.dayOfWeek, 4);  // a Thursday
  // 23:59:59 plus 1500 ms is 00:00:00.500 on the first of January, so one pause carries through
  // seconds, hours, day, month and year, and the weekday moves from 4 to 5.
  p.sleep(1500);
  p.getLocalTime(&t);
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.milliseconds, 500);
  EXPECT_EQ(t.dayOfWeek, 5);
  p.sleep(100);
  dev.Finish();
  const auto sleeps = dev.Events("sleep");
  ASSERT_EQ(sleeps.size(), 2u);
  // A pause is stamped with the time it began: the second starts at 1500 and lasts 100 ms, so the
  // boot ends at 1600.
  EXPECT_EQ(J(sleeps[1])["t_ms"], 1500);
  EXPECT_EQ(J(sleeps[1])["ms"], 100);
  EXPECT_EQ(J(dev.Events("end")[0])["t_ms"], 1600);
  // 86400000 ms is exactly one day, and 2028 is a leap year, so the 28th of February is followed
  // by the 29th and not by March.
  const LocalTime leap = sim::LocalTimeAfter({2028, 2, 28, 12, 0, 0}, 86400000ull);
  EXPECT_EQ(leap.month, 2);
  EXPECT_EQ(leap.day, 29);
}

TEST(Services, LateMountsLateFilesAndHeldFiles) {
  testing::DeviceFixture dev;
  // The file exists before the boot, but the 300 ms entry below, matched without regard to case,
  // hides it at first.
  dev.WriteFile("\\NAND\\late.txt", "late");
  dev.SetConfig(
      "[mount]\nflashdisk_delay_ms = 1000\n"
      "[files]\nheld_open = ['\\nand\\apps\\zuntask.exe']\n"
      "appear_after_ms = { '\\NAND\\LATE.TXT' = 300 }\n");
  Platform& p = dev.Start().pf;
  // The temporary Search closes its handle at the end of the statement, so the many calls leave no
  // search open.
  auto found = [&](const char16_t* pattern) {
    FindData fd;
    return Search(p, p.findFirstFile(pattern, &fd)).valid();
  };
  EXPECT_FALSE(found(u"flashdisk"));
  EXPECT_EQ(hosttest::Names(p, u"\\*"), (std::vector<std::string>{"NAND", "windows"}));
  // Before the mount the name doesn't show in the root, yet no folder can be made under it.
  EXPECT_FALSE(p.createDirectory(u"\\flashdisk"));
  EXPECT_FALSE(found(u"\\NAND\\late.txt"));
  EXPECT_FALSE(OpenFile(p, u"\\NAND\\late.txt", kGenericRead, 0, kOpenExisting).valid());
  EXPECT_EQ(p.getLastError(), kErrorFileNotFound);
  p.sleep(300);
  EXPECT_TRUE(found(u"\\NAND\\late.txt"));
  EXPECT_FALSE(found(u"flashdisk"));
  // 300 + 700 reaches the mount delay of 1000 ms exactly, so the disk is there at the limit itself
  // and not only after it.
  p.sleep(700);
  EXPECT_TRUE(found(u"flashdisk"));
  EXPECT_TRUE(found(u"\\flashdisk\\*"));

  // The held file is there, but no open gets through.
  EXPECT_TRUE(found(u"\\NAND\\APPS\\ZunTask.exe"));
  // Offering to share doesn't help: a held file refuses both modes with the same error.
  for (std::uint32_t share : {kShareNone, kShareRead | kShareWrite}) {
    EXPECT_FALSE(
        OpenFile(p, u"\\NAND\\APPS\\ZunTask.exe", kGenericRead, share, kOpenExisting).valid());
    EXPECT_EQ(p.getLastError(), kErrorSharingViolation);
  }
  EXPECT_FALSE(p.deleteFile(u"\\NAND\\APPS\\ZunTask.exe"));
  EXPECT_EQ(p.getLastError(), kErrorSharingViolation);
  // The folder can't be moved either while a held file lies inside it.
  EXPECT_FALSE(p.moveFile(u"\\NAND\\apps", u"\\NAND\\apps.bak"));
  EXPECT_EQ(p.getLastError(), kErrorSharingViolation);
}

// A zeroed block is zero even where the heap gives back memory a freed block wrote, small and
// large (the RAM image's size takes a mapping of its own); every block is given back alike.
TEST(Services, ZeroedHeapBlocksAreZeroWhateverTheHeapHeld) {
  testing::DeviceFixture dev;
  Platform& p = dev.Start().pf;
  // The last size is 44957696 bytes, the figure the leak message below must name.
  for (const std::size_t size : {std::size_t{64}, std::size_t{4096}, std::size_t{0x2AE0000}}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 2; ++round) {
      void* used = p.heapAlloc(size);
      ASSERT_NE(used, nullptr);
      // Filled and freed just before the zeroed request of the same size, so that the heap may
      // well hand the same dirty memory back.
      std::memset(used, 0xAB, size);
      p.heapFree(used);
      auto* zeroed = static_cast<unsigned char*>(p.heapAllocZeroed(size));
      ASSERT_NE(zeroed, nullptr);
      EXPECT_TRUE(std::all_of(zeroed, zeroed + size, [](unsigned char b) { return b == 0; }));
      // Dirtied again before it is freed, so that the second round also meets memory that isn't
      // zero.
      std::memset(zeroed, 0xCD, size);
      p.heapFree(zeroed);
    }
  }
  // Left unfreed on purpose. Finish must report exactly this block, which also shows that the
  // blocks freed in the loop, from either kind of allocation, no longer count.
  void* kept = p.heapAllocZeroed(0x2AE0000);
  ASSERT_NE(kept, nullptr);
  dev.Finish();
  ASSERT_EQ(dev.Violations().size(), 1u);
  EXPECT_NE(dev.Violations()[0].find("1 heap block(s) of 44957696 bytes"), std::string::npos)
      << dev.Violations()[0];
}

TEST(Services, TextConversionAndDebugOutput) {
  testing::DeviceFixture dev;
  Platform& p = dev.Start().pf;
  char16_t out[8] = {};
  // With length -1 the terminator is converted and counted: three characters and the zero make 4.
  EXPECT_EQ(p.multiByteToWideChar("a\xE9z", -1, out, 8), 4);
  EXPECT_EQ(std::u16string(out), u"a\u00E9z");
  // The code page is 1252: its bytes 0x80 to 0x9F are not the C1 controls of Latin-1.
  EXPECT_EQ(p.multiByteToWideChar("\x80\x81\x9F", -1, out, 8), 4);
  // 0x80 becomes the euro sign and 0x9F a Y with diaeresis, while 0x81, which the code page leaves
  // undefined, passes through as U+0081.
  EXPECT_EQ(std::u16string(out), u"\u20AC\u0081\u0178");
  // An explicit length converts just that many bytes, and no terminator is counted.
  EXPECT_EQ(p.multiByteToWideChar("abc", 2, out, 8), 2);
  // Without an output buffer the call only returns the size needed, 6 characters plus the
  // terminator. A buffer of 3 is too small for that and gives 0 with error 122.
  EXPECT_EQ(p.multiByteToWideChar("abcdef", -1, nullptr, 0), 7);
  EXPECT_EQ(p.multiByteToWideChar("abcdef", -1, out, 3), 0);
  EXPECT_EQ(p.getLastError(), 122u);

  p.outputDebugString(u"QelmShell Start 00:00:00 \r\n");
  p.outputDebugString(u"caf\u00E9 ");
  p.outputDebugString(u"no line end");
  p.outputDebugString8("device = eh, control = 1h\r\n");
  // Narrow debug text goes through the same code page before it is stored as UTF-8, so byte 0xB5
  // becomes C2 B5.
  p.outputDebugString8("\xB5s\r\n");
  dev.Finish();
  const std::vector<std::string> lines = {"QelmShell Start 00:00:00 \r\n", "caf\xC3\xA9 ",
                                          "no line end", "device = eh, control = 1h\r\n",
                                          "\xC2\xB5s\r\n"};
  EXPECT_EQ(dev.session().traceLines(), lines);
  // Trace gives the lines without their line ends, where traceLines keeps them.
  EXPECT_EQ(dev.Trace()[0], "QelmShell Start 00:00:00 ");
  std::string all;
  for (const std::string& l : lines) all += l;
  // The file is the bare writes joined together. Nothing marks where "no line end" stops, yet
  // traceLines still returns it as an entry of its own.
  EXPECT_EQ(ReadAll(dev.dir() / "log" / "trace.log"), all);
  std::string jsonl;
  for (const auto& e : dev.Events()) jsonl += e.json + "\n";
  EXPECT_EQ(ReadAll(dev.dir() / "log" / "events.jsonl"), jsonl);
  // Sequence numbers start at 1 and have no gaps.
  int seq = 0;
  for (const auto& e : dev.Events()) EXPECT_EQ(J(e)["seq"], ++seq);
}

TEST(Services, TheTraceIsReadBackOneEntryPerWrite) {
  // The lines are read back from trace.log: writes that do not end in one newline of their own
  // must still come back as the writes they were, in order, during and after the boot.
  testing::DeviceFixture dev;
  Platform& p = dev.Start().pf;
  // Each kind that a split at newlines would get wrong: empty writes, a newline in the middle, a
  // lone newline, and a line made of two writes.
  const std::vector<std::u16string> writes = {u"one\r\n", u"",        u"",     u"two\nlines\r\n",
                                              u"\n",      u"\n",      u"part", u" of a line\r\n",
                                              u"",        u"last\r\n"};
  std::vector<std::string> lines;
  for (const std::u16string& w : writes) {
    p.outputDebugString(w.c_str());
    // Narrows character by character, which is right only while the texts stay ASCII.
    lines.emplace_back(w.begin(), w.end());
  }
  EXPECT_EQ(dev.session().traceLines(), lines);
  EXPECT_EQ(dev.session().traceLineCount(), lines.size());
  // Written after the trace was read once, so reading in the middle of a boot must not disturb
  // what is appended later.
  p.outputDebugString(u"end");
  lines.emplace_back("end");
  dev.Finish();
  EXPECT_EQ(dev.session().traceLines(), lines);
}

TEST(Services, ALongTraceIsReadBackWholeOrFilteredAcrossTheReadersPieces) {
  // Several MiB, so that lines, irregular writes among them and lines longer than the reader's
  // piece of the file fall across the pieces' edges.
  testing::DeviceFixture dev;
  Platform& p = dev.Start().pf;
  std::vector<std::string> lines;
  auto write = [&](const std::string& line) {
    // Widens byte by byte, so the lines must stay ASCII to come back equal.
    const std::u16string wide(line.begin(), line.end());
    p.outputDebugString(wide.c_str());
    lines.push_back(line);
  };
  for (int i = 0; i < 60000; ++i) {
    write("RecNum:" + std::to_string(i) + " RecAddr:0x80020000 RecLen:0x10000 \r\n");
    if (i % 7001 == 0) write("part");
    if (i % 9001 == 0) write("");
    // At i = 0 both conditions hold, which puts an empty write right after an unfinished one.
    if (i == 20000) write(std::string(3 << 20, 'x') + "\r\n");
    // 3 MiB without a line end, so the next record continues on the same line of the file.
    if (i == 40000) write(std::string(3 << 20, 'y'));
  }
  const auto keep = [](std::string_view line) {
    // Keeps the records whose number ends in 7, since "7 " occurs nowhere else in them, along with
    // the empty writes and the long y line. The test for empty must come before line[0].
    return line.find("7 ") != std::string_view::npos || line.empty() || line[0] == 'y';
  };
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (keep(line)) kept.push_back(line);
  }
  dev.Finish();
  EXPECT_TRUE(dev.session().traceLines() == lines);
  // The reader's filter must give the same entries, in the same order, as the same test applied to
  // the lines in memory.
  EXPECT_TRUE(dev.session().traceLinesWhere(keep) == kept);
}

TEST(Services, EveryBootRewritesTheLogs) {
  testing::DeviceFixture dev;
  dev.Start().pf.outputDebugString(u"first boot\r\n");
  dev.Finish();
  dev.Start().pf.outputDebugString(u"second\r\n");
  dev.Finish();
  // The whole file is compared, so a trace that was appended to, or kept a longer remainder of the
  // first boot, would fail. The event numbers start over as well.
  EXPECT_EQ(ReadAll(dev.dir() / "log" / "trace.log"), "second\r\n");
  EXPECT_EQ(hosttest::J(dev.Events()[0])["seq"], 1);
}

}  // namespace
}  // namespace qelm

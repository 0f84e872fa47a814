// qelmtool compare: a capture of the device's debug output, however a capture tool dressed it,
// matches the simulated boot of the same device with the same package; and every way the device
// can part from it (a line changed, dropped, written twice, out of order) is named with its line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "reliability/reference_boots.h"
#include "support/device_fixture.h"
#include "tools/capture_dressing.h"
#include "tools/package_tool_run.h"
#include "tools/tool_json.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;
using reliability::kBlocks;
using reliability::Kind;

// Runs the compare command on one capture against a simulated boot of the device. Both paths are
// quoted here, but extra goes into the command line as it stands, so a caller must quote anything
// special in it, as the --prefix cases do.
ToolResult Compare(const fs::path& log, const fs::path& device, const std::string& extra = "") {
  return RunTool("compare " + Quoted(log) + " --device " + Quoted(device) + " " + extra);
}

// Counts the lines a comparison is expected to report. Only an entirely empty line is left out: a
// line holding a single space still counts as one.
std::size_t NonBlank(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.empty() ? 0 : 1;
  return n;
}

// A debug monitor's prefix: a tick count padded to seven columns, then fixed ids. The count grows
// by 37 a line, so n = 2 gives 83474 + 74 = 83548 with two spaces before it. Tests look for the
// PID text to see that a line kept its prefix.
std::string Tick(std::size_t n) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%7zu PID:400002 TID:410002 ", 83474 + 37 * n);
  return buf;
}

// A clock time in brackets that stays valid for any n: n / 1000 % 50 is at most 49, so the seconds
// run from 07 to 56. For n = 1234 they are 7 + 1 and the milliseconds 234, which gives
// 13:45:08.234.
std::string Stamp(std::size_t n) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "[13:45:%02zu.%03zu] ", 7 + n / 1000 % 50, n % 1000);
  return buf;
}

// One way a capture may look: the dressing shapes the text, utf16 and bom choose how that text is
// encoded in the file, and args holds the options compare needs to read it.
struct DressCase {
  const char* name;
  Dressing dressing;
  bool utf16 = false;
  bool bom = false;
  std::string args;
};

// The cases build on each other's features in different mixes, so that prefix, line ends,
// encoding, foreign lines and split lines are met together and not just one by one.
std::vector<DressCase> DressCases() {
  std::vector<DressCase> cases;
  cases.push_back({"plain UTF-8 with LF", {}, false, false, ""});
  {
    DressCase c{"UTF-8 with mark, CRLF, tick count and ids", {}, false, true, ""};
    c.dressing.prefix = Tick;
    c.dressing.lineEnd = [](std::size_t) { return std::string("\r\n"); };
    cases.push_back(c);
  }
  {
    DressCase c{"UTF-16LE with mark, mixed line ends, other drivers' lines", {}, true, true, ""};
    c.dressing.prefix = Stamp;
    // The line end changes from line to line: n = 0 gives CRLF, n = 1 a bare LF, n = 2 CR CR LF,
    // then it starts again. A reader that settles on one line end from the first line would fail
    // here.
    c.dressing.lineEnd = [](std::size_t n) {
      return std::string(n % 3 == 0 ? "\r\n" : n % 3 == 1 ? "\n" : "\r\r\n");
    };
    c.dressing.otherEvery = 5;
    cases.push_back(c);
  }
  {
    DressCase c{"UTF-16LE without mark, ISO time stamps, a split line", {}, true, false, ""};
    // The seconds stay between 10 and 49, so they always have two digits and the stamp keeps its
    // width without padding; n = 45 gives 10 + 5 = 15.
    c.dressing.prefix = [](std::size_t n) {
      return "2026-03-04T13:45:" + std::to_string(10 + n % 40) + ".250Z ";
    };
    c.dressing.splitLongest = true;
    cases.push_back(c);
  }
  {
    DressCase c{"the terminal's own time stamp, CR line ends", {}, false, false, ""};
    c.dressing.prefix = [](std::size_t) { return std::string("[Wed Mar 04 13:45:07.250 2026] "); };
    // No LF stands between the lines, so a reader that splits at LF alone would see the whole boot
    // as one line.
    c.dressing.lineEnd = [](std::size_t) { return std::string("\r"); };
    c.dressing.otherEvery = 7;
    cases.push_back(c);
  }
  {
    // The single quotes are for the command line, which would otherwise split the rule at its
    // space and act on the bars. The rule that arrives escapes both bars, so they are literal, and
    // ends in the space, so "dev|12| " is taken off whole.
    DressCase c{"a prefix of one's own", {}, false, false, "--prefix 'dev\\|[0-9]+\\| '"};
    c.dressing.prefix = [](std::size_t n) { return "dev|" + std::to_string(n) + "| "; };
    c.dressing.splitLongest = true;
    cases.push_back(c);
  }
  return cases;
}

// Every dressing of the boots of three device states: an OS update with a bootloader, an
// application update, a MAC change (whose line the shell writes in two pieces).
TEST(CompareCommand, CapturesOfTheSameBootMatchHoweverTheyAreDressed) {
  for (const Kind kind : {Kind::kOsUpdate, Kind::kAppUpdate, Kind::kIdentity}) {
    const auto ref = reliability::MakeReference(kind);
    // Made anew for each kind, so every reference boots into an empty "real" folder. The capture
    // file inside it is overwritten by each dressing in turn.
    WorkDir work;
    // The trace comes from a boot in a copy, which leaves the reference device in its state before
    // the boot. Compare needs that state to simulate the same boot again.
    const std::vector<std::string> lines = BootCopy(ref->before->path(), work / "real", kBlocks);
    for (const DressCase& c : DressCases()) {
      SCOPED_TRACE(ref->name + ": " + c.name);
      const std::string text = Dress(lines, c.dressing);
      WriteHostFile(work / "capture.log", c.utf16 ? Utf16Le(text, c.bom) : Utf8(text, c.bom));
      const ToolResult r = Compare(work / "capture.log", ref->before->path(), c.args);
      EXPECT_EQ(r.exit, 0) << r.out;
      // The exit code alone would not show a shell line wrongly set aside on both sides of the
      // match. The count must equal the trace's own non-blank lines, so a split line has to count
      // once and foreign lines not at all.
      EXPECT_NE(r.out.find("matches: " + std::to_string(NonBlank(lines)) + " shell lines compared"),
                std::string::npos)
          << r.out;
    }
  }
}

TEST(CompareCommand, ASplitLineIsJoinedAndTheOtherDriversLinesAreListedWithVerbose) {
  const auto ref = reliability::MakeReference(Kind::kOsUpdate);
  WorkDir work;
  const std::vector<std::string> lines = BootCopy(ref->before->path(), work / "real", kBlocks);
  Dressing d;
  d.prefix = Tick;
  d.splitLongest = true;
  d.otherEvery = 40;
  std::size_t split = 0;
  // Dress tells through its last argument where it split the longest line; split + 1 is then the
  // capture's line number of the foreign line between the two parts.
  WriteHostFile(work / "capture.log", Dress(lines, d, &split));

  const ToolResult r = Compare(work / "capture.log", ref->before->path(), "--verbose --json");
  ASSERT_EQ(r.exit, 0) << r.out;
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["verdict"], "ok");
  EXPECT_EQ(j["lines"]["joined"], 1);
  EXPECT_EQ(j["first_divergence"], nullptr);
  std::vector<std::size_t> aside;
  // Line numbers here are those of the capture file, counted from 1 with the foreign lines
  // included, not positions in the shell's own trace.
  for (const auto& o : j["set_aside"]) {
    aside.push_back(o["line"].get<std::size_t>());
    EXPECT_NE(o["text"].get<std::string>().find("PID:400002"), std::string::npos)
        << "set-aside lines are shown as captured: " << o;
  }
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(aside.front(), 1u) << "the first other driver's line comes first";
  EXPECT_NE(std::find(aside.begin(), aside.end(), split + 1), aside.end())
      << "the line between the two parts is another driver's";
  EXPECT_EQ(j["lines"]["set_aside"], aside.size());
}

// Lines that begin the way shell lines do ("CopyAPPFiles: " and a string) but end as none of them
// do are each set aside by itself, however many stand together, and the line the capture split
// among them is still joined.
TEST(CompareCommand, ManyLinesThatOnlyBeginLikeTheShellsAreSetAsideOneByOne) {
  const auto ref = reliability::MakeReference(Kind::kAppUpdate);
  WorkDir work;
  const std::vector<std::string> lines = BootCopy(ref->before->path(), work / "real", kBlocks);
  // Finds the line the dressing is going to split. The strict comparison keeps the first of
  // several equally long lines.
  std::size_t longest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > lines[longest].size()) longest = i;
  constexpr std::size_t kLookalikes = 300;
  // Puts the lookalikes directly in front of the longest line. If that is index 40, entries 0 to
  // 39 come first, the 300 lookalikes take 40 to 339, and the longest line lands at 340. The
  // lookalikes must stay shorter than it, or another line would be split.
  std::vector<std::string> captured(lines.begin(),
                                    lines.begin() + static_cast<std::ptrdiff_t>(longest));
  for (std::size_t k = 0; k < kLookalikes; ++k)
    captured.push_back("CopyAPPFiles: item " + std::to_string(k));
  captured.insert(captured.end(), lines.begin() + static_cast<std::ptrdiff_t>(longest),
                  lines.end());
  Dressing d;
  d.prefix = Tick;
  d.splitLongest = true;
  WriteHostFile(work / "capture.log", Dress(captured, d));

  const ToolResult r = Compare(work / "capture.log", ref->before->path(), "--verbose --json");
  ASSERT_EQ(r.exit, 0) << r.out;
  const nlohmann::json j = Json(r);
  EXPECT_EQ(j["verdict"], "ok");
  EXPECT_EQ(j["lines"]["joined"], 1);
  EXPECT_EQ(j["lines"]["set_aside"], kLookalikes + 1) << "and the line between the split's parts";
  std::size_t lookalikes = 0;
  // The comparison is worked out before the addition and adds 1 or 0. Counting by text shows that
  // the lookalikes themselves were set aside, which the total of 301 does not.
  for (const auto& o : j["set_aside"])
    lookalikes += o["text"].get<std::string>().find("CopyAPPFiles: item ") != std::string::npos;
  EXPECT_EQ(lookalikes, kLookalikes);
}

// Lines no capture of a boot holds, among the lines of an ordinary one: each is set aside and the
// boot still matches, where they took minutes and gigabytes (a line of hex digits, which the
// serial number's format repeats without end, was even taken for the shell's) or crashed the
// command (a prefix rule that backtracks over a long line).
TEST(CompareCommand, HostileLinesAreSetAsideAndTheBootStillMatches) {
  const auto ref = reliability::MakeReference(Kind::kAppUpdate);
  WorkDir work;
  const std::vector<std::string> lines = BootCopy(ref->before->path(), work / "real", kBlocks);
  std::string hex(80000, '0');
  // Stepping by 7 modulo 16 visits all sixteen digits before repeating, as 7 and 16 share no
  // factor: 0, 7, e, 5, c and so on. The line is thus hex digits throughout without being one
  // digit repeated.
  for (std::size_t i = 0; i < hex.size(); ++i) hex[i] = "0123456789abcdef"[i * 7 % 16];
  std::string ab;
  for (int i = 0; i < 100000; ++i) ab += "ab";
  // The dressed flag says whether the capture gets the tick prefix. The backtracking case goes
  // without, so that its long line meets the prefix rule from the first character.
  struct Hostile {
    const char* name;
    std::vector<std::string> lines;
    bool dressed;
    std::string args;
  };
  const Hostile cases[] = {
      {"a line of 80,000 hex digits", {hex}, true, ""},
      {"lines that begin as a shell line and go on for 256 KiB",
       std::vector<std::string>(20, "CopyAPPFiles: MoveFile " + std::string(256 << 10, 'x')), true,
       ""},
      {"a long line under a prefix rule that backtracks", {ab + "z"}, false, "--prefix '(a|b)*'"},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> captured = lines;
    // The lines go into the middle of the boot, so shell lines must be recognised both before and
    // after them.
    captured.insert(captured.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2),
                    c.lines.begin(), c.lines.end());
    Dressing d;
    if (c.dressed) d.prefix = Tick;
    WriteHostFile(work / "capture.log", Dress(captured, d));
    const ToolResult r = Compare(work / "capture.log", ref->before->path(), c.args + " --json");
    // The output is cut to 2000 characters in the failure message, since it may repeat a line of
    // many thousands.
    ASSERT_EQ(r.exit, 0) << r.out.substr(0, 2000);
    const nlohmann::json j = Json(r);
    EXPECT_EQ(j["lines"]["seen"], NonBlank(lines));
    EXPECT_EQ(j["lines"]["set_aside"], c.lines.size());
  }
}

// What a changed, dropped, doubled or moved line looks like; line numbers are the capture's,
// which here are the trace's own (no line added).
struct Mutation {
  // One edit of a good trace and the report it must lead to. Both functions get the same index,
  // counted from 0, while the report counts lines from 1, hence the i + 1 in the checks.
  const char* name;
  const char* target;  // the line concerned holds this text
  std::function<void(std::vector<std::string>&, std::size_t)> apply;
  const char* kind;  // the one divergence expected
  std::function<void(const nlohmann::json&, std::size_t)> check;
};

// Gives the first line that holds the text. When none does, the failure is recorded but the test
// goes on with index 0, so later failures in the same case may only follow from this one.
std::size_t Find(const std::vector<std::string>& lines, const std::string& text) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  ADD_FAILURE() << "the reference boot has no line with " << text;
  return 0;
}

TEST(CompareCommand, EachDivergenceIsNamedWithItsLineAndText) {
  const auto ref = reliability::MakeReference(Kind::kOsUpdate);
  WorkDir work;
  const std::vector<std::string> lines = BootCopy(ref->before->path(), work / "real", kBlocks);
  const std::string dropped = lines[Find(lines, "WriteEBootImage -- return")];

  const Mutation cases[] = {
      {"an argument changed", "NandWriteBlock: 7 block",
       [](std::vector<std::string>& l, std::size_t i) { l[i] = "NandWriteBlock: 9 block "; },
       "changed",
       [&](const nlohmann::json& e, std::size_t i) {
         // The edit replaces a line in place, so both line numbers agree. The text keeps its
         // trailing space, and the format counts as known because only a number differs; the next
         // case changes the wording itself and is still paired with the line it replaces.
         EXPECT_EQ(e["line"], i + 1);
         EXPECT_EQ(e["text"], "NandWriteBlock: 9 block ");
         EXPECT_EQ(e["expected"], lines[i]);
         EXPECT_EQ(e["expected_line"], i + 1);
         EXPECT_EQ(e["known_format"], true);
       }},
      {"a message no format writes", "Found EBoot Image!",
       [](std::vector<std::string>& l, std::size_t i) { l[i] = "Found EBoot Image? "; }, "changed",
       [&](const nlohmann::json& e, std::size_t i) {
         EXPECT_EQ(e["line"], i + 1);
         EXPECT_EQ(e["text"], "Found EBoot Image? ");
         EXPECT_EQ(e["expected"], lines[i]);
         EXPECT_EQ(e["known_format"], false);
       }},
      {"a line dropped", "WriteEBootImage -- return",
       [](std::vector<std::string>& l, std::size_t i) {
         l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
       },
       "missing",
       [&](const nlohmann::json& e, std::size_t i) {
         EXPECT_EQ(e["text"], dropped);
         EXPECT_EQ(e["expected_line"], i + 1);
         EXPECT_EQ(e["before_line"], i + 1) << "the line that now stands in its place";
       }},
      {"a line written twice", "WriteEBootImage: Write 2 block",
       [](std::vector<std::string>& l, std::size_t i) {
         l.insert(l.begin() + static_cast<std::ptrdiff_t>(i), l[i]);
       },
       "extra",
       [&](const nlohmann::json& e, std::size_t i) {
         EXPECT_EQ(e["text"], lines[i]);
         EXPECT_EQ(e["repeat"], true);
         const std::size_t line = e["line"].get<std::size_t>();
         // The two copies are identical, so the comparison may match either one and call the other
         // extra.
         EXPECT_TRUE(line == i + 1 || line == i + 2) << line;
       }},
      {"a line out of its place", "RecNum:1 ",
       [](std::vector<std::string>& l, std::size_t i) {
         const std::string moved = l[i];
         l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
         l.insert(l.begin() + static_cast<std::ptrdiff_t>(i + 3), moved);
       },
       "moved",
       [&](const nlohmann::json& e, std::size_t i) {
         EXPECT_EQ(e["text"], lines[i]);
         EXPECT_EQ(e["line"], i + 4) << "where the capture has it";
         EXPECT_EQ(e["expected_line"], i + 1) << "where the simulated boot has it";
       }},
  };
  for (const Mutation& m : cases) {
    SCOPED_TRACE(m.name);
    // Each case edits its own copy, while lines stays as the boot wrote it, because the checks
    // read the expected text from there.
    std::vector<std::string> seen = lines;
    const std::size_t at = Find(lines, m.target);
    m.apply(seen, at);
    Dressing d;
    d.prefix = Tick;
    WriteHostFile(work / "capture.log", Dress(seen, d));

    const ToolResult r = Compare(work / "capture.log", ref->before->path(), "--json");
    ASSERT_EQ(r.exit, 1) << r.out;
    const nlohmann::json j = Json(r);
    EXPECT_EQ(j["verdict"], "fault");
    // Adds up all four lists so that one edit yields one entry. A moved line reported as one
    // missing and one extra would fail here.
    std::size_t count = 0;
    for (const char* kind : {"changed", "missing", "extra", "moved"}) {
      count += j[kind].size();
      if (std::string(kind) != m.kind) {
        EXPECT_TRUE(j[kind].empty()) << kind << ": " << j[kind];
      }
    }
    // This has to stop the test when the count is wrong, because the next line reads the first
    // entry of the expected list, which must not be empty.
    ASSERT_EQ(count, 1u) << j.dump(2);
    m.check(j[m.kind][0], at);
    EXPECT_FALSE(j["first_divergence"].is_null());

    // The text tells the same, with the first divergence and its surroundings.
    const ToolResult text = Compare(work / "capture.log", ref->before->path());
    EXPECT_EQ(text.exit, 1);
    EXPECT_NE(text.out.find("first divergence, at line "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(std::string("  ") + m.kind), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("verdict: the shell's lines in"), std::string::npos) << text.out;
  }
}

TEST(CompareCommand, TwoCapturesOfOneBootMatchAndADifferenceIsTold) {
  const auto ref = reliability::MakeReference(Kind::kIdentity);
  WorkDir work;
  // Both boots start from the same device state and are given different times of day, so the
  // captures differ in their clock as well as in dressing and encoding.
  const std::vector<std::string> morning =
      BootCopy(ref->before->path(), work / "a", kBlocks, "2026-03-04T08:01:02");
  const std::vector<std::string> evening =
      BootCopy(ref->before->path(), work / "b", kBlocks, "2026-03-04T21:59:58");
  Dressing ticks;
  ticks.prefix = Tick;
  Dressing stamps;
  stamps.prefix = Stamp;
  stamps.otherEvery = 4;
  WriteHostFile(work / "before.log", Dress(morning, ticks));
  WriteHostFile(work / "after.log", Utf16Le(Dress(evening, stamps), true));
  // The order matters: the first log is the reference and the second is judged against it, so a
  // line absent from the second is "missing".
  const std::string logs = Quoted(work / "before.log") + " " + Quoted(work / "after.log");

  const ToolResult same = RunTool("compare " + logs);
  EXPECT_EQ(same.exit, 0) << same.out;
  EXPECT_NE(same.out.find("matches: " + std::to_string(NonBlank(morning))), std::string::npos)
      << same.out;

  std::vector<std::string> changed = evening;
  // The index is found in the evening trace but used on the morning one below, which works because
  // the same boot puts the line at the same place in both.
  const std::size_t at = Find(changed, "MAC Change:");
  changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(at));
  // Overwrites the second capture under the same name, so the argument string built above still
  // fits.
  WriteHostFile(work / "after.log", Dress(changed, ticks));
  const ToolResult r = RunTool("compare " + logs + " --json");
  ASSERT_EQ(r.exit, 1) << r.out;
  const nlohmann::json j = Json(r);
  ASSERT_EQ(j["missing"].size(), 1u) << j.dump(2);
  EXPECT_EQ(j["missing"][0]["expected_line"], at + 1) << "a line of before.log";
  EXPECT_EQ(j["missing"][0]["text"], morning[at]);
  EXPECT_EQ(j["reference"], (work / "before.log").string());
  EXPECT_EQ(j["device"], nullptr);
}

// After an OS update the device restarts, so a capture often holds two boots of the shell.
TEST(CompareCommand, ACaptureOfTwoBootsIsComparedOneBootAtATime) {
  const auto ref = reliability::MakeReference(Kind::kOsUpdate);
  WorkDir work;
  const std::vector<std::string> first = BootCopy(ref->before->path(), work / "real", kBlocks);
  // The first boot has left "real" as the updated device. It is cloned before the second boot, so
  // that "updated" keeps the state from which compare must simulate boot 2.
  reliability::CloneDevice(work / "real", work / "updated");
  const std::vector<std::string> second = BootCopy(work / "updated", work / "real2", kBlocks);
  std::vector<std::string> both = first;
  both.insert(both.end(), second.begin(), second.end());
  Dressing d;
  d.prefix = Tick;
  WriteHostFile(work / "capture.log", Dress(both, d));

  const ToolResult one = Compare(work / "capture.log", ref->before->path());
  EXPECT_EQ(one.exit, 0) << one.out;
  EXPECT_NE(one.out.find("boot 1 of the 2 it holds"), std::string::npos) << one.out;
  // Boot 2 is compared with the updated device, not the original one, and the lines seen are those
  // of that boot alone. Without --boot, as above, the first boot is taken.
  const ToolResult two = Compare(work / "capture.log", work / "updated", "--boot 2 --json");
  EXPECT_EQ(two.exit, 0) << two.out;
  EXPECT_EQ(Json(two)["boot"], 2);
  EXPECT_EQ(Json(two)["lines"]["seen"], NonBlank(second));
  const ToolResult three = Compare(work / "capture.log", work / "updated", "--boot 3");
  EXPECT_EQ(three.exit, 2) << three.out;
  EXPECT_NE(three.out.find("holds 2 boot(s) of the shell"), std::string::npos) << three.out;
}

TEST(CompareCommand, UsageErrorsAndUnreadableFilesExit2WithOneLine) {
  DeviceFixture dev;
  WorkDir work;
  WriteHostFile(work / "capture.log", std::string("QelmShell End \r\n"));
  const std::string log = Quoted(work / "capture.log");
  const std::string device = " --device " + Quoted(dev.dir());
  // The args follow the word "compare", and says is just a part of the error line, so the working
  // folder's changing path need not be spelled out.
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"", "LOG is required"},
      {log, "a capture is compared with a simulated boot"},
      {log + " " + log + device, "give one capture with --device, or two captures"},
      {log + " " + log + " --package " + Quoted(work.path()), "it needs --device"},
      {Quoted(work / "missing.log") + device, "missing.log"},
      {log + " --device " + Quoted(work.path()), "is no device folder"},
      {log + device + " --package " + Quoted(work / "nothing"), "nothing does not exist"},
      {log + device + " --prefix '('", "is no regular expression"},
      {log + device + " --boot 0", "--boot takes a whole number of 1 or more, not 0"},
      {log + device + " --no-such-option", "no-such-option"},
  };
  for (const auto& c : cases) ExpectRefused("compare", c.args, c.says);
}

}  // namespace
}  // namespace qelm::testing

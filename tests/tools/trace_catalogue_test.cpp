// The catalogue of the shell's trace formats that qelmtool compare reads lines with: the build's
// scan finds exactly the trace calls of the sources and refuses a format it cannot know, and every
// line the shell writes in a wide range of boots is one the catalogue recognises.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "reliability/reference_boots.h"
#include "tools/capture_dressing.h"
#include "tools/package_tool_run.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built scanner on one source file. The options name the calls to look for: Trace with
// wide formats, Trace8 with narrow ones, and outputDebugString, whose argument is text and not a
// format. stderr is joined to the output so that the tests can read the error messages.
ToolResult Scan(const fs::path& source, const fs::path& out) {
  const std::string cmd = std::string(QELM_BINARY_DIR) + "/qelm_trace_scan --out " + Quoted(out) +
                          " --wide Trace --narrow Trace8 --text outputDebugString -- " +
                          Quoted(source) + " 2>&1";
  return RunCommand(cmd);
}

// The source mixes real calls with look-alikes in comments, a string and a declaration. The
// expected entries hold the line where the call starts, whether it is narrow, the format and the
// text of its arguments.
TEST(TraceScan, FindsEveryCallAndReadsItsLiteralAsTheCompilerDoes) {
  WorkDir work;
  WriteHostFile(work / "source.cpp", std::string(R"src(// Trace(pf, u"in a comment %d", 1);
/* Trace(pf, u"in a block comment"); */
void Trace(Platform& pf, WideFormat<Args...> fmt, const Args&... args);
const char* s = "Trace(pf, u\"in a string\")";
void F(Context& ctx, int n, const char* name) {
  Trace(ctx.pf,
               u"first half, "
               u"second half %d\t\x41\u00e9\r\n", static_cast<int>(n));
  Trace8(ctx.pf, "narrow %s\r\n", name);
  if (n) Trace(ctx.pf, QTEXT("wrapped %u"), t.hour);
  else Trace(ctx.pf, R"(raw \n stays)");
  platform.outputDebugString(QTEXT("100% written\r\n"));
}
)src"));
  const ToolResult r = Scan(work / "source.cpp", work / "catalogue.cpp");
  ASSERT_EQ(r.exit, 0) << r.out;
  const std::vector<std::uint8_t> bytes = ReadHostFile(work / "catalogue.cpp");
  const std::string out(bytes.begin(), bytes.end());
  EXPECT_NE(out.find("6, false,\n     \"first half, second half %d\\011A\\303\\251\\015\\012\",\n"
                     "     \"static_cast<int>(n)\"}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("9, true,\n     \"narrow %s\\015\\012\",\n     \"name\"}"), std::string::npos)
      << out;
  // The literal is found inside the QTEXT macro as well.
  EXPECT_NE(out.find("10, false,\n     \"wrapped %u\",\n     \"t.hour\"}"), std::string::npos)
      << out;
  // In a raw literal the backslash and the n are two characters, so the catalogue escapes the
  // backslash and does not write a line feed.
  EXPECT_NE(out.find("11, false,\n     \"raw \\\\n stays\",\n     \"\"}"), std::string::npos)
      << out;
  // Without the doubled percent sign, a reader of the catalogue would take "% w" for the start of
  // a conversion.
  EXPECT_NE(out.find("12, false,\n     \"100%% written\\015\\012\",\n     \"\"}"),
            std::string::npos)
      << "text written as it stands is the format that prints it\n"
      << out;
  EXPECT_NE(out.find("kShellTraceFormatCount = 5;"), std::string::npos)
      << "nothing from comments, strings or the declaration\n"
      << out;
}

// A choice between two literals is refused like a variable, since the call then has no single
// format. A source without any trace call fails too, so an empty catalogue cannot pass unnoticed.
TEST(TraceScan, AFormatItCannotKnowFailsTheBuildNamingTheLine) {
  const struct {
    const char* source;
    const char* says;
  } cases[] = {
      {"void F() {\n  Trace(pf, kFormat, 1);\n}\n",
       "line 2: the format of this call of Trace is no string literal"},
      {"Trace(pf, ok ? u\"a\" : u\"b\");\n",
       "line 1: the format of this call of Trace is no string literal"},
      {"Trace8(pf);\n", "line 1: the format of this call of Trace8 is no string literal"},
      {"pf.outputDebugString(line.text);\n",
       "line 1: the text of this call of outputDebugString is no string literal"},
      {"Trace(pf, u\"no end);\n", "line 1: a string literal that never ends"},
      {"/* Trace(pf, u\"x\");\n", "a comment that never ends"},
      {"int main() { return 0; }\n", "no trace call found"},
  };
  // One folder serves all cases: source.cpp is overwritten each time, and catalogue.cpp must stay
  // absent throughout, so a catalogue written by one case would also fail the ones after it.
  WorkDir work;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    WriteHostFile(work / "source.cpp", std::string(c.source));
    const ToolResult r = Scan(work / "source.cpp", work / "catalogue.cpp");
    EXPECT_EQ(r.exit, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(work / "catalogue.cpp")) << "no catalogue is written";
  }
}

// The boots whose lines must all be recognised: the reference boots and the same devices with
// drivers missing, a BINFS partition of another size, the factory boot key and a failing copy.
TEST(TraceCatalogue, RecognisesEveryLineTheShellWritesInManyBoots) {
  using reliability::Kind;
  // In TOML a key belongs to the table opened last, so keys without a header of their own, such as
  // bad_blocks, must come first in a variant's text.
  const struct {
    const char* name;
    const char* toml;
  } variants[] = {
      {"as it is", ""},
      {"no drivers at all",
       "present = false\n[power]\npresent = false\n[peripheral]\npresent = false\n"
       "[braille]\npresent = false\n[storage]\npresent = false\n"},
      {"BINFS of another size, function-test key",
       "[power]\nboot_key_status = 16\n[storage]\npartitions = [ { name = \"Part00\", "
       "filesystem = \"BINFS\", sectors = 100 } ]\n"},
      {"bad blocks in every region", "bad_blocks = [1, 5, 7]\n"},
      {"the first file copy fails",
       "[[fault]]\ntarget = \"fs\"\nop = \"copy\"\nnth = 1\n"
       "action = \"fail\"\n"},
  };
  // Three kinds of reference with five variants each give 15 boots.
  for (const Kind kind : {Kind::kOsUpdate, Kind::kAppUpdate, Kind::kIdentity}) {
    const auto ref = reliability::MakeReference(kind);
    for (const auto& v : variants) {
      SCOPED_TRACE(ref->name + ", " + v.name);
      WorkDir work;
      // The boot runs on a copy, so the reference's device can serve as the starting point for the
      // next variant.
      reliability::CloneDevice(ref->before->path(), work / "dev");
      reliability::WriteConfig(work / "dev", reliability::kBlocks, v.toml);
      const reliability::BootRecord boot = reliability::Boot(work / "dev");
      ASSERT_TRUE(boot.opened);
      const fs::path trace = work / "dev" / "log" / "trace.log";
      // The trace is compared with itself, so the two sides cannot differ; what remains to be
      // tested is whether the catalogue recognises the lines.
      const ToolResult r =
          RunTool("compare " + Quoted(trace) + " " + Quoted(trace) + " --verbose --json");
      EXPECT_EQ(r.exit, 0) << r.out;
      // With exceptions turned off, bad output gives a discarded value, and the check below can
      // show what was printed.
      const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
      ASSERT_FALSE(j.is_discarded()) << r.out;
      EXPECT_TRUE(j["set_aside"].empty()) << j["set_aside"].dump(2);
      // An empty set_aside would also result if lines were dropped unread. Counting the non-empty
      // lines here and matching them with the number seen rules that out.
      std::size_t lines = 0;
      for (const std::string& l : TraceLines(trace)) lines += l.empty() ? 0 : 1;
      EXPECT_EQ(j["lines"]["seen"], lines);
    }
  }
}

}  // namespace
}  // namespace qelm::testing

// The HTML report as a file: one page that needs nothing else (no request of any kind, no other
// file), and text from the device and the package in it as text, never as markup. The browser
// test (tests/browser) loads such pages in chromium.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "qelmtool/inspect/markup_escape.h"
#include "support/device_fixture.h"
#include "support/package_builder.h"
#include "tools/package_tool_run.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

TEST(HtmlReport, EscapesMarkupAndWhatNoPageMayHold) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain \\NAND\\apps", "plain \\NAND\\apps"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a&b \"c\"", "a&amp;b &quot;c&quot;"},
      {"tab\tand\nline", "tab\tand\nline"},
      {std::string("nul\0bell\a", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"},
      {"\xE2\xA0\x8F braille", "\xE2\xA0\x8F braille"},
      {"bad \xFF\xC3 utf-8", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8"},
      {"\xED\xA0\x80 surrogate", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool::EscapeMarkup(c.text), c.escaped) << c.text;
}

TEST(HtmlReport, IsOnePageThatLoadsNothingAndShowsDeviceTextAsText) {
  sim::InitOptions o;
  o.blocks = 16;
  DeviceFixture source(o);
  WorkDir work;
  const fs::path dev = work / "dev<i>x";
  fs::copy(source.dir(), dev, fs::copy_options::recursive);
  WriteHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe", std::string("main"));
  WriteHostFile(work / "pkg/APP_DATA/manual/a&b.txt", std::string("manual"));
  for (const std::string& extra : {std::string(), std::string(" --power-cut-sweep --quiet")}) {
    SCOPED_TRACE(extra);
    const fs::path page = work / "report.html";
    const ToolResult r = RunTool("try " + Quoted(work / "pkg") + " --device " + Quoted(dev) +
                                     " --html " + Quoted(page) + extra,
                                 {}, false);
    ASSERT_EQ(r.exit, 0) << r.out;
    const std::vector<std::uint8_t> bytes = ReadHostFile(page);
    const std::string html(bytes.begin(), bytes.end());
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    // Nothing the page could fetch: the one URL in it is the SVG namespace's name.
    EXPECT_EQ(
        std::regex_replace(html, std::regex("http://www\\.w3\\.org/2000/svg"), "").find("://"),
        std::string::npos);
    for (const char* fetches : {"<link", " src=", "url(", "@import", "<iframe", "<object"}) {
      EXPECT_EQ(html.find(fetches), std::string::npos) << fetches;
    }
    EXPECT_EQ(html.find("<i>"), std::string::npos) << "the device's name is text";
    EXPECT_NE(html.find("dev&lt;i&gt;x"), std::string::npos);
    EXPECT_NE(html.find("a&amp;b.txt"), std::string::npos) << "a file name of the package";
    EXPECT_EQ(html.find("a&b.txt"), std::string::npos);
  }
}

}  // namespace
}  // namespace qelm::testing

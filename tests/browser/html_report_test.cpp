// The HTML report of try and sweep-merge in a real browser: Debian's chromium, headless, loads
// each page from its file, and the page it rendered (--dump-dom) shows the verdict, one row per
// cut the JSON result holds, and text from the device escaped; its script ran to its end and
// nothing was logged to the console. A screenshot of each page is kept in the build folder
// (browser-screenshots/) for people to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>

#include "support/device_fixture.h"
#include "support/package_builder.h"
#include "support/scratch_folder.h"
#include "tools/package_tool_run.h"
#include "tools/split_run.h"
#include "tools/tool_fixtures.h"

namespace qelm::testing {
namespace {

namespace fs = std::filesystem;

// The browser with the flags of a quiet, private, offline run: a new empty profile, nothing
// fetched in the background. Its sandbox cannot start as root, so only there it is left out.
std::string Browser(const fs::path& profile) {
  std::string cmd = Quoted(QELM_CHROMIUM) +
                    " --headless --disable-gpu --disable-quic --no-first-run "
                    "--disable-background-networking --disable-component-update --disable-sync "
                    "--hide-scrollbars --user-data-dir=" +
                    Quoted(profile);
  if (::geteuid() == 0) cmd += " --no-sandbox";
  return cmd;
}

struct Rendered {
  std::string dom;
  std::string log;  // what the browser wrote on stderr, console messages among it
};

Rendered Render(const fs::path& page, const std::string& screenshot) {
  ScratchFolder profile("qelm-browser");
  ScratchFolder logs("qelm-browser-log");
  const std::string url = "file://" + fs::absolute(page).string();
  Rendered r;
  const ToolResult dom =
      RunCommand(Browser(profile.path() / "dom") + " --enable-logging=stderr --v=0 --dump-dom " +
                 Quoted(url) + " 2>" + Quoted(logs.path() / "dom.log"));
  EXPECT_EQ(dom.exit, 0) << "the browser failed on " << page;
  r.dom = dom.out;
  const std::vector<std::uint8_t> log = ReadHostFile(logs.path() / "dom.log");
  r.log.assign(log.begin(), log.end());
  const fs::path shots = fs::path(QELM_BINARY_DIR) / "browser-screenshots";
  fs::create_directories(shots);
  const ToolResult shot =
      RunCommand(Browser(profile.path() / "shot") + " --window-size=1280,2400 --screenshot=" +
                 Quoted(shots / screenshot) + " " + Quoted(url) + " 2>&1");
  EXPECT_EQ(shot.exit, 0) << shot.out;
  EXPECT_GT(ReadHostFile(shots / screenshot).size(), 1000u) << screenshot;
  return r;
}

std::size_t Count(const std::string& text, const std::regex& what) {
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), what), std::sregex_iterator()));
}

void ExpectRendered(const Rendered& r, const nlohmann::json& result, const std::string& name) {
  SCOPED_TRACE(name);
  const std::string verdict = result["verdict"];
  EXPECT_NE(r.dom.find("id=\"verdict\" class=\"verdict " + verdict + "\" data-verdict=\"" +
                       verdict + "\""),
            std::string::npos)
      << r.dom.substr(0, 2000);
  const std::size_t cuts = result.contains("sweep") ? result["sweep"]["cuts"].size() : 0;
  EXPECT_EQ(Count(r.dom, std::regex("<tr class=\"cut ")), cuts);
  EXPECT_NE(r.dom.find("data-ready=\"1\""), std::string::npos) << "the page's script did not end";
  EXPECT_EQ(r.log.find(":CONSOLE"), std::string::npos) << r.log;
  // The device folder's name holds markup: it shows as text, never as an element.
  EXPECT_EQ(r.dom.find("<b>"), std::string::npos);
  EXPECT_NE(r.dom.find("dev&lt;b&gt;"), std::string::npos);
}

TEST(HtmlReportInBrowser, ShowsTheVerdictEveryCutAndNoScriptError) {
  ASSERT_FALSE(std::string(QELM_CHROMIUM).empty())
      << "chromium was not found when the build was configured; install the Debian package "
         "chromium (scripts/setup-deps.sh) or set QELM_CHROMIUM, and configure again";
  DeviceFixture source(ProvisionedDevice());
  RefusesASecondTocWrite(source);
  WorkDir work;
  const fs::path dev = work / "dev<b>";
  fs::copy(source.dir(), dev, fs::copy_options::recursive);
  WriteHostFile(work / "pkg/X7nk_r1.bin", BuildOsImage(PatternImage(100000)));
  WriteHostFile(work / "pkg/APP_DATA/apps/ZunTask.exe", PatternBytes(70000, 3));
  WriteHostFile(work / "pkg/APP_DATA/manual/a&b.txt", std::string("manual"));
  const std::string tried =
      "try " + Quoted(work / "pkg") + " --device " + Quoted(dev) + " --json --quiet";

  const ToolResult sweep =
      RunTool(tried + " --power-cut-sweep --html " + Quoted(work / "sweep.html"), {}, false);
  ASSERT_EQ(sweep.exit, 1) << sweep.out;
  const nlohmann::json swept = nlohmann::json::parse(sweep.out);
  ASSERT_GT(swept["sweep"]["faulty_cuts"], 0);
  const Rendered page = Render(work / "sweep.html", "try-sweep.png");
  ExpectRendered(page, swept, "sweep");
  EXPECT_NE(page.dom.find("a&amp;b.txt"), std::string::npos) << "a file name, escaped";
  // Every faulty cut is there with its command.
  for (const nlohmann::json& c : swept["sweep"]["cuts"]) {
    if (c["verdict"] != "fault") continue;
    std::string command = c["reproduce"];
    command = std::regex_replace(command, std::regex("&"), "&amp;");
    command = std::regex_replace(command, std::regex("<"), "&lt;");
    command = std::regex_replace(command, std::regex(">"), "&gt;");
    EXPECT_NE(page.dom.find("<code>" + command + "</code>"), std::string::npos) << command;
  }

  const ToolResult one = RunTool(tried + " --html " + Quoted(work / "one.html"), {}, false);
  ExpectRendered(Render(work / "one.html", "try-boot.png"), nlohmann::json::parse(one.out), "one");

  const nlohmann::json* faulty = nullptr;
  for (const nlohmann::json& c : swept["sweep"]["cuts"]) {
    if (c["verdict"] == "fault") faulty = &c;
  }
  ASSERT_NE(faulty, nullptr);
  const ToolResult cut =
      RunTool(tried + " --cut " + std::to_string((*faulty)["before_op"].get<int>()) + " --html " +
                  Quoted(work / "cut.html"),
              {}, false);
  ExpectRendered(Render(work / "cut.html", "try-cut.png"), nlohmann::json::parse(cut.out), "cut");

  for (int k = 1; k <= 2; ++k) {
    RunTool(tried + " --power-cut-sweep --shard " + std::to_string(k) + "/2 >" +
                Quoted(work / ("shard" + std::to_string(k) + ".json")),
            {}, false);
  }
  const ToolResult merged =
      RunTool("sweep-merge " + Quoted(work / "shard1.json") + " " + Quoted(work / "shard2.json") +
                  " --json --html " + Quoted(work / "merged.html"),
              {}, false);
  ExpectRendered(Render(work / "merged.html", "sweep-merge.png"), nlohmann::json::parse(merged.out),
                 "merged");
}

}  // namespace
}  // namespace qelm::testing

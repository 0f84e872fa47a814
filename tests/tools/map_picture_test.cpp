// qelmtool map --svg and --json: the same map as the text, as a picture a browser and
// rsvg-convert show, and as one JSON object.
#include <expat.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/device_fixture.h"
#include "tools/package_tool_run.h"
#include "tools/split_run.h"
#include "tools/tool_fixtures.h"

namespace qelm::testing {
namespace {

// The SVG as expat reads it: every element with its attributes, and the text of text elements.
struct Svg {
  bool wellFormed = false;
  std::string root;
  std::map<std::string, std::string> rootAttributes;
  std::vector<std::map<std::string, std::string>> blocks;  // rect class="block"
  std::size_t badMarks = 0;
  std::vector<std::string> changed;  // data-block of each block marked as changed
  std::size_t changedOutlines = 0;   // rect class="changed"
  std::size_t blockNumbers = 0;      // text class="block-number"
  std::vector<std::string> texts;
  // Points into texts while a text element is open and is null otherwise, which is how OnText
  // tells wanted text from the rest.
  std::string* currentText = nullptr;
};

// expat calls this at each opening tag. The parser is namespace-aware, so name arrives as the
// namespace, a space and the local name.
void OnStart(void* data, const char* name, const char** attrs) {
  Svg& svg = *static_cast<Svg*>(data);
  std::map<std::string, std::string> a;
  // attrs alternates name and value and ends with a null pointer, hence the step of two.
  for (int i = 0; attrs[i] != nullptr; i += 2) a[attrs[i]] = attrs[i + 1];
  // Only the first element finds root empty, and that is the document's outermost one. Its
  // attributes are copied before the lookups below, which add an empty "class" entry to a when
  // there is none.
  if (svg.root.empty()) {
    svg.root = name;
    svg.rootAttributes = a;
  }
  std::string n = name;
  // For a name without a namespace rfind gives npos, and npos + 1 wraps to 0, so the whole name is
  // kept.
  n = n.substr(n.rfind(' ') + 1);  // without the namespace
  if (n == "rect" && a["class"] == "block") svg.blocks.push_back(a);
  if (n == "rect" && a["class"] == "block" && a["data-changed"] == "1") {
    svg.changed.push_back(a["data-block"]);
  }
  if (n == "rect" && a["class"] == "changed") ++svg.changedOutlines;
  if (n == "text" && a["class"] == "block-number") ++svg.blockNumbers;
  if (n == "path" && a["class"] == "bad-mark") ++svg.badMarks;
  if (n == "text") {
    // The pointer must be taken after the vector has grown, as growth can move the strings and
    // leave an earlier pointer dangling.
    svg.texts.emplace_back();
    svg.currentText = &svg.texts.back();
  }
}

// Only the end of a text element stops the collecting, so characters of an element nested inside a
// text still join it.
void OnEnd(void* data, const char* name) {
  const std::string n = name;
  if (n.substr(n.rfind(' ') + 1) == "text") static_cast<Svg*>(data)->currentText = nullptr;
}

// expat may hand over one run of text in several calls, so each piece is appended. s has no
// terminating zero; len alone bounds it.
void OnText(void* data, const char* s, int len) {
  Svg& svg = *static_cast<Svg*>(data);
  if (svg.currentText != nullptr) svg.currentText->append(s, static_cast<std::size_t>(len));
}

// Runs expat over the whole document, the three handlers filling svg through the user data
// pointer. On malformed input svg keeps what was read before the error, so callers check
// wellFormed first.
Svg Parse(const std::string& text) {
  Svg svg;
  // The space is the separator put between namespace and local name; OnStart and OnEnd cut at it,
  // so the three must agree.
  XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
  XML_SetUserData(p, &svg);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnText);
  // XML_TRUE marks this as the last piece of input, so a document that stops with elements still
  // open counts as an error.
  svg.wellFormed =
      XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  return svg;
}

// The part must lie within a single text element; words spread over two elements are not found.
bool HasText(const Svg& svg, const std::string& part) {
  for (const std::string& t : svg.texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

// The bytes 00 00 01 2C give 300. Each byte is widened before its shift, and the caller must make
// sure that at + 3 lies inside b.
std::uint32_t BigEndian(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(MapPicture, ShowsEveryBlockAsTheTextMapDoes) {
  sim::InitOptions o;
  o.blocks = 100;
  DeviceFixture dev(o);
  EveryKindOfBlock(dev);
  WorkDir work;
  const SplitResult r =
      RunSplit("qelmtool", "map " + Quoted(dev.dir()) + " --svg " + Quoted(work / "map.svg"));
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::vector<std::uint8_t> bytes = ReadHostFile(work / "map.svg");
  const Svg svg = Parse(std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(svg.wellFormed);
  EXPECT_EQ(svg.root, "http://www.w3.org/2000/svg svg");  // the SVG namespace, then the name

  // One letter per block in document order: the twelve of head fill blocks 0 to 11, then come a
  // reserved block at 30 and a bad one at 40. That leaves 100 - 14 = 86 erased, the count the
  // legend must show below.
  std::string kinds;
  for (const auto& b : svg.blocks) kinds += b.at("data-kind");
  std::string want(100, '.');
  const char* head = "SBBBBTNXRNND";
  for (std::size_t i = 0; head[i] != 0; ++i) want[i] = head[i];
  want[30] = 'R';
  want[40] = 'X';
  EXPECT_EQ(kinds, want);
  // Ties the position in kinds to the block's number; without it a picture with its blocks out of
  // order could pass.
  for (std::size_t i = 0; i < svg.blocks.size(); ++i) {
    EXPECT_EQ(svg.blocks[i].at("data-block"), std::to_string(i));
  }
  // The same kind has the same colour everywhere, and different kinds differ.
  std::map<std::string, std::string> colour;
  for (const auto& b : svg.blocks) {
    // emplace leaves an existing entry alone, so it->second is the colour first seen for this kind
    // and later blocks are held to it.
    auto [it, added] = colour.emplace(b.at("data-kind"), b.at("fill"));
    EXPECT_EQ(it->second, b.at("fill")) << b.at("data-kind");
  }
  // The map turned round: emplace fails when a colour already belongs to another kind.
  std::map<std::string, std::string> kindOf;
  for (const auto& [k, c] : colour) EXPECT_TRUE(kindOf.emplace(c, k).second) << c;
  // Blocks 7 and 40.
  EXPECT_EQ(svg.badMarks, 2u);

  for (const char* t :
       {"TOC", "OS image 6..10", "X  bad: 2", "N  OS image: 3", "erased: 86",
        "TOC: block 5, page 320", "OS image: dwTtlSectors 0xBF covers 3 blocks, 6..10"}) {
    EXPECT_TRUE(HasText(svg, t)) << t;
  }
  // The text map is printed as well.
  EXPECT_NE(r.out.find("     0  SBBBBTNXRNND"), std::string::npos) << r.out;
}

TEST(MapPicture, RendersToAPngOfItsOwnSize) {
  sim::InitOptions o;
  o.blocks = 100;
  DeviceFixture dev(o);
  EveryKindOfBlock(dev);
  WorkDir work;
  ASSERT_EQ(RunTool("map " + Quoted(dev.dir()) + " --svg " + Quoted(work / "map.svg")).exit, 0);
  const std::vector<std::uint8_t> text = ReadHostFile(work / "map.svg");
  const Svg svg = Parse(std::string(text.begin(), text.end()));
  const std::string render =
      "rsvg-convert " + Quoted(work / "map.svg") + " -o " + Quoted(work / "map.png") + " 2>&1";
  // An assertion, because the rest reads the file this command writes.
  ASSERT_EQ(std::system(render.c_str()), 0) << "rsvg-convert (librsvg2-bin) failed";
  const std::vector<std::uint8_t> png = ReadHostFile(work / "map.png");
  // The reads below go up to byte 23: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
  // then width at 16 and height at 20.
  ASSERT_GT(png.size(), 24u);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::vector<std::uint8_t>(png.begin(), png.begin() + 8), signature);
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  // Compared as text, so the SVG's width and height must be plain whole numbers without a unit.
  EXPECT_EQ(std::to_string(BigEndian(png, 16)), svg.rootAttributes.at("width"));
  EXPECT_EQ(std::to_string(BigEndian(png, 20)), svg.rootAttributes.at("height"));
}

Svg ParseFile(const std::filesystem::path& file) {
  const std::vector<std::uint8_t> bytes = ReadHostFile(file);
  return Parse(std::string(bytes.begin(), bytes.end()));
}

// Throws when the root lacks the attribute or it does not start with a number, which gtest reports
// as a failure of the test.
int Attribute(const Svg& svg, const char* name) {
  return std::stoi(svg.rootAttributes.at(name));
}

// The picture's size follows the device: as many columns as it has blocks up to 64, as many rows
// as those make. The numbers of the blocks are text a screenshot keeps: the column ruler and each
// row's first block, and on a small device each block's own number; the legend names only the
// kinds the device has.
TEST(MapPicture, FollowsTheDeviceAndKeepsTheBlockNumbersInSight) {
  struct Case {
    std::uint32_t blocks;
    std::size_t blockNumbers;
    int widthAtMost;
    std::vector<const char*> texts;
  };
  // Each device holds nothing but its TOC, so all blocks but one are erased. With 64 columns, 100
  // blocks make a second row starting at 64, and 512 make eight rows, the last starting at 7 * 64
  // = 448. At 512 no block carries its own number, hence the 0.
  const Case cases[] = {
      {16, 16, 600, {"15", "T  TOC: 1", ".  erased: 15"}},
      {100, 100, 1500, {"0", "8", "56", "64", ".  erased: 99"}},
      {512, 0, 1000, {"0", "8", "56", "448", ".  erased: 511"}},
  };
  WorkDir work;
  int lastHeight = 0;
  for (const Case& c : cases) {
    sim::InitOptions o;
    o.blocks = c.blocks;
    DeviceFixture dev(o);
    const std::filesystem::path file = work / ("map" + std::to_string(c.blocks) + ".svg");
    ASSERT_EQ(RunTool("map " + Quoted(dev.dir()) + " --svg " + Quoted(file)).exit, 0);
    const Svg svg = ParseFile(file);
    ASSERT_TRUE(svg.wellFormed) << c.blocks;
    EXPECT_EQ(svg.blocks.size(), c.blocks);
    EXPECT_EQ(svg.blockNumbers, c.blockNumbers) << c.blocks;
    for (const char* t : c.texts) {
      bool exact = false;
      // A text that begins with t is enough, so a legend entry may go on after its count.
      for (const std::string& text : svg.texts) exact |= text == t || text.find(t) == 0;
      EXPECT_TRUE(exact) << c.blocks << " blocks: " << t;
    }
    for (const char* absent : {"bad:", "reserved:", "OS image: 0", "step loader"}) {
      EXPECT_FALSE(HasText(svg, absent)) << c.blocks << " blocks: " << absent;
    }
    // Works only while the cases stand in order of growing size: they make 1, 2 and 8 rows, and
    // each picture must be taller than the one before.
    EXPECT_GT(Attribute(svg, "height"), lastHeight) << c.blocks;
    lastHeight = Attribute(svg, "height");
    EXPECT_LE(Attribute(svg, "width"), c.widthAtMost) << c.blocks;
  }
}

// try --svg marks in both pictures the blocks the boot changed, those its JSON names.
TEST(MapPicture, TheBlocksABootChangedAreMarkedInBothPictures) {
  sim::InitOptions o;
  o.blocks = 32;
  DeviceFixture dev(o);
  WorkDir work;
  GoodPackage(work / "pkg");
  const ToolResult r = RunTool("try " + Quoted(work / "pkg") + " --device " + Quoted(dev.dir()) +
                                   " --json --svg " + Quoted(work / "nand"),
                               {}, false);
  ASSERT_EQ(r.exit, 0) << r.out;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  std::vector<std::string> changed;
  for (const auto& b : j["boot"]["maps"]["changed_blocks"]) {
    // Turned into text to compare with the data-block attributes, which Svg keeps as strings.
    changed.push_back(std::to_string(b.get<int>()));
  }
  EXPECT_EQ(changed, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
  // The value of --svg is the common start of both file names. The picture from before the boot
  // carries the marks too, so the same blocks can be compared in both.
  for (const char* picture : {"nand-before.svg", "nand-after.svg"}) {
    const Svg svg = ParseFile(work / picture);
    ASSERT_TRUE(svg.wellFormed) << picture;
    EXPECT_EQ(svg.changed, changed) << picture;
    EXPECT_EQ(svg.changedOutlines, changed.size()) << picture;
    EXPECT_TRUE(HasText(svg, "blocks the boot changed: 0 to 8")) << picture;
    EXPECT_TRUE(HasText(svg, "changed by the boot: 9")) << picture;
  }
}

TEST(MapPicture, JsonHoldsTheMapTheLegendAndTheOsImage) {
  sim::InitOptions o;
  o.blocks = 100;
  DeviceFixture dev(o);
  EveryKindOfBlock(dev);
  const SplitResult r = RunSplit("qelmtool", "map --json " + Quoted(dev.dir()));
  ASSERT_EQ(r.exit, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["command"], "map");
  EXPECT_EQ(j["verdict"], "ok");
  EXPECT_EQ(j["blocks"], 100);
  const std::string map = j["map"];
  EXPECT_EQ(map.substr(0, 12), "SBBBBTNXRNND");
  EXPECT_EQ(j["bad_blocks"], nlohmann::json::array({7, 40}));
  // Recounts each legend symbol in the map string, so the legend and the map cannot disagree.
  for (const auto& e : j["legend"]) {
    const std::string symbol = e["symbol"];
    EXPECT_EQ(e["count"], std::count(map.begin(), map.end(), symbol[0])) << symbol;
  }
  // The image runs over 6 to 10 but steps past the bad block 7 and the reserved block 8, which are
  // the two passed over.
  EXPECT_EQ(j["os_image"]["blocks"], nlohmann::json::array({6, 9, 10}));
  EXPECT_EQ(j["os_image"]["passed_over"], 2);
  EXPECT_EQ(j["os_image"]["ttl_sectors"], 0xBF);

  // Without a valid TOC the flash would not boot: the verdict says so, the exit stays 0.
  auto toc = dev.ReadPage(320);
  // Page 320 is the TOC's page in block 5. Spoiling its first byte has to come after the checks
  // above, since they read the same device while it was sound.
  toc[0] = 'X';
  dev.WritePage(320, toc);
  const SplitResult broken = RunSplit("qelmtool", "map --json " + Quoted(dev.dir()));
  EXPECT_EQ(broken.exit, 0);
  const nlohmann::json b = nlohmann::json::parse(broken.out);
  EXPECT_EQ(b["verdict"], "fault");
  EXPECT_EQ(b["os_image"]["known"], false);
}

}  // namespace
}  // namespace qelm::testing

// The signature trailer at the end of an OS image file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "osupdate/image_signature.h"
#include "qelm/build_config.h"
#include "support/device_fixture.h"
#include "support/event_query.h"
#include "support/package_builder.h"

namespace qelm::osupdate {
namespace {

using qelm::testing::BuildBin;
using qelm::testing::BuildOsImage;
using qelm::testing::BuildTrailer;
using qelm::testing::CountLines;
using qelm::testing::DeviceFixture;
using qelm::testing::PatternImage;
using qelm::testing::Trailer;

// Checks how CheckImageSignature judges the last 30 bytes of a file. A test puts a file with a
// chosen trailer on the simulated device, runs the check once and compares the result and the
// trace. Company and product must match the build's tags exactly, while version and language are
// just reported. The trace is read after Finish, and its first and last lines name the file on
// failure as well as on success.
constexpr char kImage[] = "\\flashdisk\\TX90R-Update\\X7nk_r1.bin";
// The same path as kImage, in the wide form the check takes. The two must be changed together,
// since the trace is compared with the narrow one.
constexpr char16_t kImageW[] = u"\\flashdisk\\TX90R-Update\\X7nk_r1.bin";

// Held as std::string so that the expected trace lines can be joined with +.
const std::string kCompany = build::kCompanyTag;
const std::string kProduct = build::kProductTag;

struct SignatureCase {
  const char* name;
  std::vector<std::uint8_t> file;
  bool result;
  std::string line;  // a trace line the check must write
};

std::vector<std::uint8_t> WithTrailer(const Trailer& t) {
  return BuildOsImage(PatternImage(1000), t);
}

// Each case pairs a file with its result and one trace line, so a refusal for the wrong reason
// fails too. A file of exactly 30 bytes is accepted and one of 29 is not. A BIN file without a
// trailer is long enough to be read, so it fails at the company tag and not at the length.
TEST(CheckImageSignature, Trailers) {
  std::vector<std::uint8_t> raw = BuildTrailer();  // exactly 30 bytes: nothing but the trailer
  std::vector<std::uint8_t> spaced = WithTrailer({});
  // Byte 10 of the trailer follows the product tag, so this index depends on the lengths of the
  // fields before it.
  spaced[spaced.size() - 30 + 10] = ' ';  // product tag followed by a space, not a zero byte
  std::vector<std::uint8_t> shortFile = BuildTrailer();
  shortFile.pop_back();

  const SignatureCase cases[] = {
      {"good tags", WithTrailer({}), true,
       "OSUPDATE: CheckImageSignature Company and Product signature is matched. Company: " +
           kCompany + " Product: " + kProduct + " "},
      {"any version and language", WithTrailer({kCompany, kProduct, "zz-9.x", "??"}), true,
       "OSUPDATE: CheckImageSignature Company:" + kCompany + " Product:" + kProduct +
           " Version:zz-9.x Language:?? "},
      {"version and language filling their fields",
       WithTrailer({kCompany, kProduct, "123456", "DEUT"}), true, "Version:123456 Language:DEUT "},
      {"only a trailer", raw, true, "signature is matched"},
      {"wrong company", WithTrailer({"ACME", kProduct, "1", "E"}), false,
       "OSUPDATE: CheckImageSignature Company Signature is not match. exp:" + kCompany +
           " real:ACME "},
      {"company in lower case", WithTrailer({"qelm", kProduct, "1", "E"}), false,
       "Company Signature is not match"},
      {"wrong product", WithTrailer({kCompany, "TX90Q", "1", "E"}), false,
       "OSUPDATE: CheckImageSignature Product Signature is not match. exp:" + kProduct +
           " real:TX90Q "},
      {"product followed by a space", spaced, false,
       "Product Signature is not match. exp:" + kProduct + " real:" + kProduct + " "},
      {"product longer than the tag", WithTrailer({kCompany, kProduct + "X", "1", "E"}), false,
       "Product Signature is not match"},
      {"BIN file without trailer", BuildBin(PatternImage(1000)), false,
       "Company Signature is not match"},
      {"shorter than a trailer", shortFile, false,
       "OSUPDATE: CheckImageSignature Getting Signature Data from image is fail "},
      {"empty file", {}, false, "Getting Signature Data from image is fail"},
  };
  for (const SignatureCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceFixture dev;
    dev.WriteFile(kImage, c.file);
    Context& ctx = dev.Start();
    EXPECT_EQ(CheckImageSignature(ctx, kImageW), c.result);
    dev.Finish();
    EXPECT_TRUE(dev.Violations().empty());
    const auto trace = dev.Trace();
    EXPECT_EQ(CountLines(trace, c.line), 1);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), std::string("OSUPDATE: CheckImageSignature ++ ") + kImage + " ");
    EXPECT_EQ(trace.back(), std::string("OSUPDATE: CheckImageSignature -- ") + kImage + " ");
  }
}

// Exactly three lines, the opening one, the failure and the closing one, show that no tag, version
// or language was reported from a partial trailer.
TEST(CheckImageSignature, ShortFileFailsBeforeAnyFieldIsRead) {
  DeviceFixture dev;
  std::vector<std::uint8_t> file = BuildTrailer();
  file.pop_back();
  dev.WriteFile(kImage, file);
  Context& ctx = dev.Start();
  EXPECT_FALSE(CheckImageSignature(ctx, kImageW));
  dev.Finish();
  const auto trace = dev.Trace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[1], "OSUPDATE: CheckImageSignature Getting Signature Data from image is fail ");
}

// A file that cannot be opened has its own trace line, apart from the one for a file that is too
// short. Comparing the full trace shows that nothing else is attempted.
TEST(CheckImageSignature, MissingFile) {
  DeviceFixture dev;
  Context& ctx = dev.Start();
  EXPECT_FALSE(CheckImageSignature(ctx, kImageW));
  dev.Finish();
  EXPECT_TRUE(dev.Violations().empty());
  const std::vector<std::string> expected = {
      std::string("OSUPDATE: CheckImageSignature ++ ") + kImage + " ",
      "OSUPDATE: CheckImageSignature Open file handle fail ",
      std::string("OSUPDATE: CheckImageSignature -- ") + kImage + " ",
  };
  EXPECT_EQ(dev.Trace(), expected);
}

}  // namespace
}  // namespace qelm::osupdate

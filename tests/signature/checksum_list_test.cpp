// The checksum list of a signed package as the device reads it: the line form, the paths it
// takes, and the lookup of a device path among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "signature/checksum_list.h"

namespace qelm::testing {
namespace {

using signature::ListedFile;
using signature::ListFault;

// Rows about paths or line form share this valid 64-digit digest, so a fault they report can only
// come from the part they vary.
const std::string kHex(64, 'a');

// The path goes in as it is, without escaping, so a row can put brackets, tabs or broken UTF-8
// into it. The newline is part of the line form: LastLineUnended leaves it off and is malformed.
std::string Line(const std::string& path, const std::string& hex = kHex) {
  return "SHA256 (" + path + ") = " + hex + "\n";
}

// The entries point into the text, so the reading keeps it where a move of the reading leaves it.
struct Reading {
  // A short std::string may keep its characters inside the object, so moving a plain string member
  // would leave each entry's path pointing at the old object. Behind the unique_ptr the characters
  // stay at one address.
  std::unique_ptr<std::string> text;
  signature::ListReading result;
  std::vector<ListedFile> entries;
};

// Copies the list to the heap before reading, because the entries point into that copy and not
// into the argument. MaxListedFiles sizes the array ahead of the parse. The default maxUnits of
// 200 is the limit the TooLong and LongestThatFits rows sit on either side of.
Reading Read(const std::string& list, std::size_t maxUnits = 200) {
  Reading r;
  r.text = std::make_unique<std::string>(list);
  const std::string& text = *r.text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t capacity = signature::MaxListedFiles(bytes, text.size());
  // The spare element keeps data() pointing at real storage when capacity is 0, as it may be for
  // an empty list. The reader is still told the capacity without it.
  r.entries.resize(capacity + 1);
  std::size_t count = 0;
  r.result =
      signature::ReadChecksumList(bytes, text.size(), maxUnits, r.entries.data(), capacity, &count);
  // Cut back to what was read, so that size() is the number of listed files and Find does not
  // search blank entries.
  r.entries.resize(count);
  return r;
}

struct ListCase {
  const char* name;
  std::string text;
  ListFault fault;
  std::uint32_t line;  // of the fault
};

class ListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListTable, EachLineIsReadStrictly) {
  const ListCase& c = GetParam();
  const Reading r = Read(c.text);
  EXPECT_EQ(r.result.fault, c.fault);
  if (c.fault != signature::kListRead) {
    EXPECT_EQ(r.result.line, c.line);
  }
}

// Put first in a row, it pushes the faulty line to 2 or 3, which shows that lines are counted from
// 1 and that reading goes on past a valid line.
const std::string kGood = Line("X7nk_r1.bin");

// Some rows need their bytes spelled out. C3 alone lacks its second byte, C0 AF is a two-byte form
// of the slash, and ED A0 80 encodes the surrogate D800. SupplementaryCountsTwice has 199 + 2 =
// 201 units against the limit of 200. In "a (b) = c.txt" the first ") = " belongs to the name, so
// the path may not end there.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListTable,
    ::testing::Values(
        ListCase{"Empty", "", signature::kListRead, 0},
        ListCase{"Files", kGood + Line("APP_DATA/apps/ZunTask.exe"), signature::kListRead, 0},
        ListCase{"UpperCaseHex", Line("a", std::string(64, 'F')), signature::kListRead, 0},
        ListCase{"SpacesAndBracketsInAName", Line("APP_DATA/manual/a (b) = c.txt"),
                 signature::kListRead, 0},
        ListCase{"NonAsciiName", Line("APP_DATA/manual/\xC3\xA9t\xC3\xA9.txt"),
                 signature::kListRead, 0},
        ListCase{"LastLineUnended", kGood + "SHA256 (b) = " + kHex, signature::kLineMalformed, 2},
        ListCase{"CrLf", "SHA256 (a) = " + kHex + "\r\n", signature::kLineMalformed, 1},
        ListCase{"BlankLine", kGood + "\n", signature::kLineMalformed, 2},
        ListCase{"OtherAlgorithm", "SHA512 (a) = " + kHex + "\n", signature::kLineMalformed, 1},
        ListCase{"GnuForm", kHex + "  a\n", signature::kLineMalformed, 1},
        ListCase{"ShortDigest", Line("a", std::string(63, 'a')), signature::kLineMalformed, 1},
        ListCase{"LongDigest", Line("a", std::string(65, 'a')), signature::kLineMalformed, 1},
        ListCase{"NotHex", Line("a", std::string(63, 'a') + "g"), signature::kLineMalformed, 1},
        ListCase{"NoPath", "SHA256 () = " + kHex + "\n", signature::kLineMalformed, 1},
        ListCase{"Parent", kGood + Line("../X7nk_r1.bin"), signature::kPathUnsafe, 2},
        ListCase{"ParentInside", Line("APP_DATA/../../windows/x.exe"), signature::kPathUnsafe, 1},
        ListCase{"ParentAtTheEnd", Line("APP_DATA/.."), signature::kPathUnsafe, 1},
        ListCase{"Dot", Line("./X7nk_r1.bin"), signature::kPathUnsafe, 1},
        ListCase{"Absolute", Line("/flashdisk/x"), signature::kPathUnsafe, 1},
        ListCase{"DoubleSlash", Line("APP_DATA//x"), signature::kPathUnsafe, 1},
        ListCase{"TrailingSlash", Line("APP_DATA/"), signature::kPathUnsafe, 1},
        ListCase{"Backslash", Line("APP_DATA\\apps\\x"), signature::kPathUnsafe, 1},
        ListCase{"Wildcard", Line("X7nk_*.bin"), signature::kPathUnsafe, 1},
        ListCase{"Question", Line("X7nk_?.bin"), signature::kPathUnsafe, 1},
        ListCase{"DriveColon", Line("C:x"), signature::kPathUnsafe, 1},
        ListCase{"ControlCharacter", Line("a\tb"), signature::kPathUnsafe, 1},
        ListCase{"BrokenUtf8", Line("a\xC3"), signature::kPathUnsafe, 1},
        ListCase{"OverlongUtf8", Line("\xC0\xAF"), signature::kPathUnsafe, 1},
        ListCase{"SurrogateInUtf8", Line("\xED\xA0\x80"), signature::kPathUnsafe, 1},
        ListCase{"TooLong", Line(std::string(201, 'a')), signature::kPathTooLong, 1},
        ListCase{"LongestThatFits", Line(std::string(200, 'a')), signature::kListRead, 0},
        // Four bytes of UTF-8 are two code units of the device's paths.
        ListCase{"SupplementaryCountsTwice", Line(std::string(199, 'a') + "\xF0\x9F\x98\x80"),
                 signature::kPathTooLong, 1},
        ListCase{"Repeated", kGood + Line("b") + Line("X7nk_r1.bin"), signature::kPathRepeated, 3},
        ListCase{"RepeatedInAnotherCase", Line("APP_DATA/Apps/a.exe") + Line("app_data/apps/A.EXE"),
                 signature::kPathRepeated, 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ChecksumList, TheDigestIsReadAsBytes) {
  // Six digits and 58 zeros make the full 64. The third byte tells the digit order: "10" must give
  // 0x10, not 0x01.
  const Reading r = Read(Line("a", "00ff10" + std::string(58, '0')));
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].digest[0], 0x00);
  EXPECT_EQ(r.entries[0].digest[1], 0xFF);
  EXPECT_EQ(r.entries[0].digest[2], 0x10);
  // The path is not cut off by a null in the text, where ") = " follows it, so it is read by
  // pathSize.
  EXPECT_EQ(std::string(r.entries[0].path, r.entries[0].pathSize), "a");
}

const ListedFile* Find(const Reading& r, const std::u16string& path) {
  return signature::FindListed(r.entries.data(), r.entries.size(), path.data(), path.size());
}

TEST(ChecksumList, ADevicePathFindsItsLineWhateverItsCaseAndSeparators) {
  std::string text;
  // Written in number order, the lines are not in text order: f10 sorts before f2 but comes after
  // it here. The lookup has to cope with that.
  for (int i = 0; i < 300; ++i) text += Line("APP_DATA/apps/f" + std::to_string(i) + ".dat");
  text += Line("X7nk_r1.bin") + Line("APP_DATA/manual/\xC3\xA9t\xC3\xA9.txt") +
          Line("APP_DATA/sound/\xF0\x9F\x98\x80.wav");
  const Reading r = Read(text);
  ASSERT_EQ(r.result.fault, signature::kListRead);

  // Steps of 37 try nine entries from 0 to 296, with numbers of one, two and three digits.
  for (int i = 0; i < 300; i += 37) {
    const std::string number = std::to_string(i);
    const std::u16string path =
        u"APP_DATA\\apps\\f" + std::u16string(number.begin(), number.end()) + u".dat";
    const ListedFile* e = Find(r, path);
    ASSERT_NE(e, nullptr) << i;
    // The entry keeps the list's own spelling with forward slashes, though it was asked for with
    // backslashes.
    EXPECT_EQ(std::string(e->path, e->pathSize), "APP_DATA/apps/f" + std::to_string(i) + ".dat");
  }
  EXPECT_NE(Find(r, u"x7NK_R1.BIN"), nullptr);
  EXPECT_NE(Find(r, u"app_data/MANUAL/\u00e9t\u00e9.txt"), nullptr);
  EXPECT_NE(Find(r, u"APP_DATA\\sound\\\U0001F600.wav"), nullptr);
  // Letter case is folded for ASCII alone, as the flash disk folds it.
  EXPECT_EQ(Find(r, u"APP_DATA\\manual\\\u00c9t\u00e9.txt"), nullptr);
  // A path shorter or longer than a listed one, or the folder above listed files, is no match: the
  // whole path has to agree.
  EXPECT_EQ(Find(r, u"X7nk_r1.bi"), nullptr);
  EXPECT_EQ(Find(r, u"X7nk_r1.bin.crc"), nullptr);
  EXPECT_EQ(Find(r, u"APP_DATA\\apps"), nullptr);
  // A lone surrogate matches nothing and does not upset the search.
  EXPECT_EQ(Find(r, std::u16string(1, char16_t(0xD83D))), nullptr);
}

TEST(ChecksumList, AListedPathIsSpelledAsTheDeviceSpellsPaths) {
  const Reading r = Read(Line("APP_DATA/sound/\xF0\x9F\x98\x80.wav"));
  ASSERT_EQ(r.entries.size(), 1u);
  PathBuffer out;
  ASSERT_TRUE(out.Copy(u"\\flashdisk\\TX90R-Update\\"));
  // Appending turns the list's slashes into backslashes and its UTF-8 into UTF-16, so the four
  // bytes F0 9F 98 80 become a surrogate pair.
  ASSERT_TRUE(signature::AppendListedPath(out, r.entries[0]));
  EXPECT_EQ(std::u16string(out.c_str()),
            u"\\flashdisk\\TX90R-Update\\APP_DATA\\sound\\\U0001F600.wav");
}

}  // namespace
}  // namespace qelm::testing

namespace qelm::testing {
namespace {

TEST(ChecksumList, EveryLineIsFoundWhateverTheOrderOfTheList) {
  const std::vector<std::string> paths = {"X7nk_r2.bin",
                                          "X7boot_r2.nb0",
                                          "X7boot_r2.nb0.crc",
                                          "APP_DATA/apps/ZunTask.exe",
                                          "APP_DATA/apps/lib/data.bin",
                                          "APP_DATA/manual/guide.txt",
                                          "b",
                                          "a"};
  // Indexes are permuted instead of the paths, which are not sorted. next_permutation goes through
  // every order only from an ascending start, and then returns false after the last: 8! = 40320
  // lists.
  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  do {
    std::string text;
    for (std::size_t i : order) text += Line(paths[i]);
    const Reading r = Read(text);
    ASSERT_EQ(r.result.fault, signature::kListRead);
    for (const std::string& p : paths) {
      // Widening char by char is right only because these paths are all ASCII.
      const std::u16string key(p.begin(), p.end());
      ASSERT_NE(Find(r, key), nullptr) << p << " in " << text;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace qelm::testing

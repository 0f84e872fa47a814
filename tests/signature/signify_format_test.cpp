// The device's readers of signify's files: base64, the public key line and file, and the
// signature file with its message embedded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "signature/base64.h"
#include "signature/signify_format.h"
#include "signing_fixture.h"

namespace qelm::testing {
namespace {

using signature::DecodeBase64;

// Exercises the strictness of the parsers for signed updates, from the base64 decoder at the
// bottom up to the public key line, the public key file and the embedded signature file. The
// decoder is driven by a table of spellings, of which just the canonical ones may succeed. The
// parser tests make a fresh key pair, check that what the signing tool writes reads back as the
// same key number, key and message, then cut or edit those good texts so that a case departs from
// the format in a chosen way.
struct Base64Case {
  const char* name;
  const char* text;
  bool ok;
  std::vector<std::uint8_t> bytes;
};

class Base64Table : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Table, OnlyTheCanonicalSpellingDecodes) {
  const Base64Case& c = GetParam();
  std::uint8_t out[16] = {};
  std::size_t n = 0;
  const bool ok = DecodeBase64(c.text, std::strlen(c.text), out, sizeof out, &n);
  EXPECT_EQ(ok, c.ok);
  // Bytes are compared when decoding succeeded and was meant to; any disagreement about success
  // has already failed above.
  if (ok && c.ok) {
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + n), c.bytes);
  }
}

// "RQ==" ends in sextet 010000, whose last four bits are zero, while "RR==" ends in 010001 and
// leaves 0001 over after the same 'E'. The 24 letters of the last case hold 18 bytes, two more
// than the 16-byte buffer. The names become gtest test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Table,
    ::testing::Values(Base64Case{"ThreeBytes", "RWRv", true, {'E', 'd', 'o'}},
                      Base64Case{"OnePadding", "RWQ=", true, {'E', 'd'}},
                      Base64Case{"TwoPaddings", "RQ==", true, {'E'}},
                      Base64Case{"AllSextets", "+/+/", true, {0xFB, 0xFF, 0xBF}},
                      // "RR==" and "RWR=" spell the same bytes with leftover bits set.
                      Base64Case{"LeftoverBitsOfTwoPaddings", "RR==", false, {}},
                      Base64Case{"LeftoverBitsOfOnePadding", "RWR=", false, {}},
                      Base64Case{"PaddingInside", "RQ==RWRv", false, {}},
                      Base64Case{"PaddingBeforeData", "R=Q=", false, {}},
                      Base64Case{"ThreePaddings", "R===", false, {}},
                      Base64Case{"NotAMultipleOfFour", "RWR", false, {}},
                      Base64Case{"Empty", "", false, {}},
                      Base64Case{"UrlAlphabet", "-_-_", false, {}},
                      Base64Case{"Space", "RW v", false, {}},
                      Base64Case{"TooLongForTheBuffer", "AAAAAAAAAAAAAAAAAAAAAAAA", false, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SignifyKeys, AKeyOfKeygenReadsAsItsNumberAndKey) {
  const TestKey k = MakeTestKey();
  UpdateKey fromLine{};
  ASSERT_TRUE(signature::ParsePublicKeyLine(k.line.data(), k.line.size(), &fromLine));
  EXPECT_EQ(std::memcmp(fromLine.keyNumber, k.secret.keyNumber.data(), 8), 0);
  // libsodium's secret key ends in the public key.
  EXPECT_EQ(std::memcmp(fromLine.publicKey, k.secret.secret.data() + 32, 32), 0);

  UpdateKey fromFile{};
  const std::string& text = k.files.publicText;
  ASSERT_TRUE(signature::ParsePublicKeyFile(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size(), &fromFile));
  // Comparing the whole structures makes the file route agree with the line route in every field.
  EXPECT_EQ(std::memcmp(&fromFile, &fromLine, sizeof fromLine), 0);
}

TEST(SignifyKeys, WhatIsNotOneEd25519KeyIsRefused) {
  const TestKey k = MakeTestKey();
  const std::string sig = tool::SignEmbedded(k.secret, "", "test.pub");
  // With an empty message the file ends right after the signature line, so taking two off the
  // remaining length drops the comment's line end and the final one.
  const std::string sigLine = sig.substr(sig.find('\n') + 1, sig.size() - sig.find('\n') - 2);
  std::string otherAlgorithm = k.line;
  // This stays well-formed base64 of the right length: W (22) becoming X (23) changes the second
  // decoded byte from 0x64 to 0x74, so the algorithm check has to refuse it.
  otherAlgorithm[1] = 'X';  // "EX..." instead of "Ed..."
  // A key line is 56 characters for 2 + 8 + 32 bytes. Cutting to 52 or adding four keeps a
  // multiple of four, so those cases decode to 39 and 45 bytes and must fail on size, not on
  // base64.
  for (const std::string& line : {std::string(), k.line.substr(0, 52), k.line + "AAAA", sigLine,
                                  otherAlgorithm, " " + k.line.substr(1)}) {
    UpdateKey key{};
    EXPECT_FALSE(signature::ParsePublicKeyLine(line.data(), line.size(), &key)) << line;
  }
  const std::string& pub = k.files.publicText;
  // In order: an extra line end, no line end, a wrong comment prefix, and no comment line at all.
  for (const std::string& file : {pub + "\n", pub.substr(0, pub.size() - 1),
                                  "trusted comment: x\n" + k.line + "\n", k.line + "\n"}) {
    UpdateKey key{};
    EXPECT_FALSE(signature::ParsePublicKeyFile(reinterpret_cast<const std::uint8_t*>(file.data()),
                                               file.size(), &key))
        << file;
  }
}

TEST(SignifySignature, TheMessageIsEverythingAfterTheSignatureLine) {
  const TestKey k = MakeTestKey();
  // The empty message and the one that starts with line ends show that nothing past the signature
  // line's own line end is trimmed or searched for.
  for (const std::string& message : {std::string(), std::string("one line\n"),
                                     std::string("no line end"), std::string("\n\nblank\n")}) {
    const std::string file = tool::SignEmbedded(k.secret, message, "test.pub");
    signature::EmbeddedSignature sig{};
    ASSERT_TRUE(signature::ParseEmbeddedSignature(
        reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &sig));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sig.message), sig.messageSize), message);
    EXPECT_EQ(std::memcmp(sig.line.keyNumber, k.secret.keyNumber.data(), 8), 0);
  }
}

TEST(SignifySignature, AFileWithoutItsTwoLinesIsRefused) {
  const TestKey k = MakeTestKey();
  const std::string good = tool::SignEmbedded(k.secret, "m\n", "test.pub");
  const std::size_t first = good.find('\n');
  const std::size_t second = good.find('\n', first + 1);
  // The comment keeps its line end and the signature line does not, so the cases below add or
  // leave out that second line end themselves.
  const std::string comment = good.substr(0, first + 1);
  const std::string line = good.substr(first + 1, second - first - 1);
  for (const std::string& file :
       {std::string(), comment, comment + line,  // the signature line unended
        "comment: x\n" + line + "\nm\n",         // not an untrusted comment
        comment + k.line + "\nm\n",              // a key line, not a signature
        comment + line.substr(4) + "\nm\n",      // too short
        comment + line + "\r\nm\n"}) {           // a CR is no base64
    signature::EmbeddedSignature sig{};
    EXPECT_FALSE(signature::ParseEmbeddedSignature(
        reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), &sig))
        << file;
  }
}

}  // namespace
}  // namespace qelm::testing

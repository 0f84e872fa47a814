// SHA-256 and SHA-512 against the example values of the standard and against OpenSSL: every
// length across the padding's boundaries, data at odd addresses, and the message cut anywhere.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "crypto/sha512.h"
#include "support/package_builder.h"

namespace qelm::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// One of the two hashes behind one face, so that every test runs over both.
struct Algorithm {
  const char* name;
  std::size_t size;
  std::size_t block;
  // Hashes len bytes at data given as the pieces between the cuts (ascending offsets).
  std::string (*pieces)(const std::uint8_t* data, std::size_t len,
                        const std::vector<std::size_t>& cuts);
  std::string (*reference)(const std::uint8_t* data, std::size_t len);
};

template <class Hash, std::size_t N>
std::string Pieces(const std::uint8_t* data, std::size_t len,
                   const std::vector<std::size_t>& cuts) {
  Hash h;
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    h.Update(data + at, cut - at);
    at = cut;
  }
  h.Update(data + at, len - at);
  std::uint8_t out[N];
  h.Final(out);
  return Hex(out, N);
}

std::string OpenSsl256(const std::uint8_t* data, std::size_t len) {
  std::uint8_t out[32];
  SHA256(data, len, out);
  return Hex(out, 32);
}

std::string OpenSsl512(const std::uint8_t* data, std::size_t len) {
  std::uint8_t out[64];
  SHA512(data, len, out);
  return Hex(out, 64);
}

const Algorithm kAlgorithms[] = {
    {"SHA-256", 32, 64, Pieces<Sha256, 32>, OpenSsl256},
    {"SHA-512", 64, 128, Pieces<Sha512, 64>, OpenSsl512},
};

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

std::string Whole(const Algorithm& a, const Bytes& data) {
  return a.pieces(data.data(), data.size(), {});
}

std::string Cut(const Algorithm& a, const Bytes& data, const std::vector<std::size_t>& cuts) {
  return a.pieces(data.data(), data.size(), cuts);
}

TEST(Sha, StandardExampleValues) {
  struct Case {
    const char* what;
    Bytes message;
    const char* sha256;
    const char* sha512;
  };
  const Case cases[] = {
      {"empty",
       {},
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", Text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"448 bits", Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
       "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
      {"896 bits",
       Text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
            "klmnopqrlmnopqrsmnopqrstnopqrstu"),
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {"a million 'a'", Bytes(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
       "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Whole(kAlgorithms[0], c.message), c.sha256) << c.what;
    EXPECT_EQ(Whole(kAlgorithms[1], c.message), c.sha512) << c.what;
  }
}

// The padding takes one block or two depending on how much of the last block is used: every
// length up to three blocks, from addresses that leave the words unaligned.
TEST(Sha, EveryLengthAcrossThePaddingAgreesWithOpenSsl) {
  const Bytes pattern = qelm::testing::PatternBytes(3 * 128 + 8, 5);
  for (const Algorithm& a : kAlgorithms) {
    for (std::size_t offset : {0u, 1u, 3u}) {
      for (std::size_t len = 0; len + offset <= pattern.size(); ++len) {
        const std::uint8_t* data = pattern.data() + offset;
        ASSERT_EQ(a.pieces(data, len, {}), a.reference(data, len))
            << a.name << " length " << len << " at offset " << offset;
      }
    }
  }
}

// The digest cannot depend on where the caller's reads happened to end: one cut at every place of
// a message of several blocks, two cuts around every block boundary, and byte by byte.
TEST(Sha, MessageCutAnywhereGivesTheSameDigest) {
  const Bytes data = qelm::testing::PatternBytes(5 * 128 + 17, 9);
  for (const Algorithm& a : kAlgorithms) {
    const std::string whole = a.reference(data.data(), data.size());
    ASSERT_EQ(Whole(a, data), whole) << a.name;
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
      ASSERT_EQ(Cut(a, data, {cut}), whole) << a.name << " cut at " << cut;
    }
    for (std::size_t boundary = a.block; boundary < data.size(); boundary += a.block) {
      for (std::size_t first = boundary - 3; first <= boundary + 3; ++first) {
        for (std::size_t second = first; second <= first + a.block + 1 && second <= data.size();
             ++second) {
          ASSERT_EQ(Cut(a, data, {first, second}), whole)
              << a.name << " cuts at " << first << " and " << second;
        }
      }
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < data.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(Cut(a, data, everyByte), whole) << a.name << " byte by byte";
  }
}

// Final leaves the hash ready for a new message, and an empty update with no data is allowed.
TEST(Sha, FinalStartsOverAndEmptyUpdatesChangeNothing) {
  const Bytes abc = Text("abc");
  std::uint8_t first[64];
  std::uint8_t second[64];
  Sha256 h256;
  h256.Update(nullptr, 0);
  h256.Update(abc.data(), abc.size());
  h256.Update(abc.data(), 0);
  h256.Final(first);
  h256.Update(abc.data(), abc.size());
  h256.Final(second);
  EXPECT_EQ(Hex(first, 32), OpenSsl256(abc.data(), abc.size()));
  EXPECT_EQ(Hex(second, 32), Hex(first, 32));

  Sha512 h512;
  h512.Update(abc.data(), abc.size());
  h512.Final(first);
  h512.Update(nullptr, 0);
  h512.Final(second);
  EXPECT_EQ(Hex(first, 64), OpenSsl512(abc.data(), abc.size()));
  EXPECT_EQ(Hex(second, 64), OpenSsl512(nullptr, 0));
}

}  // namespace
}  // namespace qelm::crypto

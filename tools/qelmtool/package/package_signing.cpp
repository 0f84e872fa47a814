/*
 * Makes signify key pairs, reads them back, and signs a folder by hashing its files into a
 * checksum list and embedding that list in a signature file. Signing runs from MakeChecksumList
 * through SignEmbedded to an atomic write, and stops before writing if the list cannot be made.
 * Key files are Base64 over fixed byte layouts, so the order in which MakeKeyPair appends fields
 * must match the offsets ParseSecretKey reads. Buffers that held secret bytes are overwritten with
 * sodium_memzero, on failure paths too. Functions that can fail return false, and those given an
 * error string explain why in it.
 */
#include "qelmtool/package/package_signing.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/file_bytes.h"
#include "common/text_format.h"
#include "qelmtool/package/package_layout.h"
#include "signature/base64.h"
#include "signature/checksum_list.h"
#include "signature/signify_format.h"

namespace qelm::tool {

namespace fs = std::filesystem;

namespace {

constexpr char kCommentStart[] = "untrusted comment: ";
constexpr std::uint8_t kAlgorithm[2] = {'E', 'd'};
constexpr std::uint8_t kKdfAlgorithm[2] = {'B', 'K'};
// signify's secret key: "Ed", "BK", the kdf rounds (big-endian), the salt, the checksum (the
// first bytes of the SHA-512 of the secret key), the key number and the secret key.
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kChecksumSize = 8;
// The Base64 payload must decode to exactly this size. With the 8-byte key number that is 2 + 2 +
// 4 + 16 + 8 + 8 + 64 = 104 bytes.
constexpr std::size_t kSecretFileBytes =
    2 + 2 + 4 + kSaltSize + kChecksumSize + kKeyNumberSize + 64;

// The function-local static runs sodium_init once, even with concurrent callers. sodium_init
// returns 0 the first time and 1 when the library was already initialised, so both count as ready.
bool EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string Base64(const std::uint8_t* bytes, std::size_t size) {
  // The encoded length from libsodium includes the terminating NUL, which sodium_bin2base64 writes
  // into the string. The resize below drops it, so that no NUL byte ends up in a key file.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::array<std::uint8_t, kChecksumSize> SecretChecksum(const std::array<std::uint8_t, 64>& secret) {
  std::uint8_t digest[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(digest, secret.data(), secret.size());
  std::array<std::uint8_t, kChecksumSize> out{};
  std::memcpy(out.data(), digest, out.size());
  return out;
}

// The second line of a two-line signify file, or nothing when the text is not one.
bool KeyLine(const std::string& text, std::string* line) {
  if (text.compare(0, std::strlen(kCommentStart), kCommentStart) != 0) return false;
  const std::size_t first = text.find('\n');
  if (first == std::string::npos) return false;
  const std::size_t second = text.find('\n', first + 1);
  // The second newline must be the last character of the text. A file without a final newline is
  // refused, and so is one with further lines, such as a signature with its message embedded.
  if (second == std::string::npos || second + 1 != text.size()) return false;
  *line = text.substr(first + 1, second - first - 1);
  return true;
}

}  // namespace

SecretKey::~SecretKey() {
  sodium_memzero(secret.data(), secret.size());
}

KeyFiles::~KeyFiles() {
  sodium_memzero(secretText.data(), secretText.size());
}

KeyFiles MakeKeyPair(const std::string& name) {
  EnsureSodium();
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pub{};
  SecretKey key;
  crypto_sign_keypair(pub.data(), key.secret.data());
  randombytes_buf(key.keyNumber.data(), key.keyNumber.size());

  // The public blob is algorithm, key number, public key: 2 + 8 + 32 = 42 bytes. The same key
  // number goes into the secret blob and into each signature, which ties the three together.
  std::vector<std::uint8_t> pubBytes(kAlgorithm, kAlgorithm + 2);
  pubBytes.insert(pubBytes.end(), key.keyNumber.begin(), key.keyNumber.end());
  pubBytes.insert(pubBytes.end(), pub.begin(), pub.end());

  std::vector<std::uint8_t> secBytes(kAlgorithm, kAlgorithm + 2);
  secBytes.insert(secBytes.end(), kKdfAlgorithm, kKdfAlgorithm + 2);
  secBytes.insert(secBytes.end(), 4, 0);  // kdf rounds 0: the key is not encrypted
  // The salt plays no part while the kdf rounds are 0, but its 16 bytes must be present to keep
  // the later fields at their offsets.
  std::array<std::uint8_t, kSaltSize> salt{};
  randombytes_buf(salt.data(), salt.size());
  secBytes.insert(secBytes.end(), salt.begin(), salt.end());
  const auto checksum = SecretChecksum(key.secret);
  secBytes.insert(secBytes.end(), checksum.begin(), checksum.end());
  secBytes.insert(secBytes.end(), key.keyNumber.begin(), key.keyNumber.end());
  secBytes.insert(secBytes.end(), key.secret.begin(), key.secret.end());

  KeyFiles files;
  files.publicText = std::string(kCommentStart) + "qelmtool " + name + " public key\n" +
                     Base64(pubBytes.data(), pubBytes.size()) + "\n";
  files.secretText = std::string(kCommentStart) + "qelmtool " + name + " secret key\n" +
                     Base64(secBytes.data(), secBytes.size()) + "\n";
  sodium_memzero(secBytes.data(), secBytes.size());
  sodium_memzero(key.secret.data(), key.secret.size());
  return files;
}

bool ReadSecretKeyFile(const fs::path& file, SecretKey* key, std::string* error) {
  std::string text;
  if (!ReadText(file, &text, error)) return false;
  // The file's text is wiped after parsing whatever the result, so the result is held in ok rather
  // than returned directly.
  const bool ok = ParseSecretKey(text, file.string(), key, error);
  sodium_memzero(text.data(), text.size());
  return ok;
}

bool ParseSecretKey(const std::string& text, const std::string& shownAs, SecretKey* key,
                    std::string* error) {
  std::string line;
  std::uint8_t bytes[kSecretFileBytes];
  std::size_t got = 0;
  // The buffer has exactly the expected size, and the comparison of got refuses a payload that
  // decodes to fewer bytes.
  const bool read = KeyLine(text, &line) &&
                    signature::DecodeBase64(line.data(), line.size(), bytes, sizeof bytes, &got) &&
                    got == sizeof bytes;
  sodium_memzero(line.data(), line.size());
  // read must be tested first: when decoding failed, bytes may be uninitialised, and the short
  // circuit keeps memcmp away from it.
  if (!read || std::memcmp(bytes, kAlgorithm, 2) != 0 ||
      std::memcmp(bytes + 2, kKdfAlgorithm, 2) != 0) {
    sodium_memzero(bytes, sizeof bytes);
    *error = shownAs + " is not a signify secret key file";
    return false;
  }
  // The rounds field follows the two 2-byte algorithm marks. Comparing each byte with zero makes
  // its byte order irrelevant.
  const std::uint8_t* rounds = bytes + 4;
  if (rounds[0] != 0 || rounds[1] != 0 || rounds[2] != 0 || rounds[3] != 0) {
    sodium_memzero(bytes, sizeof bytes);
    *error = shownAs +
             " is encrypted with a passphrase; sign with signify itself (signify -S -e), or use "
             "a key of qelmtool keygen";
    return false;
  }
  // Offsets into the 104 bytes: the checksum is at 8 + 16 = 24, the key number at 32, and the
  // secret key at 40, running to the end.
  const std::uint8_t* checksum = bytes + 8 + kSaltSize;
  std::memcpy(key->keyNumber.data(), checksum + kChecksumSize, key->keyNumber.size());
  std::memcpy(key->secret.data(), checksum + kChecksumSize + kKeyNumberSize, key->secret.size());
  // The temporary array lives until the end of this full expression, so its data() is valid during
  // memcmp. The checksum covers the 64 secret bytes but not the key number.
  const bool intact = std::memcmp(SecretChecksum(key->secret).data(), checksum, kChecksumSize) == 0;
  sodium_memzero(bytes, sizeof bytes);
  if (!intact) {
    // The caller's key was filled before the check, so its secret is wiped here. keyNumber keeps
    // what was read; callers must go by the return value.
    sodium_memzero(key->secret.data(), key->secret.size());
    *error = shownAs + " is damaged: its checksum does not match its key";
    return false;
  }
  return true;
}

bool ReadPublicKeyFile(const fs::path& file, UpdateKey* key, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadBytes(file, &bytes, error)) return false;
  if (!signature::ParsePublicKeyFile(bytes.data(), bytes.size(), key)) {
    *error = file.string() + " is not a signify public key file";
    return false;
  }
  return true;
}

bool FileSha256(const fs::path& file, std::array<std::uint8_t, 32>* digest) {
  EnsureSodium();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<char> piece(1 << 16);
  // The last read usually comes up short and sets the end and fail bits, yet gcount still tells
  // how many bytes arrived. A file of 200,000 bytes takes three full pieces of 65,536 and one of
  // 3,392.
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const std::streamsize got = in.gcount();
    if (got > 0) {
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                static_cast<unsigned long long>(got));
    }
  }
  // Reaching the end sets the fail bit as well, so only bad() tells a real read error from a
  // normal finish. The digest is left unwritten in that case.
  if (in.bad()) return false;
  crypto_hash_sha256_final(&state, digest->data());
  return true;
}

bool MakeChecksumList(const fs::path& folder, std::string* list, std::string* error) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // symlink_status does not follow links, so a link to a file or folder is seen as a link and
    // refused below.
    const fs::file_status st = it->symlink_status(ec);
    // Lexically: fs::relative would follow a link to where it leads, and clear an error of
    // symlink_status.
    const std::string rel = it->path().lexically_relative(folder).generic_string();
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) {
      *error = rel + " is neither a file nor a folder; a package holds only those";
      return false;
    }
    // The signature file cannot list its own hash. rel is the whole relative path, so only the one
    // directly in folder is skipped; "sub/SHA256.sig" is listed like other files.
    if (rel == kSignatureFile) continue;
    paths.push_back(rel);
  }
  // A failed open or increment ends the loop through ec, so the error is looked at here, before a
  // partial list could be signed.
  if (ec) {
    *error = "cannot list " + folder.string() + ": " + ec.message();
    return false;
  }
  // Directory iteration has no defined order. Sorting makes the same tree give the same list, and
  // whole paths are compared as strings: "a-b" comes before "a/b" because '-' sorts below '/'.
  std::sort(paths.begin(), paths.end());
  std::string text;
  for (const std::string& rel : paths) {
    std::array<std::uint8_t, 32> digest{};
    if (!FileSha256(folder / rel, &digest)) {
      *error = (folder / rel).string() + " cannot be read";
      return false;
    }
    text += "SHA256 (" + rel + ") = " + HexBytes(digest.data(), digest.size()) + "\n";
  }
  // What is signed must be what a device reads: its own reader goes over the list first.
  std::vector<signature::ListedFile> entries(paths.size() + 1);
  std::size_t count = 0;
  // Subtracts the terminating NUL, the 23 characters of the device folder and the backslash after
  // it, which leaves kMaxPath - 25 units for a relative path.
  const std::size_t maxUnits = kMaxPath - 1 - std::strlen(kUpdateFolderDevicePath) - 1;
  const signature::ListReading reading =
      signature::ReadChecksumList(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                  maxUnits, entries.data(), entries.size(), &count);
  if (reading.fault != signature::kListRead) {
    const std::string& rel = paths[reading.line - 1];
    switch (reading.fault) {
      case signature::kPathTooLong:
        *error = rel + ": the path is too long for the device below " + kUpdateFolderDevicePath;
        break;
      case signature::kPathRepeated:
        *error = rel +
                 " differs from another path only in letter case; the device would take "
                 "them for one file";
        break;
      default:
        *error = rel +
                 ": the device cannot take this path (it holds a character no file name on "
                 "the device may hold, or is not UTF-8)";
        break;
    }
    return false;
  }
  *list = std::move(text);
  return true;
}

std::string SignEmbedded(const SecretKey& key, const std::string& message,
                         const std::string& pubName) {
  EnsureSodium();
  // The signature line encodes algorithm, key number and signature, 2 + 8 + 64 = 74 bytes. Only
  // message is signed: the comment line with pubName can change without breaking the signature,
  // while the message must follow byte for byte.
  std::vector<std::uint8_t> line(kAlgorithm, kAlgorithm + 2);
  line.insert(line.end(), key.keyNumber.begin(), key.keyNumber.end());
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.secret.data());
  line.insert(line.end(), sig.begin(), sig.end());
  return std::string(kCommentStart) + "verify with " + pubName + "\n" +
         Base64(line.data(), line.size()) + "\n" + message;
}

bool SignFolder(const fs::path& folder, const SecretKey& key, const std::string& pubName,
                std::string* error) {
  std::string list;
  if (!MakeChecksumList(folder, &list, error)) return false;
  const std::string text = SignEmbedded(key, list, pubName);
  return WriteBytesAtomically(folder / kSignatureFile,
                              std::vector<std::uint8_t>(text.begin(), text.end()), error);
}

std::string PublicNameFor(const fs::path& secretFile) {
  fs::path name = secretFile.filename();
  // Only the last extension is replaced: "release.v2.sec" gives "release.v2.pub". A name without
  // an extension gets ".pub" appended.
  name.replace_extension(".pub");
  return name.string();
}

std::string KeyNumberHex(const std::uint8_t* keyNumber) {
  std::string out;
  // keyNumber must point to at least kKeyNumberSize bytes. Two digits per byte keep leading zeros,
  // so 0x0A prints as "0A".
  for (std::size_t i = 0; i < kKeyNumberSize; ++i) out += Format("%02X", keyNumber[i]);
  return out;
}

}  // namespace qelm::tool

// Signing update packages on the package maker's machine: signify's key pairs, and signatures
// with the message embedded over a package's checksum list, in exactly the files signify writes
// and reads, so that a package can be signed and checked with either tool. The signing itself is
// libsodium's; the device code's own readers check what is written, so that nothing is signed
// that a device would not read.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qelm::tool {

inline constexpr char kSignatureFile[] = "SHA256.sig";

// An Ed25519 secret key as signify keeps it: its key number, and libsodium's 64-byte secret
// key (the seed, then the public key). The secret is wiped when the key goes, in a way the
// compiler may not drop as a store nobody reads.
struct SecretKey {
  std::array<std::uint8_t, kKeyNumberSize> keyNumber{};
  std::array<std::uint8_t, 64> secret{};
  ~SecretKey();
};

// The texts of a .pub and a .sec file; the secret one is wiped when they go.
struct KeyFiles {
  std::string publicText;
  std::string secretText;
  ~KeyFiles();
};

// A new key pair; name goes into the comment lines ("qelmtool NAME public key"). The secret key
// is not encrypted (signify's kdf rounds 0).
KeyFiles MakeKeyPair(const std::string& name);

// Reads a .sec file. False with a message for anything but an unencrypted Ed25519 secret key
// whose checksum holds. ParseSecretKey reads the file's text, naming it shownAs in a message.
[[nodiscard]] bool ReadSecretKeyFile(const std::filesystem::path& file, SecretKey* key,
                                     std::string* error);
[[nodiscard]] bool ParseSecretKey(const std::string& text, const std::string& shownAs,
                                  SecretKey* key, std::string* error);
// Reads a .pub file with the device's own reader.
[[nodiscard]] bool ReadPublicKeyFile(const std::filesystem::path& file, UpdateKey* key,
                                     std::string* error);

// The checksum list of every file below folder but its SHA256.sig, in the order of their paths,
// one "SHA256 (path) = hex" line each, as sha256sum --tag writes it. False with a message when
// an entry is neither a file nor a folder, or the device would refuse a line of the list.
[[nodiscard]] bool MakeChecksumList(const std::filesystem::path& folder, std::string* list,
                                    std::string* error);

// The text of a signature file: the comment line ("verify with PUBNAME"), the signature line,
// then the message.
std::string SignEmbedded(const SecretKey& key, const std::string& message,
                         const std::string& pubName);

// Writes folder/SHA256.sig: the checksum list of the folder, signed. pubName: the public key's
// file name, for the comment line.
[[nodiscard]] bool SignFolder(const std::filesystem::path& folder, const SecretKey& key,
                              const std::string& pubName, std::string* error);

// The public key's file name that goes with a secret key file ("a/release.sec" gives
// "release.pub").
std::string PublicNameFor(const std::filesystem::path& secretFile);

// A key number as the device's trace and qelmtool check print it: 16 upper-case hex digits.
std::string KeyNumberHex(const std::uint8_t* keyNumber);

// The SHA-256 of a whole file (libsodium's); false when it cannot be read.
[[nodiscard]] bool FileSha256(const std::filesystem::path& file,
                              std::array<std::uint8_t, 32>* digest);

}  // namespace qelm::tool

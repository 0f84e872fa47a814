// Fingerprints of what a sweep ran on, so that the results of sweeps made apart (the shards of
// one sweep on several machines) can be told to belong together: equal fingerprints mean equal
// content, whatever the folders are called.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qelm::tool {

// The kind of hash behind the fingerprints and the recovery digests a sweep's result keeps: 2 is
// libxxhash's XXH3 (content_hash.h); 1, the hash written out by hand before it, is what results
// without a version were made with. Results of two kinds cannot be joined.
inline constexpr std::uint32_t kFingerprintVersion = 2;

// Every entry below folder: its path relative to folder, its kind, for a file its read-only
// attribute and its bytes, for a link its target. Sixteen hex digits; empty when it cannot be
// read.
std::string FolderFingerprint(const std::filesystem::path& folder);

// A device folder: device.toml, nand.img and fs/ (log/ changes with every boot and is left out).
std::string DeviceFingerprint(const std::filesystem::path& deviceDir);

}  // namespace qelm::tool

// A file of the device's file system that has other names on the host (hard links, perhaps to
// a file outside the device folder) is given a file of its own before anything changes it, so
// that the change stays inside the device: the device's file system has no such links.
#pragma once

#include <filesystem>

namespace qelm::sim {

// True when the host file at path has other names.
bool HasOtherNames(const std::filesystem::path& path);

// Replaces the file at path by a new file of its own, with the same mode and times and, with
// keepContent, the same bytes, moved into place in one rename; the other names keep the old
// file untouched. Does nothing when the file has no other names. False when it cannot be done
// (the file is then as it was).
bool OwnFile(const std::filesystem::path& path, bool keepContent);

}  // namespace qelm::sim

/*
 * Builds repeatable test data and places update packages in a device folder. PatternImage cuts the
 * output of PatternBytes into records, and AddOsImage and AddBootloader pass the finished bytes to
 * WriteDeviceFile, which finds the host file through HostPath. With no test framework to report
 * to, a failed write prints a message and aborts.
 */
#include "support/package_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qelm::testing {

std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed * 2654435761u + 1;  // xorshift32, never 0 from here
  // Zero would stay zero through every shift and fill the output with zeros, so the one seed that
  // leads to it starts from 1, just as seed 0 does.
  if (x == 0) x = 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

BinImage PatternImage(std::uint32_t length, std::uint32_t recordSize, std::uint32_t seed) {
  BinImage image;
  const std::vector<std::uint8_t> bytes = PatternBytes(length, seed);
  // The last record takes what is left: 300000 bytes at 0x10000 each give four full records and
  // one of 37856. recordSize must not be 0, or the loop would never advance.
  for (std::uint32_t at = 0; at < length; at += recordSize) {
    const std::uint32_t n = std::min(recordSize, length - at);
    BinRecord r;
    r.address = kImageBase + at;
    r.data.assign(bytes.begin() + at, bytes.begin() + at + n);
    image.records.push_back(std::move(r));
  }
  return image;
}

std::filesystem::path HostPath(const std::filesystem::path& deviceDir,
                               const std::string& devicePath) {
  std::filesystem::path p = deviceDir / "fs";
  std::string part;
  for (char c : devicePath) {
    if (c == '\\') {
      // Skipping empty parts lets the leading backslash of a device path pass without effect.
      if (!part.empty()) p /= part;
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) p /= part;
  return p;
}

void WriteDeviceFile(const std::filesystem::path& deviceDir, const std::string& devicePath,
                     const std::vector<std::uint8_t>& bytes) {
  const std::filesystem::path host = HostPath(deviceDir, devicePath);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "package_builder: cannot write %s\n", host.c_str());
    std::abort();
  }
}

void WriteUndeletable(const std::filesystem::path& deviceDir, const std::string& devicePath) {
  const std::filesystem::path host = HostPath(deviceDir, devicePath);
  std::filesystem::create_directories(host.parent_path());
  // The link's target need not exist. The call throws if the path is already taken.
  std::filesystem::create_symlink("/nonexistent/qelm-outside", host);
}

void AddOsImage(const std::filesystem::path& deviceDir, const std::string& name,
                const BinImage& image, const Trailer& trailer) {
  WriteDeviceFile(deviceDir, std::string(kUpdateDir) + "\\" + name, BuildOsImage(image, trailer));
}

void AddBootloader(const std::filesystem::path& deviceDir, const std::string& name,
                   const std::vector<std::uint8_t>& bytes, bool withSidecar) {
  const std::string path = std::string(kUpdateDir) + "\\" + name;
  WriteDeviceFile(deviceDir, path, bytes);
  // The sidecar is computed from the same bytes, and its suffix follows the full name:
  // X7boot_a.nb0.crc.
  if (withSidecar) WriteDeviceFile(deviceDir, path + ".crc", CrcSidecar(bytes));
}

}  // namespace qelm::testing

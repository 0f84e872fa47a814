#include "support/package_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "osupdate/image_verify.h"

namespace qelm::testing {
namespace {

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutField(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t size,
              const std::string& text) {
  for (std::size_t i = 0; i < size && i < text.size(); ++i)
    out[offset + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

std::uint32_t BinImage::Length() const {
  if (imageLength) return *imageLength;
  std::uint64_t end = imageStart;
  for (const BinRecord& r : records)
    end = std::max<std::uint64_t>(end, std::uint64_t{r.address} + r.data.size());
  return static_cast<std::uint32_t>(end - imageStart);
}

std::uint32_t ByteSum(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return sum;
}

std::vector<std::uint8_t> BuildBin(const BinImage& image) {
  std::vector<std::uint8_t> out = {'B', '0', '0', '0', 'F', 'F', '\n'};
  PutLe32(out, image.imageStart);
  PutLe32(out, image.Length());
  for (const BinRecord& r : image.records) {
    PutLe32(out, r.address);
    PutLe32(out, static_cast<std::uint32_t>(r.data.size()));
    PutLe32(out, r.checksum.value_or(ByteSum(r.data)));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  if (image.terminator) {
    PutLe32(out, 0);
    PutLe32(out, image.launchAddress);
    PutLe32(out, 0);
  }
  return out;
}

std::vector<std::uint8_t> BuildTrailer(const Trailer& trailer) {
  std::vector<std::uint8_t> out(osupdate::kTrailerSize, 0);
  PutField(out, 0, 4, trailer.company);
  PutField(out, 5, 10, trailer.product);
  PutField(out, 16, 6, trailer.version);
  PutField(out, 23, 4, trailer.language);
  return out;
}

std::vector<std::uint8_t> BuildOsImage(const BinImage& image, const Trailer& trailer) {
  std::vector<std::uint8_t> out = BuildBin(image);
  const std::vector<std::uint8_t> t = BuildTrailer(trailer);
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

std::vector<std::uint8_t> FlatImage(const BinImage& image) {
  std::vector<std::uint8_t> flat(image.Length(), 0);
  for (const BinRecord& r : image.records) {
    for (std::size_t i = 0; i < r.data.size(); ++i) {
      const std::uint64_t at = std::uint64_t{r.address} + i;
      if (at >= image.imageStart && at - image.imageStart < flat.size())
        flat[static_cast<std::size_t>(at - image.imageStart)] = r.data[i];
    }
  }
  return flat;
}

std::vector<std::uint8_t> PatternBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed * 2654435761u + 1;  // xorshift32, never 0 from here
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
  for (std::uint32_t at = 0; at < length; at += recordSize) {
    const std::uint32_t n = std::min(recordSize, length - at);
    BinRecord r;
    r.address = kImageBase + at;
    r.data.assign(bytes.begin() + at, bytes.begin() + at + n);
    image.records.push_back(std::move(r));
  }
  return image;
}

std::vector<std::uint8_t> CrcSidecar(const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t crc = osupdate::FileCrc(bytes.data(), bytes.size());
  std::vector<std::uint8_t> out;
  PutLe32(out, crc);
  return out;
}

std::filesystem::path HostPath(const std::filesystem::path& deviceDir,
                               const std::string& devicePath) {
  std::filesystem::path p = deviceDir / "fs";
  std::string part;
  for (char c : devicePath) {
    if (c == '\\') {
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

void AddOsImage(const std::filesystem::path& deviceDir, const std::string& name,
                const BinImage& image, const Trailer& trailer) {
  WriteDeviceFile(deviceDir, std::string(kUpdateDir) + "\\" + name, BuildOsImage(image, trailer));
}

void AddBootloader(const std::filesystem::path& deviceDir, const std::string& name,
                   const std::vector<std::uint8_t>& bytes, bool withSidecar) {
  const std::string path = std::string(kUpdateDir) + "\\" + name;
  WriteDeviceFile(deviceDir, path, bytes);
  if (withSidecar) WriteDeviceFile(deviceDir, path + ".crc", CrcSidecar(bytes));
}

}  // namespace qelm::testing

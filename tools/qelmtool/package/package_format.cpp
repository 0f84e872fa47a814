/*
 * Turns a BinImage and a Trailer into file bytes and reads such bytes back into ParsedBin and
 * ParsedTrailer. BuildOsImage puts the trailer behind the BIN data, so reading works from both
 * ends: ParseBin walks forward from the sync bytes, while ParseTrailer and LooksLikeTrailer count
 * back from the end of the file. Numbers pass through PutLe32 and GetLe32, least significant byte
 * first.
 */
#include "qelmtool/package/package_format.h"

#include <algorithm>

#include "osupdate/crc32.h"
#include "osupdate/image_signature.h"

namespace qelm::package {
namespace {

static_assert(kTrailerSize == osupdate::kTrailerSize);

constexpr std::uint8_t kSync[kSyncSize] = {'B', '0', '0', '0', 'F', 'F', '\n'};

// Offsets of the trailer's fields; the bytes between them are separators that nothing reads.
constexpr std::size_t kCompanyOffset = 0;
constexpr std::size_t kProductOffset = 5;
constexpr std::size_t kVersionOffset = 16;
constexpr std::size_t kLanguageOffset = 23;
// The gaps the field sizes leave: company fills 0 to 3, product 5 to 14, version 16 to 21 and
// language 23 to 26; 27 to 29 pad to 30 bytes.
constexpr std::size_t kSeparators[] = {4, 15, 22, 27, 28, 29};

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Checks no bounds: the caller makes sure that four bytes from at on lie in the file, as ParseBin
// does with its header size tests.
std::uint32_t GetLe32(const std::vector<std::uint8_t>& in, std::uint64_t at) {
  const auto p = static_cast<std::size_t>(at);
  return static_cast<std::uint32_t>(in[p]) | static_cast<std::uint32_t>(in[p + 1]) << 8 |
         static_cast<std::uint32_t>(in[p + 2]) << 16 | static_cast<std::uint32_t>(in[p + 3]) << 24;
}

// Writes no padding itself and relies on out being zero-filled. A text as long as its field gets
// no zero byte inside it.
void PutField(std::vector<std::uint8_t>& out, std::size_t offset, std::size_t size,
              const std::string& text) {
  for (std::size_t i = 0; i < size && i < text.size(); ++i)
    out[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// A field's text as the shell converts it: up to the first zero byte or the end of the field.
std::string FieldText(const std::uint8_t* trailer, std::size_t offset, std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size && trailer[offset + i] != 0; ++i)
    s.push_back(static_cast<char>(trailer[offset + i]));
  return s;
}

// Printable text followed only by zero bytes, as BuildTrailer writes a field.
bool CleanField(const std::uint8_t* trailer, std::size_t offset, std::size_t size) {
  std::size_t i = 0;
  for (; i < size && trailer[offset + i] != 0; ++i) {
    const std::uint8_t c = trailer[offset + i];
    if (c < 0x20 || c > 0x7E) return false;
  }
  // After the first zero byte nothing else may follow: "1.0", a zero and then "x" is refused here,
  // though FieldText would read it as "1.0". An empty field passes.
  for (; i < size; ++i) {
    if (trailer[offset + i] != 0) return false;
  }
  return true;
}

}  // namespace

std::uint32_t BinImage::Length() const {
  if (imageLength) return *imageLength;
  // Counted in 64 bits so that a record end past 0xFFFFFFFF does not wrap before the comparison.
  // Starting at imageStart gives 0 without records. With start 0x80020000, a record of 0x200 bytes
  // at 0x80021000 gives 0x1200.
  std::uint64_t end = imageStart;
  for (const BinRecord& r : records)
    end = std::max<std::uint64_t>(end, std::uint64_t{r.address} + r.data.size());
  return static_cast<std::uint32_t>(end - imageStart);
}

std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += bytes[i];
  return sum;
}

std::uint32_t ByteSum(const std::vector<std::uint8_t>& bytes) {
  return ByteSum(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> BuildBin(const BinImage& image) {
  std::vector<std::uint8_t> out(std::begin(kSync), std::end(kSync));
  PutLe32(out, image.imageStart);
  PutLe32(out, image.Length());
  for (const BinRecord& r : image.records) {
    PutLe32(out, r.address);
    PutLe32(out, static_cast<std::uint32_t>(r.data.size()));
    // A checksum set by the caller is written as it is, even when it differs from the data's sum.
    PutLe32(out, r.checksum.value_or(ByteSum(r.data)));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  // The terminating record carries the launch address in the length field, between a zero address
  // and a zero checksum.
  if (image.terminator) {
    PutLe32(out, 0);
    PutLe32(out, image.launchAddress);
    PutLe32(out, 0);
  }
  return out;
}

std::vector<std::uint8_t> BuildTrailer(const Trailer& trailer) {
  std::vector<std::uint8_t> out(kTrailerSize, 0);
  PutField(out, kCompanyOffset, kCompanyFieldSize, trailer.company);
  PutField(out, kProductOffset, kProductFieldSize, trailer.product);
  PutField(out, kVersionOffset, kVersionFieldSize, trailer.version);
  PutField(out, kLanguageOffset, kLanguageFieldSize, trailer.language);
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
      // Bytes outside the image are dropped. The start is compared first, because the unsigned
      // subtraction would wrap for a lower address.
      if (at >= image.imageStart && at - image.imageStart < flat.size())
        flat[static_cast<std::size_t>(at - image.imageStart)] = r.data[i];
    }
  }
  return flat;
}

std::vector<std::uint8_t> CrcSidecar(const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t crc = osupdate::FileCrc(bytes.data(), bytes.size());
  std::vector<std::uint8_t> out;
  PutLe32(out, crc);
  return out;
}

ParsedBin ParseBin(const std::vector<std::uint8_t>& file) {
  ParsedBin bin;
  bin.fileSize = file.size();
  // A file shorter than the sync bytes leaves the rest of bin.sync zero.
  const std::size_t syncBytes = std::min(file.size(), kSyncSize);
  std::copy_n(file.begin(), syncBytes, bin.sync.begin());
  bin.syncOk =
      syncBytes == kSyncSize && std::equal(std::begin(kSync), std::end(kSync), file.begin());
  if (!bin.syncOk) return bin;
  if (file.size() < kHeaderSize) {
    bin.endOffset = file.size();
    return bin;
  }
  bin.headerComplete = true;
  bin.imageStart = GetLe32(file, kSyncSize);
  bin.imageLength = GetLe32(file, kSyncSize + 4);

  std::uint64_t at = kHeaderSize;
  // Fewer than 12 bytes left cannot hold a record header; endOffset then points at the first of
  // them.
  while (at + kRecordHeaderSize <= file.size()) {
    ParsedRecord r;
    r.offset = at;
    r.address = GetLe32(file, at);
    r.length = GetLe32(file, at + 4);
    r.checksum = GetLe32(file, at + 8);
    at += kRecordHeaderSize;
    // The length is not tested, since it holds the launch address here. One record of 4 bytes puts
    // endOffset at 15 + 12 + 4 + 12 = 43, where BuildOsImage's trailer begins.
    if (r.address == 0 && r.checksum == 0) {
      bin.terminated = true;
      bin.launchAddress = r.length;
      bin.endOffset = at;
      return bin;
    }
    // Limits the sum to bytes that exist: a declared length of 100 with 40 bytes left sums those
    // 40 and marks the record incomplete, which ends the walk.
    const std::uint64_t present = std::min<std::uint64_t>(r.length, file.size() - at);
    r.actualSum = ByteSum(file.data() + at, static_cast<std::size_t>(present));
    r.complete = present == r.length;
    at += present;
    bin.records.push_back(r);
    if (!r.complete) break;
  }
  bin.endOffset = at;
  return bin;
}

// Any file of 30 bytes or more gives a result, whatever its tail holds; LooksLikeTrailer is the
// one that judges the bytes.
std::optional<ParsedTrailer> ParseTrailer(const std::vector<std::uint8_t>& file) {
  if (file.size() < kTrailerSize) return std::nullopt;
  const std::uint8_t* t = file.data() + file.size() - kTrailerSize;
  ParsedTrailer out;
  out.company = FieldText(t, kCompanyOffset, kCompanyFieldSize);
  out.product = FieldText(t, kProductOffset, kProductFieldSize);
  out.version = FieldText(t, kVersionOffset, kVersionFieldSize);
  out.language = FieldText(t, kLanguageOffset, kLanguageFieldSize);
  return out;
}

bool LooksLikeTrailer(const std::vector<std::uint8_t>& file) {
  if (file.size() < kTrailerSize) return false;
  const std::uint8_t* t = file.data() + file.size() - kTrailerSize;
  for (std::size_t s : kSeparators) {
    if (t[s] != 0) return false;
  }
  // A tail of 30 zero bytes would pass all the other tests, so company or product must have text.
  if (t[kCompanyOffset] == 0 && t[kProductOffset] == 0) return false;
  return CleanField(t, kCompanyOffset, kCompanyFieldSize) &&
         CleanField(t, kProductOffset, kProductFieldSize) &&
         CleanField(t, kVersionOffset, kVersionFieldSize) &&
         CleanField(t, kLanguageOffset, kLanguageFieldSize);
}

}  // namespace qelm::package

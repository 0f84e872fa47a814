#include <cstddef>
#include <cstdint>
#include <string_view>

#include "osupdate/image_verify.h"
#include "platform/handles.h"
#include "platform/trace.h"
#include "qelm/build_config.h"

namespace qelm::osupdate {
namespace {

// Fields of the 30-byte trailer that closes an OS image file; the bytes between them are
// separators that nothing reads.
constexpr std::size_t kCompanyOffset = 0;
constexpr std::size_t kCompanySize = 4;
constexpr std::size_t kProductOffset = 5;
constexpr std::size_t kProductSize = 10;
constexpr std::size_t kVersionOffset = 16;
constexpr std::size_t kVersionSize = 6;
constexpr std::size_t kLanguageOffset = 23;
constexpr std::size_t kLanguageSize = 4;

// One trailer field as UTF-16 text. The text ends at the field's first zero byte or at its end;
// the buffer has one code unit more than the largest field, so it is always terminated.
struct FieldText {
  char16_t text[kProductSize + 1] = {};
  [[nodiscard]] std::u16string_view view() const { return text; }
};

FieldText ConvertField(Context& ctx, const std::uint8_t* trailer, std::size_t offset,
                       std::size_t size) {
  FieldText out;
  const char* field = reinterpret_cast<const char*>(trailer + offset);
  int length = 0;
  while (static_cast<std::size_t>(length) < size && field[length] != 0) ++length;
  if (length > 0) ctx.pf.multiByteToWideChar(field, length, out.text, static_cast<int>(size));
  return out;
}

bool ReadTrailer(Context& ctx, const pf::File& file, std::uint8_t* trailer) {
  std::uint32_t sizeHigh = 0;
  const std::uint32_t sizeLow = ctx.pf.getFileSize(file.get(), &sizeHigh);
  if (sizeLow == pf::kInvalidFileSize && ctx.pf.getLastError() != pf::kErrorSuccess) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(sizeHigh) << 32 | sizeLow;
  // A file shorter than the trailer holds none; positioning before its start would fail and the
  // read would then take the file's first bytes as if they were a trailer.
  if (size < kTrailerSize) {
    trace::Trace(ctx.pf,
                 u"OSUPDATE: CheckImageSignature Getting Signature Data from image is fail \r\n");
    return false;
  }
  const std::uint64_t position = size - kTrailerSize;
  std::int32_t high = static_cast<std::int32_t>(position >> 32);
  const std::uint32_t low = static_cast<std::uint32_t>(position);
  const bool positioned = ctx.pf.setFilePointer(file.get(), static_cast<std::int32_t>(low), &high,
                                                pf::kFileBegin) != pf::kInvalidSetFilePointer ||
                          ctx.pf.getLastError() == pf::kErrorSuccess;
  std::uint32_t got = 0;
  if (!positioned || ctx.pf.readFile(file.get(), trailer, kTrailerSize, &got) == 0 ||
      got != kTrailerSize) {
    trace::Trace(ctx.pf,
                 u"OSUPDATE: CheckImageSignature Getting Signature Data from image is fail \r\n");
    return false;
  }
  return true;
}

bool CheckOpenImage(Context& ctx, const pf::File& file) {
  std::uint8_t trailer[kTrailerSize] = {};
  if (!ReadTrailer(ctx, file, trailer)) return false;

  const FieldText company = ConvertField(ctx, trailer, kCompanyOffset, kCompanySize);
  const FieldText product = ConvertField(ctx, trailer, kProductOffset, kProductSize);
  const FieldText version = ConvertField(ctx, trailer, kVersionOffset, kVersionSize);
  const FieldText language = ConvertField(ctx, trailer, kLanguageOffset, kLanguageSize);
  trace::Trace(ctx.pf,
               u"OSUPDATE: CheckImageSignature Company:%s Product:%s Version:%s Language:%s \r\n",
               company.text, product.text, version.text, language.text);

  if (company.view() != build::kCompanyTagW) {
    trace::Trace(ctx.pf,
                 u"OSUPDATE: CheckImageSignature Company Signature is not match. exp:%s real:%s "
                 u"\r\n",
                 build::kCompanyTagW, company.text);
    return false;
  }
  if (product.view() != build::kProductTagW) {
    trace::Trace(ctx.pf,
                 u"OSUPDATE: CheckImageSignature Product Signature is not match. exp:%s real:%s "
                 u"\r\n",
                 build::kProductTagW, product.text);
    return false;
  }
  trace::Trace(ctx.pf,
               u"OSUPDATE: CheckImageSignature Company and Product signature is matched. "
               u"Company: %s Product: %s \r\n",
               company.text, product.text);
  return true;
}

}  // namespace

bool CheckImageSignature(Context& ctx, const char16_t* path) {
  trace::Trace(ctx.pf, u"OSUPDATE: CheckImageSignature ++ %s \r\n", path);
  bool result = false;
  {
    pf::File file = pf::OpenFile(ctx.pf, path, pf::kGenericRead, pf::kShareNone, pf::kOpenExisting);
    if (file.valid()) {
      result = CheckOpenImage(ctx, file);
    } else {
      trace::Trace(ctx.pf, u"OSUPDATE: CheckImageSignature Open file handle fail \r\n");
    }
  }
  trace::Trace(ctx.pf, u"OSUPDATE: CheckImageSignature -- %s \r\n", path);
  return result;
}

}  // namespace qelm::osupdate

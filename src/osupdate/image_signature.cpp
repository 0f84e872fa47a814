#include "osupdate/image_signature.h"

#include <stddef.h>

#include "platform/handles.h"
#include "platform/text_span.h"
#include "platform/trace.h"
#include "qelm/build_config.h"

namespace qelm {
namespace osupdate {
namespace {

// Fields of the 30-byte trailer that closes an OS image file; the bytes between them are
// separators that nothing reads.
const size_t kCompanyOffset = 0;
const size_t kCompanySize = 4;
const size_t kProductOffset = 5;
const size_t kProductSize = 10;
const size_t kVersionOffset = 16;
const size_t kVersionSize = 6;
const size_t kLanguageOffset = 23;
const size_t kLanguageSize = 4;

// One trailer field as UTF-16 text. The text ends at the field's first zero byte or at its end;
// the buffer has one code unit more than the largest field, so it is always terminated.
struct FieldText {
  FieldText() {
    for (size_t i = 0; i < QELM_COUNT_OF(text); ++i) text[i] = 0;
  }
  Char16 text[kProductSize + 1];
};

FieldText ConvertField(Context& ctx, const uint8_t* trailer, size_t offset, size_t size) {
  FieldText out;
  const char* field = reinterpret_cast<const char*>(trailer + offset);
  int length = 0;
  while (static_cast<size_t>(length) < size && field[length] != 0) ++length;
  if (length > 0) ctx.pf.multiByteToWideChar(field, length, out.text, static_cast<int>(size));
  return out;
}

bool ReadTrailer(Context& ctx, const File& file, uint8_t* trailer) {
  uint32_t sizeHigh = 0;
  const uint32_t sizeLow = ctx.pf.getFileSize(file.get(), &sizeHigh);
  if (sizeLow == kInvalidFileSize && ctx.pf.getLastError() != kErrorSuccess) return false;
  const uint64_t size = static_cast<uint64_t>(sizeHigh) << 32 | sizeLow;
  // A file shorter than the trailer holds none; positioning before its start would fail and the
  // read would then take the file's first bytes as if they were a trailer.
  if (size < kTrailerSize) {
    Trace(ctx.pf,
          QTEXT("OSUPDATE: CheckImageSignature Getting Signature Data from image is fail \r\n"));
    return false;
  }
  const uint64_t position = size - kTrailerSize;
  int32_t high = static_cast<int32_t>(position >> 32);
  const uint32_t low = static_cast<uint32_t>(position);
  const bool positioned = ctx.pf.setFilePointer(file.get(), static_cast<int32_t>(low), &high,
                                                kFileBegin) != kInvalidSetFilePointer ||
                          ctx.pf.getLastError() == kErrorSuccess;
  uint32_t got = 0;
  if (!positioned || ctx.pf.readFile(file.get(), trailer, kTrailerSize, &got) == 0 ||
      got != kTrailerSize) {
    Trace(ctx.pf,
          QTEXT("OSUPDATE: CheckImageSignature Getting Signature Data from image is fail \r\n"));
    return false;
  }
  return true;
}

bool CheckOpenImage(Context& ctx, const File& file) {
  uint8_t trailer[kTrailerSize] = {};
  if (!ReadTrailer(ctx, file, trailer)) return false;

  const FieldText company = ConvertField(ctx, trailer, kCompanyOffset, kCompanySize);
  const FieldText product = ConvertField(ctx, trailer, kProductOffset, kProductSize);
  const FieldText version = ConvertField(ctx, trailer, kVersionOffset, kVersionSize);
  const FieldText language = ConvertField(ctx, trailer, kLanguageOffset, kLanguageSize);
  Trace(ctx.pf,
        QTEXT("OSUPDATE: CheckImageSignature Company:%s Product:%s Version:%s Language:%s \r\n"),
        company.text, product.text, version.text, language.text);

  if (TextSpan(company.text) != TextSpan(build::kCompanyTagW)) {
    Trace(ctx.pf,
          QTEXT("OSUPDATE: CheckImageSignature Company Signature is not match. exp:%s real:%s ")
              QTEXT("\r\n"),
          build::kCompanyTagW, company.text);
    return false;
  }
  if (TextSpan(product.text) != TextSpan(build::kProductTagW)) {
    Trace(ctx.pf,
          QTEXT("OSUPDATE: CheckImageSignature Product Signature is not match. exp:%s real:%s ")
              QTEXT("\r\n"),
          build::kProductTagW, product.text);
    return false;
  }
  Trace(ctx.pf,
        QTEXT("OSUPDATE: CheckImageSignature Company and Product signature is matched. ")
            QTEXT("Company: %s Product: %s \r\n"),
        company.text, product.text);
  return true;
}

}  // namespace

bool CheckImageSignature(Context& ctx, const Char16* path) {
  Trace(ctx.pf, QTEXT("OSUPDATE: CheckImageSignature ++ %s \r\n"), path);
  bool result = false;
  {
    const File file(ctx.pf, ctx.pf.createFile(path, kGenericRead, kShareNone, kOpenExisting, 0));
    if (file.valid()) {
      result = CheckOpenImage(ctx, file);
    } else {
      Trace(ctx.pf, QTEXT("OSUPDATE: CheckImageSignature Open file handle fail \r\n"));
    }
  }
  Trace(ctx.pf, QTEXT("OSUPDATE: CheckImageSignature -- %s \r\n"), path);
  return result;
}

}  // namespace osupdate
}  // namespace qelm

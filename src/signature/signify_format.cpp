#include "signature/signify_format.h"

#include <string.h>

#include "signature/base64.h"

namespace qelm {
namespace signature {
namespace {

const char kCommentStart[] = "untrusted comment: ";
const size_t kCommentStartSize = sizeof kCommentStart - 1;
const uint8_t kAlgorithm[2] = {'E', 'd'};
// "Ed", the key number and the key or the signature.
const size_t kKeyBytes = sizeof kAlgorithm + kKeyNumberSize + kPublicKeySize;
const size_t kSignatureBytes = sizeof kAlgorithm + kKeyNumberSize + kSignatureSize;

// The offset just past the line feed that ends the line starting at from; 0 when there is none.
size_t EndOfLine(const uint8_t* text, size_t size, size_t from) {
  const void* lf = memchr(text + from, '\n', size - from);
  if (lf == NULL) return 0;
  return static_cast<size_t>(static_cast<const uint8_t*>(lf) - text) + 1;
}

// The comment line must be there, but what it says is not signed and is never read.
bool SkipComment(const uint8_t* file, size_t size, size_t* next) {
  if (size < kCommentStartSize || memcmp(file, kCommentStart, kCommentStartSize) != 0) return false;
  *next = EndOfLine(file, size, 0);
  return *next != 0;
}

// Decodes one base64 line of exactly want bytes that start with "Ed".
bool DecodeLine(const char* line, size_t size, uint8_t* out, size_t want) {
  size_t got = 0;
  return DecodeBase64(line, size, out, want, &got) && got == want &&
         memcmp(out, kAlgorithm, sizeof kAlgorithm) == 0;
}

}  // namespace

bool ParseEmbeddedSignature(const uint8_t* file, size_t size, EmbeddedSignature* out) {
  size_t lineStart = 0;
  if (!SkipComment(file, size, &lineStart)) return false;
  const size_t lineEnd = EndOfLine(file, size, lineStart);
  if (lineEnd == 0) return false;
  uint8_t bytes[kSignatureBytes];
  if (!DecodeLine(reinterpret_cast<const char*>(file + lineStart), lineEnd - 1 - lineStart, bytes,
                  sizeof bytes)) {
    return false;
  }
  memcpy(out->line.keyNumber, bytes + sizeof kAlgorithm, kKeyNumberSize);
  memcpy(out->line.signature, bytes + sizeof kAlgorithm + kKeyNumberSize, kSignatureSize);
  out->message = file + lineEnd;
  out->messageSize = size - lineEnd;
  return true;
}

bool ParsePublicKeyLine(const char* line, size_t size, UpdateKey* key) {
  uint8_t bytes[kKeyBytes];
  if (!DecodeLine(line, size, bytes, sizeof bytes)) return false;
  memcpy(key->keyNumber, bytes + sizeof kAlgorithm, kKeyNumberSize);
  memcpy(key->publicKey, bytes + sizeof kAlgorithm + kKeyNumberSize, kPublicKeySize);
  return true;
}

bool ParsePublicKeyFile(const uint8_t* file, size_t size, UpdateKey* key) {
  size_t lineStart = 0;
  if (!SkipComment(file, size, &lineStart)) return false;
  const size_t lineEnd = EndOfLine(file, size, lineStart);
  // Nothing may follow the key line: a key file is exactly the two lines.
  if (lineEnd == 0 || lineEnd != size) return false;
  return ParsePublicKeyLine(reinterpret_cast<const char*>(file + lineStart),
                            lineEnd - 1 - lineStart, key);
}

}  // namespace signature
}  // namespace qelm

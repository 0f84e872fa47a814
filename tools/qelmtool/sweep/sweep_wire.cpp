/*
 * Packs outcomes, device changes and text into bytes and moves them over pipes as frames of a type
 * byte, an eight-byte length and a payload. Out appends fields and In takes them back in the same
 * order, with no tags between them, so each pair of methods must change together. In checks
 * lengths against the bytes left, and a failed read makes the later ones fail too.
 */
#include "qelmtool/sweep/sweep_wire.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qelm::tool::wire {

namespace {

// A length or a count beyond this is a broken frame, not a big one.
constexpr std::uint64_t kMaxLength = std::uint64_t{1} << 32;

// A pipe may accept only part of the bytes, so the loop goes on from where the last write stopped.
bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool ReadAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    // A closed pipe and a frame cut short both end here; the sweeper tells them apart by the
    // worker's exit status.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

void Out::U64(std::uint64_t v) {
  char b[8];
  // Lowest byte first, whatever the machine's own order: 300 goes out as 44, 1 and six zeros.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(v >> (8 * i));
  bytes_.append(b, sizeof b);
}

void Out::Text(const std::string& s) {
  U64(s.size());
  bytes_ += s;
}

void Out::Text16(const std::u16string& s) {
  // The length counts 16-bit units, not bytes.
  U64(s.size());
  for (const char16_t c : s) {
    bytes_.push_back(static_cast<char>(c & 0xFF));
    bytes_.push_back(static_cast<char>(c >> 8));
  }
}

void Out::Outcome(const CutOutcome& c) {
  U64(c.afterOps);
  U64(c.bootChainBroken ? 1 : 0);
  U64(c.recoveryDigest);
  U64(c.problems.size());
  for (const PackageFault& p : c.problems) {
    Text(p.code.text());
    Text(p.part);
    Text(p.file);
    Text(p.what);
  }
}

void Out::Changes(const DeviceChanges& c) {
  U64(c.everything ? 1 : 0);
  U64(c.blocks.size());
  for (const std::uint32_t b : c.blocks) U64(b);
  U64(c.paths.size());
  for (const std::u16string& p : c.paths) Text16(p);
}

bool In::Take(void* out, std::size_t n) {
  // at_ never passes the size, so the subtraction cannot wrap. A failure stays in ok_, and each
  // later Take fails as well.
  if (!ok_ || bytes_.size() - at_ < n) return ok_ = false;
  std::memcpy(out, bytes_.data() + at_, n);
  at_ += n;
  return true;
}

bool In::U64(std::uint64_t* v) {
  unsigned char b[8];
  if (!Take(b, sizeof b)) return false;
  *v = 0;
  for (int i = 7; i >= 0; --i) *v = (*v << 8) | b[i];
  return true;
}

bool In::Text(std::string* s) {
  std::uint64_t n = 0;
  if (!U64(&n) || n > bytes_.size() - at_) return ok_ = false;
  s->assign(bytes_, at_, static_cast<std::size_t>(n));
  at_ += static_cast<std::size_t>(n);
  return true;
}

bool In::Text16(std::u16string* s) {
  std::uint64_t n = 0;
  // Halving the bytes left, rather than doubling n, keeps a huge n from overflowing the test.
  if (!U64(&n) || n > (bytes_.size() - at_) / 2) return ok_ = false;
  s->clear();
  for (std::uint64_t i = 0; i < n; ++i) {
    unsigned char b[2];
    if (!Take(b, 2)) return false;
    s->push_back(static_cast<char16_t>(b[0] | (b[1] << 8)));
  }
  return true;
}

bool In::Outcome(CutOutcome* c) {
  std::uint64_t broken = 0;
  std::uint64_t n = 0;
  if (!U64(&c->afterOps) || !U64(&broken) || !U64(&c->recoveryDigest) || !U64(&n) ||
      n > kMaxLength) {
    return false;
  }
  c->bootChainBroken = broken != 0;
  c->problems.clear();
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string code;
    std::string part;
    std::string file;
    std::string what;
    if (!Text(&code) || !Text(&part) || !Text(&file) || !Text(&what)) return false;
    // The code travels as its text and has to be one that FaultCode knows; an unknown one fails
    // the whole outcome.
    const std::optional<FaultCode> known = FaultCode::Find(code);
    if (!known) return ok_ = false;
    c->problems.push_back({*known, std::move(part), std::move(file), std::move(what)});
  }
  return true;
}

bool In::Changes(DeviceChanges* c) {
  std::uint64_t everything = 0;
  std::uint64_t n = 0;
  if (!U64(&everything) || !U64(&n) || n > kMaxLength) return false;
  c->everything = everything != 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t b = 0;
    if (!U64(&b)) return false;
    c->blocks.insert(static_cast<std::uint32_t>(b));
  }
  if (!U64(&n) || n > kMaxLength) return false;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::u16string p;
    if (!Text16(&p)) return false;
    c->paths.insert(std::move(p));
  }
  return true;
}

bool Send(int fd, char type, const std::string& payload) {
  std::string frame(1, type);
  Out length;
  length.U64(payload.size());
  frame += length.bytes();
  frame += payload;
  return WriteAll(fd, frame.data(), frame.size());
}

bool Receive(int fd, char* type, std::string* payload) {
  // One byte of type and eight of length.
  char head[9];
  if (!ReadAll(fd, head, sizeof head)) return false;
  In length(std::string(head + 1, 8));
  std::uint64_t n = 0;
  // Checked before the payload is allocated, so that a garbled length does not ask for more than
  // kMaxLength bytes.
  if (!length.U64(&n) || n > kMaxLength) return false;
  *type = head[0];
  payload->assign(static_cast<std::size_t>(n), '\0');
  return ReadAll(fd, payload->data(), payload->size());
}

}  // namespace qelm::tool::wire

/*
 * Turns a textual fault plan into entries and checks calls against them before passing them on.
 * ParseFaultPlan fills the vector that a FaultPlatform is built with, and the overrides hand their
 * operation and path to Fails. A planned failure returns before the inner platform is called, so
 * nothing on disk changes. Reads and writes carry only a handle, so createFile records the path
 * for them and closeHandle drops it.
 */
#include "fault_platform.h"

#include <windows.h>

#include <cstdlib>

#include "sim/fault_ops.h"

namespace qelm::wine {

namespace {

namespace ops = sim::fault_ops;

Text Upper(const Char16* s) {
  Text out;
  for (; s != nullptr && *s != 0; ++s)
    out.push_back(*s >= QTEXT('a') && *s <= QTEXT('z') ? *s - 32 : *s);
  return out;
}

// Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
// 0x00E9.
Text Widen(const std::string& s) {
  Text out;
  for (unsigned char c : s) out.push_back(c);
  return out;
}

// Empty pieces are kept, so "a;;b" gives three parts and an empty string gives one.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

bool ParseNumber(const std::string& s, std::uint32_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const unsigned long n = std::strtoul(s.c_str(), &end, 10);
  // Zero is refused because Fails increments before it compares, so a first call already counts as
  // 1.
  if (*end != 0 || n == 0 || n > 0xFFFFFFFFul) return false;
  *v = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

bool ParseFaultPlan(const std::string& text, std::vector<FaultEntry>* plan, std::string* error) {
  for (const std::string& item : Split(text, ';')) {
    // Lets an empty plan and a trailing ';' pass.
    if (item.empty()) continue;
    const std::vector<std::string> f = Split(item, ',');
    FaultEntry e;
    bool known = false;
    if (!f.empty())
      for (const char* op : ops::kFileSystemOps) known = known || f[0] == op;
    // The size test comes first because f[1] and f[2] are read after it. Without a fourth field,
    // e.error keeps its default.
    if (f.size() < 3 || f.size() > 4 || !known || f[1].empty() || !ParseNumber(f[2], &e.nth) ||
        (f.size() == 4 && !ParseNumber(f[3], &e.error))) {
      *error = "bad fault entry \"" + item + "\" (want op,path,nth[,error])";
      return false;
    }
    e.op = f[0];
    e.path = Upper(Widen(f[1]).c_str());
    plan->push_back(e);
  }
  return true;
}

bool FaultPlatform::Fails(const char* op, const Char16* path) {
  const Text key = Upper(path);
  bool fails = false;
  // No early exit: every matching entry must count the call. With nth 1 and nth 2 on one path, the
  // first call brings both to 1 and the second brings both to 2, so each fails in turn. If two
  // entries hit the same call, the later one's code remains.
  for (FaultEntry& e : plan_) {
    if (e.op != op || e.path != key) continue;
    if (++e.seen == e.nth) {
      SetLastError(e.error);
      fails = true;
    }
  }
  return fails;
}

RawHandle FaultPlatform::createFile(const Char16* name, std::uint32_t access, std::uint32_t share,
                                    std::uint32_t disposition, std::uint32_t flags) {
  if (Fails(ops::kOpen, name)) return kInvalidHandle;
  const RawHandle h = inner().createFile(name, access, share, disposition, flags);
  if (h != kInvalidHandle) paths_[h] = name;
  return h;
}

int FaultPlatform::readFile(RawHandle file, void* buffer, std::uint32_t bytesToRead,
                            std::uint32_t* bytesRead) {
  const auto it = paths_.find(file);
  // A handle with no recorded path is looked up as empty, which no parsed entry matches. A planned
  // failure leaves *bytesRead untouched.
  if (Fails(ops::kRead, it != paths_.end() ? it->second.c_str() : QTEXT(""))) return 0;
  return inner().readFile(file, buffer, bytesToRead, bytesRead);
}

int FaultPlatform::writeFile(RawHandle file, const void* buffer, std::uint32_t bytesToWrite,
                             std::uint32_t* bytesWritten) {
  const auto it = paths_.find(file);
  if (Fails(ops::kWrite, it != paths_.end() ? it->second.c_str() : QTEXT(""))) return 0;
  return inner().writeFile(file, buffer, bytesToWrite, bytesWritten);
}

int FaultPlatform::closeHandle(RawHandle handle) {
  // The path is forgotten even if the inner close then fails.
  paths_.erase(handle);
  return inner().closeHandle(handle);
}

RawHandle FaultPlatform::findFirstFile(const Char16* pattern, FindData* data) {
  // The pattern is compared literally, so a plan entry must spell out any wildcard it contains.
  if (Fails(ops::kFind, pattern)) return kInvalidHandle;
  return inner().findFirstFile(pattern, data);
}

int FaultPlatform::copyFileEx(const Char16* source, const Char16* target, CopyProgressFn progress,
                              void* context, int* cancel, std::uint32_t copyFlags) {
  // A planned failure never calls progress.
  if (Fails(ops::kCopy, source)) return 0;
  return inner().copyFileEx(source, target, progress, context, cancel, copyFlags);
}

int FaultPlatform::moveFile(const Char16* from, const Char16* to) {
  if (Fails(ops::kMove, from)) return 0;
  return inner().moveFile(from, to);
}

int FaultPlatform::deleteFile(const Char16* path) {
  if (Fails(ops::kDelete, path)) return 0;
  return inner().deleteFile(path);
}

int FaultPlatform::setFileAttributes(const Char16* path, std::uint32_t attributes) {
  if (Fails(ops::kSetAttr, path)) return 0;
  return inner().setFileAttributes(path, attributes);
}

int FaultPlatform::createDirectory(const Char16* path) {
  if (Fails(ops::kMkdir, path)) return 0;
  return inner().createDirectory(path);
}

int FaultPlatform::removeDirectory(const Char16* path) {
  if (Fails(ops::kRmdir, path)) return 0;
  return inner().removeDirectory(path);
}

}  // namespace qelm::wine

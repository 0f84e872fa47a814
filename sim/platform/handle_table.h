// Every handle the simulated platform hands out, tracked from its creation to its release so
// that a leak, a double release, a use after release or a release through the wrong call is
// reported as a violation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qelm::host {

enum class HandleKind { kFile, kDriver, kSearch, kStore, kPartitionSearch, kProcess };
inline constexpr std::size_t kHandleKinds = 6;

const char* HandleKindName(HandleKind kind);

// What a handle stands for; each kind of handle derives its own.
class HandleObject {
 public:
  HandleObject() = default;
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;
  virtual ~HandleObject() = default;
};

class HandleTable {
 public:
  using Report = std::function<void(const std::string&)>;
  explicit HandleTable(Report report) : report_(std::move(report)) {}

  // label names the handle in messages ("file \NAND\a.txt").
  RawHandle Add(HandleKind kind, std::string label, std::unique_ptr<HandleObject> object);
  // The open handle's object when it has one of the kinds in mask (bits 1 << kind); otherwise
  // null, and a violation unless quiet.
  HandleObject* Use(RawHandle h, unsigned mask, const char* call, bool quiet = false);
  // Releases the handle. False (with a violation unless quiet) when it is not an open handle of
  // one of the kinds in mask.
  bool Close(RawHandle h, unsigned mask, const char* call, bool quiet = false);
  // Labels of the handles still open, process handles excepted.
  [[nodiscard]] std::vector<std::string> StillOpen() const;
  // Releases every object (end of the session); nothing is reported.
  void ReleaseAll();
  // Objects of that kind still open, for the sharing checks. Only the open handles are visited,
  // however many were handed out before.
  template <class Fn>
  void ForEachOpen(HandleKind kind, Fn fn) const {
    for (const auto& [h, e] : open_[static_cast<std::size_t>(kind)]) {
      if (e->object) fn(h, static_cast<const HandleObject&>(*e->object));
    }
  }
  template <class Fn>
  void ForEachOpen(HandleKind kind, Fn fn) {
    for (const auto& [h, e] : open_[static_cast<std::size_t>(kind)]) {
      if (e->object) fn(h, *e->object);
    }
  }

  static unsigned Bit(HandleKind k) { return 1u << static_cast<unsigned>(k); }

 private:
  struct Entry {
    HandleKind kind;
    std::string label;
    bool open = true;
    std::unique_ptr<HandleObject> object;
  };
  // The entry of an open handle of one of the kinds in mask; otherwise null, with a violation
  // unless quiet that names what is wrong for a use of the handle or for its release.
  Entry* Open(RawHandle h, unsigned mask, const char* call, bool closing, bool quiet);

  Report report_;
  std::map<RawHandle, Entry> entries_;
  // The open handles of each kind (entries of entries_, which keeps every handle ever given).
  std::array<std::map<RawHandle, Entry*>, kHandleKinds> open_;
  RawHandle next_ = 0x100;
};

std::string HandleText(RawHandle h);

}  // namespace qelm::host

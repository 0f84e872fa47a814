/*
 * Keeps a record of each handle given out and decides whether a later use or release of it is
 * valid. Add enters the handle in entries_ and in the per-kind map open_; Use and Close both go
 * through Open, which picks out the one thing wrong and reports it. A closed handle loses its
 * object and its place in open_ but keeps its entry, which is how a second close is told from a
 * value that was never given out.
 */
#include "sim/platform/handle_table.h"

#include <cstdio>

namespace qelm::host {

const char* HandleKindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::kFile:
      return "file";
    case HandleKind::kDriver:
      return "driver";
    case HandleKind::kSearch:
      return "directory search";
    case HandleKind::kStore:
      return "store";
    case HandleKind::kPartitionSearch:
      return "partition search";
    case HandleKind::kProcess:
      return "process";
  }
  return "?";
}

std::string HandleText(RawHandle h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(h));
  return buf;
}

RawHandle HandleTable::Add(HandleKind kind, std::string label,
                           std::unique_ptr<HandleObject> object) {
  // Values are never reused, so a stale handle is always recognised as one.
  const RawHandle h = next_;
  // Handles run 0x100, 0x104, 0x108 and so on.
  next_ += 4;
  Entry& e =
      entries_.emplace(h, Entry{kind, std::move(label), true, std::move(object)}).first->second;
  // The pointer stays good because map nodes do not move and entries_ is never erased from.
  open_[static_cast<std::size_t>(kind)].emplace(h, &e);
  return h;
}

// The tests go from the value itself to its entry, so it is read only once it is known to exist.
// With mask 3 (bits of kFile and kDriver) a kSearch handle, bit 4, is the wrong kind.
HandleTable::Entry* HandleTable::Open(RawHandle h, unsigned mask, const char* call, bool closing,
                                      bool quiet) {
  const auto it = entries_.find(h);
  std::string problem;
  if (h == kInvalidHandle) {
    problem = std::string(call) + " was given the invalid handle value";
  } else if (it == entries_.end()) {
    problem = std::string(call) + " was given " + HandleText(h) + ", which was never handed out";
  } else if (!it->second.open) {
    problem = closing ? HandleText(h) + " (" + it->second.label + ") was closed twice"
                      : std::string(call) + " used " + HandleText(h) + " (" + it->second.label +
                            ") after it was closed";
  } else if ((mask & Bit(it->second.kind)) == 0) {
    problem = closing ? HandleText(h) + " (" + it->second.label + ") is a " +
                            HandleKindName(it->second.kind) + " handle but was closed with " + call
                      : std::string(call) + " was given " + HandleText(h) + ", which is a " +
                            HandleKindName(it->second.kind) + " handle (" + it->second.label + ")";
  } else {
    return &it->second;
  }
  if (!quiet) report_(problem);
  return nullptr;
}

HandleObject* HandleTable::Use(RawHandle h, unsigned mask, const char* call, bool quiet) {
  Entry* e = Open(h, mask, call, false, quiet);
  return e != nullptr ? e->object.get() : nullptr;
}

bool HandleTable::Close(RawHandle h, unsigned mask, const char* call, bool quiet) {
  Entry* e = Open(h, mask, call, true, quiet);
  // After a close of the wrong kind the handle stays open and usable.
  if (e == nullptr) return false;
  e->open = false;
  e->object.reset();
  open_[static_cast<std::size_t>(e->kind)].erase(h);
  return true;
}

std::vector<std::string> HandleTable::StillOpen() const {
  std::vector<std::string> out;
  for (const auto& [h, e] : entries_) {
    if (e.open && e.kind != HandleKind::kProcess) {
      out.push_back(HandleText(h) + " (" + e.label + ")");
    }
  }
  return out;
}

// The entries stay, marked closed, so a later use is still recognised as one after release.
void HandleTable::ReleaseAll() {
  for (auto& [h, e] : entries_) {
    e.object.reset();
    e.open = false;
  }
  for (auto& open : open_) open.clear();
}

}  // namespace qelm::host

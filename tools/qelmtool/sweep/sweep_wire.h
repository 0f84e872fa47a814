// What the processes of a power-cut sweep tell each other through pipes: frames of a type byte,
// a length and the bytes, holding numbers, texts, cut outcomes and device changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qelmtool/sweep/device_watch.h"
#include "qelmtool/sweep/power_cut_sweep.h"

namespace qelm::tool::wire {

class Out {
 public:
  void U64(std::uint64_t v);
  void Text(const std::string& s);
  void Text16(const std::u16string& s);
  void Outcome(const CutOutcome& c);
  void Changes(const DeviceChanges& c);
  [[nodiscard]] const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads what Out wrote; every call after the first that finds too few bytes returns false.
class In {
 public:
  explicit In(std::string bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] bool U64(std::uint64_t* v);
  [[nodiscard]] bool Text(std::string* s);
  [[nodiscard]] bool Text16(std::u16string* s);
  [[nodiscard]] bool Outcome(CutOutcome* c);
  [[nodiscard]] bool Changes(DeviceChanges* c);

 private:
  [[nodiscard]] bool Take(void* out, std::size_t n);
  std::string bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// One frame; false when the pipe is closed or broken.
[[nodiscard]] bool Send(int fd, char type, const std::string& payload);
// False at the end of the pipe (or when it breaks) before a whole frame came.
[[nodiscard]] bool Receive(int fd, char* type, std::string* payload);

}  // namespace qelm::tool::wire

// What one boot did to the outside: the debug trace, the events and the violations, kept in
// memory and written through to DIR/log/trace.log and DIR/log/events.jsonl as they happen, so
// that even a boot that crashes the host program leaves its record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/sim_device.h"

namespace qelm::sim {

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Creates DIR/log and truncates both files.
  [[nodiscard]] bool Start(const std::filesystem::path& logDir, const RunOptions& options,
                           std::string* error);
  // One debug line exactly as written (UTF-8).
  void Trace(const std::string& line);
  // One event: seq, t_ms and kind first, then the members in the order given.
  void Add(const std::string& kind, std::uint64_t tMs, nlohmann::ordered_json members);
  void Violation(const std::string& what, std::uint64_t tMs);
  // Flushes and closes the files; later calls record nothing.
  void Close();

  [[nodiscard]] const std::vector<std::string>& trace() const { return trace_; }
  [[nodiscard]] const std::vector<Event>& events() const { return events_; }
  [[nodiscard]] const std::vector<std::string>& violations() const { return violations_; }

 private:
  RunOptions options_;
  std::FILE* traceFile_ = nullptr;
  std::FILE* eventsFile_ = nullptr;
  bool closed_ = false;
  std::uint64_t seq_ = 0;
  std::vector<std::string> trace_;
  std::vector<Event> events_;
  std::vector<std::string> violations_;
};

// Lower-case hexadecimal of a byte range.
std::string Hex(const void* bytes, std::size_t size);

}  // namespace qelm::sim

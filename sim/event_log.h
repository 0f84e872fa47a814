// What one boot did to the outside: the debug trace, the events and the violations, written to
// DIR/log/trace.log and DIR/log/events.jsonl as they happen, so that even a boot that crashes the
// host program leaves its record. The trace and the events are not kept in memory (a boot may
// write millions of lines); they are read back from the files when asked for. Only the
// violations, which the end of the boot counts and reports, stay in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/session.h"

namespace qelm::sim {

class EventLog {
 public:
  EventLog() = default;
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Creates DIR/log and empties both files. A log folder that is a symbolic link, and log files
  // that are links of any kind, are never written through: the folder is refused, a file is
  // replaced by a new one.
  [[nodiscard]] bool Start(const std::filesystem::path& logDir, const RunOptions& options,
                           std::string* error);
  // One debug line exactly as written (UTF-8).
  void Trace(const std::string& line);
  // One event: seq, t_ms and kind first, then the members in the order given.
  void Add(const std::string& kind, std::uint64_t tMs, const nlohmann::ordered_json& members);
  // The same with the members already written as JSON ("\"a\":1,\"b\":\"x\"", or empty): for
  // the events a boot makes by the hundred.
  void AddJson(const std::string& kind, std::uint64_t tMs, const std::string& members);
  void Violation(const std::string& what, std::uint64_t tMs);
  // Flushes and closes the files for writing; later calls record nothing. What was written can
  // still be read back.
  void Close();

  // The debug lines written so far, each exactly as written, read back from trace.log; with a
  // filter only the lines it keeps (the others are never held in memory together).
  [[nodiscard]] std::vector<std::string> ReadTrace(const TraceFilter& keep = TraceFilter()) const;
  [[nodiscard]] std::size_t traceLineCount() const { return traceLines_; }
  // The events written so far, read back from events.jsonl.
  [[nodiscard]] std::vector<Event> ReadEvents() const;
  [[nodiscard]] const std::vector<std::string>& violations() const { return violations_; }

 private:
  // One log file: written through a FILE, read back through a descriptor of its own that
  // outlives the writing.
  struct File {
    std::FILE* out = nullptr;
    int in = -1;
    std::uint64_t bytes = 0;  // written so far
  };
  bool Write(File& f, const char* data, std::size_t size);
  [[nodiscard]] static std::string ReadAll(const File& f);
  // Appends up to most bytes of f that follow the buffer's end (the buffer holds f from
  // bufferStart on); false when there are none.
  static bool ReadMore(const File& f, std::uint64_t bufferStart, std::string& buffer,
                       std::size_t most);

  RunOptions options_;
  File trace_;
  File events_;
  bool closed_ = false;
  std::uint64_t seq_ = 0;
  std::size_t traceLines_ = 0;
  // Lines of the trace that the file alone does not delimit (they do not end in one "\n" of
  // their own: an empty line, a line without an end, a line with a "\n" inside), as byte ranges
  // of trace.log, in the order written. The shell's lines all end in "\r\n", so this stays short.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> irregular_;
  std::vector<std::string> violations_;
};

// Lower-case hexadecimal of a byte range.
std::string Hex(const void* bytes, std::size_t size);

}  // namespace qelm::sim

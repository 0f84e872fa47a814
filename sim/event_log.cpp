#include "sim/event_log.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qelm::sim {

EventLog::~EventLog() {
  Close();
}

bool EventLog::Start(const std::filesystem::path& logDir, const RunOptions& options,
                     std::string* error) {
  options_ = options;
  std::error_code ec;
  std::filesystem::create_directories(logDir, ec);
  const std::filesystem::path tracePath = logDir / "trace.log";
  const std::filesystem::path eventsPath = logDir / "events.jsonl";
  traceFile_ = std::fopen(tracePath.c_str(), "wb");
  eventsFile_ = std::fopen(eventsPath.c_str(), "wb");
  if (traceFile_ == nullptr || eventsFile_ == nullptr) {
    if (error != nullptr) {
      *error = "cannot write " + (traceFile_ == nullptr ? tracePath : eventsPath).string() + ": " +
               std::strerror(errno);
    }
    Close();
    return false;
  }
  return true;
}

void EventLog::Trace(const std::string& line) {
  if (closed_) return;
  trace_.push_back(line);
  if (traceFile_ != nullptr) {
    std::fwrite(line.data(), 1, line.size(), traceFile_);
    std::fflush(traceFile_);
  }
  if (options_.echoTrace) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}

void EventLog::Add(const std::string& kind, std::uint64_t tMs, nlohmann::ordered_json members) {
  if (closed_) return;
  nlohmann::ordered_json j;
  j["seq"] = ++seq_;
  j["t_ms"] = tMs;
  j["kind"] = kind;
  for (auto& [k, v] : members.items()) j[k] = v;
  Event e;
  e.kind = kind;
  e.json = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (eventsFile_ != nullptr) {
    std::fwrite(e.json.data(), 1, e.json.size(), eventsFile_);
    std::fputc('\n', eventsFile_);
    std::fflush(eventsFile_);
  }
  events_.push_back(std::move(e));
}

void EventLog::Violation(const std::string& what, std::uint64_t tMs) {
  if (closed_) return;
  violations_.push_back(what);
  nlohmann::ordered_json m;
  m["what"] = what;
  Add("violation", tMs, std::move(m));
}

void EventLog::Close() {
  closed_ = true;
  if (traceFile_ != nullptr) std::fclose(traceFile_);
  if (eventsFile_ != nullptr) std::fclose(eventsFile_);
  traceFile_ = nullptr;
  eventsFile_ = nullptr;
}

std::string Hex(const void* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0x0F];
  }
  return out;
}

}  // namespace qelm::sim

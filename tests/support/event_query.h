// Reading a boot's events the way the tests ask about them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "sim/session.h"

namespace qelm::testing {

inline nlohmann::json Parse(const sim::Event& e) {
  return nlohmann::json::parse(e.json);
}

// Every event of a kind, parsed.
inline std::vector<nlohmann::json> OfKind(const std::vector<sim::Event>& events,
                                          const std::string& kind) {
  std::vector<nlohmann::json> out;
  for (const sim::Event& e : events) {
    if (e.kind == kind) out.push_back(Parse(e));
  }
  return out;
}

// The ioctl events with a given code name, parsed.
inline std::vector<nlohmann::json> Ioctls(const std::vector<sim::Event>& events,
                                          const std::string& code) {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& j : OfKind(events, "ioctl")) {
    if (j.value("code", "") == code) out.push_back(j);
  }
  return out;
}

// The file names of the sounds played, in order ("update_start", "success", ...).
inline std::vector<std::string> Cues(const std::vector<sim::Event>& events) {
  std::vector<std::string> out;
  for (const nlohmann::json& j : OfKind(events, "sound")) {
    std::string path = j.value("path", "");
    const auto slash = path.find_last_of('\\');
    if (slash != std::string::npos) path = path.substr(slash + 1);
    const auto dot = path.rfind(".wav");
    if (dot != std::string::npos) path = path.substr(0, dot);
    out.push_back(path);
  }
  return out;
}

// Lines of a trace that contain a piece of text.
inline int CountLines(const std::vector<std::string>& trace, const std::string& text) {
  int n = 0;
  for (const std::string& line : trace) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace qelm::testing

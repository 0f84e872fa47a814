// Debug captures made from the trace of a simulated boot, dressed as people's capture tools save
// them: prefixes, encodings, line ends, other drivers' lines, lines split in two.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "reliability/reliability_support.h"

namespace qelm::testing {

// The lines of a trace file as the shell wrote them, without their "\r\n" (a blank line too).
inline std::vector<std::string> TraceLines(const std::filesystem::path& traceFile) {
  std::ifstream in(traceFile, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A boot of a copy of the device in before, as a real device in that state would do it, at
// another time of day; the copy is left in dir (the device as that boot left it).
inline std::vector<std::string> BootCopy(const std::filesystem::path& before,
                                         const std::filesystem::path& dir, std::uint32_t blocks,
                                         const std::string& start = "2026-03-04T13:45:07") {
  reliability::CloneDevice(before, dir);
  reliability::WriteConfig(dir, blocks, "[clock]\nstart = \"" + start + "\"\n");
  const reliability::BootRecord r = reliability::Boot(dir);
  EXPECT_TRUE(r.reachedEnd) << r.Tail();
  return TraceLines(dir / "log" / "trace.log");
}

inline std::vector<std::uint8_t> Utf8(const std::string& s, bool bom = false) {
  std::vector<std::uint8_t> out;
  if (bom) out = {0xEF, 0xBB, 0xBF};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

// ASCII text (the shell's) as UTF-16LE.
inline std::vector<std::uint8_t> Utf16Le(const std::string& s, bool bom) {
  std::vector<std::uint8_t> out;
  if (bom) out = {0xFF, 0xFE};
  for (const char c : s) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

struct Dressing {
  std::function<std::string(std::size_t)> prefix = [](std::size_t) { return std::string(); };
  std::function<std::string(std::size_t)> lineEnd = [](std::size_t) { return std::string("\n"); };
  std::size_t otherEvery = 0;  // a line of another driver before every n-th line
  bool splitLongest = false;   // the longest line cut in two, another driver's line between
};

// The lines as one capture's text; *splitAt gets the line number of the split line's first part.
inline std::string Dress(const std::vector<std::string>& lines, const Dressing& d,
                         std::size_t* splitAt = nullptr) {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > lines[longest].size()) longest = i;
  std::string out;
  std::size_t n = 0;
  auto put = [&](const std::string& text) {
    out += d.prefix(n) + text + d.lineEnd(n);
    ++n;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (d.otherEvery != 0 && i % d.otherEvery == 0) put("NDIS: miniport 2 link up at 100 Mbit/s");
    if (d.splitLongest && i == longest) {
      if (splitAt != nullptr) *splitAt = n + 1;
      put(lines[i].substr(0, lines[i].size() / 2));
      put("USB: device 1 enumerated");
      put(lines[i].substr(lines[i].size() / 2));
      continue;
    }
    put(lines[i]);
  }
  return out;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  return Dress(lines, Dressing{});
}

}  // namespace qelm::testing

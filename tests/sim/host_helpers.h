// Small helpers shared by the tests of the simulated device.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/handles.h"
#include "platform/platform.h"
#include "sim/session.h"
#include "support/device_fixture.h"

namespace qelm::hosttest {

inline std::u16string U(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

inline nlohmann::json J(const sim::Event& e) {
  return nlohmann::json::parse(e.json);
}

// The file or driver at path, opened as the device code opens it and owned by the result.
inline File OpenFile(Platform& p, const char16_t* path, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition) {
  return File(p, p.createFile(path, access, share, disposition, 0));
}

// A flash control call with a 32-bit input word.
inline int Ioctl(Platform& pf, RawHandle h, std::uint32_t code, std::uint32_t word,
                 void* out = nullptr, std::uint32_t outSize = 0) {
  std::uint32_t returned = 0;
  return pf.deviceIoControl(h, code, &word, 4, out, outSize, &returned);
}

inline std::vector<std::string> Names(Platform& pf, const char16_t* pattern) {
  std::vector<std::string> out;
  FindData fd;
  const RawHandle h = pf.findFirstFile(pattern, &fd);
  if (h == kInvalidHandle) return out;
  do {
    std::string n;
    for (const char16_t* p = fd.name; *p != 0; ++p) n += static_cast<char>(*p);
    out.push_back(n);
  } while (pf.findNextFile(h, &fd));
  pf.findClose(h);
  return out;
}

}  // namespace qelm::hosttest

/*
 * Turns the text of a probe report into key and value pairs, reads the device's own state out of
 * them, and writes that state as a device.toml. The three steps run in that order: ParseProbeFile,
 * ReadProbedState, DeviceTomlFor. Reading is lenient: an answer that is missing or does not have
 * the expected form leaves its optional empty or its list short, and the writer then leaves the
 * key out or falls back, so no step reports an error.
 */
#include "qelmtool/compare/probe_file.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace qelm::tool {

namespace {

// Tests only the start of the answer, so "ok" and "ok 16" both pass; a fact the report lacks
// (null) counts as not ok.
bool Ok(const std::string* v) {
  return v != nullptr && v->rfind("ok", 0) == 0;
}

// The number after "ok " in an answer such as "ok 16".
std::optional<std::uint32_t> OkNumber(const std::string* v) {
  // "ok 5", with four characters, is the shortest answer that can hold a number, so the offset 3
  // below stays inside the text.
  if (!Ok(v) || v->size() < 4) return std::nullopt;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "ok 16" and "ok 0x10" both give 16.
  const unsigned long n = std::strtoul(v->c_str() + 3, &end, 0);
  if (end == v->c_str() + 3) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// "none", or runs of block numbers: "3 7-9 12". A list too long for the report ends in the cut
// mark "...", which may stand right after a number the cut shortened ("41" cut to "4..."): the
// run it ends is left out, since what it says is not known.
std::vector<std::uint32_t> Blocks(const std::string* v) {
  // "3 7-9 12" gives 3, 7, 8, 9, 12. A run that does not start with a number ends the reading, and
  // what was read before it is kept.
  std::vector<std::uint32_t> out;
  if (v == nullptr || *v == "none") return out;
  std::istringstream in(*v);
  for (std::string run; in >> run;) {
    if (run.ends_with("...")) break;
    char* end = nullptr;
    const unsigned long first = std::strtoul(run.c_str(), &end, 10);
    if (end == run.c_str()) break;
    unsigned long last = first;
    if (*end == '-') last = std::strtoul(end + 1, &end, 10);
    // The size test bounds the whole list, so a garbled run such as "1-4000000000" stops at 65536
    // entries. A run whose end is below its start adds nothing.
    for (unsigned long b = first; b <= last && out.size() < 65536; ++b)
      out.push_back(static_cast<std::uint32_t>(b));
  }
  return out;
}

// Puts s in the quotes of a TOML basic string, where a quote or a backslash inside needs a
// backslash before it: a\b becomes "a\\b".
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

// The result points into facts, so it holds only until that list changes or the ProbeFile goes.
const std::string* ProbeFile::Find(const std::string& key) const {
  for (const ProbeFact& f : facts)
    if (f.key == key) return &f.value;
  return nullptr;
}

ProbeFile ParseProbeFile(const std::string& text) {
  ProbeFile file;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The first colon followed by a space parts key from value, so a key may itself end in a
    // colon: "open driver DSK1:: ok" gives the key "open driver DSK1:" and the value "ok".
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) continue;
    ProbeFact f{line.substr(0, colon), line.substr(colon + 2)};
    if (file.Find(f.key) == nullptr) file.facts.push_back(std::move(f));
  }
  return file;
}

// The five presence flags are all assigned here, so their default of true does not survive: a
// driver the report does not mention counts as absent.
ProbedState ReadProbedState(const ProbeFile& file) {
  ProbedState s;
  s.flash = Ok(file.Find("open driver DSK1:"));
  s.power = Ok(file.Find("open driver PWR1:"));
  s.peripheral = Ok(file.Find("open driver QKP1:"));
  s.braille = Ok(file.Find("open driver BRL1:"));
  s.store = Ok(file.Find("open store"));
  if (const std::string* v = file.Find("flash blocks")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(v->c_str(), &end, 10);
    // The whole value has to be a number; with other text behind the digits the count stays unset.
    if (end != v->c_str() && *end == 0) s.blocks = static_cast<std::uint32_t>(n);
  }
  s.badBlocks = Blocks(file.Find("flash bad blocks"));
  s.reservedBlocks = Blocks(file.Find("flash reserved blocks"));
  s.readOnlyBlocks = Blocks(file.Find("flash read-only blocks"));
  if (std::optional<std::uint32_t> e = OkNumber(file.Find("flash eboot update")))
    s.ebootUpdate = *e != 0;
  s.bootKey = OkNumber(file.Find("power boot key status"));
  if (const std::string* v = file.Find("partition"); v != nullptr && v->rfind("fail", 0) != 0) {
    // "Part00, BINFS, 21952 sectors"
    const std::size_t a = v->find(", ");
    // Both separators are needed, or the partition stays unset. In the example a is 6 and b is 13,
    // which gives "Part00", five characters from 8 for "BINFS", and the number from 15, where
    // strtoull stops at the space.
    const std::size_t b = a == std::string::npos ? a : v->find(", ", a + 2);
    if (b != std::string::npos) {
      ProbedState::Partition p;
      p.name = v->substr(0, a);
      p.fileSystem = v->substr(a + 2, b - a - 2);
      p.sectors = std::strtoull(v->c_str() + b + 2, nullptr, 10);
      s.partition = p;
    }
  }
  if (const std::string* v = file.Find("flash TOC"); v != nullptr && v->rfind("valid", 0) == 0) {
    // "valid, serial 1234567890, MAC 00:11:22:33:44:55"
    const std::size_t serial = v->find("serial ");
    // In the example the serial runs from 14 up to the comma at 24, ten digits; without a comma it
    // would run to the end of the value. The MAC is all that follows its label.
    const std::size_t mac = v->find("MAC ");
    if (serial != std::string::npos)
      s.serial = v->substr(serial + 7, v->find(',', serial) - serial - 7);
    if (mac != std::string::npos) s.mac = v->substr(mac + 4);
  }
  return s;
}

// The order of the appends matters: in TOML a key belongs to the last table header above it, so
// each key has to be added before the next header.
std::string DeviceTomlFor(const ProbedState& s, std::uint32_t maxBlocks) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string t = "[nand]\n";
  // Without a count from the probe the default stands, and no bad block is left out.
  std::uint32_t blocks = std::numeric_limits<std::uint32_t>::max();
  if (s.blocks) {
    blocks = std::min(*s.blocks, maxBlocks);
    t += "blocks = " + std::to_string(blocks) + "\n";
  } else if (maxBlocks != std::numeric_limits<std::uint32_t>::max()) {
    blocks = maxBlocks;
    t += "blocks = " + std::to_string(blocks) + "\n";
  }
  std::string bad;
  for (const std::uint32_t b : s.badBlocks) {
    // Blocks count from 0, so the first one outside is blocks itself. With 1024 blocks probed, a
    // cap of 64 and bad blocks 12 and 900, the file says blocks = 64 and bad_blocks = [12].
    if (b >= blocks) continue;
    bad += (bad.empty() ? "" : ", ") + std::to_string(b);
  }
  t += "bad_blocks = [" + bad + "]\n";
  if (s.ebootUpdate) t += std::string("eboot_update = ") + flag(*s.ebootUpdate) + "\n";
  t += std::string("present = ") + flag(s.flash) + "\n";
  t += std::string("\n[power]\npresent = ") + flag(s.power) + "\n";
  if (s.bootKey) t += "boot_key_status = " + std::to_string(*s.bootKey) + "\n";
  t += std::string("\n[peripheral]\npresent = ") + flag(s.peripheral) + "\n";
  t += std::string("\n[braille]\npresent = ") + flag(s.braille) + "\n";
  t += std::string("\n[storage]\npresent = ") + flag(s.store) + "\n";
  if (s.partition) {
    t += "partitions = [ { name = " + Quoted(s.partition->name) +
         ", filesystem = " + Quoted(s.partition->fileSystem) +
         ", sectors = " + std::to_string(s.partition->sectors) + " } ]\n";
  } else if (s.store) {
    // An open store without a readable partition gets an explicit empty list; with the store
    // absent as well, the key is left out.
    t += "partitions = []\n";
  }
  return t;
}

}  // namespace qelm::tool

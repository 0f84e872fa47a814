/*
 * Turns the text of device.toml into a DeviceConfig, and writes the commented text of a default
 * one. LoadDeviceConfig reads the file and hands it to ParseDeviceConfig, which gives each
 * top-level table to the function for that section. These functions share one Reader, which keeps
 * the first problem and ignores later ones, so they can simply return or carry on after a failure.
 * Values gather in a local configuration that replaces the caller's only when nothing failed. A
 * key that is absent keeps the initial value DeviceConfig gives it.
 */
#include "sim/device_config.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "signature/signify_format.h"
#include "sim/control_codes.h"
#include "sim/fault_ops.h"

namespace qelm::sim {

namespace {

// Collects the first problem found; every reader below names the key it looked at.
class Reader {
 public:
  // The message doubles as the failure flag. This works because Fail and Unknown both build a text
  // that is never empty.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void Fail(const std::string& key, const toml::node* node, const std::string& what) {
    if (failed()) return;
    error_ = "device.toml: '" + key + "' " + what;
    if (node != nullptr && node->source().begin.line != 0) {
      error_ += " (line " + std::to_string(node->source().begin.line) + ")";
    }
  }
  void Unknown(const std::string& key, const toml::node& node, bool section) {
    if (failed()) return;
    error_ =
        std::string("device.toml: unknown ") + (section ? "section" : "key") + " '" + key + "'";
    if (node.source().begin.line != 0) {
      error_ += " (line " + std::to_string(node.source().begin.line) + ")";
    }
  }

  // Nothing is converted: 1 or "true" is refused. As in Int and String, *out is written only on
  // success, so a default survives a failed read.
  bool Bool(const toml::node& n, const std::string& key, bool* out) {
    if (!n.is_boolean()) {
      Fail(key, &n, "must be true or false");
      return false;
    }
    *out = n.as_boolean()->get();
    return true;
  }
  // Both bounds are allowed values. Callers choose them so that the narrowing cast that follows
  // cannot lose bits. A float such as 5.0 is refused even though it is whole.
  bool Int(const toml::node& n, const std::string& key, std::int64_t lo, std::int64_t hi,
           std::int64_t* out) {
    if (!n.is_integer()) {
      Fail(key, &n, "must be an integer");
      return false;
    }
    const std::int64_t v = n.as_integer()->get();
    if (v < lo || v > hi) {
      Fail(key, &n, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
      return false;
    }
    *out = v;
    return true;
  }
  bool String(const toml::node& n, const std::string& key, std::string* out) {
    if (!n.is_string()) {
      Fail(key, &n, "must be a string");
      return false;
    }
    *out = n.as_string()->get();
    return true;
  }
  // The table stays owned by the parsed tree, so the pointer is good only while that tree lives.
  // Null means that the failure has already been noted.
  const toml::table* Table(const toml::node& n, const std::string& key) {
    if (!n.is_table()) {
      Fail(key, &n, "must be a table");
      return nullptr;
    }
    return n.as_table();
  }
  const toml::array* Array(const toml::node& n, const std::string& key) {
    if (!n.is_array()) {
      Fail(key, &n, "must be an array");
      return nullptr;
    }
    return n.as_array();
  }

 private:
  std::string error_;
};

// The longest delay accepted, 2147483647 ms or nearly 25 days; used for the mount delays and
// appear_after_ms.
constexpr std::int64_t kMaxMs = 0x7FFFFFFF;

// Messages quote keys and text from the file, and the parser quotes what it saw: control
// characters among them would break the one-line message apart.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // The cast to unsigned char matters: where char is signed, UTF-8 bytes from 0x80 up are
      // negative and would otherwise fall in here and be lost as '?'.
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

// Gregorian calendar, years 1970 to 9999.
bool ValidDate(int y, int m, int d) {
  // Has to come first, as the month indexes kDays below.
  if (y < 1970 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = kDays[m - 1];
  // 29 February passes in 2028 and 2000 but not in 2100, which divides by 100 and not by 400.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) days = 29;
  return d <= days;
}

// Takes the time either as a TOML local date-time or as a string of the same shape. Both forms end
// in the same range check, and *out is written only after it.
bool ParseStart(Reader& r, const toml::node& n, ClockStart* out) {
  const std::string key = "clock.start";
  ClockStart s;
  if (n.is_date_time()) {
    const toml::date_time dt = n.as_date_time()->get();
    // The simulated clock starts at a local time, so an offset would have no meaning here.
    if (dt.offset.has_value()) {
      r.Fail(key, &n, "must be a local time without a time zone");
      return false;
    }
    // Whole seconds only: a fraction in the TOML value is dropped.
    s = {dt.date.year, dt.date.month, dt.date.day, dt.time.hour, dt.time.minute, dt.time.second};
  } else if (n.is_string()) {
    const std::string& text = n.as_string()->get();
    char extra = 0;
    char sep = 0;
    // Seven conversions are a full date and time; an eighth means that a character follows the
    // seconds. The length test refuses unpadded text: "2026-1-1T0:0:0" also converts seven fields
    // but has 14 characters, not 19.
    const int got = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &s.year, &s.month,
                                &s.day, &sep, &s.hour, &s.minute, &s.second, &extra);
    if (got != 7 || (sep != 'T' && sep != ' ') || text.size() != 19) {
      r.Fail(key, &n, "must look like \"2026-01-01T00:00:00\"");
      return false;
    }
  } else {
    r.Fail(key, &n, "must be a local date and time such as \"2026-01-01T00:00:00\"");
    return false;
  }
  // The lower bounds are needed because %2d also reads a sign, so "-1" arrives as a negative
  // number. Second 60 is refused.
  if (!ValidDate(s.year, s.month, s.day) || s.hour < 0 || s.hour > 23 || s.minute < 0 ||
      s.minute > 59 || s.second < 0 || s.second > 59) {
    r.Fail(key, &n, "is not a valid date and time");
    return false;
  }
  *out = s;
  return true;
}

// The comparison is exact, letter case included, unlike that of driver names.
bool IsFsOp(std::string_view op) {
  for (const char* o : fault_ops::kFileSystemOps) {
    if (op == o) return true;
  }
  return false;
}

// A bad value does not always end the loop; going on is harmless, since the Reader drops later
// problems and the configuration is thrown away after one.
void ParseNand(Reader& r, const toml::table& t, DeviceConfig::Nand* nand) {
  for (auto&& [k, v] : t) {
    const std::string key = "nand." + std::string(k.str());
    std::int64_t i = 0;
    if (k.str() == "blocks") {
      if (r.Int(v, key, kMinBlocks, kMaxBlocks, &i)) nand->blocks = static_cast<std::uint32_t>(i);
    } else if (k.str() == "bad_blocks") {
      const toml::array* a = r.Array(v, key);
      if (a == nullptr) return;
      // A list in the file replaces the default list instead of adding to it.
      nand->badBlocks.clear();
      for (const toml::node& e : *a) {
        // Only the widest possible range can be checked here. toml++ keeps keys sorted, so
        // bad_blocks is seen before blocks; ParseDeviceConfig compares the two once the whole file
        // is read.
        if (!r.Int(e, key, 0, kMaxBlocks - 1, &i)) return;
        nand->badBlocks.push_back(static_cast<std::uint32_t>(i));
      }
    } else if (k.str() == "eboot_update") {
      r.Bool(v, key, &nand->ebootUpdate);
    } else if (k.str() == "present") {
      r.Bool(v, key, &nand->present);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

// Serves the sections whose single key is present; section only supplies the name for messages.
void ParsePresentOnly(Reader& r, const toml::table& t, const std::string& section, bool* present) {
  for (auto&& [k, v] : t) {
    const std::string key = section + "." + std::string(k.str());
    if (k.str() == "present") {
      r.Bool(v, key, present);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

void ParsePower(Reader& r, const toml::table& t, DeviceConfig::Power* power) {
  for (auto&& [k, v] : t) {
    const std::string key = "power." + std::string(k.str());
    std::int64_t i = 0;
    if (k.str() == "present") {
      r.Bool(v, key, &power->present);
    } else if (k.str() == "boot_key_status") {
      // The range is that of one byte, so the cast keeps the value.
      if (r.Int(v, key, 0, 255, &i)) power->bootKeyStatus = static_cast<std::uint8_t>(i);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

void ParseStorage(Reader& r, const toml::table& t, DeviceConfig::Storage* storage) {
  for (auto&& [k, v] : t) {
    const std::string key = "storage." + std::string(k.str());
    if (k.str() == "present") {
      r.Bool(v, key, &storage->present);
    } else if (k.str() == "partitions") {
      const toml::array* a = r.Array(v, key);
      if (a == nullptr) return;
      // As with the bad blocks, the file's list replaces the default, so an empty array means no
      // partitions.
      storage->partitions.clear();
      for (const toml::node& e : *a) {
        const toml::table* pt = r.Table(e, key);
        if (pt == nullptr) return;
        // Keys the entry leaves out keep the initial values of PartitionConfig.
        PartitionConfig p;
        for (auto&& [pk, pv] : *pt) {
          const std::string pkey = key + "." + std::string(pk.str());
          std::int64_t i = 0;
          if (pk.str() == "name" || pk.str() == "filesystem") {
            std::string s;
            if (!r.String(pv, pkey, &s)) return;
            // The length is counted in bytes of UTF-8, so 31 bytes is the longest name that
            // passes.
            if (s.size() >= 32) {
              r.Fail(pkey, &pv, "must be shorter than 32 characters");
              return;
            }
            (pk.str() == "name" ? p.name : p.filesystem) = s;
          } else if (pk.str() == "sectors") {
            // TOML integers are signed 64-bit, which sets the upper limit although the field is
            // unsigned.
            if (!r.Int(pv, pkey, 0, INT64_MAX, &i)) return;
            p.sectors = static_cast<std::uint64_t>(i);
          } else {
            r.Unknown(pkey, pv, false);
            return;
          }
        }
        storage->partitions.push_back(p);
      }
    } else {
      r.Unknown(key, v, false);
    }
  }
}

void ParseClock(Reader& r, const toml::table& t, ClockStart* start) {
  for (auto&& [k, v] : t) {
    const std::string key = "clock." + std::string(k.str());
    if (k.str() == "start") {
      ParseStart(r, v, start);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

void ParseMount(Reader& r, const toml::table& t, DeviceConfig::Mount* mount) {
  for (auto&& [k, v] : t) {
    const std::string key = "mount." + std::string(k.str());
    std::int64_t i = 0;
    if (k.str() == "flashdisk_delay_ms") {
      if (r.Int(v, key, 0, kMaxMs, &i)) mount->flashdiskDelayMs = static_cast<std::uint64_t>(i);
    } else if (k.str() == "sd_delay_ms") {
      if (r.Int(v, key, 0, kMaxMs, &i)) mount->sdDelayMs = static_cast<std::uint64_t>(i);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

// A value that is no array leaves *out alone, but a bad element leaves it holding the strings
// before that element. A caller that goes on to use the list must ask r.failed() first, as
// ParseUpdate does.
void ParseStringList(Reader& r, const toml::node& v, const std::string& key,
                     std::vector<std::string>* out) {
  const toml::array* a = r.Array(v, key);
  if (a == nullptr) return;
  out->clear();
  for (const toml::node& e : *a) {
    std::string s;
    if (!r.String(e, key, &s)) return;
    out->push_back(s);
  }
}

void ParseFiles(Reader& r, const toml::table& t, DeviceConfig::Files* files) {
  for (auto&& [k, v] : t) {
    const std::string key = "files." + std::string(k.str());
    if (k.str() == "held_open") {
      ParseStringList(r, v, key, &files->heldOpen);
    } else if (k.str() == "appear_after_ms") {
      const toml::table* at = r.Table(v, key);
      if (at == nullptr) return;
      files->appearAfterMs.clear();
      // The keys of this table are device paths and not setting names, so none of them can be
      // unknown; only the delay is checked.
      for (auto&& [pk, pv] : *at) {
        std::int64_t i = 0;
        if (!r.Int(pv, key + "." + std::string(pk.str()), 0, kMaxMs, &i)) return;
        files->appearAfterMs.emplace_back(std::string(pk.str()), static_cast<std::uint64_t>(i));
      }
    } else {
      r.Unknown(key, v, false);
    }
  }
}

void ParseProcess(Reader& r, const toml::table& t, DeviceConfig::Process* process) {
  for (auto&& [k, v] : t) {
    const std::string key = "process." + std::string(k.str());
    if (k.str() == "fail") {
      ParseStringList(r, v, key, &process->fail);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

// Works in two passes: the loop collects the keys in whatever order they come, then the checks
// below judge them together, because what op and arg may be depends on target. A fault is added to
// *out only when it passes them all.
void ParseFault(Reader& r, const toml::table& t, std::size_t index, std::vector<FaultConfig>* out) {
  const std::string base = "fault[" + std::to_string(index) + "]";
  FaultConfig f;
  const toml::node* argNode = nullptr;
  bool haveTarget = false;
  bool haveOp = false;
  for (auto&& [k, v] : t) {
    const std::string key = base + "." + std::string(k.str());
    std::int64_t i = 0;
    if (k.str() == "target") {
      if (!r.String(v, key, &f.target)) return;
      haveTarget = true;
    } else if (k.str() == "op") {
      if (!r.String(v, key, &f.op)) return;
      haveOp = true;
    } else if (k.str() == "arg") {
      // Kept for later: in toml++'s sorted order arg comes before target, so its type cannot be
      // judged yet. The node belongs to the parsed tree and outlives this call.
      argNode = &v;
    } else if (k.str() == "nth") {
      // Counted from 1, so 0 is refused.
      if (!r.Int(v, key, 1, INT64_MAX, &i)) return;
      f.nth = static_cast<std::uint64_t>(i);
    } else if (k.str() == "action") {
      std::string a;
      if (!r.String(v, key, &a)) return;
      if (a == "fail") {
        f.action = FaultAction::kFail;
      } else if (a == "power-cut") {
        f.action = FaultAction::kPowerCut;
      } else {
        r.Fail(key, &v, "must be \"fail\" or \"power-cut\"");
        return;
      }
    } else if (k.str() == "error") {
      // Zero is refused because as a last error it means success. The upper bound is an unsigned
      // literal and widens to 4294967295, not to -1.
      if (!r.Int(v, key, 1, 0xFFFFFFFF, &i)) return;
      f.error = static_cast<std::uint32_t>(i);
    } else {
      r.Unknown(key, v, false);
      return;
    }
  }
  if (!haveTarget) {
    r.Fail(base + ".target", &t, "is missing");
    return;
  }
  if (!haveOp) {
    r.Fail(base + ".op", &t, "is missing");
    return;
  }
  // Stays empty for the file system and the heap; otherwise it gets the driver's canonical
  // spelling.
  std::string device;
  const bool isFs = f.target == fault_ops::kFileSystem;
  const bool isHeap = f.target == fault_ops::kHeap;
  if (!isFs && !isHeap) {
    // Any letter case is accepted, and target is then rewritten: "dsk1:" is stored as "DSK1:".
    if (!IsSimulatedDriver(f.target, &device)) {
      r.Fail(base + ".target", &t,
             "must be \"DSK1:\", \"PWR1:\", \"QKP1:\", \"BRL1:\", \"fs\" or \"heap\"");
      return;
    }
    f.target = device;
  }
  // A driver takes open or the name of one of its own codes. PWR_IOCTL_REBOOT is thus fine for
  // "PWR1:" but refused for "BRL1:", and a code written in hexadecimal matches no name.
  const bool opOk = isFs     ? IsFsOp(f.op)
                    : isHeap ? f.op == fault_ops::kAlloc
                             : (f.op == fault_ops::kOpen || IsControlCodeName(device, f.op));
  if (!opOk) {
    r.Fail(base + ".op", &t, "'" + f.op + "' is not an operation of " + f.target);
    return;
  }
  // The file system's argument is a path and must be a string; the drivers' and the heap's is a
  // number of at least 0. Without arg, neither field is touched here.
  if (argNode != nullptr) {
    const std::string key = base + ".arg";
    if (isFs) {
      std::string s;
      if (!r.String(*argNode, key, &s)) return;
      f.argPath = s;
    } else {
      std::int64_t i = 0;
      if (!r.Int(*argNode, key, 0, INT64_MAX, &i)) return;
      f.argNumber = i;
    }
  }
  out->push_back(f);
}

// Device cuts only when the limit is above 0, so 0 switches the cut off.
void ParsePowerCut(Reader& r, const toml::table& t, DeviceConfig::PowerCut* cut) {
  for (auto&& [k, v] : t) {
    const std::string key = "power_cut." + std::string(k.str());
    std::int64_t i = 0;
    if (k.str() == "after_ops") {
      if (r.Int(v, key, 0, INT64_MAX, &i)) cut->afterOps = static_cast<std::uint64_t>(i);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

void ParseDevice(Reader& r, const toml::table& t, DeviceConfig::Hardware* device) {
  for (auto&& [k, v] : t) {
    const std::string key = "device." + std::string(k.str());
    std::int64_t i = 0;
    if (k.str() == "stack_kib") {
      if (r.Int(v, key, kMinStackKib, kMaxStackKib, &i))
        device->stackKib = static_cast<std::uint32_t>(i);
    } else {
      r.Unknown(key, v, false);
    }
  }
}

// The keys are all or nothing: one line that cannot be read refuses the whole configuration.
void ParseUpdate(Reader& r, const toml::table& t, DeviceConfig::Update* update) {
  for (auto&& [k, v] : t) {
    const std::string key = "update." + std::string(k.str());
    if (k.str() != "keys") {
      r.Unknown(key, v, false);
      continue;
    }
    std::vector<std::string> lines;
    ParseStringList(r, v, key, &lines);
    // The list may be half filled after a failure, so it must not be used.
    if (r.failed()) return;
    update->keys.clear();
    for (const std::string& line : lines) {
      UpdateKey parsed{};
      // The key is read by the device code's own reader of signify's key lines.
      if (!signature::ParsePublicKeyLine(line.data(), line.size(), &parsed)) {
        // The line is quoted as it stands in the file; OneLine later replaces control characters
        // in it.
        r.Fail(key, &v,
               "holds \"" + line +
                   "\", which is not the key line of a signify public key (the second line of "
                   "its .pub file: base64 of \"Ed\", the key number and the key)");
        return;
      }
      update->keys.push_back(parsed);
    }
  }
}

}  // namespace

// *config is untouched on failure, and error may be null when the caller wants no message.
bool ParseDeviceConfig(std::string_view text, DeviceConfig* config, std::string* error) {
  toml::table root;
  try {
    // toml++ throws here on a syntax error, including a key defined twice; the checks that follow
    // deal only with well-formed TOML.
    root = toml::parse(text, std::string_view("device.toml"));
  } catch (const toml::parse_error& e) {
    if (error != nullptr) {
      // The description is placed after "device.toml: ", so its first letter is made small; only
      // ASCII capitals are changed.
      std::string what(e.description());  // toml++ starts with a capital letter
      if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z')
        what[0] = static_cast<char>(what[0] - 'A' + 'a');
      *error =
          OneLine("device.toml: " + what + " (line " + std::to_string(e.source().begin.line) + ")");
    }
    return false;
  }
  DeviceConfig cfg;
  Reader r;
  for (auto&& [k, v] : root) {
    const std::string key(k.str());
    // Handled ahead of the other sections because [[fault]] is an array of tables and not one
    // table.
    if (key == "fault") {
      const toml::array* a = r.Array(v, key);
      if (a == nullptr) break;
      // Messages count from 0: the first [[fault]] in the file is "fault[0]".
      std::size_t index = 0;
      for (const toml::node& e : *a) {
        const toml::table* t = r.Table(e, "fault[" + std::to_string(index) + "]");
        if (t == nullptr) break;
        ParseFault(r, *t, index, &cfg.faults);
        ++index;
      }
      // This skips the failed() test at the end of the loop, so the sections after a bad fault are
      // still read; the message remains that of the fault.
      continue;
    }
    // A new section needs its name here and a branch below. A name only in this list would be
    // accepted and its keys ignored without a word.
    const bool known = key == "nand" || key == "power" || key == "peripheral" || key == "braille" ||
                       key == "storage" || key == "clock" || key == "mount" || key == "files" ||
                       key == "process" || key == "power_cut" || key == "device" || key == "update";
    if (!known) {
      // The type picks the wording: a stray "[nnd]" is an unknown section, while "blocks = 5"
      // above the first header is an unknown key.
      r.Unknown(key, v, v.is_table());
      break;
    }
    const toml::table* t = r.Table(v, key);
    if (t == nullptr) break;
    if (key == "nand") ParseNand(r, *t, &cfg.nand);
    if (key == "power") ParsePower(r, *t, &cfg.power);
    if (key == "peripheral") ParsePresentOnly(r, *t, key, &cfg.peripheral.present);
    if (key == "braille") ParsePresentOnly(r, *t, key, &cfg.braille.present);
    if (key == "storage") ParseStorage(r, *t, &cfg.storage);
    if (key == "clock") ParseClock(r, *t, &cfg.clockStart);
    if (key == "mount") ParseMount(r, *t, &cfg.mount);
    if (key == "files") ParseFiles(r, *t, &cfg.files);
    if (key == "process") ParseProcess(r, *t, &cfg.process);
    if (key == "power_cut") ParsePowerCut(r, *t, &cfg.powerCut);
    if (key == "device") ParseDevice(r, *t, &cfg.device);
    if (key == "update") ParseUpdate(r, *t, &cfg.update);
    if (r.failed()) break;
  }
  // Waits until both values are final, whichever the file sets. Blocks count from 0, so if blocks
  // is 1024, block 1023 passes and 1024 is refused. There is no single node at fault, hence null
  // and no line in the message.
  if (!r.failed()) {
    for (std::uint32_t b : cfg.nand.badBlocks) {
      if (b >= cfg.nand.blocks) {
        r.Fail("nand.bad_blocks", nullptr,
               "holds block " + std::to_string(b) + ", past the last block " +
                   std::to_string(cfg.nand.blocks - 1));
        break;
      }
    }
  }
  if (r.failed()) {
    // Cleaned only here, at the way out, so the readers may quote keys and text freely.
    if (error != nullptr) *error = OneLine(r.error());
    return false;
  }
  *config = std::move(cfg);
  return true;
}

// A device without the file is valid and gets the defaults. Once the file is there, it has to be
// readable and correct.
bool LoadDeviceConfig(const std::filesystem::path& dir, DeviceConfig* config, std::string* error) {
  const std::filesystem::path file = dir / "device.toml";
  std::error_code ec;
  // The form with ec reports through it instead of throwing.
  if (!std::filesystem::exists(file, ec)) {
    *config = DeviceConfig{};
    return true;
  }
  // Tested on its own because on Linux a stream can open a folder and then read nothing, which
  // would parse as a file of defaults.
  if (std::filesystem::is_directory(file, ec)) {
    if (error != nullptr) *error = file.string() + " is a folder, not a configuration file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot read " + file.string();
    return false;
  }
  std::ostringstream text;
  // An empty file inserts nothing and sets failbit on text, but str() still gives the empty
  // string, which is valid TOML without keys.
  text << in.rdbuf();
  if (ParseDeviceConfig(text.str(), config, error)) return true;
  // The parser knows the text only as "device.toml"; the user knows the file by its path.
  constexpr std::string_view kBareName = "device.toml";
  // Puts the path in place of the bare name: "device.toml: 'nand.x' ..." becomes
  // "<dir>/device.toml: 'nand.x' ...". The test on the start leaves other messages alone.
  if (error != nullptr && error->compare(0, kBareName.size(), kBareName) == 0) {
    error->replace(0, kBareName.size(), file.string());
  }
  return false;
}

// Only the number of blocks varies. The other values are written out by hand, so a change to a
// default in DeviceConfig has to be made here as well, or the text tells the user something
// untrue.
std::string DefaultConfigText(std::uint32_t blocks) {
  std::string t;
  t += "# The simulated hardware of this device. Every key is optional; the values below are the\n";
  t +=
      "# defaults. An unknown key is an error, so that a misspelt setting never passes silently.\n";
  t += "\n[nand]\n";
  // Pads the line to 27 characters so that its comment lines up with those below: "blocks = 1024"
  // has 13 and gets 14 spaces. Even a ten-digit number makes only 19, so digits are never cut off.
  t += ("blocks = " + std::to_string(blocks) + std::string(27, ' ')).substr(0, 27) +
       "# nand.img holds blocks x 64 x 2056 bytes\n";
  t += "bad_blocks = []            # factory-bad block numbers\n";
  t += "eboot_update = true        # answer to IOCTL_FMD_GET_EBOOT_UPDATE\n";
  t += "present = true             # false: \"DSK1:\" cannot be opened\n";
  t += "\n[power]                    # \"PWR1:\"\n";
  t += "present = true\n";
  t += "boot_key_status = 0        # 0x10 (16) selects the function-test program\n";
  t += "\n[peripheral]               # \"QKP1:\"\n";
  t += "present = true\n";
  t += "\n[braille]                  # \"BRL1:\"\n";
  t += "present = true\n";
  t += "\n[storage]                  # storage manager\n";
  t += "present = true             # false: the store \"DSK1:\" cannot be opened\n";
  // Written in the shape ParseStorage reads: an array of tables with these three keys.
  t += "partitions = [ { name = \"Part00\", filesystem = \"BINFS\", sectors = 21952 } ]\n";
  t += "\n[clock]\n";
  t += "start = \"2026-01-01T00:00:00\"   # local time at power-on\n";
  t += "\n[mount]\n";
  t += "flashdisk_delay_ms = 0     # \"\\flashdisk\" is invisible to every call until this much "
       "time "
       "has passed\n";
  t += "sd_delay_ms = 0\n";
  t += "\n[files]\n";
  t += "held_open = []             # device paths held open, unshared, by another process\n";
  t += "appear_after_ms = {}       # device path = ms: the file is invisible until then,\n";
  // The path stands in single quotes, where TOML takes backslashes literally; in double quotes
  // each would have to be doubled.
  t += "                           # e.g. { '\\NAND\\apps\\ZunTask.exe' = 500 }\n";
  t += "\n[process]\n";
  t += "fail = []                  # device paths whose start fails although the file exists\n";
  t += "\n# Faults: none by default. Each entry matches calls and acts on one of them.\n";
  // The example stays commented out, so the default has no faults. When it is uncommented, the
  // [power_cut] header after it ends the fault's table.
  t += "# [[fault]]\n";
  t += "# target = \"DSK1:\"           # a device name, \"fs\" for the file system, \"heap\"\n";
  t += "# op = \"IOCTL_FMD_ERASE_BLOCK\"  # a control code name, or open; for fs: open, read, "
       "write,\n";
  t += "#                            # delete, move, mkdir, rmdir, setattr, copy, find; heap: "
       "alloc\n";
  t += "# arg = 7                    # optional: block or page (flash), device path (fs), bytes "
       "(heap)\n";
  t += "# nth = 1                    # the n-th matching call (1 = the first)\n";
  t += "# action = \"fail\"            # \"fail\", or \"power-cut\": the power goes before the "
       "call\n";
  t += "# error = 31                 # optional: the last error of the failed call\n";
  t += "\n[power_cut]\n";
  // With after_ops = 5, five operations go through and the sixth finds the power gone.
  t += "after_ops = 0              # > 0: the power goes before mutating operation after_ops + 1\n";
  t += "\n[device]\n";
  t += "stack_kib = 64             # the stack the shell's boot runs on, as the device's main "
       "thread has\n";
  t += "\n[update]\n";
  t += "keys = []                  # signify public keys the shell trusts (the base64 line of a "
       ".pub\n";
  t += "                           # file); empty: packages are taken as they are, without "
       "SHA256.sig\n";
  return t;
}

}  // namespace qelm::sim

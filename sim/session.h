// One boot of the simulated device: a device folder (device.toml, nand.img, fs/, log/) brought to
// life, how it runs and what it leaves. This header and sim/device_init.h (a new device folder)
// are what the host programs and the tests see of the simulation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qelm::sim {

class NandImage;

struct RunOptions {
  bool realtime = false;     // pauses really sleep
  bool echoTrace = false;    // every debug line also goes to stdout as it is written
  bool showBraille = false;  // every braille line also goes to stdout as Unicode braille
  // The flash of another boot in this process (or in the process this one was forked from) to
  // start from instead of the device's own nand.img, which that boot's flash must match in
  // geometry and which this boot leaves as it is: the blocks this boot changes are kept in the
  // device's own nand.img, which holds nothing else of use, so the flash as this boot leaves it
  // is read through Session::nand() (NandImage::OpenOver). For boots that start where another
  // boot stopped, such as the power-cut sweep's recovery boots, without a copy of its flash.
  const NandImage* flashBase = nullptr;
  // With flashBase: hashes each changed block as it is written (NandImage::ChangedHash).
  std::function<std::uint64_t(const std::uint8_t* bytes, std::size_t size)> flashHash;
  // Told each mutating operation as it is counted, with its number (from 1) and the description
  // a power cut before it would give (the power-cut sweep names its cuts by them). Without it
  // operations are described only when the power goes, which is cheaper for a million pages.
  std::function<void(std::uint64_t op, const std::string& what)> onOperation;
};

// One event of log/events.jsonl.
struct Event {
  std::string kind;
  std::string json;  // the whole line, as written to events.jsonl
};

// Which trace lines to read back, for a program that needs only some of a long boot's lines.
using TraceFilter = std::function<bool(std::string_view line)>;

class Session {
 public:
  // Loads and checks the device folder; nothing in it is changed when this fails.
  static std::unique_ptr<Session> Open(const std::filesystem::path& dir, const RunOptions& options,
                                       std::string* error);
  virtual ~Session() = default;

  // The platform the shell runs on for this boot.
  virtual Platform& platform() = 0;

  // Ends the boot (idempotent): the nand summary and the end event (unless the power was cut),
  // the check for open handles and set region flags, log/trace.log and log/events.jsonl written.
  virtual void Finish() = 0;

  [[nodiscard]] virtual bool powerCut() const = 0;
  // Debug lines as written (UTF-8, each with its "\r\n" where the shell wrote one). The boot
  // keeps them in log/trace.log only, however many there are; this reads them back.
  [[nodiscard]] std::vector<std::string> traceLines() const {
    return traceLinesWhere(TraceFilter());
  }
  // Only the lines the filter keep accepts (all lines without a filter); the others are never
  // held in memory together.
  [[nodiscard]] virtual std::vector<std::string> traceLinesWhere(const TraceFilter& keep) const = 0;
  [[nodiscard]] virtual std::size_t traceLineCount() const = 0;
  // The events so far, read back from log/events.jsonl.
  [[nodiscard]] virtual std::vector<Event> events() const = 0;
  // One sentence per violation of the device's rules.
  [[nodiscard]] virtual std::vector<std::string> violations() const = 0;
  // Mutating operations done so far (the count the power-cut plan uses).
  [[nodiscard]] virtual std::uint64_t mutatingOps() const = 0;
  // The device's flash as the boot has left it so far, for reading.
  [[nodiscard]] virtual const NandImage& nand() const = 0;
  // The stack of the device's main thread, in bytes ([device] stack_kib).
  [[nodiscard]] virtual std::size_t stackBytes() const = 0;
};

}  // namespace qelm::sim

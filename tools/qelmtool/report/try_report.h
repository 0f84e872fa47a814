// What `qelmtool try` found, as one record: the boot of the package (the TOC and the NAND before
// and after it, what changed on "\NAND"), with --cut the boot the power was cut in and the
// recovery boot after it, and with a power-cut sweep its outcome (of the whole sweep or of one
// shard of it). The text report, the JSON object and the HTML page are all made from it, and a
// record is read back from its JSON, so that `sweep-merge` gives the report of a whole sweep from
// its shards.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qelmtool/package/package_fault.h"
#include "qelmtool/report/boot_view.h"
#include "qelmtool/sweep/fingerprint.h"
#include "qelmtool/sweep/power_cut_sweep.h"

namespace qelm::tool {

struct SweepResult {
  std::uint64_t referenceOps = 0;  // mutating operations of the reference boot
  std::uint64_t step = 1;          // every step-th cut
  std::uint64_t cutsTotal = 0;     // cuts of the whole sweep
  std::uint32_t shardIndex = 1;    // this is shard index of count (1 of 1: the whole sweep)
  std::uint32_t shardCount = 1;
  std::uint32_t fingerprintVersion = kFingerprintVersion;  // the hash of the two below
  std::string packageFingerprint;
  std::string deviceFingerprint;
  std::vector<CutOutcome> cuts;  // the cuts tried, in rising order
};

struct TryReport {
  std::string folder;  // the update folder and the device folder, as given
  std::string device;
  std::vector<std::string> notes;
  // The boot of the package; with a cut (try --cut), the boot the power was cut in.
  BootView boot;
  std::optional<BootView> recovery;  // with a cut: the recovery boot after it
  std::optional<CutOutcome> cut;     // with a cut: its judgement, as a sweep judges each cut
  std::optional<SweepResult> sweep;
};

// The cut before operation afterOps + 1, as --cut counts: the operation it comes before.
inline std::uint64_t CutNumber(const CutOutcome& c) {
  return c.afterOps + 1;
}

// The command that makes that one cut again: "qelmtool try FOLDER --device DIR --cut N", with the
// folder and the device as the report names them, quoted for a POSIX shell where they need it.
std::string ReproduceCommand(const TryReport& report, const CutOutcome& cut);

// Every fault of the report: the boot's, then the sweep's, where consecutive cuts with the same
// problems make one fault; with a cut, that cut's problems alone, as its verdict in a sweep.
std::vector<PackageFault> TryFaults(const TryReport& report);

// The whole report as one JSON object.
nlohmann::ordered_json TryJson(const TryReport& report);

// The report on stdout, as text or (json) as one pretty-printed JSON object; the exit code of
// try: 0 when the package was applied as intended (and every cut tried leaves the old or the new
// content), 1 otherwise.
int EmitTryReport(const TryReport& report, bool json);

// Reads the JSON object EmitTryReport wrote; false with a message when text is not such an
// object.
[[nodiscard]] bool ReadTryJson(const std::string& text, TryReport* report, std::string* error);

// Joins the reports of the shards of one sweep into the report of the whole sweep. Refuses
// (false with a message) reports without a sweep, of different packages, devices, steps or shard
// counts, and a set of shards that is not complete or holds one twice.
[[nodiscard]] bool MergeShards(std::vector<TryReport> shards, TryReport* whole, std::string* error);

}  // namespace qelm::tool

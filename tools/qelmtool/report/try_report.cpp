/*
 * Turns the result of a try into a text report or JSON, reads that JSON back, and joins the shards
 * of a split sweep into one result. TryFaults derives the fault list that decides both the verdict
 * and the exit code, so text and JSON agree on success. Counts, runs, verdicts and commands are
 * worked out from the cuts when written; the readers take back only the underlying values.
 * ReadTryJson has to come before MergeShards for results kept as JSON, and both write their output
 * only on success. Runs and slices depend on the order of the cuts vector, which is kept from
 * writing through reading to merging.
 */
#include "qelmtool/report/try_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <stdexcept>

#include "common/command_exit.h"
#include "common/text_format.h"
#include "qelmtool/inspect/content_hash.h"
#include "qelmtool/package/json_document.h"
#include "qelmtool/package/package_fault_json.h"

namespace qelm::tool {

namespace {

using nlohmann::ordered_json;

// A run of consecutive cuts tried that left the same problems.
struct CutRun {
  // Both ends are inclusive, so a run of one cut has first equal to last, and the length is last -
  // first + 1.
  std::size_t first = 0;  // indices into the cuts
  std::size_t last = 0;
};

// Neighbouring cuts are grouped when their whole problem lists compare equal. Cuts with problems
// A, A, none, B give the runs {0, 1} and {3, 3}; the same problem on both sides of a good cut
// makes two runs.
std::vector<CutRun> FaultyRuns(const std::vector<CutOutcome>& cuts) {
  std::vector<CutRun> runs;
  for (std::size_t i = 0; i < cuts.size();) {
    std::size_t j = i;
    while (j + 1 < cuts.size() && cuts[j + 1].problems == cuts[i].problems) ++j;
    // A stretch without problems is walked like the others but not kept, so callers may take
    // front() of a run's problems.
    if (!cuts[i].problems.empty()) runs.push_back({i, j});
    // j is at least i, so this moves forward even when the run is a single cut.
    i = j + 1;
  }
  return runs;
}

// "after_ops 14" or "after_ops 14 to 15 (2 cuts)": the values as they go into device.toml.
std::string RunName(const std::vector<CutOutcome>& cuts, const CutRun& r) {
  // The cast matches %llu, since a 64-bit type may be unsigned long on some platforms.
  const auto k = [&](std::size_t i) { return static_cast<unsigned long long>(cuts[i].afterOps); };
  if (r.first == r.last) return Format("after_ops %llu", k(r.first));
  // The count is of cuts tried, not of operations spanned: with a step of 10, a run from after_ops
  // 11 to 31 holds 3 cuts.
  return Format("after_ops %llu to %llu (%s cuts)", k(r.first), k(r.last),
                Grouped(r.last - r.first + 1).c_str());
}

// One fault stands for a whole run and carries only the first of its problems, so the number of
// faults in the verdict is the number of runs, not of faulty cuts. PrintSweep shows the other
// problems of the run.
std::vector<PackageFault> SweepFaults(const SweepResult& s) {
  std::vector<PackageFault> out;
  for (const CutRun& run : FaultyRuns(s.cuts)) {
    const PackageFault& p = s.cuts[run.first].problems.front();
    out.push_back({p.code, p.part, p.file, RunName(s.cuts, run) + ": " + p.what});
  }
  return out;
}

// Counts single cuts, unlike SweepFaults, which counts runs.
std::size_t FaultyCuts(const SweepResult& s) {
  std::size_t n = 0;
  for (const CutOutcome& c : s.cuts) n += c.problems.empty() ? 0 : 1;
  return n;
}

// The after_ops range of the cuts that broke the boot chain; first and last mean something only
// when cuts is not 0.
struct Exposure {
  std::size_t cuts = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Takes the first and last broken cut in vector order. Cuts between the two may be unbroken:
// broken cuts at after_ops 5 and 9 with a good one at 7 give cuts 2, first 5, last 9.
Exposure BrokenChains(const SweepResult& s) {
  Exposure e;
  for (const CutOutcome& c : s.cuts) {
    if (!c.bootChainBroken) continue;
    // The post-increment compares the count before this cut, so first is set once and last moves
    // on with each broken cut.
    if (e.cuts++ == 0) e.first = c.afterOps;
    e.last = c.afterOps;
  }
  return e;
}

// Faulty cuts listed one by one under their run, each with its command; a longer run lists this
// many and gives the range of the rest, whose commands differ only in the number.
constexpr std::size_t kCutsListed = 20;

// "cut 15 (before IOCTL_FMD_WRITE_SECTOR page 153)": the operation the power went before.
std::string CutName(const CutOutcome& c) {
  // The operation is added only when its name is known; with an empty one the cut is told by its
  // number alone.
  std::string s = Format("cut %llu", static_cast<unsigned long long>(CutNumber(c)));
  if (!c.before.empty()) s += " (before " + c.before + ")";
  return s;
}

// Tells each faulty run once, then the exposure right after the cuts. The two are independent: a
// cut may break the boot chain and still be mended by the recovery boot.
void PrintSweep(const TryReport& r, const SweepResult& s) {
  std::printf(
      "\npower-cut sweep: the reference boot did %s mutating operations; %s cuts tried, each "
      "followed by a recovery boot\n",
      Grouped(s.referenceOps).c_str(), Grouped(s.cuts.size()).c_str());
  // A sweep that was not split, or was joined by MergeShards, has a shard count of 1 and skips
  // this part.
  if (s.shardCount > 1) {
    std::printf("  shard %u of %u: %s of the sweep's %s cuts", s.shardIndex, s.shardCount,
                Grouped(s.cuts.size()).c_str(), Grouped(s.cutsTotal).c_str());
    // front() and back() need at least one cut, and a shard may hold none.
    if (!s.cuts.empty()) {
      std::printf(", after_ops %llu to %llu",
                  static_cast<unsigned long long>(s.cuts.front().afterOps),
                  static_cast<unsigned long long>(s.cuts.back().afterOps));
    }
    std::printf("; join the shards' --json results with qelmtool sweep-merge\n");
  }
  for (const CutRun& run : FaultyRuns(s.cuts)) {
    std::printf("  %s:\n", RunName(s.cuts, run).c_str());
    // The problems of the first cut speak for the run, as FaultyRuns joins only equal lists.
    for (const PackageFault& p : s.cuts[run.first].problems)
      std::printf("    %s\n", p.what.c_str());
    std::printf("    made again by:\n");
    for (std::size_t i = run.first; i <= run.last; ++i) {
      // The summary line needs at least two cuts left. A run of 21 is listed in full, as i equals
      // run.last at the 21st; a run of 25 lists 20 and then tells of 5 more.
      if (i - run.first == kCutsListed && run.last > i) {
        std::printf("      ... %s more cuts of this run, --cut %llu to %llu\n",
                    Grouped(run.last - i + 1).c_str(),
                    static_cast<unsigned long long>(CutNumber(s.cuts[i])),
                    static_cast<unsigned long long>(CutNumber(s.cuts[run.last])));
        break;
      }
      std::printf("      %s: %s\n", CutName(s.cuts[i]).c_str(),
                  ReproduceCommand(r, s.cuts[i]).c_str());
    }
  }
  const Exposure e = BrokenChains(s);
  if (e.cuts != 0) {
    std::printf(
        "  exposure: after %s of the cuts (between after_ops %llu and %llu) the flash holds "
        "neither the old nor the new bootloader, TOC and OS image until the recovery boot "
        "rewrites them; a device whose OS cannot start from it there would not get to that "
        "boot\n",
        Grouped(e.cuts).c_str(), static_cast<unsigned long long>(e.first),
        static_cast<unsigned long long>(e.last));
  }
  // Judges only the state after the recovery boot, so it can follow an exposure line without
  // contradicting it.
  if (FaultyCuts(s) == 0) {
    std::printf("  every cut leaves the old or the new content after the recovery boot\n");
  }
}

// Tells the two moments of one cut apart: bootChainBroken is the flash before the recovery boot,
// problems is what remains after it.
void PrintCut(const TryReport& r, const CutOutcome& c) {
  std::printf("\n%s, after_ops %llu:\n", CutName(c).c_str(),
              static_cast<unsigned long long>(c.afterOps));
  std::printf("  right after the cut: %s\n",
              c.bootChainBroken ? "the flash holds neither the old nor the new bootloader, TOC "
                                  "and OS image until the recovery boot rewrites them"
                                : "the flash holds the old or the new boot chain");
  if (c.problems.empty()) {
    std::printf("  after the recovery boot: the device holds the old or the new content\n");
  } else {
    std::printf("  after the recovery boot:\n");
    for (const PackageFault& p : c.problems) std::printf("    %s\n", p.what.c_str());
  }
  std::printf("  made again by: %s\n", ReproduceCommand(r, c).c_str());
}

// The text report on stdout; the exit code of try.
int PrintTryReport(const TryReport& r, const std::vector<PackageFault>& faults) {
  // The faults come from the caller's TryFaults, not from the parts printed here, so the exit code
  // is the same one the JSON form gives.
  std::printf("try of %s on a copy of %s (the device folder itself is left as it is)\n",
              r.folder.c_str(), r.device.c_str());
  for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
  if (r.cut.has_value()) {
    std::printf("\nthe boot, with the power cut before operation %llu:\n",
                static_cast<unsigned long long>(CutNumber(*r.cut)));
  }
  std::printf("\n");
  PrintBootView(r.boot);
  if (r.recovery.has_value()) {
    std::printf("\nthe recovery boot after the cut:\n\n");
    PrintBootView(*r.recovery);
  }
  if (r.cut.has_value()) PrintCut(r, *r.cut);
  if (r.sweep.has_value()) PrintSweep(r, *r.sweep);
  if (!faults.empty()) {
    std::printf("\nfaults:\n");
    for (const PackageFault& f : faults) std::printf("  - %s\n", f.what.c_str());
    std::printf("\nverdict: %s fault%s; the device did not take the package as intended\n",
                Grouped(faults.size()).c_str(), faults.size() == 1 ? "" : "s");
    return kExitFault;
  }
  std::printf("\nverdict: the device took the package as intended\n");
  return kExitOk;
}

// CutFromJson reads back after_ops, before, boot_chain_broken, problems and recovery_digest. The
// other members are derived for the reader of the JSON, so editing them changes nothing in a
// merge.
ordered_json CutJson(const TryReport& r, const CutOutcome& c) {
  ordered_json j;
  j["after_ops"] = c.afterOps;
  j["before_op"] = CutNumber(c);
  j["before"] = c.before;
  j["verdict"] = c.problems.empty() ? "ok" : "fault";
  j["boot_chain_broken"] = c.bootChainBroken;
  j["problems"] = FaultsJson(c.problems);
  // Written as hex text, which CutFromJson parses in base 16. Many JSON readers keep numbers as
  // doubles and would round a digest above 2^53.
  j["recovery_digest"] = HashHex(c.recoveryDigest);
  j["reproduce"] = ReproduceCommand(r, c);
  return j;
}

// A whole number of the result that must lie within 0..max; anything else (a negative number, a
// fraction, a number beyond the range) is not what try wrote.
std::uint64_t Whole(const ordered_json& j, const char* name, std::uint64_t max) {
  // at() throws when the member is absent; ReadTryJson catches that along with the range error
  // below.
  const ordered_json& v = j.at(name);
  // The parser stores a whole number without a sign as unsigned, but -1 as signed and 1.0 as a
  // float. A number beyond 64 bits also becomes a float, so it is refused here rather than
  // wrapped.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) {
    throw std::out_of_range(std::string("'") + name + "' is no whole number from 0 to " +
                            std::to_string(max));
  }
  return v.get<std::uint64_t>();
}

// The largest 64-bit value: as a limit it leaves only the check of the number's type.
constexpr std::uint64_t kMaxU64 = static_cast<std::uint64_t>(-1);
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFFu;

// Fails in two ways: false with the message of FaultsFromJson, or an exception for a missing or
// mistyped member. Either way *cut keeps its old value, and the caller needs a try block around
// it.
bool CutFromJson(const ordered_json& j, CutOutcome* cut, std::string* error) {
  CutOutcome c;
  c.afterOps = Whole(j, "after_ops", kMaxU64);
  c.before = j.at("before").get<std::string>();
  c.bootChainBroken = j.at("boot_chain_broken").get<bool>();
  if (!FaultsFromJson(j.at("problems"), &c.problems, error)) return false;
  // stoull throws when the text does not start with a hex number or the value does not fit;
  // ReadTryJson turns that into its message.
  c.recoveryDigest = std::stoull(j.at("recovery_digest").get<std::string>(), nullptr, 16);
  *cut = std::move(c);
  return true;
}

// cuts_tried, faulty_cuts and boot_chain_broken are sums over the cuts that SweepFromJson does not
// read; they are reckoned again from the cuts whenever a report is written.
ordered_json SweepJson(const TryReport& r, const SweepResult& s) {
  ordered_json j;
  j["reference_ops"] = s.referenceOps;
  j["step"] = s.step;
  j["cuts_total"] = s.cutsTotal;
  j["shard"] = {{"index", s.shardIndex}, {"count", s.shardCount}};
  j["fingerprint"] = {{"version", s.fingerprintVersion},
                      {"package", s.packageFingerprint},
                      {"device", s.deviceFingerprint}};
  j["cuts_tried"] = s.cuts.size();
  j["faulty_cuts"] = FaultyCuts(s);
  const Exposure e = BrokenChains(s);
  ordered_json exposure;
  exposure["cuts"] = e.cuts;
  // Without a broken cut there is no range to tell, so the members are left out instead of written
  // as 0, which would look like a real after_ops.
  if (e.cuts != 0) {
    exposure["first_after_ops"] = e.first;
    exposure["last_after_ops"] = e.last;
  }
  j["boot_chain_broken"] = exposure;
  ordered_json cuts = ordered_json::array();
  for (const CutOutcome& c : s.cuts) cuts.push_back(CutJson(r, c));
  j["cuts"] = std::move(cuts);
  return j;
}

// Checks types and ranges only. Whether the shard index, step and cuts fit together is left to
// MergeShards. Like CutFromJson it may return false or throw, and *out is set only at the end.
bool SweepFromJson(const ordered_json& s, SweepResult* out, std::string* error) {
  SweepResult sweep;
  sweep.referenceOps = Whole(s, "reference_ops", kMaxU64);
  sweep.step = Whole(s, "step", kMaxU64);
  sweep.cutsTotal = Whole(s, "cuts_total", kMaxU64);
  // The limit given to Whole makes the narrowing lossless: 4294967296 is refused instead of
  // becoming shard 0.
  sweep.shardIndex = static_cast<std::uint32_t>(Whole(s.at("shard"), "index", kMaxU32));
  sweep.shardCount = static_cast<std::uint32_t>(Whole(s.at("shard"), "count", kMaxU32));
  const ordered_json& fingerprint = s.at("fingerprint");
  // Results made before the fingerprints had a version are of the first kind.
  sweep.fingerprintVersion =
      fingerprint.contains("version")
          ? static_cast<std::uint32_t>(Whole(fingerprint, "version", kMaxU32))
          : 1;
  sweep.packageFingerprint = fingerprint.at("package").get<std::string>();
  sweep.deviceFingerprint = fingerprint.at("device").get<std::string>();
  // The order of the array is kept, as MergeShards compares the cuts by position.
  for (const ordered_json& c : s.at("cuts")) {
    CutOutcome cut;
    if (!CutFromJson(c, &cut, error)) return false;
    sweep.cuts.push_back(std::move(cut));
  }
  *out = std::move(sweep);
  return true;
}

// Characters a POSIX shell takes as they are in a word.
bool PlainWord(const std::string& s) {
  // An empty word must be quoted, or the shell would drop the argument and shift those after it.
  if (s.empty()) return false;
  for (const char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == '/' || c == ':' || c == '@' ||
                       c == '%' || c == '+' || c == '=' || c == ',';
    if (!plain) return false;
  }
  return true;
}

// Gives a word the shell reads back as exactly s. Within single quotes the shell takes everything
// literally except the single quote itself, so a$b becomes 'a$b' and it's becomes 'it'\''s'.
std::string ShellWord(const std::string& s) {
  if (PlainWord(s)) return s;
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part; the shell joins the
      // pieces into one word.
      q += "'\\''";
    } else {
      q.push_back(c);
    }
  }
  return q + "'";
}

}  // namespace

// Repeats one cut through --cut, also for a cut found by a sweep, so the whole sweep need not run
// again. The folder and device are quoted because they may hold blanks.
std::string ReproduceCommand(const TryReport& r, const CutOutcome& c) {
  return "qelmtool try " + ShellWord(r.folder) + " --device " + ShellWord(r.device) + " --cut " +
         std::to_string(CutNumber(c));
}

// The one list behind verdict and exit code. For a single cut it holds only the problems left by
// that cut; the faults of the interrupted boot itself are not taken in. Otherwise it is the boot's
// faults followed by one for each faulty run of the sweep.
std::vector<PackageFault> TryFaults(const TryReport& r) {
  if (r.cut.has_value()) {
    std::vector<PackageFault> out;
    // RunName wants a list and a run, so the cut is wrapped as a list of one; a cut at 14 then
    // gives "after_ops 14: " before each problem.
    const std::vector<CutOutcome> one{*r.cut};
    for (const PackageFault& p : r.cut->problems) {
      out.push_back({p.code, p.part, p.file, RunName(one, CutRun{0, 0}) + ": " + p.what});
    }
    return out;
  }
  std::vector<PackageFault> out = r.boot.summary.faults;
  if (r.sweep.has_value()) {
    for (PackageFault& f : SweepFaults(*r.sweep)) out.push_back(std::move(f));
  }
  return out;
}

// The recovery, cut and sweep members are written only when the report has them, and ReadTryJson
// takes their absence as an empty optional. The faults member is not read back but derived anew.
ordered_json TryJson(const TryReport& r) {
  const std::vector<PackageFault> faults = TryFaults(r);
  ordered_json j = JsonDocument("try", !faults.empty());
  j["folder"] = r.folder;
  j["device"] = r.device;
  j["faults"] = FaultsJson(faults);
  j["notes"] = r.notes;
  j["boot"] = BootViewJson(r.boot);
  if (r.recovery.has_value()) j["recovery"] = BootViewJson(*r.recovery);
  if (r.cut.has_value()) j["cut"] = CutJson(r, *r.cut);
  if (r.sweep.has_value()) j["sweep"] = SweepJson(r, *r.sweep);
  return j;
}

int EmitTryReport(const TryReport& r, bool json) {
  const std::vector<PackageFault> faults = TryFaults(r);
  if (!json) return PrintTryReport(r, faults);
  std::fputs((TryJson(r).dump(2) + "\n").c_str(), stdout);
  return faults.empty() ? kExitOk : kExitFault;
}

bool ReadTryJson(const std::string& text, TryReport* r, std::string* error) {
  // With exceptions turned off, broken text gives a discarded value. contains() has to be asked
  // before the const operator[], which must not be used with a missing key.
  const ordered_json j = ordered_json::parse(text, nullptr, false);
  // value() would throw for a "command" that is no string.
  if (j.is_discarded() || !j.is_object() || !j.contains("command") || j["command"] != "try") {
    *error = "not the JSON result of qelmtool try";
    return false;
  }
  // Compared only as a whole number: value() would throw for one in quotes, and take true for 1.
  const auto version = j.find("schema_version");
  if (version == j.end() || !version->is_number_integer() || *version != kJsonSchemaVersion) {
    *error = Format(
        "a result of another JSON contract (schema_version %s; this qelmtool reads %d): make "
        "every shard with the same qelmtool",
        j.contains("schema_version") ? j["schema_version"].dump().c_str() : "none",
        kJsonSchemaVersion);
    return false;
  }
  // One handler serves all the readers below, which throw for a missing member, a wrong type or a
  // number out of range. Where a reader returns false instead, it is its own message that is
  // passed on.
  try {
    TryReport out;
    out.folder = j.at("folder").get<std::string>();
    out.device = j.at("device").get<std::string>();
    out.notes = j.at("notes").get<std::vector<std::string>>();
    if (!BootViewFromJson(j.at("boot"), &out.boot, error)) return false;
    if (j.contains("recovery")) {
      out.recovery.emplace();
      if (!BootViewFromJson(j.at("recovery"), &*out.recovery, error)) return false;
    }
    if (j.contains("cut")) {
      out.cut.emplace();
      if (!CutFromJson(j.at("cut"), &*out.cut, error)) return false;
    }
    if (j.contains("sweep")) {
      out.sweep.emplace();
      if (!SweepFromJson(j.at("sweep"), &*out.sweep, error)) return false;
    }
    *r = std::move(out);
  } catch (const std::exception& e) {
    *error = std::string("the JSON result of qelmtool try is incomplete or damaged: ") + e.what();
    return false;
  }
  return true;
}

// Checks in turn that the shards are of one sweep, tell one reference boot, are complete and hold
// the right cuts, and only then joins them. They may be given in any order. They are taken by
// value because one of them is moved into the result.
bool MergeShards(std::vector<TryReport> shards, TryReport* whole, std::string* error) {
  if (shards.empty()) {
    *error = "no shard results given";
    return false;
  }
  // A pass of its own, since the code below dereferences the sweep of the first shard before it
  // looks at the others.
  for (const TryReport& r : shards) {
    if (!r.sweep.has_value()) {
      *error = "a result without a power-cut sweep (made without --power-cut-sweep)";
      return false;
    }
  }
  const TryReport& firstReport = shards.front();
  const SweepResult& first = *firstReport.sweep;
  // Maps a shard's index to its position in shards. Being ordered by index, it lets the later
  // loops go through the slices in sweep order, whatever order the files were given in.
  std::map<std::uint32_t, std::size_t> byIndex;
  for (std::size_t i = 0; i < shards.size(); ++i) {
    const SweepResult& s = *shards[i].sweep;
    if (s.fingerprintVersion != kFingerprintVersion) {
      // Fingerprints and recovery digests of another hash never match this one's, though the
      // shards may well be of one sweep: they are made again, not told apart by content.
      *error = Format(
          "shard %u of %u was made by another qelmtool, whose fingerprints are of version %u, "
          "not %u as this one's: make every shard again with this qelmtool",
          s.shardIndex, s.shardCount, s.fingerprintVersion, kFingerprintVersion);
      return false;
    }
    if (s.packageFingerprint != first.packageFingerprint) {
      *error = "the shards were made with different packages";
      return false;
    }
    if (s.deviceFingerprint != first.deviceFingerprint) {
      *error = "the shards were made on different devices";
      return false;
    }
    if (s.step != first.step || s.referenceOps != first.referenceOps ||
        s.cutsTotal != first.cutsTotal || s.shardCount != first.shardCount) {
      *error =
          "the shards belong to different sweeps (their step, shard count or reference "
          "boot differ)";
      return false;
    }
    // This also refuses a shard count of 0, for which no index can pass.
    if (s.shardIndex < 1 || s.shardIndex > s.shardCount) {
      *error = Format("shard %u of %u is none: shards count from 1 to their number", s.shardIndex,
                      s.shardCount);
      return false;
    }
    // emplace leaves the earlier entry alone and reports false when the index is already there.
    if (!byIndex.emplace(s.shardIndex, i).second) {
      *error = Format("shard %u of %u is given twice", s.shardIndex, s.shardCount);
      return false;
    }
  }
  // What every shard ran before its cuts is one and the same boot; a shard that tells another
  // (a result edited, or made by another build) cannot be joined with the others.
  const ordered_json firstBoot = BootViewJson(firstReport.boot);
  for (const auto& [k, i] : byIndex) {
    const TryReport& r = shards[i];
    // referenceOps was found equal across the shards above, so this ties each shard's own boot to
    // the one number from which the cuts are reckoned.
    if (r.boot.summary.ops != r.sweep->referenceOps) {
      *error = Format(
          "shard %u of %u is no result of try: its sweep counts %s operations of a "
          "reference boot that did %s",
          k, first.shardCount, Grouped(r.sweep->referenceOps).c_str(),
          Grouped(r.boot.summary.ops).c_str());
      return false;
    }
    // The whole view of the boot, as each shard wrote it: summary, stages, TOC, maps, changes.
    if (BootViewJson(r.boot) != firstBoot) {
      *error = Format("shard %u of %u tells another reference boot than shard %u of %u", k,
                      first.shardCount, firstReport.sweep->shardIndex, first.shardCount);
      return false;
    }
  }
  // The indices are distinct and lie within 1 to shardCount, so comparing the counts is enough to
  // find a gap.
  if (byIndex.size() < first.shardCount) {
    // Named one by one up to a few; a count of millions is told as a number.
    constexpr std::size_t kNamed = 8;
    const std::uint64_t absent = first.shardCount - byIndex.size();
    std::vector<std::string> missing;
    // k is 64 bits wide because a 32-bit counter could never pass a shardCount of 4294967295. The
    // loop also ends once enough names are found.
    for (std::uint64_t k = 1; k <= first.shardCount && missing.size() < kNamed; ++k) {
      if (byIndex.count(static_cast<std::uint32_t>(k)) == 0) missing.push_back(std::to_string(k));
    }
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // With shards 2, 5 and 7 missing this gives "2, 5 and 7". When more are missing than are
      // named, the last name gets a comma too, because the message goes on with "...".
      list += (i == 0                                        ? ""
               : i + 1 == missing.size() && absent <= kNamed ? " and "
                                                             : ", ") +
              missing[i];
    }
    if (absent > kNamed) {
      *error = Format("the sweep is not complete: %s of its %s shards are missing (%s, ...)",
                      Grouped(absent).c_str(), Grouped(first.shardCount).c_str(), list.c_str());
    } else {
      *error = Format("the sweep is not complete: shard%s %s of %u %s missing",
                      missing.size() == 1 ? "" : "s", list.c_str(), first.shardCount,
                      missing.size() == 1 ? "is" : "are");
    }
    return false;
  }
  // Every shard must hold exactly its slice of the sweep's cuts, as the try that made it chose.
  // The slices are reckoned, not listed: a result may claim any number of operations.
  const std::uint64_t total = SweepCutCount(first.referenceOps, first.step);
  // cutsTotal is only what the results claim; it must match the count reckoned from the operations
  // and the step.
  if (first.step == 0 || first.cutsTotal != total) {
    *error = Format(
        "the shards are no results of try: a sweep of every %s-th cut of %s "
        "operations has %s cuts, not %s",
        Grouped(first.step).c_str(), Grouped(first.referenceOps).c_str(), Grouped(total).c_str(),
        Grouped(first.cutsTotal).c_str());
    return false;
  }
  // A copy, since first is still read in the loop below and the shard it belongs to is moved from
  // only after that.
  SweepResult merged = first;
  merged.cuts.clear();
  for (const auto& [k, i] : byIndex) {
    const SweepResult& s = *shards[i].sweep;
    // The bounds are half open, counted in cuts and not in operations.
    const auto [begin, end] = ShardBounds(total, k, s.shardCount);
    // The size is compared first; a shard with too few or too many cuts fails without a look at
    // them. With begin 4 and a step of 10, the first cut must be at 1 + 4 * 10 = 41 and the next
    // at 51.
    bool same = end - begin == s.cuts.size();
    for (std::size_t c = 0; same && c < s.cuts.size(); ++c)
      same = s.cuts[c].afterOps == 1 + (begin + c) * first.step;
    if (!same) {
      *error = Format("shard %u of %u does not hold the cuts of its slice", k, s.shardCount);
      return false;
    }
    merged.cuts.insert(merged.cuts.end(), s.cuts.begin(), s.cuts.end());
  }
  // The joined sweep counts as a single shard, so PrintSweep no longer asks for a merge.
  merged.shardIndex = 1;
  merged.shardCount = 1;
  *whole = std::move(shards[byIndex.begin()->second]);
  // Replaces the cuts of shard 1 with the joined ones. Folder, device, notes and boot remain those
  // of shard 1, so the commands in the merged report name its paths.
  whole->sweep = std::move(merged);
  return true;
}

}  // namespace qelm::tool

/*
 * Presents the result of a try as text or JSON, reads that JSON back, and joins the results of a
 * sweep done in shards. EmitTryReport collects the faults once through TryFaults, so the verdict
 * and the exit code rest on the same list in both forms. TryJson and ReadTryJson share their key
 * names and have to change together. MergeShards works on reports that carry a sweep: it checks
 * that they describe the same boot and the same sweep and that no slice is absent, then strings
 * their cuts together in shard order.
 */
#include "qelmtool/run/try_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <stdexcept>

#include "common/command_exit.h"
#include "common/text_format.h"
#include "qelmtool/package/package_fault_json.h"
#include "qelmtool/run/content_hash.h"

namespace qelm::tool {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Limits the text report alone; the JSON carries the whole list.
constexpr std::size_t kChangesShown = 40;

// A run of consecutive cuts tried that left the same problems.
struct CutRun {
  std::size_t first = 0;  // indices into the cuts
  std::size_t last = 0;
};

// Takes the longest stretch of equal problem lists from i on, keeps it if the list is not empty,
// and goes on behind it. Cuts with the problems none, A, A, B give the runs 1 to 2 and 3 to 3. A
// sound cut between two faulty ones splits them into two runs.
std::vector<CutRun> FaultyRuns(const std::vector<CutOutcome>& cuts) {
  std::vector<CutRun> runs;
  for (std::size_t i = 0; i < cuts.size();) {
    std::size_t j = i;
    while (j + 1 < cuts.size() && cuts[j + 1].problems == cuts[i].problems) ++j;
    if (!cuts[i].problems.empty()) runs.push_back({i, j});
    i = j + 1;
  }
  return runs;
}

// "after_ops 14" or "after_ops 14 to 15 (2 cuts)": the values as they go into device.toml.
std::string RunName(const std::vector<CutOutcome>& cuts, const CutRun& r) {
  const auto k = [&](std::size_t i) { return static_cast<unsigned long long>(cuts[i].afterOps); };
  if (r.first == r.last) return Format("after_ops %llu", k(r.first));
  // The count is of cuts tried, not of operations: cuts at 1, 6 and 11 read "after_ops 1 to 11 (3
  // cuts)".
  return Format("after_ops %llu to %llu (%s cuts)", k(r.first), k(r.last),
                Grouped(r.last - r.first + 1).c_str());
}

// Gives one fault per run, told by the run's first problem; PrintSweep lists the others. front()
// is valid because FaultyRuns leaves out cuts without problems.
std::vector<PackageFault> SweepFaults(const SweepResult& s) {
  std::vector<PackageFault> out;
  for (const CutRun& r : FaultyRuns(s.cuts)) {
    const PackageFault& p = s.cuts[r.first].problems.front();
    out.push_back({p.part, p.file, RunName(s.cuts, r) + ": " + p.what});
  }
  return out;
}

// Counts single cuts, not runs: the problems none, A, A, B make three.
std::size_t FaultyCuts(const SweepResult& s) {
  std::size_t n = 0;
  for (const CutOutcome& c : s.cuts) n += c.problems.empty() ? 0 : 1;
  return n;
}

// The cuts right after which the boot chain was broken. first and last mean something only when
// cuts is not 0.
struct Exposure {
  std::size_t cuts = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

Exposure BrokenChains(const SweepResult& s) {
  Exposure e;
  for (const CutOutcome& c : s.cuts) {
    if (!c.bootChainBroken) continue;
    // The count before the increment is 0 just once, so first keeps the earliest cut while last
    // moves on. Broken chains at 3, 4 and 9 give 3 cuts from 3 to 9, though not each cut between
    // is broken.
    if (e.cuts++ == 0) e.first = c.afterOps;
    e.last = c.afterOps;
  }
  return e;
}

void PrintLines(const char* title, const std::vector<std::string>& lines) {
  std::printf("%s", title);
  for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
}

void PrintSweep(const SweepResult& s) {
  std::printf(
      "\npower-cut sweep: the reference boot did %s mutating operations; %s cuts tried, each "
      "followed by a recovery boot\n",
      Grouped(s.referenceOps).c_str(), Grouped(s.cuts.size()).c_str());
  if (s.shardCount > 1) {
    std::printf("  shard %u of %u: %s of the sweep's %s cuts", s.shardIndex, s.shardCount,
                Grouped(s.cuts.size()).c_str(), Grouped(s.cutsTotal).c_str());
    // A shard can hold no cuts at all, and front() and back() need at least one.
    if (!s.cuts.empty()) {
      std::printf(", after_ops %llu to %llu",
                  static_cast<unsigned long long>(s.cuts.front().afterOps),
                  static_cast<unsigned long long>(s.cuts.back().afterOps));
    }
    std::printf("; join the shards' --json results with qelmtool sweep-merge\n");
  }
  for (const CutRun& r : FaultyRuns(s.cuts)) {
    std::printf("  %s:\n", RunName(s.cuts, r).c_str());
    // The cuts of a run have equal problems, so those of the first speak for the whole run.
    for (const PackageFault& p : s.cuts[r.first].problems) std::printf("    %s\n", p.what.c_str());
  }
  const Exposure e = BrokenChains(s);
  // Exposure is told for information and adds no fault: FaultyCuts and SweepFaults look at the
  // problems alone.
  if (e.cuts != 0) {
    std::printf(
        "  exposure: after %s of the cuts (between after_ops %llu and %llu) the flash holds "
        "neither the old nor the new bootloader, TOC and OS image until the recovery boot "
        "rewrites them; a device whose OS cannot start from it there would not get to that "
        "boot\n",
        Grouped(e.cuts).c_str(), static_cast<unsigned long long>(e.first),
        static_cast<unsigned long long>(e.last));
  }
  if (FaultyCuts(s) == 0) {
    std::printf("  every cut leaves the old or the new content after the recovery boot\n");
  }
}

// cuts_tried, faulty_cuts and the exposure are derived from the cuts for the reader's sake.
// ReadTryJson passes over them, and they are reckoned anew when a result is written again.
ordered_json SweepJson(const SweepResult& s) {
  ordered_json j;
  j["reference_ops"] = s.referenceOps;
  j["step"] = s.step;
  j["cuts_total"] = s.cutsTotal;
  j["shard"] = {{"index", s.shardIndex}, {"count", s.shardCount}};
  j["fingerprint"] = {{"package", s.packageFingerprint}, {"device", s.deviceFingerprint}};
  j["cuts_tried"] = s.cuts.size();
  j["faulty_cuts"] = FaultyCuts(s);
  const Exposure e = BrokenChains(s);
  ordered_json exposure;
  exposure["cuts"] = e.cuts;
  // Without a broken chain the two bounds are left out, since a 0 would look like a real
  // after_ops.
  if (e.cuts != 0) {
    exposure["first_after_ops"] = e.first;
    exposure["last_after_ops"] = e.last;
  }
  j["boot_chain_broken"] = exposure;
  ordered_json cuts = ordered_json::array();
  for (const CutOutcome& c : s.cuts) {
    ordered_json e2;
    e2["after_ops"] = c.afterOps;
    e2["verdict"] = c.problems.empty() ? "ok" : "fault";
    e2["boot_chain_broken"] = c.bootChainBroken;
    e2["problems"] = FaultsJson(c.problems);
    // The digest travels as hexadecimal text; ReadTryJson turns it back into a number with base
    // 16, so the two must agree.
    e2["recovery_digest"] = HashHex(c.recoveryDigest);
    cuts.push_back(std::move(e2));
  }
  j["cuts"] = std::move(cuts);
  return j;
}

// The text report on stdout; the exit code of try.
int PrintTryReport(const TryReport& r, const std::vector<PackageFault>& faults) {
  std::printf("try of %s on a copy of %s (the device folder itself is left as it is)\n",
              r.folder.c_str(), r.device.c_str());
  for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
  std::printf("\n");
  for (const std::string& l : r.boot.lines) std::printf("%s\n", l.c_str());
  PrintLines("\nTOC before:\n", r.tocBefore);
  if (r.tocAfter == r.tocBefore) {
    std::printf("TOC after: unchanged\n");
  } else {
    PrintLines("TOC after:\n", r.tocAfter);
  }
  if (r.nandChanges.empty()) {
    std::printf("\n\\NAND: unchanged\n");
  } else {
    std::printf("\n\\NAND: %s %s (+ added, - removed, ~ changed)\n",
                Grouped(r.nandChanges.size()).c_str(),
                r.nandChanges.size() == 1 ? "change" : "changes");
    for (std::size_t i = 0; i < r.nandChanges.size() && i < kChangesShown; ++i) {
      std::printf("  %s\n", r.nandChanges[i].c_str());
    }
    // With 43 changes, 40 are listed and the last line tells of 3 more.
    if (r.nandChanges.size() > kChangesShown) {
      std::printf("  ... %s more\n", Grouped(r.nandChanges.size() - kChangesShown).c_str());
    }
  }
  std::printf("update folder: %s\n", r.updateFolderRemoved ? "removed" : "still on the flash disk");
  // Maps are optional. TryJson uses the same condition for its "maps" key, and ReadTryJson accepts
  // a result without it.
  if (!r.mapBefore.empty() || !r.mapAfter.empty()) {
    std::printf("\nNAND before the boot:\n");
    for (const std::string& l : r.mapBefore) std::printf("%s\n", l.c_str());
    std::printf("\nNAND after the boot:\n");
    for (const std::string& l : r.mapAfter) std::printf("%s\n", l.c_str());
  }
  if (r.sweep.has_value()) PrintSweep(*r.sweep);
  // Sweep faults show up here in short, one line per run, after PrintSweep has given their
  // details.
  if (!faults.empty()) {
    std::printf("\nfaults:\n");
    for (const PackageFault& f : faults) std::printf("  - %s\n", f.what.c_str());
    return kExitFault;
  }
  std::printf("\nverdict: the device took the package as intended\n");
  return kExitOk;
}

// The report as one JSON object (pretty-printed, with its line break).
std::string TryJson(const TryReport& r, const std::vector<PackageFault>& faults) {
  // ordered_json keeps the keys in the order they are set, so the order of these statements is the
  // order in the output.
  ordered_json j;
  j["command"] = "try";
  j["verdict"] = faults.empty() ? "ok" : "fault";
  j["folder"] = r.folder;
  j["device"] = r.device;
  // This list joins the faults of the boot and the sweep, while boot.faults below has the boot's
  // alone. ReadTryJson restores the latter and the cuts, from which TryFaults can build the joined
  // list again.
  j["faults"] = FaultsJson(faults);
  j["notes"] = r.notes;
  ordered_json boot;
  boot["summary"] = r.boot.lines;
  boot["faults"] = FaultsJson(r.boot.faults);
  boot["ops"] = r.boot.ops;
  boot["power_cut"] = r.boot.powerCut;
  boot["cues"] = r.boot.cues;
  boot["reboot_requested"] = r.boot.rebootRequested;
  ordered_json braille = ordered_json::array();
  for (const BrailleLine& b : r.boot.braille)
    braille.push_back({{"cells", b.cells}, {"text", b.text}});
  boot["braille"] = std::move(braille);
  boot["started"] = r.boot.started;
  boot["violations"] = r.boot.violations;
  j["boot"] = std::move(boot);
  j["toc"] = {{"before", r.tocBefore}, {"after", r.tocAfter}};
  j["nand_changes"] = r.nandChanges;
  // ReadTryJson compares this value with "removed" and takes any other text as not removed, so the
  // word must stay the same in both places.
  j["update_folder"] = r.updateFolderRemoved ? "removed" : "still on the flash disk";
  if (!r.mapBefore.empty() || !r.mapAfter.empty()) {
    j["maps"] = {{"before", r.mapBefore}, {"after", r.mapAfter}};
  }
  if (r.sweep.has_value()) j["sweep"] = SweepJson(*r.sweep);
  return j.dump(2) + "\n";
}

// A whole number of the result that must lie within 0..max; anything else (a negative number, a
// fraction, a number beyond the range) is not what try wrote.
std::uint64_t Whole(const json& j, const char* name, std::uint64_t max) {
  const json& v = j.at(name);
  // The type is tested before the value is fetched, because get would convert a negative number or
  // a fraction without complaint. Thus -1 and 1.5 are refused whatever max is. The exception ends
  // up in ReadTryJson's handler, as does the one at() throws for a missing name.
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) {
    throw std::out_of_range(std::string("'") + name + "' is no whole number from 0 to " +
                            std::to_string(max));
  }
  return v.get<std::uint64_t>();
}

// The conversion of -1 gives the greatest 64-bit value. With it as max the range test cannot fail
// and the type test alone decides.
constexpr std::uint64_t kMaxU64 = static_cast<std::uint64_t>(-1);
constexpr std::uint64_t kMaxU32 = 0xFFFFFFFFu;

}  // namespace

// Boot faults come first, then one fault for each faulty run of the sweep. An empty list is what
// makes the verdict "ok".
std::vector<PackageFault> TryFaults(const TryReport& r) {
  std::vector<PackageFault> out = r.boot.faults;
  if (r.sweep.has_value()) {
    for (PackageFault& f : SweepFaults(*r.sweep)) out.push_back(std::move(f));
  }
  return out;
}

int EmitTryReport(const TryReport& r, bool json) {
  const std::vector<PackageFault> faults = TryFaults(r);
  if (!json) return PrintTryReport(r, faults);
  std::fputs(TryJson(r, faults).c_str(), stdout);
  return faults.empty() ? kExitOk : kExitFault;
}

bool ReadTryJson(const std::string& text, TryReport* r, std::string* error) {
  // With exceptions switched off, text that is no JSON comes back as a discarded value, which has
  // to be tested before anything else.
  const json j = json::parse(text, nullptr, false);
  // value() would throw for a "command" that is no string.
  if (j.is_discarded() || !j.is_object() || !j.contains("command") || j["command"] != "try") {
    *error = "not the JSON result of qelmtool try";
    return false;
  }
  // The readers below throw on a missing key, a wrong type or a number out of range, and one
  // handler turns that into the message. Since *r is filled step by step, it may hold part of a
  // result when false is returned.
  try {
    *r = TryReport{};
    r->folder = j.at("folder").get<std::string>();
    r->device = j.at("device").get<std::string>();
    r->notes = j.at("notes").get<std::vector<std::string>>();
    const json& boot = j.at("boot");
    r->boot.lines = boot.at("summary").get<std::vector<std::string>>();
    r->boot.faults = FaultsFromJson(boot.at("faults"));
    r->boot.ops = Whole(boot, "ops", kMaxU64);
    r->boot.powerCut = boot.at("power_cut").get<bool>();
    r->boot.cues = boot.at("cues").get<std::vector<std::string>>();
    r->boot.rebootRequested = boot.at("reboot_requested").get<bool>();
    for (const json& b : boot.at("braille")) {
      r->boot.braille.push_back(
          {b.at("cells").get<std::string>(), b.at("text").get<std::string>()});
    }
    r->boot.started = boot.at("started").get<std::vector<std::string>>();
    r->boot.violations = boot.at("violations").get<std::vector<std::string>>();
    r->tocBefore = j.at("toc").at("before").get<std::vector<std::string>>();
    r->tocAfter = j.at("toc").at("after").get<std::vector<std::string>>();
    r->nandChanges = j.at("nand_changes").get<std::vector<std::string>>();
    r->updateFolderRemoved = j.at("update_folder").get<std::string>() == "removed";
    if (j.contains("maps")) {
      r->mapBefore = j.at("maps").at("before").get<std::vector<std::string>>();
      r->mapAfter = j.at("maps").at("after").get<std::vector<std::string>>();
    }
    if (j.contains("sweep")) {
      const json& s = j.at("sweep");
      // Filled aside and moved into the report at the end, so that r->sweep is set only once the
      // whole sweep has been read.
      SweepResult sweep;
      sweep.referenceOps = Whole(s, "reference_ops", kMaxU64);
      sweep.step = Whole(s, "step", kMaxU64);
      sweep.cutsTotal = Whole(s, "cuts_total", kMaxU64);
      // The limit makes the narrowing cast exact: 4294967296 is refused here instead of turning
      // into 0.
      sweep.shardIndex = static_cast<std::uint32_t>(Whole(s.at("shard"), "index", kMaxU32));
      sweep.shardCount = static_cast<std::uint32_t>(Whole(s.at("shard"), "count", kMaxU32));
      sweep.packageFingerprint = s.at("fingerprint").at("package").get<std::string>();
      sweep.deviceFingerprint = s.at("fingerprint").at("device").get<std::string>();
      for (const json& c : s.at("cuts")) {
        CutOutcome cut;
        cut.afterOps = Whole(c, "after_ops", kMaxU64);
        cut.bootChainBroken = c.at("boot_chain_broken").get<bool>();
        cut.problems = FaultsFromJson(c.at("problems"));
        // Text that does not start with a hexadecimal number makes stoull throw, which the handler
        // below reports as a damaged result.
        cut.recoveryDigest = std::stoull(c.at("recovery_digest").get<std::string>(), nullptr, 16);
        sweep.cuts.push_back(std::move(cut));
      }
      r->sweep = std::move(sweep);
    }
  } catch (const std::exception& e) {
    *error = std::string("the JSON result of qelmtool try is incomplete or damaged: ") + e.what();
    return false;
  }
  return true;
}

// Takes the shards by value because one of them is moved into the result. *whole is written after
// all checks have passed, so it is left untouched when false is returned.
bool MergeShards(std::vector<TryReport> shards, TryReport* whole, std::string* error) {
  if (shards.empty()) {
    *error = "no shard results given";
    return false;
  }
  for (const TryReport& r : shards) {
    if (!r.sweep.has_value()) {
      *error = "a result without a power-cut sweep (made without --power-cut-sweep)";
      return false;
    }
  }
  const TryReport& firstReport = shards.front();
  const SweepResult& first = *firstReport.sweep;
  // Maps a shard's index to its place in the input. It puts the shards in order however they were
  // given, and emplace shows up duplicates.
  std::map<std::uint32_t, std::size_t> byIndex;
  for (std::size_t i = 0; i < shards.size(); ++i) {
    const SweepResult& s = *shards[i].sweep;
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
    // Index 0 is refused, and so is any index when the count is 0. Together with the test for
    // duplicates this means that byIndex can never hold more entries than shardCount.
    if (s.shardIndex < 1 || s.shardIndex > s.shardCount) {
      *error = Format("shard %u of %u is none: shards count from 1 to their number", s.shardIndex,
                      s.shardCount);
      return false;
    }
    if (!byIndex.emplace(s.shardIndex, i).second) {
      *error = Format("shard %u of %u is given twice", s.shardIndex, s.shardCount);
      return false;
    }
  }
  // What every shard ran before its cuts is one and the same boot; a shard that tells another
  // (a result edited, or made by another build) cannot be joined with the others.
  for (const auto& [k, i] : byIndex) {
    const TryReport& r = shards[i];
    // The first loop compared the sweeps with each other; this ties each sweep to the boot in the
    // same report.
    if (r.boot.ops != r.sweep->referenceOps) {
      *error = Format(
          "shard %u of %u is no result of try: its sweep counts %s operations of a "
          "reference boot that did %s",
          k, first.shardCount, Grouped(r.sweep->referenceOps).c_str(), Grouped(r.boot.ops).c_str());
      return false;
    }
    // folder, device, notes and maps are not compared, so shards may differ in them. The yardstick
    // is the report given first, whatever its index.
    if (!(r.boot == firstReport.boot) || r.tocBefore != firstReport.tocBefore ||
        r.tocAfter != firstReport.tocAfter || r.nandChanges != firstReport.nandChanges ||
        r.updateFolderRemoved != firstReport.updateFolderRemoved) {
      *error = Format("shard %u of %u tells another reference boot than shard %u of %u", k,
                      first.shardCount, firstReport.sweep->shardIndex, first.shardCount);
      return false;
    }
  }
  // The indices are distinct and lie within 1 to shardCount, so an equal number of entries means
  // that none is absent. For the same reason the subtraction below cannot wrap.
  if (byIndex.size() < first.shardCount) {
    // Named one by one up to a few; a count of millions is told as a number.
    constexpr std::size_t kNamed = 8;
    const std::uint64_t absent = first.shardCount - byIndex.size();
    std::vector<std::string> missing;
    // The 64-bit counter can go past the greatest 32-bit shardCount, where a 32-bit one would wrap
    // to 0. The search also ends once eight missing shards are found.
    for (std::uint64_t k = 1; k <= first.shardCount && missing.size() < kNamed; ++k) {
      if (byIndex.count(static_cast<std::uint32_t>(k)) == 0) missing.push_back(std::to_string(k));
    }
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // Missing shards 2, 5 and 7 read "2, 5 and 7". When more than eight are absent there is no
      // "and", as the message goes on with "...".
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
  // The claimed total must agree with the one reckoned from the operations and the step, because
  // the slices below are cut from it.
  if (first.step == 0 || first.cutsTotal != total) {
    *error = Format(
        "the shards are no results of try: a sweep of every %s-th cut of %s "
        "operations has %s cuts, not %s",
        Grouped(first.step).c_str(), Grouped(first.referenceOps).c_str(), Grouped(total).c_str(),
        Grouped(first.cutsTotal).c_str());
    return false;
  }
  // A copy, which keeps the step, the totals and the fingerprints that all shards share; only the
  // cuts and the shard numbers are replaced.
  SweepResult merged = first;
  merged.cuts.clear();
  // Going by index keeps after_ops rising across the joined cuts. FaultyRuns compares neighbours,
  // so a run split by a shard boundary becomes one again.
  for (const auto& [k, i] : byIndex) {
    const SweepResult& s = *shards[i].sweep;
    const auto [begin, end] = ShardBounds(total, k, s.shardCount);
    // The size is compared first, so a false claim about the sweep's length costs no loop over it.
    bool same = end - begin == s.cuts.size();
    // Cut number n of the sweep, counted from 0, lies at 1 + n * step. With a step of 4 and a
    // slice that begins at 3, the shard's first cut must be at 13.
    for (std::size_t c = 0; same && c < s.cuts.size(); ++c)
      same = s.cuts[c].afterOps == 1 + (begin + c) * first.step;
    if (!same) {
      *error = Format("shard %u of %u does not hold the cuts of its slice", k, s.shardCount);
      return false;
    }
    merged.cuts.insert(merged.cuts.end(), s.cuts.begin(), s.cuts.end());
  }
  // As shard 1 of 1 the result counts as a whole sweep, and PrintSweep leaves out its line about
  // shards.
  merged.shardIndex = 1;
  merged.shardCount = 1;
  *whole = std::move(shards[byIndex.begin()->second]);
  // Must follow the move above, which brings along the shard's own sweep with its slice alone. The
  // other fields of the result are those of shard 1.
  whole->sweep = std::move(merged);
  return true;
}

}  // namespace qelm::tool

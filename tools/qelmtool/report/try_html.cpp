/*
 * Turns a whole try report into one HTML page held in a string and writes it to a file in a single
 * step. TryHtml puts the parts in order: the verdict, the package and device, then the cut with
 * its boot and recovery or just the boot, and last the sweep. Each part is made by a function that
 * returns finished markup, so text from the report has to be escaped by the function that inserts
 * it. The class names, ids and data attributes in the markup are what the style and the script go
 * by, so the three have to be changed together.
 */
#include "qelmtool/report/try_html.h"

#include <algorithm>
#include <map>
#include <vector>

#include "common/file_bytes.h"
#include "common/text_format.h"
#include "common/version.h"
#include "qelmtool/inspect/markup_escape.h"
#include "qelmtool/inspect/nand_map_svg.h"
#include "qelmtool/inspect/toc_view.h"

namespace qelm::tool {

namespace {

using nlohmann::ordered_json;

// Braille lines shown at each end of a long progress, and changes of "\NAND" listed.
constexpr std::size_t kBrailleShown = 12;
// What lies beyond this many is summed up in one closing item, "... N more".
constexpr std::size_t kChangesShown = 200;
// The band of the sweep's cuts.
constexpr int kBandWidth = 960;
constexpr int kBandHeight = 34;
// The table of every cut is shown open up to this many cuts.
constexpr std::size_t kCutsOpen = 100;

// Text from the report goes through this on its way into the markup. The result also lands inside
// double-quoted attributes (class, data-text), so the escaping has to cover quotes as well as
// angle brackets and ampersands. Escaping twice would show the entities to the reader, so helpers
// that return markup, such as Problems and FaultItem, must not be wrapped in it again.
std::string E(const std::string& s) {
  return EscapeMarkup(s);
}

// The colours hang on class names that the code below writes: a stage's result ("done", "failed",
// "cut") and the kinds CutClass returns ("fault", "exposed"). A stage result with no rule of its
// own, such as "skipped", keeps the grey of the base rule. The text goes into the page unescaped,
// so it must not contain a closing style tag.
constexpr char kStyle[] = R"(
:root { --ok: #1a7f37; --ok-bg: #dafbe1; --fault: #cf222e; --fault-bg: #ffebe9;
  --exposed: #9a6700; --exposed-bg: #fff8c5; --skipped: #6e7781; --line: #d0d7de;
  --text: #1f2328; --muted: #57606a; --panel: #f6f8fa; }
* { box-sizing: border-box; }
body { margin: 0; font: 14px/1.45 "DejaVu Sans", Verdana, sans-serif; color: var(--text);
  background: #ffffff; }
main { max-width: 1100px; margin: 0 auto; padding: 0 24px 40px; }
h1 { font-size: 24px; margin: 0 0 6px; }
h2 { font-size: 18px; margin: 32px 0 10px; padding-bottom: 4px; border-bottom: 1px solid var(--line); }
h3 { font-size: 15px; margin: 20px 0 8px; }
code, pre, .mono { font-family: "DejaVu Sans Mono", Menlo, monospace; font-size: 12.5px; }
pre { margin: 0; padding: 8px 10px; background: var(--panel); border: 1px solid var(--line);
  border-radius: 6px; overflow-x: auto; white-space: pre; }
.verdict { padding: 20px 0; border-bottom: 4px solid; }
.verdict > div { max-width: 1100px; margin: 0 auto; padding: 0 24px; }
.verdict.ok { background: var(--ok-bg); border-color: var(--ok); }
.verdict.fault { background: var(--fault-bg); border-color: var(--fault); }
.verdict .mark { display: inline-block; width: 30px; height: 30px; border-radius: 50%;
  color: #fff; text-align: center; line-height: 30px; font-weight: bold; margin-right: 10px;
  vertical-align: middle; }
.verdict.ok .mark { background: var(--ok); }
.verdict.fault .mark { background: var(--fault); }
.verdict h1 { display: inline; vertical-align: middle; }
.faults { margin: 12px 0 0; padding-left: 20px; }
.faults li { margin: 4px 0; }
.code { display: inline-block; padding: 0 6px; border-radius: 10px; background: #ffffff;
  border: 1px solid var(--fault); color: var(--fault); font-size: 12px; margin-right: 6px; }
.part { color: var(--muted); margin-right: 4px; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 4px 16px; margin: 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; }
.timeline { list-style: none; margin: 0; padding: 0 0 0 18px; border-left: 3px solid var(--line); }
.timeline > li { position: relative; margin: 0 0 10px; }
.timeline > li::before { content: ""; position: absolute; left: -27px; top: 7px; width: 15px;
  height: 15px; border-radius: 50%; background: var(--skipped); border: 2px solid #fff; }
.timeline > li.done::before { background: var(--ok); }
.timeline > li.failed::before, .timeline > li.cut::before { background: var(--fault); }
summary { cursor: pointer; padding: 3px 0; }
.stage-name { font-weight: bold; margin-right: 8px; }
.result { display: inline-block; min-width: 58px; text-align: center; font-size: 12px;
  padding: 0 6px; border-radius: 10px; margin-right: 8px; color: #fff;
  background: var(--skipped); }
.result.done { background: var(--ok); }
.result.failed, .result.cut { background: var(--fault); }
.lines { color: var(--muted); font-size: 12px; margin-left: 6px; }
.gap { color: var(--muted); font-style: italic; }
table { border-collapse: collapse; margin: 4px 0; }
th, td { border: 1px solid var(--line); padding: 4px 8px; text-align: left; vertical-align: top;
  overflow-wrap: break-word; }
td.nowrap { white-space: nowrap; }
th { background: var(--panel); font-weight: normal; color: var(--muted); }
td.differs { background: var(--exposed-bg); }
.braille td.cells { font-size: 22px; letter-spacing: 1px; line-height: 1.2;
  font-family: "DejaVu Sans", sans-serif; }
.picture { overflow-x: auto; border: 1px solid var(--line); border-radius: 6px; padding: 6px;
  background: #fff; }
.picture svg { display: block; width: 100%; height: auto; max-width: max-content; }
ul.changes { columns: 2; margin: 0; padding-left: 18px; }
.band { display: block; margin: 8px 0 4px; }
.key span { display: inline-block; margin-right: 16px; }
.key i { display: inline-block; width: 12px; height: 12px; margin-right: 5px;
  vertical-align: -1px; border-radius: 2px; }
tr.cut.fault td { background: var(--fault-bg); }
tr.cut.exposed td { background: var(--exposed-bg); }
button { font: inherit; font-size: 12px; padding: 1px 8px; margin-left: 6px; cursor: pointer;
  border: 1px solid var(--line); border-radius: 4px; background: #fff; }
.filters button.on { background: var(--text); color: #fff; }
footer { margin-top: 40px; color: var(--muted); font-size: 12px; }
)";

// Keeps the page's few conveniences (filtering the cuts, copying a command) working without any
// network or other file; the page reads as well without it.
constexpr char kScript[] = R"(
(function () {
  var rows = Array.prototype.slice.call(document.querySelectorAll('tr.cut'));
  var shown = document.getElementById('cuts-shown');
  function show(kind) {
    var n = 0;
    rows.forEach(function (r) {
      var on = kind === 'all' || r.classList.contains(kind);
      r.style.display = on ? '' : 'none';
      if (on) n++;
    });
    if (shown) shown.textContent = n + ' of ' + rows.length + ' cuts shown';
    document.querySelectorAll('.filters button').forEach(function (b) {
      b.classList.toggle('on', b.getAttribute('data-show') === kind);
    });
  }
  document.querySelectorAll('.filters button').forEach(function (b) {
    b.addEventListener('click', function () { show(b.getAttribute('data-show')); });
  });
  if (rows.length) show('all');
  document.querySelectorAll('button.copy').forEach(function (b) {
    b.addEventListener('click', function () {
      var text = b.getAttribute('data-text');
      if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(text).then(function () { b.textContent = 'copied'; },
                                                 function () { b.textContent = 'select it'; });
      } else {
        b.textContent = 'select it';
      }
    });
  });
  document.body.setAttribute('data-ready', '1');
})();
)";

// The file is named after the part only when there is one, so the label reads "part, file:" or
// just "part:". The same item serves the verdict's list and the list of a single boot.
std::string FaultItem(const PackageFault& f) {
  return "<li><span class=\"code\">" + E(f.code.text()) + "</span><span class=\"part\">" +
         E(f.part) + (f.file.empty() ? "" : ", " + E(f.file)) + ":</span> " + E(f.what) + "</li>\n";
}

// Takes the faults of the whole report, not of one boot, so a sweep with a faulty cut can turn the
// header red even where the reference boot went well. The data-verdict attribute says "ok" or
// "fault" for anything that reads the page without its styling.
std::string VerdictSection(const std::vector<PackageFault>& faults) {
  std::string s;
  if (faults.empty()) {
    s += "<header id=\"verdict\" class=\"verdict ok\" data-verdict=\"ok\"><div><span "
         "class=\"mark\">&#10003;</span><h1>The device took the package as intended</h1></div>"
         "</header>\n";
    return s;
  }
  s += "<header id=\"verdict\" class=\"verdict fault\" data-verdict=\"fault\"><div><span "
       "class=\"mark\">!</span><h1>" +
       Format("%s fault%s: the device did not take the package as intended",
              Grouped(faults.size()).c_str(), faults.size() == 1 ? "" : "s") +
       "</h1>\n<ul class=\"faults\">\n";
  for (const PackageFault& f : faults) s += FaultItem(f);
  s += "</ul></div></header>\n";
  return s;
}

// Fingerprints are shown only for a sweep, as the sweep result is what holds them. Each note
// becomes its own row, so several notes repeat the "note" label.
std::string PackageSection(const TryReport& r) {
  std::string s = "<h2>Package and device</h2>\n<dl class=\"facts\">\n";
  s += "<dt>package</dt><dd class=\"mono\">" + E(r.folder) + "</dd>\n";
  s += "<dt>device</dt><dd><span class=\"mono\">" + E(r.device) +
       "</span> (a copy was booted; the folder itself is left as it is)</dd>\n";
  if (r.sweep.has_value()) {
    const SweepResult& w = *r.sweep;
    s += "<dt>fingerprints</dt><dd class=\"mono\">package " + E(w.packageFingerprint) +
         ", device " + E(w.deviceFingerprint) + "</dd>\n";
  }
  for (const std::string& n : r.notes) s += "<dt>note</dt><dd>" + E(n) + "</dd>\n";
  s += "</dl>\n";
  return s;
}

// The result is used three times: as a class of the list item, which colours the dot on the
// timeline, as a class of the badge, and as the badge's text. The count shown is of the lines the
// stage wrote, not of those kept, so it can be far larger than what opens below it.
std::string StageItem(const BootStage& st) {
  std::string s = "<li class=\"stage " + E(st.result) +
                  "\"><details><summary><span "
                  "class=\"stage-name\">" +
                  E(st.name) + "</span><span class=\"result " + E(st.result) + "\">" +
                  E(st.result) + "</span>" + E(st.summary) + "<span class=\"lines\">" +
                  Format("%s trace line%s", Grouped(st.lines).c_str(), st.lines == 1 ? "" : "s") +
                  "</span></summary>\n<pre>";
  for (std::size_t i = 0; i < st.trace.size(); ++i) {
    // The check of leftOut comes first because gapAt is 0 when nothing was left out, and the
    // marker would otherwise stand before the first line. With leftOut 900 and gapAt 40, the
    // marker "... 900 lines left out ..." comes between trace[39] and trace[40]. It is printed
    // ahead of a kept line, so gapAt has to be less than the size of the trace for it to appear.
    if (st.leftOut != 0 && i == st.gapAt) {
      s += "<span class=\"gap\">" +
           Format("... %s lines left out ...", Grouped(st.leftOut).c_str()) + "</span>\n";
    }
    // Trace lines are kept without line ends, so each gets one here; the pre element shows it as a
    // break.
    s += E(st.trace[i]) + "\n";
  }
  s += "</pre></details></li>\n";
  return s;
}

std::string BrailleTable(const std::vector<BrailleLine>& lines) {
  if (lines.empty()) return "<p>No line was shown on the braille display.</p>\n";
  std::string s = Format("<p>%s line%s on the display:</p>\n", Grouped(lines.size()).c_str(),
                         lines.size() == 1 ? "" : "s");
  s += "<table class=\"braille\"><tr><th>#</th><th>cells</th><th>they read</th></tr>\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Long lists are cut in the middle only when they exceed both ends together, 24 lines. With 30
    // lines, rows 1 to 12 are written, then at i = 12 a row says "... 6 lines more ...", i jumps
    // to 18, and rows 19 to 30 follow. The jump always goes forward, so the marker is written
    // once.
    if (lines.size() > 2 * kBrailleShown && i == kBrailleShown) {
      s += "<tr><td></td><td colspan=\"2\" class=\"gap\">" +
           Format("... %s lines more ...", Grouped(lines.size() - 2 * kBrailleShown).c_str()) +
           "</td></tr>\n";
      i = lines.size() - kBrailleShown;
    }
    // The number is the line's place in the whole progress, so the rows after a gap carry on with
    // their true numbers.
    s += Format("<tr><td>%zu</td><td class=\"cells\">", i + 1) + E(lines[i].cells) +
         "</td><td class=\"mono\">" + E(lines[i].text) + "</td></tr>\n";
  }
  s += "</table>\n";
  return s;
}

// Numbers get eight hex digits, so 4096 reads 0x00001000. Anything else, including the null that
// stands for an absent field, becomes a dash.
std::string Hex32(const ordered_json& v) {
  return v.is_number() ? Format("0x%08X", v.get<std::uint32_t>()) : std::string("-");
}

// Strings are taken out by value because dump() would put them in quotes. The result is plain
// text, not markup, so the caller still has to escape it.
std::string Plain(const ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  if (v.is_null()) return "-";
  return v.dump();
}

// The rows of the TOC that an update changes, before and after side by side.
std::string TocTable(const ordered_json& before, const ordered_json& after) {
  struct Row {
    std::string name;
    std::string before;
    std::string after;
  };
  // Gives one TOC's column as display text, one entry per row and in the order of the names below.
  // It runs once for each side, which is what lets the rows be compared by index.
  const auto fields = [](const ordered_json& t) {
    // Null for what the object does not hold, so that the table never reads past it whoever
    // wrote it.
    const auto at = [&t](const char* pointer) {
      // The type is checked first because value() throws on JSON that is not an object; on an
      // object it gives the null default when the path leads nowhere.
      return t.is_object() ? t.value(ordered_json::json_pointer(pointer), ordered_json())
                           : ordered_json();
    };
    std::vector<std::string> v;
    const ordered_json valid = at("/valid");
    const bool isValid = valid.is_boolean() && valid.get<bool>();
    // A refused page shows its reason in this row, and the rows after it show dashes. If no reason
    // was stored, the text is "no: -".
    v.push_back(isValid ? "yes" : "no: " + Plain(at("/reason")));
    // The fields of a page the shell refuses (an erased one, say) mean nothing to it.
    const bool read = isValid && at("/slots").is_array();
    // From here on each push must happen whether or not the page was read, with a dash in place of
    // a value. Leaving one out would shift the later values against their names.
    v.push_back(read ? Plain(at("/slots/3/signature_text")) : "-");
    v.push_back(read ? Plain(at("/slots/3/name")) : "-");
    v.push_back(read ? Plain(at("/slots/3/ttl_sectors")) : "-");
    v.push_back(read ? Hex32(at("/slots/3/load_address")) : "-");
    v.push_back(read ? Hex32(at("/slots/3/jump_address")) : "-");
    v.push_back(read ? Hex32(at("/slots/0/version")) : "-");
    v.push_back(read ? Plain(at("/boot_cfg/serial_digits")) : "-");
    v.push_back(read ? Plain(at("/boot_cfg/mac_address")) : "-");
    return v;
  };
  // Paired by position with what the fields lambda returns: nine names for nine entries. A new row
  // needs an entry in both, at the same place.
  const char* names[] = {"valid",
                         "OS slot 3: signature",
                         "OS slot 3: name",
                         "OS slot 3: pages (ttl_sectors)",
                         "OS slot 3: load address",
                         "OS slot 3: jump address",
                         "bootloader slot 0: version",
                         "serial",
                         "MAC"};
  const std::vector<std::string> b = fields(before);
  const std::vector<std::string> a = fields(after);
  std::string s = "<table class=\"toc\"><tr><th>field</th><th>before</th><th>after</th></tr>\n";
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Compares the text as displayed, and marks only the cell of the "after" column. When the TOC
    // was refused before the boot and is valid after it, a row goes from a dash to a value and is
    // marked too.
    const bool differs = b[i] != a[i];
    s += "<tr><th>" + E(names[i]) + "</th><td class=\"mono\">" + E(b[i]) + "</td><td class=\"mono" +
         std::string(differs ? " differs" : "") + "\">" + E(a[i]) + "</td></tr>\n";
  }
  s += "</table>\n";
  return s;
}

// The SVG of a map without its XML declaration, for a page that holds it inline.
std::string InlineSvg(const std::string& svg) {
  // Drops whatever stands ahead of the root element, as an XML declaration has no place inside an
  // HTML body. Text without such an element is passed on whole.
  const std::size_t start = svg.find("<svg");
  return start == std::string::npos ? svg : svg.substr(start);
}

// Can appear twice on a page, once for the boot and once for the recovery, so each call needs an
// id of its own. The title is escaped here but the id is not, so the id has to be a plain literal.
std::string BootSection(const BootView& v, const std::string& title, const std::string& id) {
  const BootSummary& b = v.summary;
  std::string s = "<section class=\"boot\" id=\"" + id + "\">\n<h2>" + E(title) + "</h2>\n";
  s += "<dl class=\"facts\">\n";
  // The name of the operation the cut came before is shown only when the power was cut, since it
  // is not set otherwise.
  s += "<dt>operations</dt><dd>" + Format("%s mutating operations", Grouped(b.ops).c_str()) +
       (b.powerCut ? "; then the power went, before " + E(b.cutBefore) : std::string()) + "</dd>\n";
  s += "<dt>cues</dt><dd>" + E(Joined(b.cues)) + "</dd>\n";
  s +=
      std::string("<dt>reboot requested</dt><dd>") + (b.rebootRequested ? "yes" : "no") + "</dd>\n";
  s += "<dt>started</dt><dd class=\"mono\">" +
       (b.started.empty() ? std::string("nothing") : E(Joined(b.started))) + "</dd>\n";
  s += "<dt>update folder</dt><dd>" +
       std::string(v.updateFolderRemoved ? "removed" : "still on the flash disk") + "</dd>\n";
  for (const std::string& x : b.violations) s += "<dt>violation</dt><dd>" + E(x) + "</dd>\n";
  s += "</dl>\n";
  // These are the faults of this one boot and the heading is left out when there are none; the
  // verdict at the top of the page covers the report as a whole.
  if (!b.faults.empty()) {
    s += "<h3>What went wrong in this boot</h3>\n<ul class=\"faults\">\n";
    for (const PackageFault& f : b.faults) s += FaultItem(f);
    s += "</ul>\n";
  }
  s += "<h3>Stages</h3>\n<ol class=\"timeline\">\n";
  for (const BootStage& st : v.stages) s += StageItem(st);
  s += "</ol>\n";
  s += "<h3>Braille display</h3>\n" + BrailleTable(b.braille);
  s += "<h3>TOC</h3>\n" + TocTable(v.tocBefore, v.tocAfter);
  // Needs both maps, since the picture draws them as a pair and marks the blocks that changed. The
  // SVG is already markup, so it goes in without escaping.
  if (v.mapBefore.has_value() && v.mapAfter.has_value()) {
    s += "<h3>NAND before and after</h3>\n<div class=\"picture\">" +
         InlineSvg(NandMapPairSvg(v.mapBefore->map, v.mapAfter->map, v.changedBlocks,
                                  "NAND of " + v.mapAfter->shown)) +
         "</div>\n";
  }
  s += "<h3>\\NAND</h3>\n";
  if (v.nandChanges.empty()) {
    s += "<p>unchanged</p>\n";
  } else {
    s += Format(
        "<p>%s change%s (+ added, - removed, ~ changed):</p>\n<ul class=\"changes "
        "mono\">\n",
        Grouped(v.nandChanges.size()).c_str(), v.nandChanges.size() == 1 ? "" : "s");
    // With 230 changes, 200 are listed and a last item says "... 30 more".
    for (std::size_t i = 0; i < v.nandChanges.size() && i < kChangesShown; ++i) {
      s += "<li>" + E(v.nandChanges[i]) + "</li>\n";
    }
    if (v.nandChanges.size() > kChangesShown) {
      s += "<li class=\"gap\">" +
           Format("... %s more", Grouped(v.nandChanges.size() - kChangesShown).c_str()) + "</li>\n";
    }
    s += "</ul>\n";
  }
  s += "</section>\n";
  return s;
}

// Problems left after the recovery outweigh a boot chain that was broken for a while, so a cut
// with both counts as "fault". The returned word serves as a row's CSS class, as what the filter
// buttons match, and as a key of the colour table in CutBand, so a new kind has to be added in
// those places too.
const char* CutClass(const CutOutcome& c) {
  if (!c.problems.empty()) return "fault";
  return c.bootChainBroken ? "exposed" : "ok";
}

// Tests the same conditions in the same order as CutClass, so that a row's wording cannot disagree
// with its colour.
const char* CutResult(const CutOutcome& c) {
  if (!c.problems.empty()) return "faulty";
  return c.bootChainBroken ? "recovered, exposed" : "recovered";
}

// The script reads the attribute back through the DOM, where the entities are already resolved, so
// what lands on the clipboard is the command as it was before escaping.
std::string CopyButton(const std::string& text) {
  return "<button class=\"copy\" type=\"button\" data-text=\"" + E(text) + "\">copy</button>";
}

// Returns finished markup, one block per problem, and an empty string for a cut without any, which
// leaves its table cell blank.
std::string Problems(const CutOutcome& c) {
  std::string s;
  for (const PackageFault& p : c.problems) {
    s += "<div><span class=\"code\">" + E(p.code.text()) + "</span>" + E(p.what) + "</div>";
  }
  return s;
}

// The cuts over the operations of the reference boot: recovered, exposed, faulty; a run of cuts
// of one kind is one stripe, and a faulty cut is always wide enough to see and links to its row.
std::string CutBand(const SweepResult& w) {
  // At least 2, because the scale below divides by ops - 1, which would be zero for a boot of a
  // single operation.
  const std::uint64_t ops = std::max<std::uint64_t>(w.referenceOps, 2);
  // Maps an operation count to a horizontal place, with 1 at the left edge and the last operation
  // at the right. For 961 operations, 1 gives 0, 481 gives 480 and 961 gives 960.
  const auto x = [&](std::uint64_t afterOps) {
    return static_cast<double>(afterOps - 1) * kBandWidth / static_cast<double>(ops - 1);
  };
  // The drawing is 18 units taller than the band itself, which leaves room for the two labels
  // under it.
  std::string s = Format(
      "<svg class=\"band\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"11\" "
      "role=\"img\"><title>the cuts over the operations of the boot</title>\n",
      kBandWidth, kBandHeight + 18, kBandWidth, kBandHeight + 18);
  s += Format("<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#eaeef2\"/>\n", kBandWidth,
              kBandHeight);
  // Holds a colour for each word CutClass can return; the lookup uses at(), which throws for a
  // word that is not here.
  const std::map<std::string, const char*> colour = {
      {"ok", "#2da44e"}, {"exposed", "#d4a72c"}, {"fault", "#cf222e"}};
  // Has no increment of its own: each pass handles a whole run from i to j and goes on at j + 1.
  // This relies on the cuts being in ascending order of afterOps.
  for (std::size_t i = 0; i < w.cuts.size();) {
    std::size_t j = i;
    const std::string kind = CutClass(w.cuts[i]);
    // A run goes on while the kind stays the same and the next cut is no more than one step away.
    // With a step of 10, cuts after 1, 11 and 21 operations join into one stripe. With a step of 1
    // and cuts after 1, 5 and 9, as a shard may have them, each stays alone and the grey between
    // them shows what was not tried here.
    while (j + 1 < w.cuts.size() && kind == CutClass(w.cuts[j + 1]) &&
           w.cuts[j + 1].afterOps <= w.cuts[j].afterOps + w.step) {
      ++j;
    }
    const double from = x(w.cuts[i].afterOps);
    // Stretches the run by about one step past its last cut, so that neighbouring runs meet
    // instead of leaving a gap. For 961 operations and a step of 1 that adds just under one unit,
    // and a lone cut is then widened to the minimum of 1.0 below.
    const double to = x(w.cuts[j].afterOps) + static_cast<double>(kBandWidth) / ops * w.step;
    s += Format(
        "<rect x=\"%.1f\" y=\"0\" width=\"%.1f\" height=\"%d\" fill=\"%s\"><title>%s, "
        "after_ops %llu to %llu</title></rect>\n",
        from, std::max(to - from, 1.0), kBandHeight, colour.at(kind), CutResult(w.cuts[i]),
        static_cast<unsigned long long>(w.cuts[i].afterOps),
        static_cast<unsigned long long>(w.cuts[j].afterOps));
    i = j + 1;
  }
  // A second pass, because SVG paints later elements over earlier ones: the markers have to come
  // after the stripes to stay visible. Each is 3 units wide and starts one unit to the left of its
  // place, but not before 0. The link leads to the row id that SweepSection writes for the same
  // cut number.
  for (const CutOutcome& c : w.cuts) {
    if (c.problems.empty()) continue;
    s += Format(
        "<a href=\"#cut-%llu\"><rect x=\"%.1f\" y=\"0\" width=\"3\" height=\"%d\" "
        "fill=\"#cf222e\" stroke=\"#82071e\" stroke-width=\"0.5\"><title>cut %llu: "
        "faulty</title></rect></a>\n",
        static_cast<unsigned long long>(CutNumber(c)), std::max(x(c.afterOps) - 1, 0.0),
        kBandHeight, static_cast<unsigned long long>(CutNumber(c)));
  }
  s += Format("<text x=\"0\" y=\"%d\" fill=\"#57606a\">operation 1</text>", kBandHeight + 14);
  s += Format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" fill=\"#57606a\">operation %s</text>",
              kBandWidth, kBandHeight + 14, Grouped(w.referenceOps).c_str());
  s += "</svg>\n";
  return s;
}

std::string SweepSection(const TryReport& r, const SweepResult& w) {
  std::size_t faulty = 0;
  std::size_t exposed = 0;
  // The two counts never overlap, so the recovered ones can be found by subtraction. Of 100 cuts
  // with 3 faulty and 2 whose boot chain was broken, one of those being faulty as well, exposed is
  // 1 and recovered is 96.
  for (const CutOutcome& c : w.cuts) {
    faulty += c.problems.empty() ? 0 : 1;
    exposed += c.problems.empty() && c.bootChainBroken ? 1 : 0;
  }
  // The sentence grows with the sweep: a step above 1 adds "(every 10-th)", for instance, and more
  // than one shard adds which shard this is and the total of the whole sweep. The first count is
  // of the cuts held in this result.
  std::string s = "<section id=\"sweep\">\n<h2>Power-cut sweep</h2>\n";
  s += "<p>" +
       Format(
           "The reference boot did %s mutating operations; %s cuts were tried, each followed "
           "by a recovery boot",
           Grouped(w.referenceOps).c_str(), Grouped(w.cuts.size()).c_str()) +
       (w.step > 1 ? Format(" (every %llu-th)", static_cast<unsigned long long>(w.step))
                   : std::string()) +
       (w.shardCount > 1 ? Format(", shard %u of %u of the sweep's %s", w.shardIndex, w.shardCount,
                                  Grouped(w.cutsTotal).c_str())
                         : std::string()) +
       ".</p>\n";
  s += CutBand(w);
  s += "<p class=\"key\">" +
       Format("<span><i style=\"background:#2da44e\"></i>recovered: %s</span>",
              Grouped(w.cuts.size() - faulty - exposed).c_str()) +
       Format(
           "<span><i style=\"background:#d4a72c\"></i>recovered, boot chain exposed until the "
           "recovery: %s</span>",
           Grouped(exposed).c_str()) +
       Format("<span><i style=\"background:#cf222e\"></i>faulty: %s</span>",
              Grouped(faulty).c_str()) +
       "</p>\n";
  // Left out entirely when no cut is faulty. These cuts appear again in the full table below,
  // which is the one the band links to.
  if (faulty != 0) {
    s += "<h3>Faulty cuts, each with the command that makes it again</h3>\n<table "
         "class=\"faulty\"><tr><th>cut</th><th>before</th><th>what the recovery left</th></tr>\n";
    for (const CutOutcome& c : w.cuts) {
      if (c.problems.empty()) continue;
      const std::string command = ReproduceCommand(r, c);
      s +=
          Format("<tr><td rowspan=\"2\">%llu</td>", static_cast<unsigned long long>(CutNumber(c))) +
          "<td class=\"mono nowrap\">" + E(c.before) + "</td><td>" + Problems(c) +
          "</td></tr>\n<tr><td colspan=\"2\">made again by <code>" + E(command) + "</code>" +
          CopyButton(command) + "</td></tr>\n";
    }
    s += "</table>\n";
  }
  // A long sweep's every cut is there to look up, not to read through.
  s += std::string("<details id=\"every-cut\"") + (w.cuts.size() <= kCutsOpen ? " open" : "") +
       Format("><summary><h3 style=\"display:inline\">Every cut (%s)</h3></summary>\n",
              Grouped(w.cuts.size()).c_str());
  // The data-show values are compared with the class names of the rows, apart from "all", which
  // matches every row. The span stays empty until the script puts the count of visible rows into
  // it.
  s += "<p class=\"filters\">show <button type=\"button\" data-show=\"all\">all</button><button "
       "type=\"button\" data-show=\"fault\">faulty</button><button type=\"button\" "
       "data-show=\"exposed\">exposed</button> <span id=\"cuts-shown\"></span></p>\n";
  s += "<table id=\"cuts\"><tr><th>cut</th><th>after_ops</th><th>before</th><th>result</th>"
       "<th>what the recovery left</th></tr>\n";
  for (const CutOutcome& c : w.cuts) {
    // The "cut" class is how the script finds the rows and the second class is the kind it filters
    // by. The id takes the cut number, as the band's links do, while the afterOps count has a
    // column of its own.
    s += Format("<tr class=\"cut %s\" id=\"cut-%llu\"><td>%llu</td><td>%llu</td>", CutClass(c),
                static_cast<unsigned long long>(CutNumber(c)),
                static_cast<unsigned long long>(CutNumber(c)),
                static_cast<unsigned long long>(c.afterOps)) +
         "<td class=\"mono nowrap\">" + E(c.before) + "</td><td class=\"nowrap\">" + CutResult(c) +
         "</td><td>" + Problems(c) + "</td></tr>\n";
  }
  s += "</table>\n</details>\n</section>\n";
  return s;
}

// For a report on a single cut: shows the flash as the cut left it and then as the recovery left
// it, which are separate findings. A broken boot chain right after the cut can still end with no
// problems once the recovery has run.
std::string CutSection(const TryReport& r, const CutOutcome& c) {
  const std::string command = ReproduceCommand(r, c);
  std::string s =
      "<section id=\"cut\">\n<h2>" +
      Format("The cut before operation %llu", static_cast<unsigned long long>(CutNumber(c))) +
      "</h2>\n<dl class=\"facts\">\n";
  s += "<dt>before</dt><dd class=\"mono\">" + E(c.before) + "</dd>\n";
  s += Format("<dt>after_ops</dt><dd>%llu</dd>\n", static_cast<unsigned long long>(c.afterOps));
  s += std::string("<dt>right after the cut</dt><dd>") +
       (c.bootChainBroken ? "the flash held neither the old nor the new bootloader, TOC and OS "
                            "image"
                          : "the flash held the old or the new boot chain") +
       "</dd>\n";
  // An absence of problems is put into words here, unlike in the sweep's table, where the cell is
  // left blank.
  s += "<dt>after the recovery boot</dt><dd>" +
       (c.problems.empty() ? std::string("the device holds the old or the new content")
                           : Problems(c)) +
       "</dd>\n";
  s += "<dt>made again by</dt><dd><code>" + E(command) + "</code>" + CopyButton(command) +
       "</dd>\n</dl>\n</section>\n";
  return s;
}

}  // namespace

std::string TryHtml(const TryReport& r) {
  // The title's ending and the verdict header both use this one list, so a browser tab and the
  // page it belongs to say the same.
  const std::vector<PackageFault> faults = TryFaults(r);
  std::string title = "qelmtool try: " + r.folder + " on " + r.device;
  if (r.cut.has_value()) {
    title += Format(", cut %llu", static_cast<unsigned long long>(CutNumber(*r.cut)));
  }
  if (r.sweep.has_value()) title += ", power-cut sweep";
  std::string s = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  // Nothing leaves the page: no request of any kind, only its own style and script.
  s += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
       "'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n";
  s += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  s += "<title>" + E(title) + (faults.empty() ? " - ok" : " - fault") + "</title>\n";
  s += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  s += VerdictSection(faults);
  s += "<main>\n" + PackageSection(r);
  // With a cut, the main boot is the one that was interrupted, and the recovery follows when the
  // report has one. Without a cut, the same field holds the complete boot, called the reference
  // boot when a sweep was measured against it.
  if (r.cut.has_value()) {
    s += CutSection(r, *r.cut);
    s += BootSection(r.boot,
                     Format("The boot, with the power cut before operation %llu",
                            static_cast<unsigned long long>(CutNumber(*r.cut))),
                     "boot");
    if (r.recovery.has_value()) {
      s += BootSection(*r.recovery, "The recovery boot after the cut", "recovery");
    }
  } else {
    s += BootSection(r.boot, r.sweep.has_value() ? "The reference boot" : "The boot", "boot");
  }
  // Comes after the boot because the band and the counts refer to that reference boot's
  // operations.
  if (r.sweep.has_value()) s += SweepSection(r, *r.sweep);
  s += "<footer>Made by " + E(VersionLine("qelmtool")) +
       ". The page is self-contained: it loads nothing from anywhere.</footer>\n";
  // The script goes last in the body because it looks up the rows and buttons as soon as it runs;
  // placed higher, it would find none of them. It is inserted unescaped, so its text must not
  // contain a closing script tag.
  s += "</main>\n<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return s;
}

// The page is complete in memory before the file is touched, so a failure while building it leaves
// an existing report alone. A failed write returns false, with the message left in error by the
// writing function.
bool WriteHtmlReport(const TryReport& report, const std::filesystem::path& file,
                     std::string* error) {
  const std::string page = TryHtml(report);
  return WriteBytesAtomically(file, std::vector<std::uint8_t>(page.begin(), page.end()), error);
}

}  // namespace qelm::tool

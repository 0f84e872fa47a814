// The platform probe: a fixed sequence of platform calls whose observable results (success,
// error numbers, sizes, attributes, the order of directory entries, copy-progress reports, what
// the drivers answer, ...) are recorded one per line as "key: value". The same code runs on the
// device, under wine and over the simulated device, so that the reports of two of them can be
// held against each other fact by fact (qelmtool probe-compare).
//
// The probe changes nothing on the device but its report file: it works in a scratch folder on
// the flash disk, which it removes before and after, and asks the drivers only questions that
// change nothing (no erase, no write, no flag, no power or braille code).
#pragma once

#include "core/shell_state.h"
#include "platform/platform.h"
#include "platform/portable.h"
#include "probe/probe_report.h"

namespace qelm {
namespace probe {

const Char16 kReportFile[] = QTEXT("\\flashdisk\\qelmprobe.txt");
// The first line of every report; a new number marks a change of the facts' meaning or names. A
// key never holds ": ", which ends it: format 2 renamed the three "..., last error" keys, whose
// ": last error" had made a key that a reader could not tell from its value.
const char kFormatKey[] = "qelmprobe";
const char kFormatVersion[] = "2";

// The format line, then the file system's facts (probe/file_system_probe.h) and the drivers'
// (probe/device_probe.h).
void Observe(Context& ctx, Report& report);
// The report as kReportFile, replacing an earlier one; 1 when it was written whole.
int WriteReport(Platform& pf, const Report& report);

}  // namespace probe
}  // namespace qelm

// What became of a run of the installer, as data: a record per disk (runtime::DiskReport) and
// why the run ended when its disks do not say it. The summary on standard output, the lines
// on standard error and the JSON of --json are all made from it.
#pragma once

#include <string>
#include <vector>

#include "runtime/state.h"

namespace installer {

// Why the run ended other than by the operator's answer or at a disk whose record says it: at
// start-up, at a failure between disks, by a signal whose putting right left the files other
// than before the disk.
struct RunEnd {
    // What ended it: "the run ended at start-up", "another zapok is running on the BBS in
    // C:\BBS"; the failure behind it, said after it.
    std::string reason;
    runtime::FailureNote failure;
    // What stands at the names of an interrupted update, a line each, and the line after them.
    std::vector<std::string> findings;
    std::string closing;
};

struct RunReport {
    std::vector<runtime::DiskReport> disks;  // each disk begun, in turn
    std::vector<RunEnd> ends;                // at most one
    int signal = 0;                          // the signal that stopped the run, or 0
    int status = 1;                          // the exit status
};

// The summary: one line per disk, for standard output once the screen is given back.
std::string SummaryText(const RunReport& report);
// The lines for standard error: each disk that a failure ended or cut short, in the words of
// its summary line, then why the run ended. With `beside_summary` (standard error is read
// beside standard output) only what the summary does not say: why the run ended.
std::string StopText(const RunReport& report, bool beside_summary);
// The run as one JSON object in one line: its disks in a list (the keys are those of the
// manual page).
std::string RunJson(const RunReport& report);

// Writes the report once the screen is given back: the summary (with `json`, the JSON in its
// place) on standard output, and on standard error the lines of StopText, without what the
// summary said when the two streams lead to the same place (one terminal, one log), so that a
// person reads each fact once and a script that reads them apart still finds every failure on
// standard error. With `json` the JSON says it all, and standard error gets none of it.
void WriteRunReport(const RunReport& report, bool json);

}  // namespace installer

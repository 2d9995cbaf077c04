// The renderings of a run's report.
#include "installer/run_report.h"

#include <cstdio>

#include "installer/disk_loop.h"
#include "installer/json_writer.h"
#include "platform/disk/host_paths.h"

namespace installer {

using runtime::DiskReport;
using runtime::FailureNote;

namespace {

// Without a closing line the result is a single line and the findings are left out. With one, the
// reason line ends in a colon, each finding follows indented by two spaces, and the closing gets
// its own "zapok: " prefix.
std::string EndText(const RunEnd& end) {
    std::string text = "zapok: " + end.reason + FailureText(end.failure);
    if (end.closing.empty()) return text + "\n";
    text += ":\n";
    for (const std::string& finding : end.findings) text += "  " + finding + "\n";
    return text + "zapok: " + end.closing + "\n";
}

// The failure's parts, and the whole as the text says it.
void WriteFailure(const FailureNote& note, JsonWriter& json) {
    // FailureText can begin with ": " because the text lines append it straight to a reason. The
    // JSON value stands alone, so those two characters are cut off.
    const std::string text = FailureText(note);
    json.BeginObject()
        .Key("reason")
        .String(text.starts_with(": ") ? text.substr(2) : text)
        .Key("cause")
        .StringOrNull(note.cause)
        .Key("detail")
        .StringOrNull(note.status.ok() ? "" : note.status.detail())
        .Key("error");
    // The code is written only for a failed status, so a reader can tell a failure without an
    // error code from one that has a number.
    if (note.status.ok()) {
        json.Null();
    } else {
        json.Number(note.status.code());
    }
    json.Key("aftermath").StringOrNull(note.aftermath).EndObject();
}

void WriteDisk(const DiskReport& disk, JsonWriter& json) {
    json.BeginObject().Key("volume").StringOrNull(disk.volume);
    json.Key("cd_drive").StringOrNull(disk.cd_root.substr(0, 2));
    // The order of the tests matters: installed wins, and a disk that was committed but not
    // installed lacks only index files.
    json.Key("outcome").String(disk.installed   ? "installed"
                               : disk.committed ? "index files not all made"
                                                : "not installed");
    json.Key("areas");
    if (disk.committed) {
        // Both ends of the range belong to the disk, hence the + 1: first 14 and last 20 give a
        // count of 7.
        json.BeginObject()
            .Key("first")
            .Number(disk.first_area)
            .Key("last")
            .Number(disk.last_area)
            .Key("count")
            .Number(disk.last_area - disk.first_area + 1)
            .Key("inserted_at")
            .Number(disk.insert_at)
            .EndObject();
    } else {
        json.Null();
    }
    // The two paths are passed on only after the commit; before it an empty text takes their
    // place, so the keys are present for every disk.
    json.Key("lists").StringOrNull(disk.committed ? disk.list_dir : "");
    json.Key("index_files").StringOrNull(disk.committed ? disk.index_path : "");
    json.Key("run_ended_after_commit").Bool(disk.cut_short);
    json.Key("failure");
    if (TellsOfAFailure(disk) && !disk.failure.Empty()) {
        WriteFailure(disk.failure, json);
    } else {
        json.Null();
    }
    json.EndObject();
}

}  // namespace

std::string SummaryText(const RunReport& report) {
    std::string text;
    for (const DiskReport& disk : report.disks) text += SummaryLine(disk) + "\n";
    return text;
}

// A disk's failure line is the same SummaryLine that SummaryText prints, so it is skipped when
// both are read together. The run's end is told either way, as the summary lacks it.
std::string StopText(const RunReport& report, bool beside_summary) {
    std::string text;
    if (!beside_summary) {
        for (const DiskReport& disk : report.disks) {
            if (TellsOfAFailure(disk)) text += SummaryLine(disk) + "\n";
        }
    }
    for (const RunEnd& end : report.ends) text += EndText(end);
    return text;
}

std::string RunJson(const RunReport& report) {
    JsonWriter json;
    json.BeginObject().Key("disks").BeginArray();
    for (const DiskReport& disk : report.disks) WriteDisk(disk, json);
    json.EndArray().Key("ended");
    if (report.ends.empty()) {
        json.Null();
    } else {
        // RunReport holds at most one end, so the first is the whole story.
        const RunEnd& end = report.ends.front();
        json.BeginObject().Key("reason").String(end.reason).Key("failure");
        if (end.failure.Empty()) {
            json.Null();
        } else {
            WriteFailure(end.failure, json);
        }
        json.Key("findings").BeginArray();
        for (const std::string& finding : end.findings) json.String(finding);
        json.EndArray().Key("closing").StringOrNull(end.closing).EndObject();
    }
    json.Key("signal");
    json.NumberOrNull(report.signal);
    json.Key("status").Number(report.status).EndObject();
    return json.Text() + "\n";
}

void WriteRunReport(const RunReport& report, bool json) {
    std::fputs((json ? RunJson(report) : SummaryText(report)).c_str(), stdout);
    // Standard output may be buffered, so it is flushed before anything goes to standard error; in
    // a shared log the summary then comes first.
    std::fflush(stdout);
    if (json) return;
    // A run stopped by a signal counts as beside the summary even when the streams lead to
    // different places.
    const bool beside = report.signal != 0 || platform::StandardOutputAndErrorMeet();
    std::fputs(StopText(report, beside).c_str(), stderr);
}

}  // namespace installer

// The program entry.
#include "installer/program.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "installer/answers.h"
#include "installer/bbs_check.h"
#include "installer/bbs_undo.h"
#include "installer/command_line.h"
#include "installer/disk_loop.h"
#include "installer/narration.h"
#include "installer/run_report.h"
#include "installer/startup.h"
#include "platform/console/console.h"
#include "platform/console/stop_request.h"
#include "platform/console/unattended.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_paths.h"
#include "platform/machine/machine.h"
#include "platform/terminal/terminal.h"
#include "screen/answers.h"

namespace installer {

namespace {

// The build must define ZAPOK_VERSION as a string literal, because it is joined to "zapok " at
// compile time.
constexpr const char* Version = "zapok " ZAPOK_VERSION;

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 2;
}
int UsageError(const platform::Status& refusal) { return UsageError(refusal.detail()); }

// zapok --undo with the drives of a run: the BBS root from the first line of ZAPOK.CFG in the
// working directory, as a run takes it; only the drives given are mapped.
int UndoOfRun(const CommandLine& line, const std::string& here, const UndoRequest& request,
              std::string& out, std::string& err) {
    StartPlace place;
    platform::FileSystem drives;
    std::vector<std::string> notices;
    if (line.drives.empty()) {
        err =
            "zapok: --undo needs BBSROOT, or the drives of the run that installed the disk "
            "(--drive X=DIR), started where its ZAPOK.CFG is\n";
        return 2;
    }
    platform::Status status = FindStartPlace(line.drives, here, place);
    if (status.ok()) status = SetUpDrives(line.drives, place, drives, notices);
    if (!status.ok()) {
        err = status.detail() + "\n";
        return 2;
    }
    platform::TextReader config;
    std::string bbs_root;
    status = config.Open(drives, "ZAPOK.CFG");
    if (status.ok()) status = config.ReadLine(bbs_root);
    config.Close();
    if (!status.ok()) {
        std::string path = drives.CurrentDirectory();
        path += (path.ends_with('\\') ? "" : "\\") + std::string("ZAPOK.CFG");
        const std::string why = status.code() == platform::InputPastEndOfFile
                                    ? path + " is empty: its first line must name the BBS root"
                                    : (status.detail().starts_with(path)
                                           ? status.detail()
                                           : path + " cannot be read: " + status.detail()) +
                                          " (error " + std::to_string(status.code()) + ")";
        return RefuseUndo("--undo: " + why + "; nothing was undone", status, request, out, err);
    }
    return UndoLastDiskOfRun(drives, bbs_root, out, err, request);
}

// The largest answers file read: far more than nine answers and their comments take.
constexpr std::size_t MostAnswerBytes = 64 * 1024;

// The installer's run without the screen: the console shows nothing and gives Esc to every
// wait for a key, the answer book types every answer, a question it cannot answer ends its
// disk, and the steps are told on standard error. Signals are recorded and acted on between
// the steps, the files put right first, as at the screen.
int RunUnattended(platform::FileSystem& file_system, bool json) {
    platform::UnattendedBackend backend;
    platform::Console console(backend);
    platform::Attach(file_system, console);
    const platform::StopsRecorded stops;
    screen::Answers().SetUnattended(GiveUpUnanswered);
    ArmNarration([](std::string_view line) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        std::fflush(stderr);
    });
    int status = 1;
    std::string failure;
    try {
        status = RunInstaller();
    } catch (const std::exception& exception) {
        failure = exception.what();
    }
    ArmNarration(nullptr);
    screen::Answers().Clear();
    WriteRunReport(LastRun(), json);
    if (!failure.empty()) std::fprintf(stderr, "zapok: unexpected failure: %s\n", failure.c_str());
    return status;
}

}  // namespace

int RunProgram(int argc, char** argv, const TestAid& aid) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string here;
    if (!platform::HostWorkingDirectory(here).ok())
        return UsageError("zapok: the working directory cannot be read");

    CommandLine line;
    std::string error;
    if (const platform::Status parsed = ParseCommandLine(arguments, here, line); !parsed.ok()) {
        return UsageError(parsed);
    }
    if (line.help) {
        std::fputs((UsageText() + aid.help).c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("%s\n", Version);
        return 0;
    }
    if (!line.check.empty()) {
        // With the drives of the run, the disks' lists and index files are looked at through
        // them; the working directory need not be on one.
        platform::FileSystem drives;
        if (!line.drives.empty()) {
            StartPlace place;
            place.letter = line.drives.front().letter;
            std::vector<std::string> notices;
            if (const platform::Status set_up = SetUpDrives(line.drives, place, drives, notices);
                !set_up.ok()) {
                return UsageError(set_up);
            }
        }
        std::string report;
        const int status = CheckBbs(line.check, report, line.all, line.json,
                                    line.drives.empty() ? nullptr : &drives);
        std::fputs(report.c_str(), status == 2 ? stderr : stdout);
        return status;
    }
    if (aid.arm != nullptr && !aid.arm(error)) return UsageError("zapok: " + error);
    if (line.undo) {
        // Like --check without the screen, but with the fault injection of the test build.
        std::string out, err;
        // A stop by a signal is acted on between the undo's steps, the files put right first.
        const platform::StopsRecorded stops;
        const UndoRequest request{line.undo_disk, line.dry_run, line.json};
        const int status = line.undo_root.empty() ? UndoOfRun(line, here, request, out, err)
                                                  : UndoLastDisk(line.undo_root, out, err, request);
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
        return status;
    }

    // The answers are read and checked whole before anything is touched.
    const bool unattended =
        !line.answers.empty() && !platform::TerminalBackend::StandardStreamsAreTerminals();
    screen::Answers().Clear();
    if (!line.answers.empty()) {
        std::string text;
        const platform::Status read = platform::ReadHostFile(line.answers, MostAnswerBytes, text);
        if (!read.ok()) {
            return UsageError("zapok: --answers " + read.detail());
        }
        screen::AnswerBook book;
        if (const platform::Status parsed = ParseAnswers(text, line.answers, book); !parsed.ok()) {
            return UsageError(parsed);
        }
        if (const std::vector<std::string> missing = UnansweredNames(book);
            unattended && !missing.empty()) {
            std::string names;
            for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
            return UsageError("zapok: " + line.answers + " does not answer " + names +
                              ": without a terminal every question needs its answer");
        }
        screen::Answers() = std::move(book);
    }

    std::vector<DriveMapping> drives = DriveTable(line);
    StartPlace place;
    if (const platform::Status found = FindStartPlace(drives, here, place); !found.ok()) {
        return UsageError(found);
    }
    platform::FileSystem file_system;
    std::vector<std::string> notices;
    if (const platform::Status set_up = SetUpDrives(drives, place, file_system, notices);
        !set_up.ok()) {
        return UsageError(set_up);
    }
    for (const std::string& notice : notices) std::fprintf(stderr, "%s\n", notice.c_str());
    if (unattended) return RunUnattended(file_system, line.json);

    auto terminal = platform::TerminalBackend::Open(error);
    if (!terminal) return UsageError("zapok: " + error);
    int status = 1;
    std::string failure;
    try {
        platform::Console console(*terminal);
        platform::Attach(file_system, console);
        status = RunInstaller();
    } catch (const std::exception& exception) {
        failure = exception.what();
    } catch (...) {
        failure = "unknown exception";
    }
    terminal->Restore();
    WriteRunReport(LastRun(), line.json);
    if (!failure.empty()) std::fprintf(stderr, "zapok: unexpected failure: %s\n", failure.c_str());
    return status;
}

}  // namespace installer

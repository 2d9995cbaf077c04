/*
 * Runs the installer or its undo in forked child processes with a fault plan armed, and judges the
 * files they leave behind. RunInstallerChild forks ChildMain, which picks its keys from the text
 * on the screen and sends a ChildResult back through a pipe; a child ended by a signal is reported
 * as 128 plus the signal. MakeSweepTree builds the starting tree, ReadBbsFiles takes the contents
 * before and after a run, and CheckOutcome compares them with what is on the disk now.
 * RunSideBySide spreads numbered runs over several worker processes.
 */
#include "support/crash_run.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "installer/bbs_undo.h"
#include "installer/startup.h"
#include "platform/console/console.h"
#include "platform/console/headless.h"
#include "platform/console/stop_request.h"
#include "platform/disk/file_system.h"
#include "platform/disk/host_drive.h"
#include "platform/machine/machine.h"
#include "runtime/state.h"
#include "support/host.h"

namespace testing_support {

namespace fs = std::filesystem;

// Gives every row 80 characters and a line end, so row r starts at (r - 1) * 81, which ChildMain
// relies on. A prompt broken over two rows would not be found in this text.
std::string ScreenOf(const platform::Console& console) {
    std::string text;
    for (int row = 1; row <= platform::Console::Rows; ++row) {
        for (int column = 1; column <= platform::Console::Columns; ++column) {
            text.push_back(static_cast<char>(console.At(row, column).character));
        }
        text.push_back('\n');
    }
    return text;
}

namespace {

struct Answer {
    std::string_view prompt;
    std::string_view keys;
};

}  // namespace

// The first prompt found wins, so the order of a table decides when a screen shows two of them. A
// screen with no known prompt is answered with Escape.
std::string_view AnswerFor(const std::string& screen, Operator who) {
    static constexpr Answer Install[] = {
        {"Hit Any Key to Continue", " "},
        {"Add another Night Owl CDROM Disk Now", "N\r"},
        {"Install this Disk Again", "Y\r"},
        {"Create File Area Index Files Now", "\r"},
        {"Enter File Area Number to Start Inserting", "2\r"},
        {"Make This Directory", "\r"},
        {"Enter Directory for Index Files", "C:\\IDX\r"},
        {"Enter Default Upload File Area Path", "C:\\UPLOAD\r"},
        {"Minimum Security Level to use", "10\r"},
        {"Enter the Drive Letter to create this directory on", "C\r"},
        {"Enter Drive letter of CD-ROM", "E\r"},
    };
    static constexpr Answer Restart[] = {
        {"Hit Any Key to Continue", " "},
        {"Enter Drive letter of CD-ROM", "\x1b"},
    };
    const auto answers = who == Operator::Install ? std::span<const Answer>(Install)
                                                  : std::span<const Answer>(Restart);
    for (const Answer& answer : answers) {
        if (screen.find(answer.prompt) != std::string::npos) return answer.keys;
    }
    return "\x1b";
}

namespace {

// `text` without the blanks and frame characters around it.
std::string Trimmed(std::string text) {
    const auto frame = [](char c) { return c == ' ' || static_cast<unsigned char>(c) >= 0x80; };
    while (!text.empty() && frame(text.back())) text.pop_back();
    std::size_t from = 0;
    while (from < text.size() && frame(text[from])) ++from;
    return text.substr(from);
}

// Makes this process the user `as`, or ends it.
void BecomeUser(const HostUser& as) {
    std::vector<gid_t> groups(as.groups.begin(), as.groups.end());
    // The user has to change last: once the process has given up root, it may no longer set its
    // groups. Ending here on failure keeps the body or the installer from running with the wrong
    // rights.
    if (setgroups(groups.size(), groups.data()) != 0 ||
        setresgid(as.group, as.group, as.group) != 0 || setresuid(as.user, as.user, as.user) != 0) {
        _exit(93);
    }
}

// The row of `screen` that holds the blinking first line of a red box: the text of the box's
// first row whose cells are 31 on 4 (attribute 0xCF: 15 on 4, blinking).
std::string RedLineOf(const platform::Console& console) {
    for (int row = 1; row <= platform::Console::Rows; ++row) {
        std::string text;
        for (int column = 1; column <= platform::Console::Columns; ++column) {
            const auto cell = console.At(row, column);
            if (cell.attribute == 0xCF && cell.character != ' ')
                text.push_back(static_cast<char>(cell.character));
            else if (!text.empty() && cell.attribute == 0xCF)
                text.push_back(' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) return text;
    }
    return "";
}

// Never returns: the process ends in _exit with 0 after writing its result to the pipe. Exit codes
// 90, 91 and 93 end it earlier without a result, for a start directory that cannot be entered, an
// operator asked too often and a failed change of user.
[[noreturn]] void ChildMain(const fs::path& root, platform::FaultPlan plan, Operator who,
                            int report, const std::optional<HostUser>& as) {
    if (as) BecomeUser(*as);
    platform::FileSystem dos;
    dos.Map('C', platform::MakeHostDrive((root / "C").string(), false));
    dos.Map('E', platform::MakeHostDrive((root / "E").string(), true));
    if (!dos.ChangeDirectory("C:\\START").ok()) _exit(90);
    platform::HeadlessBackend keys;
    platform::Console console(keys);
    platform::Attach(dos, console);
    // The fork copied the parent's memory, so state and a stop request from an earlier test could
    // still be set here.
    runtime::ResetInstallerState();
    platform::ClearStop();

    ChildResult result;
    int answers = 0;
    keys.OnKeyWait([&](std::size_t) {
        const std::string screen = ScreenOf(console);
        if (screen.find("was Interrupted") != std::string::npos) {
            result.settled = true;
            // Takes row 19: the 18 rows above it hold 18 * 81 = 1458 characters, and 80 leaves out
            // the line end.
            std::snprintf(result.settled_line, sizeof result.settled_line, "%s",
                          Trimmed(screen.substr(18 * 81, 80)).c_str());
        }
        if (screen.find("Match Neither Side") != std::string::npos) result.unexplained = true;
        // An empty line is passed over, so red_line keeps the last red message after its box has
        // gone.
        if (const std::string red = RedLineOf(console); !red.empty()) {
            std::snprintf(result.red_line, sizeof result.red_line, "%s", red.c_str());
        }
        // An answer such as "C:\IDX" and Enter is read over several waits; without this return
        // each of them would queue it again.
        if (keys.KeysLeft() != 0) return;
        // An operator that keeps being asked gives up.
        if (++answers > 200) _exit(91);
        for (char key : AnswerFor(screen, who)) {
            keys.Press(platform::Key{static_cast<std::uint8_t>(key), 0});
        }
    });
    // Armed only after the drives are mapped and the start directory is entered, so the plan
    // cannot strike the setting up.
    platform::ArmFaults(plan);
    try {
        result.status = installer::RunInstaller();
    } catch (const std::exception&) {
        result.status = 92;
    }
    result.calls = platform::ChangingCalls();
    result.reported = !installer::StopReport().empty();
    platform::DisarmFaults();
    (void)!write(report, &result, sizeof result);
    // _exit skips the exit handlers and buffered output copied from the parent, which the parent
    // will run and write itself.
    _exit(0);
}

}  // namespace

// The child has its own memory, so what `body` changes is lost to the caller; only its return
// value comes back, and of that the low 8 bits. An end by signal 9 gives 137.
int RunAs(const HostUser& as, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        BecomeUser(as);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

ChildResult RunInstallerChild(const fs::path& root, platform::FaultPlan plan, Operator who,
                              const std::optional<HostUser>& as) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        ChildMain(root, plan, who, pipe_ends[1], as);
    }
    // The parent's copy of the write end must go before the read, or a child that ends without
    // reporting would leave the read waiting forever.
    close(pipe_ends[1]);
    ChildResult result;
    ChildResult reported;
    // The result crosses as raw bytes, so ChildResult must not hold strings or pointers. Anything
    // but a whole one counts as no report.
    const bool got = read(pipe_ends[0], &reported, sizeof reported) == sizeof reported;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got) result = reported;
    if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    else if (!got)
        result.status = WEXITSTATUS(status);
    return result;
}

// Same pipe protocol as RunInstallerChild, but the undo is given no console and no operator; what
// it writes to `out` and `err` is dropped.
ChildResult RunUndoChild(const fs::path& root, platform::FaultPlan plan) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        ChildResult result;
        std::string out, err;
        platform::ArmFaults(plan);
        platform::FileSystem drives;
        drives.Map('C', platform::MakeHostDrive((root / "C").string(), false));
        result.status = installer::UndoLastDiskOfRun(drives, "C:\\BBS", out, err);
        result.calls = platform::ChangingCalls();
        platform::DisarmFaults();
        (void)!write(pipe_ends[1], &result, sizeof result);
        _exit(0);
    }
    close(pipe_ends[1]);
    ChildResult result;
    const bool got = read(pipe_ends[0], &result, sizeof result) == sizeof result;
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        result.status = 128 + WTERMSIG(status);
    } else if (!got) {
        result.status = WEXITSTATUS(status);
    }
    return result;
}

BbsFiles ReadBbsFiles(const fs::path& root) {
    const fs::path mwork = root / "C" / "BBS" / "MWORK";
    return {ReadFile(mwork / "FAREA.DAT"), ReadFile(mwork / "USERS.SUP"),
            ReadFile(mwork / "FAREA.OLD"), ReadFile(mwork / "USERS.OLD"),
            ReadFile(mwork / "ZAPOK.HST")};
}

void MakeSweepTree(const fs::path& root) {
    Generate("bbs", root / "C", "--areas 3 --conferences 1 --users 2");
    Generate("cd", root / "E", "--volume 15 --areas 2 --files 1");
    const fs::path mwork = root / "C" / "BBS" / "MWORK";
    // Backups are there from the start, so that CheckOutcome can tell whether a run that kept the
    // old pair touched them.
    WriteFile(mwork / "FAREA.OLD", std::string(1280, 'o'));
    WriteFile(mwork / "USERS.OLD", "the backup of an earlier disk");
    // Modes that no new file gets, so that the commit gives its work files the live files' own.
    fs::permissions(mwork / "FAREA.DAT", fs::perms(0660));
    fs::permissions(mwork / "USERS.SUP", fs::perms(0660));
}

// `history` without its check lines, which close the text of each commit.
std::string WithoutCheckLines(const std::string& history) {
    std::string kept;
    for (std::size_t at = 0; at < history.size();) {
        // For a last line without a line end, find gives npos and min makes it the size; `at` then
        // goes one past it and ends the loop.
        const std::size_t end = std::min(history.find('\n', at), history.size());
        const std::string line = history.substr(at, end + 1 - at);
        if (!line.starts_with("# check: ")) kept += line;
        at = end + 1;
    }
    return kept;
}

std::string CheckOutcome(const fs::path& root, const BbsFiles& before, const BbsFiles& after,
                         unsigned mode_kept) {
    const BbsFiles now = ReadBbsFiles(root);
    std::string problems;
    const bool farea_old = now.farea == before.farea, farea_new = now.farea == after.farea;
    const bool users_old = now.users == before.users, users_new = now.users == after.users;
    // Asked first, so a disk that changes neither file counts as the old side.
    if (farea_old && users_old) {
        if (now.farea_old != before.farea_old || now.users_old != before.users_old) {
            problems += "old pair, but the backups changed; ";
        }
    } else if (farea_new && users_new) {
        if (now.farea_old != after.farea_old || now.users_old != after.users_old) {
            problems += "new pair, but the backups are not the old files; ";
        }
    } else {
        problems += std::string("FAREA.DAT ") +
                    (farea_old   ? "old"
                     : farea_new ? "new"
                                 : "LOST (" + std::to_string(now.farea.size()) + " bytes)") +
                    ", USERS.SUP " +
                    (users_old   ? "old"
                     : users_new ? "new"
                                 : "LOST (" + std::to_string(now.users.size()) + " bytes)") +
                    "; ";
    }
    // The history tells of the side the pair is on: the disk's entry committed with it, and
    // its index files once they are written.
    std::string without_index;
    for (std::size_t at = 0; at < after.history.size();) {
        const std::size_t end = std::min(after.history.find('\n', at), after.history.size());
        const std::string line = after.history.substr(at, end + 1 - at);
        if (!line.starts_with("  index: ") && !line.starts_with("# check: ")) {
            without_index += line;
        }
        at = end + 1;
    }
    // With the old pair the history must be unchanged to the byte. With the new one it may equal
    // `after` or still lack its index lines, and that second comparison leaves out the check lines
    // on both sides.
    if (farea_old && users_old && now.history != before.history) {
        problems += "old pair, but the history changed; ";
    } else if (farea_new && users_new && !farea_old && now.history != after.history &&
               WithoutCheckLines(now.history) != without_index) {
        problems += "new pair, but the history is not the disk's; ";
    }
    const fs::path mwork = root / "C" / "BBS" / "MWORK";
    for (const char* live : {"FAREA.DAT", "USERS.SUP"}) {
        const auto mode = static_cast<unsigned>(fs::status(mwork / live).permissions());
        if (mode != mode_kept) problems += std::string(live) + " lost its mode; ";
    }
    for (const char* leftover : {"FAREA.NEW", "FAREA.ZBK", "USERS.NEW", "USERS.ZBK", "ZAPOK.HSN",
                                 "ZAPOK.HSZ", "ZAPOK.JNL", "TEMP.LST"}) {
        if (fs::exists(mwork / leftover)) problems += std::string(leftover) + " left; ";
    }
    return problems;
}

// Worker w takes every run whose index leaves w when divided by `workers`: with 7 runs and 3
// workers, worker 0 runs 0, 3 and 6. No more workers are started than there are runs.
std::vector<std::string> RunSideBySide(std::size_t count, int workers,
                                       const std::function<std::string(int, std::size_t)>& run) {
    std::vector<std::string> results(count, "its worker ended before it was run");
    std::vector<std::pair<pid_t, int>> children;
    for (int w = 0; w < workers && static_cast<std::size_t>(w) < count; ++w) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) std::abort();
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_ends[0]);
            // Each result as its index, its length and its text.
            for (std::size_t i = static_cast<std::size_t>(w); i < count;
                 i += static_cast<std::size_t>(workers)) {
                const std::string text = run(w, i);
                const std::uint64_t head[2] = {i, text.size()};
                std::string record(reinterpret_cast<const char*>(head), sizeof head);
                record += text;
                for (std::size_t done = 0; done < record.size();) {
                    const ssize_t n =
                        write(pipe_ends[1], record.data() + done, record.size() - done);
                    if (n <= 0) _exit(1);
                    done += static_cast<std::size_t>(n);
                }
            }
            _exit(0);
        }
        // Closed before the next fork, so later workers do not hold it open; end of file then
        // comes as soon as this worker ends.
        close(pipe_ends[1]);
        children.emplace_back(child, pipe_ends[0]);
    }
    for (const auto& [child, from] : children) {
        std::string bytes;
        char buffer[4096];
        for (ssize_t n; (n = read(from, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        close(from);
        int status = 0;
        waitpid(child, &status, 0);
        std::uint64_t head[2];
        for (std::size_t at = 0; at + sizeof head <= bytes.size();) {
            std::memcpy(head, bytes.data() + at, sizeof head);
            at += sizeof head;
            // A record cut short by the worker's end is dropped, and its entry keeps the text it
            // was filled with at the start.
            if (head[0] >= count || at + head[1] > bytes.size()) break;
            results[head[0]] = bytes.substr(at, head[1]);
            at += head[1];
        }
    }
    return results;
}

void CopyTree(const fs::path& from, const fs::path& to) {
    // Without this, files that an earlier run left in `to` would survive the copy.
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

}  // namespace testing_support

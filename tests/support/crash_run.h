// Whole installations in a child process, for the tests that crash them: a BBS on drive C and
// a CD on drive E below a host directory, the installer run with the headless console and an
// operator that answers what the screen shows, with a fault armed at a host call (platform/
// fault_injection.h). Afterwards the BBS files are checked against what they were before the
// disk and what a run without a fault made of them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "testaids/fault_injection.h"

namespace testing_support {

// What the child's operator does.
enum class Operator {
    Install,  // installs the CD: E, C, 10, C:\UPLOAD, C:\IDX, insertion point 2, index files, N
    Restart,  // only starts the program again: any key at a box, Esc at the CD drive question
};

// The whole screen of `console` as one text, a line a row.
std::string ScreenOf(const platform::Console& console);
// The keys with which the operator `who` answers what `screen` shows (Esc for anything else).
std::string_view AnswerFor(const std::string& screen, Operator who);

struct ChildResult {
    int status = -1;             // the exit status; 128 + n after signal n
    bool settled = false;        // the start-up said it finished or undid an update
    bool unexplained = false;    // the start-up found files it could not explain
    long calls = 0;              // host calls that changed files
    char red_line[81] = {};      // the first line of the last red box shown with a blinking text
    char settled_line[81] = {};  // what the start-up's box said it did, when it settled
    bool reported = false;       // the run left lines for standard error
};

// A host user to run a child as: its user and group ids and its supplementary groups.
struct HostUser {
    unsigned user = 0;
    unsigned group = 0;
    std::vector<unsigned> groups;
};

// Runs the installer once in a child process on the tree `root` (root/C and root/E, started in
// C:\START) with `plan` armed (its broken commits too), as the user `as` when one is given.
// REQUIRES: the tests run as root when `as` is given.
ChildResult RunInstallerChild(const std::filesystem::path& root, platform::FaultPlan plan,
                              Operator who, const std::optional<HostUser>& as = std::nullopt);

// Runs `body` in a child process as the user `as`; returns its exit status (128 + n after
// signal n). REQUIRES: the tests run as root.
int RunAs(const HostUser& as, const std::function<int()>& body);

// Runs zapok --undo (installer/bbs_undo.h) once in a child process on the BBS of the tree `root`,
// with drive C of the run that installed it, with `plan` armed; `out` and `err` of the undo are
// left out.
ChildResult RunUndoChild(const std::filesystem::path& root, platform::FaultPlan plan);

// The BBS files of one state of the tree: MWORK's FAREA.DAT, USERS.SUP, their backups and the
// history of the disks.
struct BbsFiles {
    std::string farea, users, farea_old, users_old, history;
    bool operator==(const BbsFiles&) const = default;
};
BbsFiles ReadBbsFiles(const std::filesystem::path& root);

// A fresh sample tree for the sweeps: a BBS of 3 areas, 1 conference and 2 users with the
// backups of an earlier disk, FAREA.DAT and USERS.SUP of mode 0660, and a CD of 2 areas of 1
// file each.
void MakeSweepTree(const std::filesystem::path& root);

// "" when the tree's BBS files are those before the disk or those after it, pair for pair and
// backups included, FAREA.DAT and USERS.SUP of mode `mode_kept` still (the mode of the sweep
// tree; a file system that keeps no modes has one of its own), the history telling of the same
// side (after it, with or without the index files, which a second commit adds), and no work
// file or journal is left; otherwise what is wrong. REQUIRES: the machine's clock was stopped
// (StoppedClock, machine.h) for every run.
std::string CheckOutcome(const std::filesystem::path& root, const BbsFiles& before,
                         const BbsFiles& after, unsigned mode_kept = 0660);

// Replaces the tree `to` by a copy of `from`.
void CopyTree(const std::filesystem::path& from, const std::filesystem::path& to);

// Runs `run(worker, i)` for every i below `count` in `workers` child processes side by side,
// worker w taking i = w, w + workers, and so on, each on a tree of its own; returns what each
// run returned, in the order of i ("" for a run that found nothing wrong, say). For sweeps whose
// runs mostly wait (a file system's coarse clock): the waits of the runs overlap. A run whose
// worker died gives a text that says so.
std::vector<std::string> RunSideBySide(std::size_t count, int workers,
                                       const std::function<std::string(int, std::size_t)>& run);

}  // namespace testing_support

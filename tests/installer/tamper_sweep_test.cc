// Files changed by hand between a kill and the next start: at every distinct state that a kill
// leaves inside the commit (and the history's own commit of the index files), each file of the
// update removed, replaced by other bytes or by a copy of its work file, each work file and
// backup-to-be removed, the journal removed or damaged; then the program is started again. It
// must never delete the last copy of the old FAREA.DAT or USERS.SUP, never say of the files what
// they do not show, and end with status 0 only where the BBS is whole and consistent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "installer/bbs_check.h"
#include "recovery/disk_history.h"
#include "support/crash_run.h"
#include "support/host.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using platform::FaultKind;
using testing_support::BbsFiles;
using testing_support::ChildResult;
using testing_support::FilesIn;
using testing_support::Operator;
using testing_support::ReadFile;
using testing_support::RunInstallerChild;
using testing_support::WriteFile;

bool Holds(const std::map<std::string, std::string>& files, const std::string& bytes) {
    for (const auto& [name, held] : files) {
        if (held == bytes) return true;
    }
    return false;
}

struct Tampering {
    std::string what;
    std::function<void(const fs::path& mwork)> act;
    bool live = false;  // a live file is changed: its bytes are then neither side's
};

// Saves `bytes` as a new file renamed over `name`, as an editor or a copy does.
void SaveAnew(const fs::path& mwork, const std::string& name, const std::string& bytes) {
    WriteFile(mwork / "OTHER.TMP", bytes);
    fs::rename(mwork / "OTHER.TMP", mwork / name);
}

// What a sysop or another program may do to the names of `state` after the kill.
std::vector<Tampering> TamperingsOf(const std::map<std::string, std::string>& state) {
    std::vector<Tampering> tamperings;
    const auto add = [&](std::string what, std::function<void(const fs::path&)> act, bool live) {
        tamperings.push_back({std::move(what), std::move(act), live});
    };
    const bool journal = state.count("ZAPOK.JNL") != 0;
    struct Pair {
        const char *live, *work, *staged;
    };
    for (const Pair& pair :
         {Pair{"ZAPOK.HST", "ZAPOK.HSN", "ZAPOK.HSZ"}, Pair{"FAREA.DAT", "FAREA.NEW", "FAREA.ZBK"},
          Pair{"USERS.SUP", "USERS.NEW", "USERS.ZBK"}}) {
        const std::string live = pair.live, work = pair.work, staged = pair.staged;
        const bool held = journal || state.count(work) != 0 || state.count(staged) != 0;
        if (held || live == "FAREA.DAT") {
            add(
                live + " removed", [live](const fs::path& mwork) { fs::remove(mwork / live); },
                true);
        }
        if (held && state.count(live) != 0) {
            // Another byte in the middle, as an edit that the BBS saves: the file stays whole.
            const auto edit = [live](const fs::path& mwork) {
                std::string bytes = ReadFile(mwork / live);
                if (bytes.empty()) bytes = "x";
                bytes[bytes.size() / 2] ^= 0x20;
                SaveAnew(mwork, live, bytes);
            };
            add(live + " saved anew with other bytes", edit, true);
        }
        if (state.count(work) != 0) {
            const auto copy = [live, work](const fs::path& mwork) {
                // A tick of the file clock after the kill at least, as a sysop comes later.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                SaveAnew(mwork, live, ReadFile(mwork / work));
            };
            add(live + " replaced by a copy of " + work, copy, true);
        }
        for (const std::string& name : {work, staged}) {
            if (state.count(name) == 0) continue;
            add(
                name + " removed", [name](const fs::path& mwork) { fs::remove(mwork / name); },
                false);
        }
    }
    if (journal) {
        const auto remove = [](const fs::path& mwork) { fs::remove(mwork / "ZAPOK.JNL"); };
        add("ZAPOK.JNL removed", remove, false);
        const auto damage = [](const fs::path& mwork) {
            std::string bytes = ReadFile(mwork / "ZAPOK.JNL");
            // A journal cut short by the kill is damaged already.
            if (bytes.size() > 20) bytes[20] ^= 1;
            if (bytes.size() > 4096 + 20) bytes[4096 + 20] ^= 1;
            WriteFile(mwork / "ZAPOK.JNL", bytes);
        };
        add("ZAPOK.JNL damaged in both copies", damage, false);
    }
    return tamperings;
}

// `history` without the lines that begin with `prefix`: the index files' lines, which the
// disk's second commit adds, or the check lines, which close the text of each commit.
std::string WithoutLines(const std::string& history, std::string_view prefix) {
    std::string without;
    for (std::size_t at = 0; at < history.size();) {
        const std::size_t end = std::min(history.find('\n', at), history.size());
        const std::string line = history.substr(at, end + 1 - at);
        if (!line.starts_with(prefix)) without += line;
        at = end + 1;
    }
    return without;
}

class TamperSweepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pristine_ = temp_ / "pristine";
        run_ = temp_ / "run";
        mwork_ = run_ / "C" / "BBS" / "MWORK";
        testing_support::MakeSweepTree(pristine_);
        before_ = testing_support::ReadBbsFiles(pristine_);
        testing_support::CopyTree(pristine_, run_);
        const ChildResult clean = RunInstallerChild(run_, {FaultKind::Count, 0}, Operator::Install);
        ASSERT_EQ(clean.status, 0);
        calls_ = clean.calls;
        after_ = testing_support::ReadBbsFiles(run_);
    }

    // The run killed at host call `k`; the state of MWORK that it leaves.
    std::map<std::string, std::string> KillAt(long k) {
        testing_support::CopyTree(pristine_, run_);
        RunInstallerChild(run_, {FaultKind::Kill, k}, Operator::Install);
        return FilesIn(mwork_);
    }

    // "" when the start after `tampering` kept every old file that stood, said nothing that
    // the files do not show, and ended with 0 only on a whole, consistent BBS.
    std::string StartAfter(const Tampering& tampering) {
        tampering.act(mwork_);
        const std::map<std::string, std::string> tampered = FilesIn(mwork_);
        std::string foreseen;
        (void)installer::CheckBbs((run_ / "C" / "BBS").string(), foreseen);
        const ChildResult start = RunInstallerChild(run_, {}, Operator::Restart);
        const BbsFiles now = testing_support::ReadBbsFiles(run_);
        const std::map<std::string, std::string> after_start = FilesIn(mwork_);
        std::string problems;
        for (const auto& [what, old] :
             {std::pair{"FAREA.DAT", before_.farea}, std::pair{"USERS.SUP", before_.users}}) {
            if (Holds(tampered, old) && !Holds(after_start, old)) {
                problems += std::string("the last copy of the old ") + what + " was deleted; ";
            }
        }
        const std::string said = start.settled_line;
        const bool old_pair = now.farea == before_.farea && now.users == before_.users;
        const bool new_pair = now.farea == after_.farea && now.users == after_.users;
        struct Claim {
            const char* text;
            bool so;
        };
        for (const Claim& claim :
             {Claim{"Both Files now Hold the New File Areas", new_pair},
              Claim{"Both Files are as they were Before it", old_pair},
              Claim{"the History now Names the Disk's Index Files", now.history == after_.history},
              Claim{"the History is as it was Before it",
                    WithoutLines(now.history, "# check: ") ==
                        WithoutLines(WithoutLines(after_.history, "  index: "), "# check: ")}}) {
            if (said.find(claim.text) != std::string::npos && !claim.so) {
                problems += "said \"" + said + "\"; ";
            }
        }
        // zapok --check said beforehand what the start would do.
        const bool left_alone = start.status == 1 && FilesIn(mwork_) == tampered;
        if (left_alone !=
            (foreseen.find("the next start of zapok changes nothing") != std::string::npos)) {
            problems += "zapok --check foresaw otherwise:\n" + foreseen;
        }
        std::string check;
        const int checked = installer::CheckBbs((run_ / "C" / "BBS").string(), check);
        // Where a live file was saved anew before any backup-to-be was made, nothing tells
        // that it is not the BBS's own: only --check can judge it.
        if (start.status == 0 && (checked != 0 || (!tampering.live && !old_pair && !new_pair))) {
            problems += "exit 0, but the pair is not whole or --check says:\n" + check;
        }
        if (start.status != 0 && (!start.reported || start.red_line[0] == '\0')) {
            problems += "exit " + std::to_string(start.status) +
                        " without a box and a line on standard error; ";
        }
        if (start.status != 0 && start.status != 1) {
            problems += "exit " + std::to_string(start.status) + "; ";
        }
        return problems;
    }

    testing_support::StoppedClock clock_;
    testing_support::TempFolder temp_;
    fs::path pristine_, run_, mwork_;
    BbsFiles before_, after_;
    long calls_ = 0;
};

TEST_F(TamperSweepTest, FilesChangedByHandAfterAKillAreNeverLostOrMisreported) {
    // The states inside an update: a journal, a work file or a backup-to-be stands. Each
    // distinct one once.
    std::set<std::map<std::string, std::string>> seen;
    int states = 0, runs = 0, bad = 0;
    for (long k = 1; k <= calls_; ++k) {
        const std::map<std::string, std::string> state = KillAt(k);
        bool inside = false;
        for (const char* name : {"ZAPOK.JNL", "FAREA.NEW", "FAREA.ZBK", "USERS.NEW", "USERS.ZBK",
                                 "ZAPOK.HSN", "ZAPOK.HSZ"}) {
            inside |= state.count(name) != 0;
        }
        if (!inside || !seen.insert(state).second) continue;
        ++states;
        bool fresh = true;
        for (const Tampering& tampering : TamperingsOf(state)) {
            if (!fresh) KillAt(k);
            fresh = false;
            const std::string problem = StartAfter(tampering);
            ++runs;
            if (!problem.empty()) ++bad;
            EXPECT_EQ(problem, "") << "killed at " << k << ", then " << tampering.what;
        }
    }
    EXPECT_GT(states, 5) << "the sweep would prove little";
    std::printf("files changed by hand after a kill: %d states, %d starts, %d wrong\n", states,
                runs, bad);
}

}  // namespace

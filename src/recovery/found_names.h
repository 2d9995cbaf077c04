// What stands at the names of MWORK, judged for settling and for zapok --check: the files found
// at each name, measured once; whether a pair is a state of its journal's update (ExplainPair);
// whether the names show that no rename of an update has happened yet (NoRenameYet); what a
// backup-to-be is to its live file; and the lines that tell the operator what stands there.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbsformat/journal.h"
#include "bbsformat/mwork_names.h"
#include "platform/base/status.h"
#include "platform/disk/checksum.h"
#include "platform/disk/file_system.h"
#include "recovery/measuring.h"
#include "recovery/mwork_directory.h"

namespace recovery {

// The names of MWORK as settling finds them: what stands at each and, where it matters, the
// length and CRC-32 of the file there, read once. A second name of a file already measured
// (a hard link) is not read again.
class FoundNames {
  public:
    explicit FoundNames(const MworkDirectory& mwork) : mwork_(mwork) {}
    const MworkDirectory& Mwork() const { return mwork_; }

    // What stands at `name`, identified once.
    platform::Status Identity(std::string_view name, platform::FileIdentity& identity);
    // Whether an ordinary file stands at `name`; false, with `status` set, when identifying it
    // failed.
    bool Stands(std::string_view name, platform::Status& status);
    // Nothing when no ordinary file stands at `name`.
    platform::Status Contents(std::string_view name,
                              std::optional<platform::FileContents>& contents);

  private:
    const MworkDirectory& mwork_;
    std::map<std::string, platform::FileIdentity, std::less<>> identities_;
    std::map<std::string, std::optional<platform::FileContents>, std::less<>> contents_;
};

// Whether the live file and the work file of one pair, as found, are a state of the journal's
// update: the live file as before (or missing) and the work file as after it (the update is to
// be finished), or the live file as after it (finished). Nothing then; otherwise the finding, in a
// line of at most about 74 characters, e.g. "FAREA.DAT: 12800 bytes; 10240 before the update, 14080
// after it".
std::optional<std::string> ExplainPair(const bbsformat::PairNames& names,
                                       const bbsformat::JournalPair& pair, const PairFound& found);

// Whether the names in `mwork` show that no rename of an update has happened yet, for settling
// without a journal that can be read: then undoing is sound (the work files and backups-to-be
// are deleted, the live files were never touched). The commit renames the pairs in the order
// ZAPOK.HST, FAREA.DAT, USERS.SUP, each pair's backup-to-be over its backup, then its work file
// over its live file, and before its commit point every pair of the commit has both its work
// file and its backup-to-be. So no rename has happened while the first pair, in that order,
// whose work file stands has its backup-to-be too or a backup that is not a twin of its live
// file (the same file, or one of the same contents), if it is ZAPOK.HST's; and, if it is a later
// pair's, while neither it nor a pair before it has a backup-to-be and its backup is not a twin
// of its live file (a pair before it may have finished its renames). Without any work file, no
// rename has happened while no backup-to-be stands. Otherwise `findings` says what stands at the
// names of each pair, a line of each.
platform::Status NoRenameYet(const MworkDirectory& mwork, bool& no_rename,
                             std::vector<std::string>& findings);

// "FAREA.NEW: a directory, not an ordinary file" when something other than an ordinary file
// stands at `name`; nothing for a file or a missing name.
std::optional<std::string> NotAFile(std::string_view name, const platform::FileIdentity& found);

// What the backup-to-be of a pair is to its live file.
enum class StagedIs {
    TheLiveFile,  // a second name of it, or a whole copy
    ACopyCut,     // a copy cut short where it was being made: the live file's first bytes
    Other,        // the live file is missing or is another file
};
// Other, with `status` set, when a measure failed.
StagedIs JudgeStaged(FoundNames& found, const bbsformat::PairNames& names,
                     platform::Status& status);

// Whether the live file of a pair was saved anew with its work file's bytes after the work file
// was last written ("finished by hand"): then it is not the file the update read, which it read
// before it wrote the work file, and the work file is no new file that a journal committed.
platform::Status SavedAsCopyOfWork(FoundNames& found, const bbsformat::PairNames& names,
                                   bool& copy);

// "FAREA: .DAT 14080 bytes, .NEW missing, .ZBK 10240 bytes, .OLD 9000 bytes": what stands at the
// names of one pair.
platform::Status DescribeNames(FoundNames& found, const bbsformat::PairNames& names,
                               std::string& line);

}  // namespace recovery

// The judging of what stands at MWORK's names.
#include "recovery/found_names.h"

#include <algorithm>

namespace recovery {

using namespace bbsformat;
using platform::Status;

// The first successful answer is kept for the life of the object and nothing here drops it, so a
// name renamed or deleted later still shows its old identity. A failed Identify is not kept, and
// the next call for that name asks the directory again.
Status FoundNames::Identity(std::string_view name, platform::FileIdentity& identity) {
    const auto known = identities_.find(name);
    if (known != identities_.end()) {
        identity = known->second;
        return Status::Ok();
    }
    if (Status status = mwork_.Identify(name, identity); !status.ok()) return status;
    identities_.emplace(std::string(name), identity);
    return Status::Ok();
}

// A false result has two meanings, so the caller must look at `status` too: with ok the name is
// missing or holds something other than an ordinary file, without ok nothing is known about it.
bool FoundNames::Stands(std::string_view name, Status& status) {
    platform::FileIdentity identity;
    status = Identity(name, identity);
    return status.ok() && identity.kind == platform::FileIdentity::File;
}

// A measure costs a read of the whole file, so each result is kept by name, also the result that
// no ordinary file stands there.
Status FoundNames::Contents(std::string_view name, std::optional<FileContents>& contents) {
    if (const auto known = contents_.find(name); known != contents_.end()) {
        contents = known->second;
        return Status::Ok();
    }
    // Identity has to succeed before anything is put into contents_: every name in contents_ then
    // has an entry in identities_, and the `at` in the loop below cannot throw.
    platform::FileIdentity identity;
    if (Status status = Identity(name, identity); !status.ok()) return status;
    contents.reset();
    for (const auto& [other, measured] : contents_) {
        const platform::FileIdentity& that = identities_.at(other);
        if (measured && identity.kind == platform::FileIdentity::File && that.Unchanged(identity)) {
            contents = measured;
        }
    }
    // Reached for a file not measured under another name, and also for a missing name or a
    // directory, for which MeasureFile gives nothing without opening anything.
    if (!contents) {
        if (Status status = MeasureFile(mwork_.Files(), mwork_.PathOf(name), contents);
            !status.ok()) {
            return status;
        }
    }
    contents_.emplace(std::string(name), contents);
    return Status::Ok();
}

// Goes from the cheap tests to the dear ones: identities first, then the backup-to-be read
// through, and the live file read last, whole or in part, as the two lengths demand.
StagedIs JudgeStaged(FoundNames& found, const PairNames& names, Status& status) {
    platform::FileIdentity live, staged;
    if (status = found.Identity(names.live, live); !status.ok()) return StagedIs::Other;
    if (status = found.Identity(names.staged, staged); !status.ok()) return StagedIs::Other;
    if (live.kind != platform::FileIdentity::File) return StagedIs::Other;
    // Two names of one file need no reading, whatever its length.
    if (live.SameFile(staged)) return StagedIs::TheLiveFile;
    std::optional<FileContents> staged_contents, live_part;
    if (status = found.Contents(names.staged, staged_contents); !status.ok() || !staged_contents) {
        return StagedIs::Other;
    }
    // With equal lengths a copy cannot have been cut, so the files either match as a whole or are
    // different files. Going through Contents lets later questions about the live file reuse the
    // measure.
    if (live.length == staged.length) {
        if (status = found.Contents(names.live, live_part); !status.ok()) return StagedIs::Other;
        return live_part == staged_contents ? StagedIs::TheLiveFile : StagedIs::Other;
    }
    // The lengths differ here. With a live file of 10240 bytes and a backup-to-be of 4096, the
    // first 4096 bytes of the live file are measured and compared. When the backup-to-be is the
    // longer one, MeasurePrefix gives nothing, which never equals a measured file, and the answer
    // is Other.
    const MworkDirectory& mwork = found.Mwork();
    status =
        MeasurePrefix(mwork.Files(), mwork.PathOf(names.live), staged_contents->length, live_part);
    return status.ok() && live_part == staged_contents ? StagedIs::ACopyCut : StagedIs::Other;
}

// Lengths and times are compared before any contents, so both files are read only when a copy is
// still possible. On a failure `copy` stays false, and the status must be checked before it is
// used.
Status SavedAsCopyOfWork(FoundNames& found, const PairNames& names, bool& copy) {
    copy = false;
    platform::FileIdentity live, work;
    if (Status status = found.Identity(names.live, live); !status.ok()) return status;
    if (Status status = found.Identity(names.work, work); !status.ok()) return status;
    // The live file's time of change must be strictly later than the work file's time of writing;
    // equal times do not count as a later save.
    if (live.kind != platform::FileIdentity::File || work.kind != platform::FileIdentity::File ||
        live.length != work.length || live.changed <= work.modified) {
        return Status::Ok();
    }
    std::optional<FileContents> live_contents, work_contents;
    if (Status status = found.Contents(names.live, live_contents); !status.ok()) return status;
    if (Status status = found.Contents(names.work, work_contents); !status.ok()) return status;
    copy = live_contents == work_contents;
    return Status::Ok();
}

// On a failure `line` may hold the part built so far, so it is of use only when the status is ok.
Status DescribeNames(FoundNames& found, const PairNames& names, std::string& line) {
    const auto extension = [](std::string_view name) {
        // The name must contain a dot: without one, find gives npos and substr throws.
        return std::string(name.substr(name.find('.')));
    };
    line = std::string(names.live.substr(0, names.live.find('.'))) + ":";
    const char* separator = " ";
    for (std::string_view name : {names.live, names.work, names.staged, names.backup}) {
        platform::FileIdentity identity;
        if (Status status = found.Identity(name, identity); !status.ok()) return status;
        // Anything but an ordinary file is written as missing here, a directory too; NotAFile is
        // what tells those apart.
        line += separator + extension(name) + " " +
                (identity.kind == platform::FileIdentity::File
                     ? std::to_string(identity.length) + " bytes"
                     : std::string("missing"));
        separator = ", ";
    }
    return Status::Ok();
}

std::optional<std::string> NotAFile(std::string_view name, const platform::FileIdentity& found) {
    using platform::FileIdentity;
    if (found.kind == FileIdentity::Missing || found.kind == FileIdentity::File) {
        return std::nullopt;
    }
    return std::string(name) + ": " +
           (found.kind == FileIdentity::Directory ? "a directory" : "a special file") +
           ", not an ordinary file";
}

namespace {

// "12800 bytes; 10240 before the update, 14080 after it", or where the length is one of the
// two the checksum is named: "10240 bytes as before the update, but another checksum".
std::string Mismatch(const FileContents& found, const JournalPair& pair) {
    // ExplainPair calls this only for a live file that equals neither side, so a length that fits
    // one side means the checksum differs. If both sides have the same length, the text names the
    // side before.
    const std::string length = std::to_string(found.length) + " bytes";
    if (found.length == pair.before.length || found.length == pair.after.length) {
        const char* side = found.length == pair.before.length ? "before" : "after";
        return length + " as " + side + " the update, but another checksum";
    }
    return length + "; " + std::to_string(pair.before.length) + " before the update, " +
           std::to_string(pair.after.length) + " after it";
}

// The names of one pair as they stand, for deciding without a journal.
struct PairStanding {
    platform::FileIdentity live, backup, work, staged;
    bool Has(const platform::FileIdentity& name) const {
        return name.kind == platform::FileIdentity::File;
    }
};

// Asks the directory itself and not a FoundNames, so the identities are those of this moment.
Status Stand(const MworkDirectory& mwork, const PairNames& names, PairStanding& standing) {
    for (const auto& [name, identity] :
         {std::pair{names.live, &standing.live}, std::pair{names.backup, &standing.backup},
          std::pair{names.work, &standing.work}, std::pair{names.staged, &standing.staged}}) {
        if (Status status = mwork.Identify(name, *identity); !status.ok()) return status;
    }
    return Status::Ok();
}

// Whether the backup is a twin of the live file: the same file, or one of the same contents
// (a backup-to-be made by copying, after it took the backup's name).
Status Twins(const MworkDirectory& mwork, const PairNames& names, const PairStanding& standing,
             bool& twins) {
    twins = false;
    if (!standing.Has(standing.live) || !standing.Has(standing.backup)) return Status::Ok();
    if (standing.live.SameFile(standing.backup)) {
        twins = true;
        return Status::Ok();
    }
    // Files of different lengths cannot be twins, which spares reading both.
    if (standing.live.length != standing.backup.length) return Status::Ok();
    std::optional<FileContents> live, backup;
    if (Status status = MeasureFile(mwork.Files(), mwork.PathOf(names.live), live); !status.ok()) {
        return status;
    }
    if (Status status = MeasureFile(mwork.Files(), mwork.PathOf(names.backup), backup);
        !status.ok()) {
        return status;
    }
    // The test of `live` matters: two empty optionals compare equal, so files that vanished since
    // they were identified would otherwise count as twins.
    twins = live && live == backup;
    return Status::Ok();
}

// "FAREA: .DAT 14080 bytes, .NEW missing, .ZBK missing, .OLD 10240 bytes, the same as .DAT"
std::string DescribeStanding(const PairNames& names, const PairStanding& standing, bool twins) {
    const auto name_part = [](std::string_view name) { return name.substr(name.find('.')); };
    const auto one = [&](std::string_view name, const platform::FileIdentity& identity) {
        return std::string(name_part(name)) + " " +
               (standing.Has(identity) ? std::to_string(identity.length) + " bytes"
                                       : std::string("missing"));
    };
    std::string line = std::string(names.live.substr(0, names.live.find('.'))) + ": " +
                       one(names.live, standing.live) + ", " + one(names.work, standing.work) +
                       ", " + one(names.staged, standing.staged) + ", " +
                       one(names.backup, standing.backup);
    // The backup is the last name in the line, so the words added here refer to it.
    if (twins) line += ", the same as " + std::string(name_part(names.live));
    return line;
}

}  // namespace

Status NoRenameYet(const MworkDirectory& mwork, bool& no_rename,
                   std::vector<std::string>& findings) {
    no_rename = false;
    findings.clear();
    // The pairs in the order of the commit's renames.
    const PairNames* const names[] = {&HistoryNames, &FareaNames, &UsersNames};
    PairStanding standing[3];
    bool twins[3] = {false, false, false};
    // All three pairs are identified before anything is decided, since the findings describe each
    // of them.
    for (int i = 0; i < 3; ++i) {
        if (Status status = Stand(mwork, *names[i], standing[i]); !status.ok()) return status;
    }
    // Whether a backup-to-be stands in the pairs before `end`.
    const auto staged_before = [&](int end) {
        for (int i = 0; i < end; ++i) {
            if (standing[i].Has(standing[i].staged)) return true;
        }
        return false;
    };
    // Finds the first pair whose work file still stands; 3 means that none has one. The last
    // rename of a pair takes its work file away, so the pairs before `first` may already be
    // through.
    int first = 0;
    while (first < 3 && !standing[first].Has(standing[first].work)) ++first;
    if (first == 3) {
        no_rename = !staged_before(3);
    } else {
        const PairStanding& pair = standing[first];
        const bool staged = pair.Has(pair.staged);
        // The backup-to-be is renamed over the backup first, after which the backup is a twin of
        // the live file. So with ZAPOK.HST through, FAREA's work file standing, no backup-to-be
        // and a backup equal to the live file, FAREA's first rename may have happened and
        // no_rename becomes false. With a backup-to-be standing, the answer does not depend on
        // twins and the files are not read.
        if (!staged) {
            if (Status status = Twins(mwork, *names[first], pair, twins[first]); !status.ok()) {
                return status;
            }
        }
        // A later pair's backup-to-be may stand after the pairs before it were renamed: only
        // the first pair's backup-to-be shows that the renames have not begun.
        no_rename =
            first == 0 ? staged || !twins[first] : !staged_before(first + 1) && !twins[first];
    }
    if (!no_rename) {
        // Twins was asked for the pair at `first` at most, so a line for another pair never says
        // that its backup is the same as the live file.
        for (int i = 0; i < 3; ++i) {
            findings.push_back(DescribeStanding(*names[i], standing[i], twins[i]));
        }
    }
    return Status::Ok();
}

std::optional<std::string> ExplainPair(const PairNames& names, const JournalPair& pair,
                                       const PairFound& found) {
    const std::optional<FileContents>& live = found.live;
    const std::optional<FileContents>& work = found.work;
    // Tested first, so the work file does not matter once the live file is as after the update.
    // This also covers an update that left the file as it was, where before and after are equal. A
    // missing live file never equals `after`.
    if (live == pair.after) return std::nullopt;
    if ((!live || live == pair.before) && work == pair.after) return std::nullopt;
    const std::string live_name(names.live);
    if (!live) {
        return live_name + ": missing; " + std::to_string(pair.before.length) +
               " bytes before the update, " + std::to_string(pair.after.length) + " after it";
    }
    // From here on the live file is as before the update, so the remaining findings are about the
    // work file alone.
    if (*live != pair.before) return live_name + ": " + Mismatch(*live, pair);
    const std::string work_name(names.work);
    if (!work) return live_name + ": as before the update, but " + work_name + " is missing";
    // With 14080 bytes expected and a work file of 12800, the finding ends in "is 12800 bytes, not
    // 14080". Only when the length fits is the checksum left as the difference.
    if (work->length != pair.after.length) {
        return live_name + ": as before the update, but " + work_name + " is " +
               std::to_string(work->length) + " bytes, not " + std::to_string(pair.after.length);
    }
    return live_name + ": as before the update, but " + work_name + " has another checksum";
}

}  // namespace recovery

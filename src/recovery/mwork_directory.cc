// The MWORK directory's files by their names, over a file system.
#include "recovery/mwork_directory.h"

#include "platform/disk/checksum.h"
#include "platform/disk/files.h"

namespace recovery {

using platform::FileContents;
using platform::Status;

std::string MworkDirectory::PathOf(std::string_view name) const {
    return path_ + "\\" + std::string(name);
}

Status MworkDirectory::Exists(std::string_view name, bool& exists) const {
    std::string found;
    Status status = fs_.FindFirst(PathOf(name), found);
    // A search that succeeds with an empty result means no such file. A failed search also gives
    // false, so callers must look at the status before they take the name as missing.
    exists = status.ok() && !found.empty();
    return status;
}

Status MworkDirectory::Kill(std::string_view name) const { return fs_.Delete(PathOf(name)); }

Status MworkDirectory::KillIfThere(std::string_view name) const {
    bool exists = false;
    // A missing name returns the search's own ok status, so killing twice is no error; a failed
    // search kills nothing.
    if (Status status = Exists(name, exists); !status.ok() || !exists) return status;
    return Kill(name);
}

Status MworkDirectory::Replace(std::string_view from, std::string_view to) const {
    return fs_.Replace(PathOf(from), PathOf(to));
}

Status MworkDirectory::Link(std::string_view from, std::string_view to) const {
    return fs_.Link(PathOf(from), PathOf(to));
}

Status MworkDirectory::Sync() const { return fs_.SyncDirectory(path_); }

Status MworkDirectory::Identify(std::string_view name, platform::FileIdentity& identity) const {
    return fs_.Identify(PathOf(name), identity);
}

// Callers turn to this once Link has returned IllegalFunctionCall, and then rename the staged name
// over the backup.
Status StageByCopy(const MworkDirectory& mwork, const bbsformat::PairNames& names) {
    platform::StreamFile live;
    Status status = live.Open(mwork.Files(), mwork.PathOf(names.live),
                              platform::OpenMode::ReadExisting, platform::Sharing::DenyNone);
    FileContents copied;
    // The measured contents are dropped here, whereas BbsCommit::StageBackup compares its copy
    // with what the update read.
    if (status.ok()) status = live.CopyTo(mwork.Files(), mwork.PathOf(names.staged), copied);
    // Only read: its closing loses nothing.
    (void)live.Close();
    return status;
}

}  // namespace recovery

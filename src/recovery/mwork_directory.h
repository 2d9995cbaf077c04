// The BBS's MWORK directory as the crash-safe update sees it: its files by their names (the
// live files, their backups, the work files, the backups-to-be, the journal), and what the update
// does to them, each a single operation of the file system.
#pragma once

#include <string>
#include <string_view>

#include "bbsformat/mwork_names.h"
#include "platform/base/status.h"
#include "platform/disk/file_system.h"

namespace recovery {

// The files in one MWORK directory by their names, and what the update does to them.
// REQUIRES: `path` names its drive and starts at the root; `fs` outlives this.
class MworkDirectory {
  public:
    MworkDirectory(platform::FileSystem& fs, std::string_view path) : fs_(fs), path_(path) {}

    platform::FileSystem& Files() const { return fs_; }
    const std::string& DirPath() const { return path_; }
    std::string PathOf(std::string_view name) const;

    // Whether `name` is an existing file, as a directory search finds it.
    platform::Status Exists(std::string_view name, bool& exists) const;
    platform::Status Kill(std::string_view name) const;
    // Kills `name` when it exists.
    platform::Status KillIfThere(std::string_view name) const;
    // Renames `from` over `to` in one step.
    platform::Status Replace(std::string_view from, std::string_view to) const;
    // Gives `from` the second name `to`.
    platform::Status Link(std::string_view from, std::string_view to) const;
    // Makes the names in the directory durable.
    platform::Status Sync() const;
    platform::Status Identify(std::string_view name, platform::FileIdentity& identity) const;

  private:
    platform::FileSystem& fs_;
    std::string path_;
};

// The backup-to-be of a live file that is not held open, where the file system refuses hard
// links: a copy, flushed, that the backup's name then takes, so that the live name is never
// without its file. Returns the status of the open or the copy that failed.
platform::Status StageByCopy(const MworkDirectory& mwork, const bbsformat::PairNames& names);

}  // namespace recovery

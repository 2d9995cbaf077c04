// What the commit of a disk must be allowed to do, checked before its commit point so that
// nothing after it can be stopped for a lasting reason: each work file takes the owner, group,
// mode and ACL of its live file (or the commit is refused when this user may not give them);
// MWORK's names may change; and each name the commit renames over or makes holds an ordinary
// file that may be replaced, or nothing. A check that refuses gives the lines of its box and
// the sentence for standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/status.h"
#include "platform/disk/file_rights.h"
#include "platform/disk/files.h"
#include "recovery/mwork_directory.h"

namespace recovery {

// A check before the commit point that refused the commit: the two lines of its box, and the
// sentence for standard error, which names the file by its DOS path.
struct CommitRefusal {
    std::string message;      // "Zapok's Work File FAREA.NEW was Removed!"
    std::string consequence;  // "Another Program Removed it: Zapok Changed Nothing."
    std::string cause;        // "zapok's work file C:\BBS\MWORK\FAREA.NEW was removed ..."
};

// The refusal to replace the file at the DOS path `path` because this user cannot give its
// replacement the file's owner and rights (platform::RightsKept::None): whose file it is, as
// whom to run zapok, and `outcome`.
CommitRefusal RightsRefusal(std::string_view path, const platform::FileRights& rights,
                            std::string_view outcome = "Zapok Changed Nothing.");

// Gives the work file `work` the owner and rights of the live file `live` (named `live_name` in
// `mwork`), before the work file is flushed, so that the flush makes them durable with its
// contents. Sets `refusal` (RightsRefusal) when this user cannot give them; otherwise the status
// of the step that failed.
platform::Status TakeLiveRights(const MworkDirectory& mwork, std::string_view live_name,
                                platform::WriteBehindFile& live, platform::WriteBehindFile& work,
                                std::optional<CommitRefusal>& refusal);

// Sets `refusal` unless MWORK's names may change: a directory that is read-only or immutable
// would stop the renames after the commit point.
platform::Status CheckMworkReplaceable(const MworkDirectory& mwork,
                                       std::optional<CommitRefusal>& refusal);

// Sets `refusal` unless what stands at `name` is an ordinary file that may be renamed over, or
// nothing: a directory or a special file, or a file that is immutable or append-only, would stop
// the renames after the commit point.
platform::Status CheckReplaceable(const MworkDirectory& mwork, std::string_view name,
                                  std::optional<CommitRefusal>& refusal);

}  // namespace recovery

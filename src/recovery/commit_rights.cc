// The checks of what the commit must be allowed to do.
#include "recovery/commit_rights.h"

#include "platform/disk/file_system.h"

namespace recovery {

using platform::Status;

// Builds the texts only and decides nothing: TakeLiveRights calls it once the rights could not be
// kept. The box shows the bare file name, the sentence for standard error the whole path.
CommitRefusal RightsRefusal(std::string_view path, const platform::FileRights& rights,
                            std::string_view outcome) {
    const std::string owner = platform::UserName(rights.owner);
    // Cuts after the last colon or backslash: C:\BBS\MWORK\FAREA.DAT gives FAREA.DAT. With neither
    // in the path, find_last_of returns npos, which plus 1 wraps to 0, so the whole path stands as
    // the name.
    const std::string_view name = path.substr(path.find_last_of(":\\") + 1);
    return {std::string(name) + " Belongs to " + owner + ": Zapok can NOT Keep its Rights!",
            "Run Zapok as " + owner + " or as root. " + std::string(outcome),
            std::string(path) + " belongs to " + owner +
                ", and a run as this user cannot give its replacement that owner and its rights; "
                "run zapok as " +
                owner + " or as root"};
}

// A refusal comes back with an Ok status, so the caller must look at both. `refusal` is written
// only on refusing: one set by an earlier check stays when this one passes.
Status TakeLiveRights(const MworkDirectory& mwork, std::string_view live_name,
                      platform::WriteBehindFile& live, platform::WriteBehindFile& work,
                      std::optional<CommitRefusal>& refusal) {
    platform::FileRights rights;
    if (Status status = live.Rights(rights); !status.ok()) return status;
    // Starts as None, so the commit goes on only if TakeRights reports that it kept something.
    platform::RightsKept kept = platform::RightsKept::None;
    if (Status status = work.TakeRights(rights, kept); !status.ok()) return status;
    if (kept == platform::RightsKept::None)
        refusal = RightsRefusal(mwork.PathOf(live_name), rights);
    return Status::Ok();
}

Status CheckMworkReplaceable(const MworkDirectory& mwork, std::optional<CommitRefusal>& refusal) {
    platform::FileIdentity identity;
    // Identifies the directory itself by its full path, since mwork.Identify takes a name inside
    // it.
    if (Status status = mwork.Files().Identify(mwork.DirPath(), identity); !status.ok()) {
        return status;
    }
    // A rename changes the directory's entries, so replaceable files alone are not enough.
    if (!identity.replaceable) {
        refusal =
            CommitRefusal{"Holvan's MWORK Directory Can NOT be Changed!",
                          "It is Read-Only or Immutable: Zapok Changed Nothing.",
                          mwork.DirPath() + " cannot be changed: it is read-only or immutable"};
    }
    return Status::Ok();
}

Status CheckReplaceable(const MworkDirectory& mwork, std::string_view name,
                        std::optional<CommitRefusal>& refusal) {
    platform::FileIdentity identity;
    if (Status status = mwork.Identify(name, identity); !status.ok()) return status;
    // The kind is tested before `replaceable`, so a directory or special file gets its own message
    // whatever that flag says. An empty name passes only where Identify leaves the flag true.
    if (identity.kind == platform::FileIdentity::Directory) {
        refusal = CommitRefusal{
            "MWORK\\" + std::string(name) + " is a Directory, NOT a File!",
            "Move it out of MWORK: Zapok Changed Nothing.",
            mwork.PathOf(name) + " is a directory, where zapok needs a file or nothing"};
    } else if (identity.kind == platform::FileIdentity::Other) {
        refusal = CommitRefusal{
            "MWORK\\" + std::string(name) + " is a Special File, NOT a File!",
            "Move it out of MWORK: Zapok Changed Nothing.",
            mwork.PathOf(name) + " is a special file, where zapok needs a file or nothing"};
    } else if (!identity.replaceable) {
        refusal = CommitRefusal{
            std::string(name) + " Can NOT be Replaced!",
            "It is Immutable or Append-Only: Zapok Changed Nothing.",
            mwork.PathOf(name) + " cannot be replaced: it is immutable or append-only"};
    }
    return Status::Ok();
}

}  // namespace recovery

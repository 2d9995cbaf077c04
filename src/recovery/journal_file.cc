// The journal's file in MWORK.
#include "recovery/journal_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bbsformat/mwork_names.h"
#include "platform/disk/files.h"

namespace recovery {

using namespace bbsformat;
using platform::Status;

Status ReadJournal(platform::FileSystem& fs, std::string_view path,
                   std::optional<Journal>& journal) {
    journal.reset();
    platform::StreamFile file;
    Status status =
        file.Open(fs, path, platform::OpenMode::ReadExisting, platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    std::uint64_t length = 0;
    if (status = file.Length(length); !status.ok()) return status;
    // One byte more than the longest journal, so that a longer file is not taken for one.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, JournalLength + 1)));
    if (status = file.Read(bytes); !status.ok()) return status;
    (void)file.Close();
    Journal decoded;
    if (DecodeJournal(bytes, decoded)) journal = decoded;
    return Status::Ok();
}

Status WriteJournal(const MworkDirectory& mwork, const Journal& journal) {
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    // Made new, so that no other name of an existing file is written through.
    Status status = mwork.KillIfThere(JournalName);
    if (!status.ok()) return status;
    platform::StreamFile file;
    status = file.Open(mwork.Files(), mwork.PathOf(JournalName), platform::OpenMode::CreateNew,
                       platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    if (status = file.Write(bytes); !status.ok()) return status;
    if (status = file.Sync(); !status.ok()) return status;
    if (status = file.Close(); !status.ok()) return status;
    return mwork.Sync();
}

Status FinishUpdate(const MworkDirectory& mwork) {
    if (Status status = mwork.KillIfThere(JournalName); !status.ok()) return status;
    return mwork.Sync();
}

}  // namespace recovery

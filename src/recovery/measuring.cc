// The measures of files and pairs, and identities taken past the clock's tick.
#include "recovery/measuring.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

#include "platform/disk/files.h"

namespace recovery {

using bbsformat::PairNames;
using platform::Crc32;
using platform::FileContents;
using platform::Status;

Status MeasureFile(platform::FileSystem& fs, std::string_view path,
                   std::optional<FileContents>& contents) {
    contents.reset();
    platform::FileIdentity identity;
    if (Status status = fs.Identify(path, identity); !status.ok()) return status;
    if (identity.kind != platform::FileIdentity::File) return Status::Ok();
    platform::StreamFile file;
    Status status =
        file.Open(fs, path, platform::OpenMode::ReadExisting, platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    FileContents measured;
    if (status = file.Contents(measured); !status.ok()) return status;
    // A file that was only read loses nothing when its closing fails.
    (void)file.Close();
    contents = measured;
    return Status::Ok();
}

Status MeasurePrefix(platform::FileSystem& fs, std::string_view path, std::uint64_t length,
                     std::optional<FileContents>& contents) {
    contents.reset();
    platform::FileIdentity identity;
    if (Status status = fs.Identify(path, identity); !status.ok()) return status;
    if (identity.kind != platform::FileIdentity::File || identity.length < length) {
        return Status::Ok();
    }
    platform::StreamFile file;
    Status status =
        file.Open(fs, path, platform::OpenMode::ReadExisting, platform::Sharing::DenyNone);
    std::vector<std::uint8_t> buffer(std::min<std::uint64_t>(length, 1 << 16));
    FileContents measured;
    while (status.ok() && measured.length < length) {
        const std::size_t piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), length - measured.length));
        status = file.Read(std::span(buffer).first(piece));
        measured.crc = Crc32(measured.crc, std::span(buffer).first(piece));
        measured.length += piece;
    }
    // Only read: its closing loses nothing.
    (void)file.Close();
    if (status.ok()) contents = measured;
    return status;
}

Status IdentifyPastTick(const std::function<Status(platform::FileIdentity&)>& identify,
                        platform::FileIdentity& identity) {
    using std::chrono::nanoseconds;
    using std::chrono::system_clock;
    const auto now = [] {
        return std::chrono::duration_cast<nanoseconds>(system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t give_up = now() + 3'000'000'000;
    for (;;) {
        // The clocks are read first: a write after the identity was taken comes later still.
        const std::int64_t before = now();
        const std::int64_t file_clock = platform::FileClockNow();
        if (Status status = identify(identity); !status.ok()) return status;
        if (before >= give_up) return Status::Ok();
        std::int64_t wait = 0;
        if (identity.changed % 1'000'000'000 == 0) {
            wait = identity.changed + 2'000'000'000 - before;
        } else if (identity.kernel_times) {
            // The kernel's file clock reads past the time of change: every later change is
            // given a time from it or from a finer clock, later still. It moves a tick at a
            // time (a file of fine times was given one of the finer clock's, up to a tick
            // ahead), and on a machine that sleeps between ticks it may move late: it is looked
            // at every quarter of a millisecond until it does.
            if (identity.changed < file_clock) return Status::Ok();
            while (platform::FileClockNow() <= identity.changed && now() < give_up) {
                std::this_thread::sleep_for(nanoseconds(250'000));
            }
            continue;
        } else {
            wait = identity.changed + 20'000'000 - before;
        }
        if (wait <= 0) return Status::Ok();
        std::this_thread::sleep_for(nanoseconds(std::min(wait, give_up - before)));
    }
}

Status MeasurePair(const MworkDirectory& mwork, const PairNames& names, PairFound& found) {
    found = PairFound{};
    if (Status status = MeasureFile(mwork.Files(), mwork.PathOf(names.live), found.live);
        !status.ok()) {
        return status;
    }
    return MeasureFile(mwork.Files(), mwork.PathOf(names.work), found.work);
}

}  // namespace recovery

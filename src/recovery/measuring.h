// The measures that the crash-safe update takes of the files it finds: the length and CRC-32 of
// a file or of its first bytes, read through; the live and work file of a pair; and the identity
// of a file taken once the host's clock has left the tick of its last change, so that any later
// write shows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "bbsformat/mwork_names.h"
#include "platform/base/status.h"
#include "platform/disk/checksum.h"
#include "platform/disk/file_system.h"
#include "recovery/mwork_directory.h"

namespace recovery {

// The length and CRC-32 of the file at `path`, read through: nothing when no ordinary file is
// there (a directory or a special file is never opened).
platform::Status MeasureFile(platform::FileSystem& fs, std::string_view path,
                             std::optional<platform::FileContents>& contents);

// The length and CRC-32 of the first `length` bytes of the file at `path`; nothing when no
// ordinary file that long stands there.
platform::Status MeasurePrefix(platform::FileSystem& fs, std::string_view path,
                               std::uint64_t length,
                               std::optional<platform::FileContents>& contents);

// The live and the work file of one pair as found (nothing for a missing one).
struct PairFound {
    std::optional<platform::FileContents> live;
    std::optional<platform::FileContents> work;
};
platform::Status MeasurePair(const MworkDirectory& mwork, const bbsformat::PairNames& names,
                             PairFound& found);

// The identity of a file from `identify`, taken once the host's clock has left the tick in
// which the file last changed, so that any later write changes its time of change: a write in
// the same tick of a coarse clock would leave the time as it was. A time of whole seconds (FAT,
// ext3) is taken to have a tick of 2 s; on a local file system whose times the kernel sets
// (FileIdentity::kernel_times) the wait ends once the kernel's file clock reads past the time
// of change (a tick of 1 to 4 ms at most); elsewhere, where a server or a program may set the
// times, the tick is taken to be 20 ms of this machine's clock. The wait ends after 3 s at most
// (a time of change in the future, after the clock was set back, is taken as it is).
platform::Status IdentifyPastTick(
    const std::function<platform::Status(platform::FileIdentity&)>& identify,
    platform::FileIdentity& identity);

}  // namespace recovery

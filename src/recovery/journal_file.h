// The journal ZAPOK.JNL as a file in MWORK: written new and flushed at the commit point, read
// back through the checks of its codec (bbsformat/journal.h), deleted once the update it
// speaks of is in place.
#pragma once

#include <optional>
#include <string_view>

#include "bbsformat/journal.h"
#include "platform/base/status.h"
#include "platform/disk/file_system.h"
#include "recovery/mwork_directory.h"

namespace recovery {

// The journal in the file at `path`: nothing when the file holds no whole, valid journal.
// REQUIRES: the file exists.
platform::Status ReadJournal(platform::FileSystem& fs, std::string_view path,
                             std::optional<bbsformat::Journal>& journal);

// Writes `journal` as ZAPOK.JNL in `mwork`, made new (what stands at the name is deleted
// first), and flushes it and the directory: that is an update's commit point. Returns the
// status of the step that failed.
platform::Status WriteJournal(const MworkDirectory& mwork, const bbsformat::Journal& journal);

// Deletes the journal, when it is there, and flushes the directory: the update it spoke of is
// finished.
platform::Status FinishUpdate(const MworkDirectory& mwork);

}  // namespace recovery

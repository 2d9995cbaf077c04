// The file searches, through the failure dispatch.
#include "runtime/file_search.h"

#include <string>

#include "platform/base/status.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/drive.h"
#include "platform/machine/machine.h"
#include "runtime/dispatch.h"

namespace runtime {

namespace {

// The first ordinary file that `pattern` matches, "" when none does. Only a drive that does
// not exist (68) is a failure, for the caller's failure handling; any other failure of the
// search is no match.
std::string FirstMatch(std::string_view pattern) {
    std::string name;
    Perform([&] {
        platform::Status status = platform::Dos().FindFirst(pattern, name);
        if (status.code() == platform::DeviceUnavailable) return status;
        if (!status.ok()) name.clear();
        return platform::Status::Ok();
    });
    return name;
}

// The next match of the last search, "" when none is left or the search fails.
std::string NextMatch() {
    std::string name;
    if (!platform::Dos().FindNext(name).ok()) name.clear();
    return name;
}

}  // namespace

std::int16_t FileExists(std::string_view name) {
    // The search answers with a bare name: a name with a drive, a directory or wildcards in
    // it never equals its first match.
    return platform::UpperCase(name) == FirstMatch(name) ? 1 : 0;
}

std::int32_t CountFiles(std::string_view pattern) {
    if (FirstMatch(pattern).empty()) return 0;
    std::int32_t count = 1;
    while (!NextMatch().empty()) ++count;
    return count;
}

std::optional<std::string> WhatStandsInTheWay(std::string_view path) {
    for (std::size_t end = path.find('\\', 3);; end = path.find('\\', end + 1)) {
        const std::string step(path.substr(0, end));
        platform::FileIdentity identity;
        if (step.size() > 3 && platform::Dos().Identify(step, identity).ok()) {
            if (identity.kind == platform::FileIdentity::File) {
                return step + " is a File, Not a Directory!";
            }
            if (identity.kind == platform::FileIdentity::Other) {
                return step + (identity.link ? " is a Link Out of Drive " + step.substr(0, 1) + "!"
                                             : " is a Special File, Not a Directory!");
            }
        }
        if (end == std::string_view::npos) return std::nullopt;
    }
}

}  // namespace runtime

// The two questions the installer asks of a directory search: whether a file is there, and how
// many files a pattern matches. Each search goes through the failure dispatch (dispatch.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace runtime {

// 1 when `name`, upper-cased, is the first ordinary file that a directory search for it finds
// (so only a bare name in the current directory is found), else 0. A failure of the search
// on a drive that does not exist goes to the caller's failure handling (68).
std::int16_t FileExists(std::string_view name);

// The number of ordinary files that `pattern` (drive, directory and wildcards allowed)
// matches. A failure of the search on a drive that does not exist goes to the caller's failure
// handling (68); any other failure counts as no match.
std::int32_t CountFiles(std::string_view pattern);

}  // namespace runtime

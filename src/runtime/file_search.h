// The questions the installer asks of the file system before it acts: whether a file is there,
// how many files a pattern matches (each search through the failure dispatch, dispatch.h), and
// what stands where a directory is to be made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// What stands in the way of making the directory `path` (a drive, a root and directories): the
// first of the directories on the way to it and `path` itself that is there but is not a
// directory, as a box names it: "C:\UPLOAD is a File, Not a Directory!", "C:\OUT is a Link Out of
// Drive C!" (a symbolic link, which the drive never follows), "C:\FIFO is a Special File, Not
// a Directory!". Nothing when each is a directory or missing, or cannot be looked at (making
// the directory then says why).
std::optional<std::string> WhatStandsInTheWay(std::string_view path);

}  // namespace runtime

// Helpers of the CD image drive tests: images made by running the image tools on a tree, and
// reading names and whole files through a drive.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/drive.h"

namespace testing_support {

// Bytes that differ from one file to the next and within a file.
std::string Pattern(std::size_t size, unsigned seed);

// Runs `command`, which makes `image` from `tree` ({image} and {tree} wherever they stand, by the
// quoted paths); a failing command fails the test.
void MakeImage(std::string command, const std::filesystem::path& tree,
               const std::filesystem::path& image);

// "A\B\C" as drive path components.
platform::DrivePath Path(const std::string& dos_path);

// Reads a whole file of the drive in reads of `chunk` bytes.
platform::Status ReadAll(platform::Drive& drive, const std::string& dos_path, std::size_t chunk,
                         std::string& bytes);

// "NAME" for a file, "NAME\" for a directory, in listing order; a failing listing fails the
// test.
std::vector<std::string> Names(platform::Drive& drive, const std::string& dos_path);

}  // namespace testing_support

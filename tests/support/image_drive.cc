// Helpers of the CD image drive tests.
#include "support/image_drive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/host.h"

namespace testing_support {

namespace fs = std::filesystem;
using platform::Drive;
using platform::DrivePath;
using platform::Status;

std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
        // cycles. Unsigned wraparound is well defined, so the same seed gives the same bytes.
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    return bytes;
}

void MakeImage(std::string command, const fs::path& tree, const fs::path& image) {
    for (auto [key, value] : {std::pair{"{image}", image.string()}, {"{tree}", tree.string()}}) {
        for (std::size_t at = command.find(key); at != std::string::npos;
             at = command.find(key, at + 1)) {
            command.replace(at, std::strlen(key), ShellQuote(value));
        }
    }
    // ASSERT_TRUE returns from this function alone, so the calling test runs on after a failure
    // unless it checks for one.
    ASSERT_TRUE(Shell(command)) << command;
}

DrivePath Path(const std::string& dos_path) {
    DrivePath path;
    std::stringstream parts(dos_path);
    // An empty string gives no components; a trailing backslash adds none, but a leading one adds
    // an empty component.
    for (std::string part; std::getline(parts, part, '\\');) path.push_back(part);
    return path;
}

Status ReadAll(Drive& drive, const std::string& dos_path, std::size_t chunk, std::string& bytes) {
    bytes.clear();
    std::unique_ptr<platform::FileHandle> handle;
    Status opened = drive.Open(Path(dos_path), platform::OpenMode::ReadExisting,
                               platform::Sharing::DenyNone, handle);
    if (!opened.ok()) return opened;
    std::vector<std::uint8_t> buffer(chunk);
    // A read shorter than `chunk` marks the end of the file. With chunk 2,048, a 5,000-byte file
    // takes reads of 2,048, 2,048 and 904; a 4,096-byte one needs a third read that gets 0.
    // `chunk` must be above 0, or no read could be short.
    for (std::size_t got = chunk; got == chunk;) {
        Status read = handle->ReadAt(bytes.size(), buffer, got);
        if (!read.ok()) return read;
        bytes.append(buffer.begin(), buffer.begin() + got);
    }
    return Status::Ok();
}

std::vector<std::string> Names(Drive& drive, const std::string& dos_path) {
    std::vector<platform::DirEntry> entries;
    Status listed = drive.List(Path(dos_path), entries);
    EXPECT_TRUE(listed.ok()) << dos_path << ": " << listed.detail();
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : entries)
        names.push_back(entry.name + (entry.directory ? "\\" : ""));
    return names;
}

}  // namespace testing_support

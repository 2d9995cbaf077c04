// Fuzzes the file list conversion: the input is a CD file list. It is converted as an area's
// list is, through the text file reader of a drive, and every output line must be a binary
// style list line (76 characters and CR LF) whatever the input holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "filelists/binary_list.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "temp_folder.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// A drive of its own in a fresh folder, kept for the whole run.
struct Workspace {
    Workspace() {
        root = fuzzing::MakeTempFolder();
        fs.Map('C', platform::MakeHostDrive(root.string(), false));
    }
    std::filesystem::path root;
    platform::FileSystem fs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace;
    {
        std::ofstream list(workspace.root / "DIR1", std::ios::binary | std::ios::trunc);
        list.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::TextReader input;
    platform::TextWriter output;
    Check(input.Open(workspace.fs, "C:\\DIR1").ok());
    Check(output.Open(workspace.fs, "C:\\QOR1.V17").ok());
    Check(filelists::ConvertListFile(input, output).ok());
    input.Close();
    Check(output.Close().ok());

    std::ifstream in(workspace.root / "QOR1.V17", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string converted = bytes.str();
    Check(converted.size() % 78 == 0);
    for (std::size_t at = 0; at < converted.size(); at += 78) {
        Check(converted.compare(at + 76, 2, "\r\n") == 0);
        Check(converted.find_first_of("\r\n", at) == at + 76);
    }
    return 0;
}

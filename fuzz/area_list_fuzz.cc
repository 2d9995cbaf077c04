// Fuzzes the reading of a CD's area list: the input is NIGHT\TEXT\DIR0 of a CD in drive E. The
// disk is identified as the operator's answer "E" makes it, and for an accepted disk the record
// of every area line is built. The identification must end in one of its outcomes, with a
// volume tag of at most three characters and an area count it can number.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bbsdata/file_area.h"
#include "cdrom/identify.h"
#include "platform/console/console.h"
#include "platform/console/headless.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "platform/machine/machine.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "temp_folder.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Workspace {
    Workspace() {
        root = fuzzing::MakeTempFolder();
        std::filesystem::create_directories(root / "C");
        std::filesystem::create_directories(root / "E" / "NIGHT" / "TEXT");
        fs.Map('C', platform::MakeHostDrive((root / "C").string(), false));
        fs.Map('E', platform::MakeHostDrive((root / "E").string(), true));
    }
    std::filesystem::path root;
    platform::FileSystem fs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace;
    {
        std::ofstream list(workspace.root / "E" / "NIGHT" / "TEXT" / "DIR0",
                           std::ios::binary | std::ios::trunc);
        list.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::HeadlessBackend keys;
    platform::Console console(keys);
    platform::Attach(workspace.fs, console);
    runtime::ResetInstallerState();
    // "E", Enter; after a failure box any key, then Esc at the prompt that comes back.
    keys.Type("E\r \x1b");
    cdrom::IdentifyCdDisk();

    if (runtime::LastKey == 27) return 0;  // a failure was shown (an empty DIR0)
    Check(runtime::StatusCode == 0 || runtime::StatusCode == 253 || runtime::StatusCode == 254);
    Check(runtime::VolumeTag.size() <= 3);
    if (runtime::StatusCode != 0) return 0;
    Check(runtime::CdAreaCount >= 0 && runtime::CdAreaCount <= 999);

    platform::TextReader list;
    Check(list.Open(workspace.fs, "E:\\NIGHT\\TEXT\\DIR0").ok());
    std::string line;
    Check(list.ReadLine(line).ok());
    for (int j = 1; j <= runtime::CdAreaCount; ++j) {
        Check(list.ReadLine(line).ok());
        bbsdata::MakeNewAreaRecord(j, line);
        const bbsdata::FileAreaRecord record =
            bbsdata::DecodeFileAreaRecord(bbsdata::AreaRecordBuffer);
        Check(record.Title.size() <= 30);
    }
    return 0;
}

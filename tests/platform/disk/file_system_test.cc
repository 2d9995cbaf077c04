// DOS paths, directory services and searches of the file system over host drives.
#include "platform/disk/file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/disk/host_drive.h"
#include "support/machine.h"
#include "testaids/fault_injection.h"

namespace {

using platform::Status;
using testing_support::MachineTest;
using testing_support::WriteFile;

// Checks DOS path resolution, directory calls, wildcard searches and status numbers against two
// host directories mapped as hard disk C and CD-ROM D. The fixture builds a small tree below both
// roots; tests then act through fs_ and look at the host through the root paths, or prepare files
// on the host and look for them through fs_. Current directories and the current drive live in
// fs_, so steps within a test build on the ones before them. The wildcard rules are tested apart,
// on plain strings without drives.
class FileSystemTest : public MachineTest {
  protected:
    FileSystemTest() {
        c_ = MapHardDisk('C');
        d_ = MapCdRom('D');
        std::filesystem::create_directories(c_ / "BBS" / "MWORK");
        std::filesystem::create_directories(c_ / "TOOLS");
        // Made with host calls because D refuses MakeDirectory and file creation through fs_ with
        // 75.
        std::filesystem::create_directories(d_ / "NIGHT" / "TEXT");
    }

    // Collects a whole search. An empty name marks the end, not a failing status, so a pattern
    // without matches gives an empty list while the status stays ok.
    std::vector<std::string> Find(const std::string& pattern) {
        std::vector<std::string> names;
        std::string name;
        Status status = fs_.FindFirst(pattern, name);
        EXPECT_TRUE(status.ok()) << status.detail();
        while (!name.empty()) {
            names.push_back(name);
            EXPECT_TRUE(fs_.FindNext(name).ok());
        }
        return names;
    }

    std::filesystem::path c_;
    std::filesystem::path d_;
};

TEST_F(FileSystemTest, ChangeDirectoryResolvesDosPaths) {
    struct Case {
        const char* path;
        const char* current;  // the current directory afterwards
    };
    // The order matters: each relative path starts where the previous case ended. Four ".." from
    // C:\BBS stop at the root instead of failing, and "C:..", having no backslash after the colon,
    // goes up from C:\BBS\MWORK to C:\BBS.
    const Case cases[] = {
        {"C:\\BBS", "C:\\BBS"},
        {"MWORK", "C:\\BBS\\MWORK"},
        {"..", "C:\\BBS"},
        {"..\\..\\..\\..", "C:\\"},
        {"\\BBS\\MWORK\\.\\..\\MWORK", "C:\\BBS\\MWORK"},
        {"\\", "C:\\"},
        {"c:/bbs/mwork", "C:\\BBS\\MWORK"},
        {"C:..", "C:\\BBS"},
        {"\\TOOLS\\", "C:\\TOOLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Status status = fs_.ChangeDirectory(c.path);
        EXPECT_TRUE(status.ok()) << status.detail();
        EXPECT_EQ(fs_.CurrentDirectory(), c.current);
    }
}

TEST_F(FileSystemTest, EachDriveKeepsItsCurrentDirectory) {
    ASSERT_TRUE(fs_.ChangeDirectory("C:\\BBS").ok());
    ASSERT_TRUE(fs_.ChangeDirectory("D:\\NIGHT").ok());  // D is not current: C stays in BBS
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\BBS");
    ASSERT_TRUE(fs_.ChangeDirectory("D:TEXT").ok());  // relative to D's current directory
    ASSERT_TRUE(fs_.SelectDrive('d').ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "D:\\NIGHT\\TEXT");
    EXPECT_EQ(fs_.CurrentDrive(), 'D');
    // With D selected, a path without a letter moves D; the return to C below shows that C is
    // still in BBS.
    ASSERT_TRUE(fs_.ChangeDirectory("..").ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "D:\\NIGHT");
    ASSERT_TRUE(fs_.SelectDrive('C').ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\BBS");
    // A relative file name is found in the current directory of its drive.
    WriteFile(d_ / "NIGHT" / "TEXT" / "DIR0", "x");
    std::unique_ptr<platform::FileHandle> handle;
    // C is the current drive here and D stands in NIGHT, so the name resolves to
    // D:\NIGHT\TEXT\DIR0.
    EXPECT_TRUE(fs_.Open("D:TEXT\\DIR0", platform::OpenMode::ReadExisting,
                         platform::Sharing::DenyNone, handle)
                    .ok());
}

TEST_F(FileSystemTest, FailuresReportDosStatusNumbers) {
    WriteFile(c_ / "BBS" / "FILE.TXT", "x");
    std::unique_ptr<platform::FileHandle> handle;
    const auto open = [&](const char* path) {
        return fs_.Open(path, platform::OpenMode::ReadExisting, platform::Sharing::DenyNone,
                        handle);
    };
    // This mode creates a file that is missing, so the failures expected below come from the
    // directory or the drive, not from the absent file.
    const auto create = [&](const char* path) {
        return fs_.Open(path, platform::OpenMode::ReadWriteTruncate, platform::Sharing::DenyNone,
                        handle);
    };
    struct Case {
        const char* what;
        Status status;
        int code;
    };
    // The calls run in list order while the table is being filled; the loop only compares. A
    // missing last name gives 53 and a missing directory on the way 76, while 75 stands for
    // something that exists but is of the wrong kind, is already there, or may not be changed. "["
    // follows "Z" in ASCII, so it tests the upper edge of the letter check.
    const Case cases[] = {
        {"select unmapped", fs_.SelectDrive('Q'), 68},
        {"select outside A..Z", fs_.SelectDrive('1'), 5},
        {"chdir unmapped", fs_.ChangeDirectory("Q:\\"), 68},
        {"chdir bad letter", fs_.ChangeDirectory("[:\\"), 5},
        {"chdir missing", fs_.ChangeDirectory("C:\\NOPE"), 76},
        {"chdir to a file", fs_.ChangeDirectory("C:\\BBS\\FILE.TXT"), 76},
        {"open missing file", open("C:\\BBS\\NOPE.TXT"), 53},
        {"open in missing dir", open("C:\\NOPE\\FILE.TXT"), 76},
        {"open a directory", open("C:\\BBS"), 75},
        {"create in missing dir", create("C:\\NOPE\\NEW.TXT"), 76},
        {"mkdir existing", fs_.MakeDirectory("C:\\BBS"), 75},
        {"mkdir existing file", fs_.MakeDirectory("C:\\BBS\\FILE.TXT"), 75},
        {"mkdir no parent", fs_.MakeDirectory("C:\\NOPE\\SUB"), 76},
        {"delete missing", fs_.Delete("C:\\BBS\\NOPE.TXT"), 53},
        {"delete a directory", fs_.Delete("C:\\TOOLS"), 75},
        {"rename missing", fs_.Rename("C:\\BBS\\NOPE.TXT", "C:\\BBS\\X.TXT"), 53},
        {"rename across drives", fs_.Rename("C:\\BBS\\FILE.TXT", "D:\\X.TXT"), 75},
        {"cd-rom mkdir", fs_.MakeDirectory("D:\\NEW"), 75},
        {"cd-rom create", create("D:\\NEW.TXT"), 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status.code(), c.code) << c.status.detail();
    }
}

// A failure of a step with two names names both, each with its drive letter, as a sentence
// before the host's reason.
TEST_F(FileSystemTest, AFailedRenameOrLinkNamesBothPathsOnTheDrive) {
    WriteFile(c_ / "BBS" / "MWORK" / "FAREA.DAT", "old");
    WriteFile(c_ / "BBS" / "MWORK" / "FAREA.NEW", "new");
    struct Case {
        const char* what;
        // Held as a function so that the call runs in the loop, once the fault is armed, and not
        // while the table is built.
        std::function<Status()> step;
        std::string detail;
    };
    const Case cases[] = {
        {"link", [&] { return fs_.Link("C:\\BBS\\MWORK\\FAREA.DAT", "C:\\BBS\\MWORK\\FAREA.ZBK"); },
         "C:\\BBS\\MWORK\\FAREA.DAT cannot be linked as C:\\BBS\\MWORK\\FAREA.ZBK: "
         "Input/output error"},
        {"rename", [&] { return fs_.Rename("C:\\BBS\\MWORK\\FAREA.NEW", "C:\\BBS\\MWORK\\X.DAT"); },
         "C:\\BBS\\MWORK\\FAREA.NEW cannot be renamed as C:\\BBS\\MWORK\\X.DAT: "
         "Input/output error"},
        {"replace",
         [&] { return fs_.Replace("C:\\BBS\\MWORK\\FAREA.NEW", "C:\\BBS\\MWORK\\FAREA.DAT"); },
         "C:\\BBS\\MWORK\\FAREA.NEW cannot be renamed over C:\\BBS\\MWORK\\FAREA.DAT: "
         "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ArmFaults({platform::FaultKind::IoError, 1});
        const Status status = c.step();
        // Disarmed before the checks so that an armed fault cannot reach later host operations or
        // the next case.
        platform::DisarmFaults();
        EXPECT_EQ(status.code(), 57);
        EXPECT_EQ(status.detail(), c.detail);
    }
}

TEST_F(FileSystemTest, MakeDirectoryCreatesUpperCase) {
    ASSERT_TRUE(fs_.ChangeDirectory("C:\\BBS").ok());
    ASSERT_TRUE(fs_.MakeDirectory("upload").ok());
    EXPECT_TRUE(std::filesystem::is_directory(c_ / "BBS" / "UPLOAD"));
    // Differs from UPLOAD only in case, and must still count as existing on a host that tells the
    // cases apart.
    EXPECT_EQ(fs_.MakeDirectory("Upload").code(), 75);
    EXPECT_TRUE(fs_.CheckDirectory("C:\\bbs\\upload").ok());
}

TEST_F(FileSystemTest, FindListsOrdinaryFilesInNameOrder) {
    for (const char* name : {"DIR10", "DIR2", "DIR1", "AREA.DAT", "B.TXT", ".hidden"}) {
        WriteFile(d_ / "NIGHT" / "TEXT" / name, "x");
    }
    // Matches DIR* by name, but a search leaves directories out.
    std::filesystem::create_directories(d_ / "NIGHT" / "TEXT" / "DIRSUB");
    // The order is by character, not by number: DIR10 comes before DIR2 because "1" sorts before
    // "2".
    EXPECT_EQ(Find("D:\\NIGHT\\TEXT\\DIR*"), (std::vector<std::string>{"DIR1", "DIR10", "DIR2"}));
    // Five of the six files: .hidden is left out, and "*.*" also takes names without an extension.
    EXPECT_EQ(Find("D:\\NIGHT\\TEXT\\*.*"),
              (std::vector<std::string>{"AREA.DAT", "B.TXT", "DIR1", "DIR10", "DIR2"}));
    // A directory means all of its files.
    EXPECT_EQ(Find("D:\\NIGHT\\TEXT").size(), 5u);
    EXPECT_EQ(Find("D:\\NIGHT\\TEXT\\").size(), 5u);
    EXPECT_EQ(Find("D:\\NIGHT\\TEXT\\b.txt"), (std::vector<std::string>{"B.TXT"}));
    // Searching a missing directory is an empty result with an ok status, unlike changing to one,
    // which gives 76.
    EXPECT_TRUE(Find("D:\\NIGHT\\NOPE\\*.*").empty());
    EXPECT_TRUE(Find("D:\\NIGHT\\TEXT\\*.XYZ").empty());
    // Starts non-empty to prove that a failed FindFirst clears the name; a loop that runs until
    // the name is empty would otherwise take the old value for a match.
    std::string name = "stale";
    EXPECT_EQ(fs_.FindFirst("Q:\\*.*", name).code(), 68);
    EXPECT_EQ(name, "");
}

TEST(MatchesPatternTest, FollowsDosWildcards) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"DIR1", "DIR*", true},
        {"DIR1.TXT", "DIR*", false},  // "*" without a dot means no extension
        {"DIR1.TXT", "DIR*.*", true},
        {"A", "??", true},  // "?" matches the blank padding
        {"ABC", "??", false},
        {"README.TXT", "*.TXT", true},
        {"README.TX", "*.TXT", false},
        {"README.TXT", "R*ME.DOC", false},
        {"RXYZ.DOC", "R*ME.DOC", true},  // after "*" the rest of the name part is ignored
        {"FILE", "*.", true},
        {"FILE.A", "*.", false},
        {"FILE.A", "FILE.?", true},
        {"FILE", "FILE.?", true},
        {"X.TXT", "*.*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.pattern);
        EXPECT_EQ(platform::MatchesPattern(c.name, c.pattern), c.matches);
    }
}

}  // namespace

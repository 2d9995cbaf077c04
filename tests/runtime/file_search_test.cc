/*
 * Checks FileExists and CountFiles against real host files. The fixture maps drive C, fills it and
 * makes \MWORK the current directory, which the bare names and short patterns depend on. Failures
 * of a search go through the dispatch of dispatch.h, so a missing drive reaches an own handler or,
 * in ContinueMode, StatusCode, and Retry repeats the search. An absent name, or a mapped drive
 * whose host directory is gone, yields a plain 0 and no failure.
 */
#include "runtime/file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "support/machine.h"

namespace {

using testing_support::WriteFile;

// The file searches on a real host drive: C is the hard disk, its directory \MWORK holds three
// ordinary files and two subdirectories.
class FileSearchTest : public testing_support::MachineTest {
  protected:
    FileSearchTest() {
        const auto root = MapHardDisk('C');
        WriteFile(root / "MWORK" / "FAREA.DAT", "x");
        WriteFile(root / "MWORK" / "USERS.SUP", "x");
        WriteFile(root / "MWORK" / "TEMP.LST", "x");
        std::filesystem::create_directories(root / "MWORK" / "OLD");
        std::filesystem::create_directories(root / "MWORK" / "NEW.DIR");
        std::filesystem::create_directories(root / "EMPTY");
        // EXPECT is used because the ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(fs_.SelectDrive('C').ok());
        EXPECT_TRUE(fs_.ChangeDirectory("C:\\MWORK").ok());
    }

    // Runs `steps` with an own handler that records the failures it receives and goes on.
    void WithRecordingHandler(const std::function<void()>& steps) {
        runtime::RunWithOwnHandler(steps, [this](int code) {
            failures_.push_back(code);
            // Continue lets a failed search return to the steps, so one run can record several
            // failures.
            return runtime::Outcome::Continue;
        });
    }

    std::vector<int> failures_;
};

TEST_F(FileSearchTest, FileExistsOnlyForABareNameInTheCurrentDirectory) {
    struct Case {
        const char* name;
        std::int16_t exists;
    };
    // The first entry names its type so that the list's element type can be deduced; the others
    // convert to it.
    for (Case c : {Case{"FAREA.DAT", 1},
                   {"farea.dat", 1},
                   {"Users.Sup", 1},
                   {"FAREA.OLD", 0},
                   {"C:\\MWORK\\FAREA.DAT", 0},
                   {"C:FAREA.DAT", 0},
                   {"*.DAT", 0},
                   {"FAREA.?AT", 0},
                   {"OLD", 0},
                   {"", 0}}) {
        SCOPED_TRACE(c.name);
        WithRecordingHandler([&] { EXPECT_EQ(runtime::FileExists(c.name), c.exists); });
    }
    EXPECT_TRUE(failures_.empty());
}

TEST_F(FileSearchTest, FileExistsOfEmptyNameInDirectoryWithoutFilesIsOne) {
    ASSERT_TRUE(fs_.ChangeDirectory("C:\\EMPTY").ok());
    // The same empty name gives 0 in \MWORK, which holds files.
    EXPECT_EQ(runtime::FileExists(""), 1);
}

TEST_F(FileSearchTest, CountFilesCountsOrdinaryFilesOnly) {
    struct Case {
        const char* pattern;
        std::int32_t count;
    };
    for (Case c : {Case{"*.*", 3},
                   {"", 3},
                   {"C:\\MWORK\\", 3},
                   {"C:*.*", 3},
                   {"C:\\MWORK\\*.DAT", 1},
                   {"\\MWORK\\????.*", 1},
                   {"C:\\EMPTY\\*.*", 0},
                   {"C:\\NONE\\*.*", 0}}) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(runtime::CountFiles(c.pattern), c.count);
    }
}

TEST_F(FileSearchTest, MissingDriveGoesToTheArmedHandler) {
    WithRecordingHandler([] {
        EXPECT_EQ(runtime::FileExists("Q:FAREA.DAT"), 0);
        EXPECT_EQ(runtime::CountFiles("Q:\\*.*"), 0);
    });
    EXPECT_EQ(failures_, (std::vector<int>{68, 68}));
}

TEST_F(FileSearchTest, MissingDriveInContinueModeOnlySetsStatusCode) {
    runtime::SetErrorMode(runtime::ContinueMode);
    // The 0 looks the same as that of an empty directory; StatusCode tells them apart.
    EXPECT_EQ(runtime::CountFiles("Q:\\*.*"), 0);
    EXPECT_EQ(runtime::StatusCode, 68);
}

TEST_F(FileSearchTest, RetriedSearchFindsTheDriveMappedMeanwhile) {
    std::int32_t count = -1;
    runtime::RunWithOwnHandler([&] { count = runtime::CountFiles("D:\\*.*"); },
                               [this](int code) {
                                   failures_.push_back(code);
                                   // The drive must be mapped and filled before Retry is returned,
                                   // because the repeated search counts what is there by then: two
                                   // files.
                                   const auto root = MapHardDisk('D');
                                   WriteFile(root / "A.TXT", "a");
                                   WriteFile(root / "B.TXT", "b");
                                   return runtime::Outcome::Retry;
                               });
    EXPECT_EQ(failures_, (std::vector<int>{68}));
    EXPECT_EQ(count, 2);
}

TEST_F(FileSearchTest, OtherSearchFailureCountsAsNoMatch) {
    const auto root = MapHardDisk('D');
    WriteFile(root / "A.TXT", "a");
    std::filesystem::remove_all(root);  // the drive is not ready now
    std::string name;
    // Confirms that the search really fails, so that the zeros below do not merely come from an
    // empty directory.
    ASSERT_NE(fs_.FindFirst("D:\\*.*", name).code(), 0);
    WithRecordingHandler([] {
        EXPECT_EQ(runtime::CountFiles("D:\\*.*"), 0);
        EXPECT_EQ(runtime::FileExists("D:A.TXT"), 0);
    });
    EXPECT_TRUE(failures_.empty());
}

}  // namespace

// Host paths of the command line: what is at a path, its real path through symbolic links,
// and the working directory, each failing with a status when nothing is there.
#include "platform/disk/host_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host.h"

namespace {

using platform::FileIdentity;
using testing_support::TempFolder;
using testing_support::WriteFile;

// These tests run the host path calls against a real temporary folder. The first gives each path
// of a table to both IdentifyHostPath and RealHostPath, so the two must agree on what is there and
// fail with the same code where nothing is. The second moves the process into a folder, deletes
// that folder and asks for the working directory again, then moves back.
TEST(HostPathsTest, IdentifiesAndResolvesWhatIsThereAndFailsOnWhatIsNot) {
    TempFolder temp;
    WriteFile(temp / "dir" / "file.iso", "12345");
    std::filesystem::create_symlink(temp / "dir", temp / "link");
    std::filesystem::create_symlink(temp / "gone", temp / "dangling");
    // The temporary folder may itself lie behind a symbolic link, so the expected paths start from
    // its canonical form.
    const std::string real_dir = std::filesystem::canonical(temp / "dir").string();
    struct Case {
        std::filesystem::path path;
        FileIdentity::Kind kind;  // Missing: both calls fail with `missing`
        std::string real;
        int missing;
    };
    // Links are followed: link/file.iso is a File whose real path is real_dir + "/file.iso". A
    // dangling link and a name below an ordinary file give 53, just like a name that does not
    // exist.
    const Case cases[] = {
        {temp / "dir", FileIdentity::Directory, real_dir, 0},
        {temp / "link" / "file.iso", FileIdentity::File, real_dir + "/file.iso", 0},
        {temp / "link", FileIdentity::Directory, real_dir, 0},
        {"/dev/null", FileIdentity::Other, "/dev/null", 0},
        {temp / "nothing", FileIdentity::Missing, "", 53},
        {temp / "dangling", FileIdentity::Missing, "", 53},
        {temp / "dir" / "file.iso" / "below", FileIdentity::Missing, "", 53},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        FileIdentity identity;
        const platform::Status found = platform::IdentifyHostPath(c.path, identity);
        // Not empty at first, so the "" expected of a missing path proves that a failed call
        // clears it.
        std::string real = "old";
        const platform::Status resolved = platform::RealHostPath(c.path, real);
        EXPECT_EQ(identity.kind, c.kind);
        EXPECT_EQ(real, c.real);
        EXPECT_EQ(found.code(), c.missing);
        EXPECT_EQ(resolved.code(), c.missing);
        if (c.missing != 0) {
            EXPECT_NE(found.detail().find(c.path.string()), std::string::npos);
        }
    }
    FileIdentity file;
    ASSERT_TRUE(platform::IdentifyHostPath(temp / "dir" / "file.iso", file).ok());
    EXPECT_EQ(file.length, 5u);
}

TEST(HostPathsTest, TheWorkingDirectoryIsReadUntilItIsRemoved) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "here");
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(temp / "here");
    std::string here;
    EXPECT_TRUE(platform::HostWorkingDirectory(here).ok());
    EXPECT_EQ(here, std::filesystem::canonical(temp / "here").string());
    std::filesystem::remove(temp / "here");
    // `here` still holds the path read before, so the "" expected below shows that failure clears
    // it.
    const platform::Status gone = platform::HostWorkingDirectory(here);
    // The working directory belongs to the whole process; left in the deleted folder, later tests
    // would start from nowhere.
    std::filesystem::current_path(before);
    EXPECT_EQ(gone.code(), 76);
    EXPECT_EQ(here, "");
}

}  // namespace

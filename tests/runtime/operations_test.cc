// SelectDriveOf: the drive named at the start of a path becomes current.
#include "runtime/operations.h"

#include <gtest/gtest.h>

#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "support/machine.h"

namespace runtime {
namespace {

class SelectDriveOfTest : public testing_support::MachineTest {
  protected:
    SelectDriveOfTest() {
        MapHardDisk('C');
        MapHardDisk('D');
        SetErrorMode(ContinueMode);
    }
};

TEST_F(SelectDriveOfTest, Table) {
    struct Case {
        const char* path;
        char drive_after;
        int status;
    } cases[] = {
        {"D:\\BBS", 'D', 0},    {"d:\\bbs", 'D', 0},      // lower case selects the drive too
        {"\\BBS", 'C', 0},                                // no drive: the current one stays
        {"BBS:X", 'C', 0},                                // a colon elsewhere names no drive
        {"", 'C', 0},           {"Q:\\UPLOAD", 'C', 68},  // no such drive
        {"1:\\UPLOAD", 'C', 5},                           // not a drive letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(fs_.SelectDrive('C').ok());
        StatusCode = 0;
        SelectDriveOf(c.path);
        EXPECT_EQ(fs_.CurrentDrive(), c.drive_after);
        EXPECT_EQ(StatusCode, c.status);
    }
}

}  // namespace
}  // namespace runtime

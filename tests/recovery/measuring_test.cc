// The identity of a file taken past the tick of the clock that stamps its changes.
#include "recovery/measuring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/disk/checksum.h"
#include "recovery/mwork_directory.h"
#include "support/bbs_drive.h"

namespace recovery {

namespace {

namespace fs = std::filesystem;

// The files of MWORK, written in place by another program.
class MeasuringTest : public testing_support::BbsDriveTest {};

// The identity of a file is taken only once a later change would give it another time of
// change: each case's identity stays as it is, and on return the clock that would stamp such a
// change has left its time.
TEST(IdentifyPastTickTest, ReturnsOnceTheClockThatStampsAChangeHasLeftItsTime) {
    using std::chrono::system_clock;
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   system_clock::now().time_since_epoch())
            .count();
    };
    constexpr std::int64_t Second = 1'000'000'000;
    struct Case {
        std::string what;
        std::int64_t changed;
        bool kernel_times;
        std::function<bool(std::int64_t changed)> past;  // the clock has left the tick
    };
    const Case cases[] = {
        // Changed a tick ahead of the kernel's file clock (a fine time it gave).
        {"a fine time of the kernel, 3 ms ahead", platform::FileClockNow() + 3'000'000, true,
         [](std::int64_t changed) { return platform::FileClockNow() > changed; }},
        {"a time a server may have set", now(), false,
         [&](std::int64_t changed) { return now() >= changed + 20'000'000; }},
        {"a time of whole seconds", (now() / Second - 1) * Second, true,
         [&](std::int64_t changed) { return now() >= changed + 2 * Second; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int identified = 0;
        platform::FileIdentity identity;
        ASSERT_TRUE(IdentifyPastTick(
                        [&](platform::FileIdentity& found) {
                            ++identified;
                            found = platform::FileIdentity{};
                            found.kind = platform::FileIdentity::File;
                            found.changed = c.changed;
                            found.kernel_times = c.kernel_times;
                            return platform::Status::Ok();
                        },
                        identity)
                        .ok());
        EXPECT_TRUE(c.past(c.changed));
        EXPECT_GE(identified, 2) << "the clock had not left the tick at the first look";
        EXPECT_EQ(identity.changed, c.changed);
    }
}

// A file written in place at once after its identity was taken, its time of writing put back
// (as sync and backup tools do), no longer matches it: its time of change moved.
TEST_F(MeasuringTest, AWriteJustAfterTheIdentityShowsInTheTimeOfChange) {
    Put("FAREA.DAT", std::string(1280, 'a'));
    const MworkDirectory mwork(fs_, "C:\\BBS\\MWORK");
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        platform::FileIdentity before, after;
        ASSERT_TRUE(
            IdentifyPastTick(
                [&](platform::FileIdentity& found) { return mwork.Identify("FAREA.DAT", found); },
                before)
                .ok());
        const auto written = fs::last_write_time(mwork_ / "FAREA.DAT");
        {
            std::fstream file(mwork_ / "FAREA.DAT",
                              std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(round);
            file.put('b');
        }
        fs::last_write_time(mwork_ / "FAREA.DAT", written);
        ASSERT_TRUE(mwork.Identify("FAREA.DAT", after).ok());
        EXPECT_FALSE(after.Unchanged(before));
    }
}

}  // namespace
}  // namespace recovery

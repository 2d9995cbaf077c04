// A test machine: host directories under a fresh temporary folder mapped as drives, a headless
// console with a scripted keyboard, both attached as the machine the installer runs on, and the
// installer state reset.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/console/console.h"
#include "platform/console/headless.h"
#include "platform/disk/file_system.h"
#include "support/host.h"

namespace testing_support {

// The machine's clock stopped at 2024-05-01 12:00:00 while it lives, so that the times a run
// writes (the history's) are known; the host's clock again afterwards.
class StoppedClock {
  public:
    StoppedClock();
    ~StoppedClock();
    StoppedClock(const StoppedClock&) = delete;
    StoppedClock& operator=(const StoppedClock&) = delete;
};

class MachineTest : public ::testing::Test {
  protected:
    MachineTest();
    // Every box drawn at a key wait keeps its margins (BoxFaults).
    ~MachineTest() override;

    // Maps `letter` to a new host directory `temp/<letter>` (created) and returns its path.
    std::filesystem::path MapHardDisk(char letter);
    std::filesystem::path MapCdRom(char letter);

    // The text of a row of the screen, columns `first` to `last`.
    std::string ScreenText(int row, int first = 1, int last = 80) const;

    TempFolder temp_;
    platform::FileSystem fs_;
    platform::HeadlessBackend keys_;
    platform::Console console_{keys_};
};

}  // namespace testing_support

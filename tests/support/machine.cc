/*
 * Gives each test a machine of its own, with file system and console attached and installer state
 * reset, drives backed by folders below a temporary one, and a clock that can be held still.
 */
#include "support/machine.h"

#include "platform/disk/host_drive.h"
#include "platform/machine/machine.h"
#include "runtime/state.h"
#include "support/box_frames.h"

namespace testing_support {

namespace {
std::tm StoppedTime() {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    // Months count from 0, so the stopped moment is noon on 1 May 2024, local time.
    when.tm_mon = 4;
    when.tm_mday = 1;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    return when;
}
}  // namespace

StoppedClock::StoppedClock() { platform::AttachClock(StoppedTime); }

// Puts the host's clock back, so that later tests do not inherit the stopped one.
StoppedClock::~StoppedClock() { platform::AttachClock(platform::HostLocalTime); }

MachineTest::MachineTest() {
    platform::Attach(fs_, console_);
    runtime::ResetInstallerState();
}

MachineTest::~MachineTest() { ExpectBoxesKeepTheirMargins(keys_); }

std::filesystem::path MachineTest::MapHardDisk(char letter) {
    auto root = temp_ / std::string(1, letter);
    std::filesystem::create_directories(root);
    fs_.Map(letter, platform::MakeHostDrive(root.string(), false));
    return root;
}

std::filesystem::path MachineTest::MapCdRom(char letter) {
    auto root = temp_ / std::string(1, letter);
    std::filesystem::create_directories(root);
    fs_.Map(letter, platform::MakeHostDrive(root.string(), true));
    return root;
}

std::string MachineTest::ScreenText(int row, int first, int last) const {
    std::string text;
    // `last` is included: columns 0 to 79 give 80 characters.
    for (int column = first; column <= last; ++column) {
        text.push_back(static_cast<char>(console_.At(row, column).character));
    }
    return text;
}

}  // namespace testing_support

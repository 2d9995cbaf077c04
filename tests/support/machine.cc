#include "support/machine.h"

#include <fstream>
#include <sstream>

#include "platform/host_drive.h"
#include "platform/machine.h"
#include "runtime/state.h"

namespace testing_support {

MachineTest::MachineTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zapok-test-XXXXXX").string();
    temp_ = mkdtemp(pattern.data());
    platform::Attach(fs_, console_);
    runtime::ResetInstallerState();
}

MachineTest::~MachineTest() {
    std::error_code ignored;
    std::filesystem::permissions(temp_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(temp_, ignored);
}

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

void MachineTest::WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MachineTest::ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string MachineTest::ScreenText(int row, int first, int last) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
        text.push_back(static_cast<char>(console_.At(row, column).character));
    }
    return text;
}

}  // namespace testing_support

// The telling of a run without a terminal: a long step's progress is told by the step, in the
// words of the other lines, never by the heading of its box, at most once a second.
#include "installer/narration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "screen/progress.h"
#include "support/machine.h"

namespace {

class NarrationTest : public testing_support::MachineTest {
  protected:
    NarrationTest() {
        installer::ArmNarration([this](std::string_view line) { lines_.emplace_back(line); },
                                [this] { return now_; });
    }
    ~NarrationTest() override { installer::ArmNarration(nullptr); }

    std::chrono::steady_clock::time_point now_;
    std::vector<std::string> lines_;
};

TEST_F(NarrationTest, AProgressLineNamesItsStepAtMostOnceASecond) {
    struct Case {
        const char* title;  // the heading of the progress box
        std::string line;
    };
    const Case cases[] = {
        {"Now Converting File Lists to Holvan Binary Style Lists",
         "zapok: disk 1: converting the lists: 50% done"},
        {"Updating Holvan's Farea.dat file", "zapok: disk 1: building FAREA.DAT: 50% done"},
        {"Updating Holvan's Users.Sup file", "zapok: disk 1: building USERS.SUP: 50% done"},
        {"Creating Index Files for File Areas", "zapok: disk 1: making the index files: 50% done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        lines_.clear();
        screen::DrawProgressScreen(17, c.title);
        now_ += std::chrono::milliseconds(500);
        screen::ShowProgress(1, 4);  // within the second: not told
        now_ += std::chrono::milliseconds(600);
        screen::ShowProgress(2, 4);
        EXPECT_EQ(lines_, std::vector<std::string>{c.line});
    }
}

}  // namespace

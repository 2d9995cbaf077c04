// The default area settings prompts: security level, upload and index paths, path checks and
// directory creation, in ContinueMode as the disk loop runs them.
#include "installer/settings.h"

#include <gtest/gtest.h>

#include "runtime/dispatch.h"
#include "runtime/state.h"
#include "support/attributes.h"
#include "support/host.h"
#include "support/machine.h"

namespace installer {

using namespace runtime;
namespace {

using namespace testing_support::attributes;

namespace fs = std::filesystem;

class SettingsTest : public testing_support::MachineTest {
  protected:
    SettingsTest() {
        c_ = MapHardDisk('C');
        e_ = MapCdRom('E');
        fs::create_directories(c_ / "BBS");
        LaunchDir = "C:\\";
        CdRoot = "E:\\";
        SecurityText.clear();
        TypedPath.clear();
        PathRejected = 0;
        SetErrorMode(ContinueMode);
    }

    // Answers for the security level prompt and both paths, each ended with Enter.
    void Answer(std::string_view text) {
        keys_.Type(text);
        keys_.PressCode(13);
    }

    fs::path c_, e_;
};

TEST_F(SettingsTest, AcceptsExistingPathsAndLeavesTheSummary) {
    fs::create_directories(c_ / "UPLOAD");
    fs::create_directories(c_ / "IDX");
    Answer("12A");
    Answer("c:\\upload");
    Answer("C:\\IDX");
    PromptDefaultSettings();

    EXPECT_EQ(MinSecurity, 12);
    EXPECT_EQ(SecurityText, "12A");
    EXPECT_EQ(UploadPath, "C:\\UPLOAD");
    EXPECT_EQ(IndexPath, "C:\\IDX");
    EXPECT_EQ(ScreenText(5, 5, 35), "Installing CDROM from Drive E:\\");
    EXPECT_EQ(ScreenText(6, 5, 46), "Minimum Security Level for File Areas: 12A");
    EXPECT_EQ(ScreenText(7, 5, 39), "Default File Upload Path: C:\\UPLOAD");
    EXPECT_EQ(ScreenText(8, 5, 41), "Default File Index Files Path: C:\\IDX");
    EXPECT_EQ(console_.At(8, 5).attribute, WhiteOnBlue) << "label in 15 on 9";
    EXPECT_EQ(console_.At(8, 36).attribute, YellowOnBlue) << "value in 14 on 9";
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\") << "the path's drive is back at its root";
    EXPECT_EQ(keys_.KeysLeft(), 0u);
}

TEST_F(SettingsTest, SecurityLevelValues) {
    struct Case {
        std::vector<std::string> typed;  // attempts, each ended with Enter
        int value;
    } cases[] = {
        {{"0"}, 0},          {{"7.5"}, 8},
        {{"2.5"}, 2},        {{" 7", "7"}, 7},  // a leading blank clears the field and asks again
        {{"9E9", "3"}, 3},                      // a value beyond a security level is asked again
        {{"", "X", "5"}, 5},
    };
    fs::create_directories(c_ / "UPLOAD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.back());
        SecurityText.clear();
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            // A rejected text is cleared; a blank answer keeps the field empty.
            Answer(c.typed[i]);
        }
        Answer("C:\\UPLOAD");
        Answer("C:\\UPLOAD");
        PromptDefaultSettings();
        EXPECT_EQ(MinSecurity, c.value);
        EXPECT_EQ(keys_.KeysLeft(), 0u);
    }
}

TEST_F(SettingsTest, MakesAMissingDirectoryExactlyAsStored) {
    Answer("1");
    Answer("C:\\BBS\\MY_DIR");
    keys_.PressCode(13);  // Make This Directory: empty answer means yes
    Answer("C:\\BBS\\MY_DIR");
    PromptDefaultSettings();
    EXPECT_EQ(UploadPath, "C:\\BBS\\MY_DIR");
    EXPECT_TRUE(fs::is_directory(c_ / "BBS" / "MY_DIR"));
    EXPECT_FALSE(fs::exists(c_ / "BBS" / "MYDIR"));
}

TEST_F(SettingsTest, ATrailingDotIsTheNameWithoutExtension) {
    Answer("1");
    Answer("C:\\FILES.");
    keys_.PressCode(13);  // Make This Directory: yes
    Answer("C:\\FILES");  // the same directory, there now
    PromptDefaultSettings();
    EXPECT_EQ(UploadPath, "C:\\FILES.");
    EXPECT_TRUE(fs::is_directory(c_ / "FILES"));
    EXPECT_EQ(keys_.KeysLeft(), 0u);
}

TEST_F(SettingsTest, AnswersAtTheMakeDirectoryQuestion) {
    Answer("1");
    Answer("C:\\NEW");
    Answer("N");  // declined: asked again
    Answer("C:\\NEW");
    Answer("x");  // neither Y nor N: accepted as typed, not made
    Answer("C:\\A\\B");
    Answer("Y");  // made with its parent
    PromptDefaultSettings();
    EXPECT_EQ(UploadPath, "C:\\NEW");
    EXPECT_FALSE(fs::exists(c_ / "NEW"));
    EXPECT_EQ(IndexPath, "C:\\A\\B");
    EXPECT_TRUE(fs::is_directory(c_ / "A" / "B"));
}

// Each refused path shows its box and the path is asked again. Something that is not a
// directory where the path is to be made is named (not taken for a read-only disk), and
// nothing is made or changed.
TEST_F(SettingsTest, RefusedPathsShowTheirBoxAndAskAgain) {
    using Plant = void (*)(const fs::path& c, const fs::path& outside);
    const Plant file_at_upload = [](const fs::path& c, const fs::path&) {
        testing_support::WriteFile(c / "UPLOAD", "a file");
    };
    const Plant link_out = [](const fs::path& c, const fs::path& outside) {
        fs::create_directory_symlink(outside, c / "OUT");
    };
    struct Case {
        const char* typed;
        int refusal_keys;     // keys the refusal waits for
        const char* message;  // row 18 of the red box
        const char* detail;   // row 19, "" when the box has none
        Plant plant = nullptr;
    } cases[] = {
        {"C:\\", 1, "Invalid Directory Name!", "C:\\"},
        {"C:UPLOAD", 1, "Invalid Directory Name!", "C:UPLOAD"},
        {"C:\\A B", 1, "Invalid Directory Name!", "C:\\A B"},
        {"C:\\A\\\\B", 1, "Invalid Directory Name!", "C:\\A\\\\B"},
        {"C:\\A*", 1, "Invalid Directory Name!", "C:\\A*"},
        {"C:\\ABCDEFGHI", 2, "Invalid Directory Name!", "C:\\ABCDEFGHI"},
        {"q:\\upload", 1, "Device Unavailable!", "Q:\\"},
        {"E:\\UPLOAD", 1, "Can NOT Write to a READ ONLY Disk!", ""},
        {"C:\\UPLOAD", 1, "C:\\UPLOAD is a File, Not a Directory!",
         "Remove it or Choose Another Path.", file_at_upload},
        {"C:\\UPLOAD\\NEW", 1, "C:\\UPLOAD is a File, Not a Directory!",
         "Remove it or Choose Another Path.", file_at_upload},
        {"C:\\OUT\\NEW", 1, "C:\\OUT is a Link Out of Drive C!",
         "Remove it or Choose Another Path.", link_out},
    };
    fs::create_directories(c_ / "UP");
    const fs::path outside = temp_ / "outside";
    fs::create_directories(outside);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        testing_support::MachineTest::keys_ = platform::HeadlessBackend();
        if (c.plant) c.plant(c_, outside);
        UploadPath.clear();
        IndexPath = "C:\\UP";
        Answer("1");
        Answer(c.typed);
        const bool make_question =
            std::string_view(c.message).starts_with("Can NOT") || c.plant != nullptr;
        if (make_question) keys_.PressCode(13);  // yes, make it
        for (int i = 0; i < c.refusal_keys; ++i) keys_.PressCode(' ');
        Answer("C:\\UP");     // the new attempt
        keys_.PressCode(13);  // the index path keeps its default
        PromptDefaultSettings();

        EXPECT_EQ(UploadPath, "C:\\UP");
        EXPECT_EQ(keys_.KeysLeft(), 0u);
        // The screen at the refusal's last key wait: every key typed before it was a wait too.
        const auto& waits = keys_.ScreensAtKeyWaits();
        const std::size_t at =
            2 + std::string_view(c.typed).size() + 1 + (make_question ? 1 : 0) + c.refusal_keys - 1;
        ASSERT_GT(waits.size(), at);
        const platform::ScreenPicture& box = waits[at];
        const std::string message = c.message;
        const int start = (82 - static_cast<int>(message.size())) / 2;
        EXPECT_EQ(box.Text(18, start, start + message.size() - 1), message);
        EXPECT_EQ(box.At(18, start).attribute, BlinkingWhiteOnRed) << "message blinking, 31 on 4";
        if (*c.detail != 0) {
            const std::string detail = c.detail;
            const int from = (82 - static_cast<int>(detail.size())) / 2;
            EXPECT_EQ(box.Text(19, from, from + detail.size() - 1), detail);
        }
        EXPECT_FALSE(fs::exists(e_ / "UPLOAD"));
        if (c.plant) {
            EXPECT_EQ(box.Text(18).find("READ ONLY"), std::string::npos);
            EXPECT_EQ(box.At(19, 40).attribute, YellowOnRed);
            EXPECT_FALSE(fs::is_directory(fs::symlink_status(c_ / "UPLOAD")));
            EXPECT_TRUE(fs::is_empty(outside));
            fs::remove(c_ / "UPLOAD");
            fs::remove(c_ / "OUT");
        }
    }
}

TEST_F(SettingsTest, ALongComponentIsShownOnRow21BeforeTheRefusal) {
    std::string path = "C:\\ABCDEFGHI";
    int rejected = 0;
    console_.Color(0, 7);
    keys_.PressCode(' ');
    CheckDirPath(path, rejected);
    EXPECT_EQ(rejected, -1);
    EXPECT_EQ(ScreenText(21, 5, 13), "ABCDEFGHI");
    EXPECT_EQ(console_.At(21, 5).attribute, BlackOnGrey);
}

TEST_F(SettingsTest, CheckDirPathTable) {
    struct Case {
        const char* typed;
        const char* checked;
        int rejected;
    } cases[] = {
        {"c:\\upload", "C:\\UPLOAD", 0},
        {"C:\\BBS\\UPLOAD\\", "C:\\BBS\\UPLOAD", 0},
        {"C:\\MY_DIR", "C:\\MY_DIR", 0},
        {"C:\\FILES.NEW", "C:\\FILES.NEW", 0},
        {"C:\\FILES.", "C:\\FILES.", 0},  // DOS's spelling of FILES
        {"C:\\FILES.NEW.", "C:\\FILES.NEW.", -1},
        {"C:\\.", "C:\\.", -1},
        {"C:\\FILES.NEWS", "C:\\FILES.NEWS", -1},
        {"C:\\A.B.C", "C:\\A.B.C", -1},
        {"C:\\..", "C:\\..", -1},
        {"C:\\A;B", "C:\\A;B", -1},
        {"C:\\{X}~1", "C:\\{X}~1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string path = c.typed;
        int rejected = 99;
        CheckDirPath(path, rejected);
        EXPECT_EQ(path, c.checked);
        EXPECT_EQ(rejected, c.rejected);
        EXPECT_TRUE(WorkName.empty());
    }
}

TEST_F(SettingsTest, TheSecondDiskOffersTheFirstDisksAnswers) {
    fs::create_directories(c_ / "UPLOAD");
    Answer("10");
    Answer("C:\\UPLOAD");
    Answer("C:\\UPLOAD");
    PromptDefaultSettings();
    for (int i = 0; i < 3; ++i) keys_.PressCode(13);
    PromptDefaultSettings();
    EXPECT_EQ(MinSecurity, 10);
    EXPECT_EQ(UploadPath, "C:\\UPLOAD");
    EXPECT_EQ(IndexPath, "C:\\UPLOAD");
}

}  // namespace
}  // namespace installer

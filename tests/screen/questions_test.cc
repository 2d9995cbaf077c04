/*
 * Answers the prompts from a queue of keys and checks the values they return. All the keys for a
 * question, including those for repeated prompts and for the refusal box, are queued before the
 * call. The yes/no question takes one answer, while the drive prompt repeats until it gets a
 * letter it accepts or Esc.
 */
#include "screen/questions.h"

#include <optional>
#include <string>

#include "screen/edit_field.h"
#include "support/attributes.h"
#include "support/cells.h"

namespace {

using namespace testing_support::attributes;

class QuestionsTest : public testing_support::ScreenTest {
  protected:
    // Receives the key that ended the answer, which is how a caller can tell Enter from Esc.
    std::int16_t key_code_ = 0;
};

// An answer other than Y or N is not refused: x comes back as "X", so callers must allow for it.
TEST_F(QuestionsTest, AYesNoAnswerIsUpperCasedAndNothingTypedIsTheDefault) {
    struct Case {
        const char* typed;
        const char* by_default;
        const char* answer;
    };
    for (Case c :
         {Case{"", "Y", "Y"}, {"", "N", "N"}, {"y", "N", "Y"}, {"n", "Y", "N"}, {"x", "Y", "X"}}) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.by_default);
        keys_.Type(c.typed);
        keys_.PressCode(screen::KeyEnter);
        EXPECT_EQ(screen::AskYesNo(18, 60, c.by_default, key_code_), c.answer);
        EXPECT_EQ(key_code_, screen::KeyEnter);
        // A key left over would become part of the next case's answer.
        EXPECT_EQ(keys_.KeysLeft(), 0u);
    }
}

TEST_F(QuestionsTest, TheDriveLetterIsAskedUntilAHardDiskLetterIsGiven) {
    int prompts = 0;
    int refusals = 0;
    keys_.PressCode(screen::KeyEnter);  // nothing typed
    keys_.Type("1\r");                  // not a letter
    keys_.Type("a\r");                  // a floppy disk drive: its box, then a key
    // This key only dismisses the refusal box; without it the d would be used up there.
    keys_.Type(" ");
    keys_.Type("d\r");
    const std::optional<char> letter =
        screen::AskDriveLetter([&] { ++prompts; }, 13, 60, key_code_,
                               [&] {
                                   ++refusals;
                                   // The refusal is up while the caller's own step runs.
                                   EXPECT_EQ(console_.At(18, 30).attribute, BlinkingWhiteOnRed);
                               });
    EXPECT_EQ(letter, 'D');
    // One prompt for each try: nothing, 1, a and d. Only the floppy letter runs the refusal step;
    // the other two bad answers just repeat the prompt.
    EXPECT_EQ(prompts, 4);
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
    // The refusal's box is work area again.
    EXPECT_EQ(Row(18, 1, 80), testing_support::Fill(80, '\xDB', WhiteOnBlack));
}

// The letter typed before Esc is dropped. The refusal step is optional and is omitted here.
TEST_F(QuestionsTest, EscLeavesTheDrivePromptWithoutALetter) {
    keys_.Type("c");
    keys_.PressCode(screen::KeyEscape);
    EXPECT_EQ(screen::AskDriveLetter([] {}, 13, 60, key_code_), std::nullopt);
    EXPECT_EQ(key_code_, screen::KeyEscape);
}

}  // namespace

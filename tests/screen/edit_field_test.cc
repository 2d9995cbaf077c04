/*
 * Drives the text edit field with scripted keys and compares the text handed back, the key that
 * ended the edit, the cursor and the painted cells. Edit queues the keys before its one call,
 * since these tests press nothing while the call is reading; Check wraps it for the big table, and
 * the other tests use it directly. The second fixture goes through EditAnswer, where a shared book
 * of answers types in place of the operator.
 */
#include "screen/edit_field.h"

#include <string>
#include <vector>

#include "screen/failure_box.h"
#include "support/attributes.h"
#include "support/cells.h"

namespace {

using namespace testing_support::attributes;

using namespace screen;
using testing_support::Fill;
using testing_support::Text;

// EditField takes no row: it edits on the row where the cursor stands, so Edit puts the cursor
// here first.
constexpr int FieldRow = 10;

// Columns count from 1 and both ends belong to the field, so 21 to 25 is five cells wide. Typing
// two characters from column 21 leaves the cursor on 23.
struct Case {
    const char* what;
    std::string text;  // the caller's text
    int left;          // the field's columns
    int right;
    std::vector<int> keys;  // key codes, all to be read by the one call
    std::string result;     // the text handed back
    int key_code;           // the key that ended the edit
    int cursor_column;      // where the cursor is left
    bool cursor_visible;
    // Must have right - left + 1 characters, padded with blanks, because the comparison covers the
    // whole field: "AB" in columns 21 to 25 is "AB" and three blanks.
    std::string shown;  // the field's cells at the end
};

class EditFieldTest : public testing_support::ScreenTest {
  protected:
    // Paints the whole screen 1 on 1. The field prints 0 on 7, so even a blank printed beside it
    // would differ from the backdrop by its attribute.
    EditFieldTest() {
        console_.Color(1, 1);
        console_.Clear();
    }

    // One call as every caller makes it: cursor on the first column, shown, colours 0 on 7.
    std::string Edit(std::string text, int left, int right, const std::vector<int>& keys,
                     int start_column = 0) {
        for (int key : keys) keys_.PressCode(key);
        console_.Locate(FieldRow, start_column != 0 ? start_column : left);
        console_.ShowCursor(true);
        console_.Color(0, 7);
        EditField(text, left, right, key_code_);
        return text;
    }

    void Check(const Case& c) {
        SCOPED_TRACE(c.what);
        console_.Color(1, 1);
        console_.Clear();
        EXPECT_EQ(Edit(c.text, c.left, c.right, c.keys), c.result);
        EXPECT_EQ(key_code_, c.key_code);
        EXPECT_EQ(keys_.KeysLeft(), 0u) << "the edit ended before the last key";
        EXPECT_EQ(console_.CursorRow(), FieldRow);
        EXPECT_EQ(console_.CursorColumn(), c.cursor_column);
        EXPECT_EQ(console_.CursorVisible(), c.cursor_visible);
        EXPECT_EQ(Row(FieldRow, c.left, c.right), Text(c.shown, BlackOnGrey));
        // Nothing is printed beside the field.
        if (c.left > 1) {
            EXPECT_EQ(Row(FieldRow, c.left - 1, c.left - 1), Text(" ", BlueOnBlue));
        }
        // Read without a condition, so a case's field must end before the last column of the
        // screen.
        EXPECT_EQ(Row(FieldRow, c.right + 1, c.right + 1), Text(" ", BlueOnBlue));
        EXPECT_EQ(console_.Foreground(), 0);
        EXPECT_EQ(console_.Background(), 7);
    }

    std::int16_t key_code_ = 0;
};

// Backspace works on the end of the text and not at the cursor: with "ABC" and the cursor on 21,
// two of them leave "A" and the cursor on 22, and x then gives "Ax" with the cursor on 23. Insert
// in a full field pushes characters out at the right: "ABCDE" becomes "xABCD", then "xyABC".
// Ctrl+Left from the end of "AB CD" goes to 24 and then to 21.
TEST_F(EditFieldTest, KeysOfTheField) {
    // Left on the first cell or Right on the last ends the edit and is handed back: from column 21
    // the fifth Right does so in a field ending at 25. Ctrl+Right in the last word of "AB CD"
    // stays instead. The text with a zero byte needs its explicit length, since a plain literal
    // would stop at that byte.
    const Case cases[] = {
        {"enter alone", "AB", 21, 25, {KeyEnter}, "AB", KeyEnter, 21, true, "AB   "},
        {"typing overwrites",
         "ABC",
         21,
         25,
         {'x', 'y', KeyEnter},
         "xyC",
         KeyEnter,
         23,
         true,
         "xyC  "},
        {"typing from the end",
         "AB",
         21,
         25,
         {KeyEnd, 'x', KeyEnter},
         "ABx",
         KeyEnter,
         24,
         true,
         "ABx  "},
        {"width 1 overwrites its cell",
         "",
         40,
         40,
         {'C', 'D', KeyEnter},
         "D",
         KeyEnter,
         40,
         true,
         "D"},
        {"last cell again and again",
         "ABCDE",
         21,
         25,
         {KeyEnd, 'x', 'y', KeyEnter},
         "ABCDy",
         KeyEnter,
         25,
         true,
         "ABCDy"},
        {"home",
         "ABCDE",
         21,
         25,
         {KeyEnd, KeyHome, 'x', KeyEnter},
         "xBCDE",
         KeyEnter,
         22,
         true,
         "xBCDE"},
        {"end of a blank field",
         "",
         21,
         25,
         {KeyEnd, 'x', KeyEnter},
         "x",
         KeyEnter,
         22,
         true,
         "x    "},
        {"left and right inside",
         "ABC",
         21,
         25,
         {KeyRight, KeyRight, KeyLeft, 'x', KeyEnter},
         "AxC",
         KeyEnter,
         23,
         true,
         "AxC  "},
        {"left off the first cell",
         "AB",
         21,
         25,
         {'x', KeyLeft, KeyLeft},
         "xB",
         KeyLeft,
         21,
         true,
         "xB   "},
        {"right off the last cell",
         "ABCDE",
         21,
         25,
         {KeyRight, KeyRight, KeyRight, KeyRight, KeyRight},
         "ABCDE",
         KeyRight,
         25,
         true,
         "ABCDE"},
        {"backspace erases the last character",
         "ABC",
         21,
         24,
         {8, KeyEnter},
         "AB",
         KeyEnter,
         23,
         true,
         "AB  "},
        {"backspace twice", "ABC", 21, 24, {8, 8, 'x', KeyEnter}, "Ax", KeyEnter, 23, true, "Ax  "},
        {"backspace on a blank field",
         "",
         21,
         24,
         {KeyBackspace},
         "",
         KeyBackspace,
         20,
         false,
         "    "},
        {"backspace on a blank field at column 1",
         "",
         1,
         4,
         {KeyBackspace},
         "",
         KeyBackspace,
         1,
         false,
         "    "},
        {"delete pulls the rest left",
         "ABCDE",
         21,
         25,
         {KeyRight, KeyDelete, KeyEnter},
         "ACDE",
         KeyEnter,
         22,
         true,
         "ACDE "},
        {"insert with a full field",
         "ABCDE",
         21,
         25,
         {KeyInsert, 'x', 'y', KeyEnter},
         "xyABC",
         KeyEnter,
         23,
         true,
         "xyABC"},
        {"insert in the middle",
         "ABC",
         21,
         25,
         {KeyRight, KeyInsert, 'x', KeyEnter},
         "AxBC",
         KeyEnter,
         23,
         true,
         "AxBC "},
        {"insert toggled off again",
         "ABC",
         21,
         25,
         {KeyInsert, KeyInsert, 'x', KeyEnter},
         "xBC",
         KeyEnter,
         22,
         true,
         "xBC  "},
        {"ctrl+left on the second cell",
         "AB CD",
         21,
         25,
         {KeyRight, KeyCtrlLeft, 'x', KeyEnter},
         "Ax CD",
         KeyEnter,
         23,
         true,
         "Ax CD"},
        {"ctrl+left to the word before",
         "AB CD",
         21,
         25,
         {KeyEnd, KeyCtrlLeft, KeyEnter},
         "AB CD",
         KeyEnter,
         24,
         true,
         "AB CD"},
        {"ctrl+left twice",
         "AB CD",
         21,
         25,
         {KeyEnd, KeyCtrlLeft, KeyCtrlLeft, KeyEnter},
         "AB CD",
         KeyEnter,
         21,
         true,
         "AB CD"},
        {"ctrl+left without a word start",
         "ABCDE",
         21,
         25,
         {KeyEnd, KeyCtrlLeft, KeyEnter},
         "ABCDE",
         KeyEnter,
         21,
         true,
         "ABCDE"},
        {"ctrl+left stops at the first cell",
         " ABCD",
         21,
         25,
         {KeyEnd, KeyCtrlLeft, KeyEnter},
         " ABCD",
         KeyEnter,
         21,
         true,
         " ABCD"},
        {"ctrl+right to the next word",
         "AB CD",
         21,
         25,
         {KeyCtrlRight, KeyEnter},
         "AB CD",
         KeyEnter,
         24,
         true,
         "AB CD"},
        {"ctrl+right in the last word stays",
         "AB CD",
         21,
         25,
         {KeyCtrlRight, KeyCtrlRight, KeyEnter},
         "AB CD",
         KeyEnter,
         24,
         true,
         "AB CD"},
        {"ctrl+right past the end",
         "AB",
         21,
         25,
         {KeyCtrlRight},
         "AB",
         KeyCtrlRight,
         21,
         true,
         "AB   "},
        {"trailing blanks removed", "AB  ", 21, 25, {KeyEnter}, "AB", KeyEnter, 21, true, "AB   "},
        {"only blanks removed",
         std::string("A\0 ", 3),
         21,
         25,
         {KeyEnter},
         std::string("A\0", 2),
         KeyEnter,
         21,
         true,
         std::string("A\0   ", 5)},
        {"longer text cut", "ABCDEFG", 21, 25, {KeyEnter}, "ABCDE", KeyEnter, 21, true, "ABCDE"},
    };
    for (const Case& c : cases) Check(c);
}

// Each edit types x before the ending key, so the change must be kept whichever key ends it,
// Escape included: "AB " becomes "xB " and loses its trailing blank.
TEST_F(EditFieldTest, KeysThatEndTheEdit) {
    struct Ending {
        int code;
        bool cursor_visible;
    };
    // Codes such as 7, 31 and 255 are not put into the text but end the edit. In this table only
    // Page Up and Page Down hide the cursor.
    const Ending endings[] = {
        {KeyTab, true},       {KeyEscape, true}, {KeyUp, true}, {KeyDown, true}, {KeyPageUp, false},
        {KeyPageDown, false}, {KeyF1, true},     {1, true},     {0, true},       {7, true},
        {10, true},           {31, true},        {255, true},   {-84, true},  // Shift+F1
        {-141, true},                                                         // Ctrl+Up
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.code);
        EXPECT_EQ(Edit("AB ", 21, 25, {'x', e.code}), "xB");
        EXPECT_EQ(key_code_, e.code);
        EXPECT_EQ(keys_.KeysLeft(), 0u);
        EXPECT_EQ(console_.CursorColumn(), 22);
        EXPECT_EQ(console_.CursorVisible(), e.cursor_visible);
    }
}

// Column 23 is the third cell, so x replaces C. A cursor outside is brought to the nearer end: 40
// becomes 25 and replaces E, 5 becomes 21 and replaces A.
TEST_F(EditFieldTest, PositionStartsAtTheCursorWithinTheField) {
    EXPECT_EQ(Edit("ABCDE", 21, 25, {'x', KeyEnter}, 23), "ABxDE");
    EXPECT_EQ(Edit("ABCDE", 21, 25, {'x', KeyEnter}, 40), "ABCDx");
    EXPECT_EQ(Edit("ABCDE", 21, 25, {'x', KeyEnter}, 5), "xBCDE");
}

// The cursor shape is a range of lines in the character cell, counted from the top. Insert uses 0
// to `bottom`, overwrite only the last two: 6 to 7 with colour, 11 to 12 without.
TEST_F(EditFieldTest, InsertShowsBlockAndOverwriteUnderline) {
    struct Adapter {
        bool colour;
        int bottom;
    };
    for (Adapter a : {Adapter{true, 7}, Adapter{false, 12}}) {
        SCOPED_TRACE(a.bottom);
        keys_.SetColour(a.colour);
        Edit("", 21, 25, {KeyInsert, KeyEnter});
        EXPECT_EQ(console_.CursorStart(), 0);
        EXPECT_EQ(console_.CursorStop(), a.bottom);
        Edit("", 21, 25, {KeyInsert, KeyInsert, KeyEnter});
        EXPECT_EQ(console_.CursorStart(), a.bottom - 1);
        EXPECT_EQ(console_.CursorStop(), a.bottom);
    }
}

TEST_F(EditFieldTest, InsertModeEndsWithTheCallButItsCursorShapeStays) {
    EXPECT_EQ(Edit("ABC", 21, 25, {KeyInsert, 'x', KeyEnter}), "xABC");
    EXPECT_EQ(Edit("ABC", 21, 25, {'x', KeyEnter}), "xBC");
    EXPECT_EQ(console_.CursorStart(), 0);
    EXPECT_EQ(console_.CursorStop(), 7);
}

// None of the five keys ends the edit, so EditField asks for a sixth and the headless keyboard
// throws. Had one of them ended it, Edit would return and the test would fail.
TEST_F(EditFieldTest, ScriptRunningOutMeansTheFieldWaitsForMoreKeys) {
    // Typing into the last cell or moving inside never ends the edit by itself.
    EXPECT_THROW(Edit("AB", 21, 25, {KeyEnd, 'x', 'y', KeyHome, KeyRight}), platform::OutOfKeys);
}

}  // namespace

namespace {

// Answers from the book: typed into the field key by key, once per disk at each place.
class AnsweredFieldTest : public testing_support::ScreenTest {
  protected:
    // The book is reached through a global function and outlives the fixture, so answers given
    // here could otherwise be typed into another test's fields.
    ~AnsweredFieldTest() override { screen::Answers().Clear(); }

    std::string Ask(std::string text, screen::Question question) {
        std::int16_t key_code = 0;
        screen::EditAnswer(text, 19, 26, 55, key_code, screen::AnswerEnd::Enter, question);
        EXPECT_EQ(key_code, screen::KeyEnter);
        return text;
    }
};

TEST_F(AnsweredFieldTest, TheAnswerReplacesTheFieldsTextKeyByKeyOncePerDisk) {
    screen::Answers().Give(screen::Question::UploadPath, [] { return std::string("C:\\UP"); });
    // The default "C:\OLD\X Y" erased (9 characters), Home, the 5 of the answer, Enter.
    EXPECT_EQ(Ask("C:\\OLD\\X Y", screen::Question::UploadPath), "C:\\UP");
    // The default is ten characters long with its blank, yet nine erasing keys empty it: once Y is
    // gone, the blank before it counts as padding of the field. That makes 9 + 1 + 5 + 1 = 16
    // pauses.
    EXPECT_EQ(keys_.Pauses(), 9u + 1 + 5 + 1);
    EXPECT_EQ(Row(19, 26, 55), testing_support::Text("C:\\UP" + std::string(25, ' '), BlackOnGrey));
    // Asked again at the same place of the disk: the operator's answer.
    keys_.Type("D:\\X\r");
    EXPECT_EQ(Ask("", screen::Question::UploadPath), "D:\\X");
    // The next disk: the field holds the answer already, Enter alone takes it.
    screen::Answers().NewDisk();
    // The count runs on through the whole test, so only the difference tells how many keys this
    // answer took.
    const std::size_t pauses = keys_.Pauses();
    EXPECT_EQ(Ask("C:\\UP", screen::Question::UploadPath), "C:\\UP");
    EXPECT_EQ(keys_.Pauses(), pauses + 1);
    EXPECT_EQ(keys_.KeysLeft(), 0u);
}

// The book answers the first question. At the second the answer is used up for this disk and no
// operator is there, so the handler is called and its exception leaves Ask.
TEST_F(AnsweredFieldTest, WithoutATerminalAQuestionTheBookCannotAnswerEndsTheDisk) {
    struct Unanswered {
        screen::Question question;
    };
    screen::Answers().SetUnattended([](screen::Question question) { throw Unanswered{question}; });
    screen::Answers().Give(screen::Question::IndexPath, [] { return std::string("C:\\IDX"); });
    EXPECT_EQ(Ask("", screen::Question::IndexPath), "C:\\IDX");
    // Drawn between the two questions, this message is what RefusalOf must give back for the first
    // answer, without the trailing blanks.
    screen::DrawFailureBox({19, 63, "Invalid Directory Name!   "});
    try {
        Ask("", screen::Question::IndexPath);
        ADD_FAILURE() << "asked again";
    } catch (const Unanswered& unanswered) {
        EXPECT_EQ(unanswered.question, screen::Question::IndexPath);
    }
    EXPECT_EQ(screen::Answers().RefusalOf(screen::Question::IndexPath), "Invalid Directory Name!");
    EXPECT_EQ(keys_.KeysLeft(), 0u);
}

}  // namespace

/*
 * Shows progress step by step and compares the track, columns 11 to 70, after the calls. Two
 * routines are covered: one takes a count and a total and moves its bar in steps of 5 percent, the
 * other takes a count out of 60 and adds a cell per item. Both draw over what is already in the
 * row, so a blank track has to be there first and earlier calls influence the picture. Expected
 * tracks are made from a bar of a given length with the percentage text laid over it.
 */
#include "screen/progress.h"

#include <string>

#include "screen/primitives.h"
#include "support/attributes.h"
#include "support/cells.h"

namespace {

using namespace testing_support::attributes;

using testing_support::Cells;
using testing_support::Fill;

class ProgressTest : public testing_support::ScreenTest {
  protected:
    ProgressTest() {
        // The white blocks beside the track make a bar that runs past either end visible.
        screen::ClearBand(17, 22);
        DrawTrack();
    }

    // What a record loop draws before its first call.
    void DrawTrack() {
        console_.Locate(20, 11);
        console_.Color(0, 7);
        console_.Print(std::string(60, ' '));
    }

    // The track, columns 11 to 70: `bar` red cells from column 11, the rest grey blanks.
    static Cells Track(int bar) {
        // Index 0 is column 11, so a bar of n cells ends at column 10 + n. The bar consists of
        // blanks and shows only by its background.
        Cells cells = Fill(60, ' ', BlackOnGrey);
        for (int i = 0; i < bar; ++i)
            cells.cells[static_cast<std::size_t>(i)].attribute = BlackOnRed;
        return cells;
    }
    // `cells` with `text` written over them from `column` in `attribute`.
    static Cells Over(Cells cells, int column, std::string_view text, std::uint8_t attribute) {
        // The text must lie within columns 11 to 70, as nothing is clipped: column 39 is index 28.
        for (std::size_t i = 0; i < text.size(); ++i) {
            cells.cells[static_cast<std::size_t>(column - 11) + i] = {
                static_cast<std::uint8_t>(text[i]), attribute};
        }
        return cells;
    }
    Cells TrackOnScreen() const { return Row(20, 11, 70); }
};

// The percentage drops its fraction, so 1 of 7 is 14. Only 85 and 100 divide by 5, so the bar is
// first drawn at the sixth record, with 85 * 60 / 100 = 51 cells. The text's colours follow the
// percentage and not the bar: at 57 it is already white on red although no bar lies under it. "
// 100%" is one character longer and starts a column earlier.
TEST_F(ProgressTest, SevenRecords) {
    struct Step {
        int done;
        int bar;  // red cells drawn so far
        int column;
        const char* text;
        std::uint8_t attribute;
    };
    for (Step s : {Step{1, 0, 39, " 14%", BlackOnGrey},
                   {2, 0, 39, " 28%", BlackOnGrey},
                   {3, 0, 39, " 42%", BlackOnGrey},
                   {4, 0, 39, " 57%", WhiteOnRed},
                   {5, 0, 39, " 71%", WhiteOnRed},
                   {6, 51, 39, " 85%", WhiteOnRed},
                   {7, 60, 38, " 100%", WhiteOnRed}}) {
        SCOPED_TRACE(s.done);
        screen::ShowProgress(s.done, 7);
        // The whole track is compared, so remains of an earlier, differently placed text would be
        // noticed.
        EXPECT_EQ(TrackOnScreen(), Over(Track(s.bar), s.column, s.text, s.attribute));
    }
    EXPECT_EQ(Row(20, 1, 10), Fill(10, '\xDB', WhiteOnBlack));
    EXPECT_EQ(Row(20, 71, 80), Fill(10, '\xDB', WhiteOnBlack));
    EXPECT_FALSE(console_.CursorVisible());
    EXPECT_EQ(console_.Foreground(), 15);
    EXPECT_EQ(console_.Background(), 4);
}

TEST_F(ProgressTest, TwoHundredRecordsGrowTheBarEveryTenAndRedrawItAtEleven) {
    // 9 of 200 is 4.5, shown as 4 percent, which draws no bar. One record more reaches 5 percent
    // and 3 cells.
    screen::ShowProgress(9, 200);
    EXPECT_EQ(TrackOnScreen(), Over(Track(0), 39, " 4%", BlackOnGrey));
    screen::ShowProgress(10, 200);
    EXPECT_EQ(TrackOnScreen(), Over(Track(3), 39, " 5%", BlackOnGrey));

    // On a blank track the 3 cells can only come from the call for record 11, which is still at 5
    // percent.
    DrawTrack();
    screen::ShowProgress(11, 200);
    EXPECT_EQ(TrackOnScreen(), Over(Track(3), 39, " 5%", BlackOnGrey));

    // Every record is shown, but the track is checked at each tenth, where the percentage divides
    // by 5 and the bar is up to date.
    for (int done = 12; done <= 200; ++done) {
        screen::ShowProgress(done, 200);
        if (done % 10 == 0) {
            SCOPED_TRACE(done);
            const int percent = done / 2;
            const std::string text = " " + std::to_string(percent) + "%";
            // At 45 percent the bar has 27 cells and ends at column 37, short of the text. At 55
            // it has 33 and ends at 43, past the text. Only 50 falls between the branches; there
            // the colours are split, which the next test covers.
            if (percent <= 49) {
                EXPECT_EQ(TrackOnScreen(), Over(Track(3 * percent / 5), 39, text, BlackOnGrey));
            } else if (percent >= 55) {
                EXPECT_EQ(TrackOnScreen(),
                          Over(Track(3 * percent / 5), percent == 100 ? 38 : 39, text, WhiteOnRed));
            }
        }
    }
    EXPECT_EQ(TrackOnScreen(), Over(Track(60), 38, " 100%", WhiteOnRed));
}

TEST_F(ProgressTest, FiftyAndFiftyOneShareTheirTextBetweenBarAndTrack) {
    // This call has to come first: it puts the "%" into column 42, where the later steps leave it.
    screen::ShowProgress(49, 100);
    EXPECT_EQ(TrackOnScreen(), Over(Track(0), 39, " 49%", BlackOnGrey));
    // The bar reaches column 40; its first text character is trimmed away, so column 39 stays
    // red and the digits go on the track's colours. The "%" is not written again.
    screen::ShowProgress(50, 100);
    EXPECT_EQ(TrackOnScreen(), Over(Track(30), 40, "50%", BlackOnGrey));
    screen::ShowProgress(51, 100);
    // At 51 the bar keeps its 30 cells. The text is split at column 40, with " 5" in the bar's
    // colours and "1%" in the track's.
    EXPECT_EQ(TrackOnScreen(), Over(Over(Track(30), 39, " 5", WhiteOnRed), 41, "1%", BlackOnGrey));
    // The part on the track is written last, so its colours stay current, unlike the white on red
    // of higher percentages.
    EXPECT_EQ(console_.Foreground(), 0);
    EXPECT_EQ(console_.Background(), 7);
}

// Zero is a case of its own: the text has no leading blank and begins at column 40, and the cursor
// is not hidden.
TEST_F(ProgressTest, NothingDoneShowsZeroPercentAlone) {
    console_.ShowCursor(true);
    screen::ShowProgress(0, 7);
    EXPECT_EQ(TrackOnScreen(), Over(Track(0), 40, "0%", BlackOnGrey));
    EXPECT_TRUE(console_.CursorVisible());
}

TEST_F(ProgressTest, MoreDoneThanTotalOrNoTotalChangesNothing) {
    // A finished bar is drawn first, so that any change by the calls beyond the total can be seen.
    screen::ShowProgress(7, 7);
    const Cells before = TrackOnScreen();
    for (int done : {8, 14, 100}) {
        SCOPED_TRACE(done);
        screen::ShowProgress(done, 7);
        EXPECT_EQ(TrackOnScreen(), before);
    }
    DrawTrack();
    // A total of 0 must not be divided by; the call leaves the track blank.
    screen::ShowProgress(3, 0);
    EXPECT_EQ(TrackOnScreen(), Track(0));
}

using CountProgressTest = testing_support::ScreenTest;

// Positions follow from the top row, 14: the title is one row below it, the track three and the
// frame's bottom line four. The track therefore lies in row 17, the row passed to
// ShowCountProgress in the next test.
TEST_F(CountProgressTest, TheScreenIsABoxWithItsTitleAndAnEmptyTrack) {
    using testing_support::Join;
    using testing_support::Text;
    screen::ClearBand(14, 19);
    screen::DrawProgressScreen(14, "Converting");
    EXPECT_EQ(Row(14, 10, 11), Text("\xDA\xC4", WhiteOnBlue));
    EXPECT_EQ(Row(15, 36, 45), Text("Converting", YellowOnBlue));
    // The frame stands in columns 10 and 71, so the 60 cells of the track fill the inside exactly.
    EXPECT_EQ(Row(17, 10, 73), Join({Text("\xB3", WhiteOnBlue), Fill(60, ' ', BlackOnGrey),
                                     Text("\xB3", WhiteOnBlue), Fill(2, '\xDB', GreyOnBlack)}));
    EXPECT_EQ(Row(18, 71, 71), Text("\xD9", WhiteOnBlue));
    EXPECT_EQ(Row(19, 12, 73), Fill(62, '\xDB', GreyOnBlack));
}

// 60 items fill the track, so 31 items are 3100 / 60 = 51 percent, and a 61st changes nothing. The
// text's colours lag behind the bar: at 30 items the bar reaches column 40, yet the 5 standing
// there is still black on grey.
TEST_F(CountProgressTest, BarGrowsPerItemAndTheTextTurnsRedUnderIt) {
    struct Case {
        int n;
        int bar;                  // red cells from column 11
        const char* text;         // columns 38 to 42
        std::uint8_t colours[5];  // attributes of columns 38 to 42
    } cases[] = {
        {2, 2, "  3% ", {BlackOnGrey, BlackOnGrey, BlackOnGrey, BlackOnGrey, BlackOnGrey}},
        {30, 30, "  50%", {BlackOnRed, BlackOnRed, BlackOnGrey, BlackOnGrey, BlackOnGrey}},
        {31, 31, "  51%", {BlackOnRed, WhiteOnRed, WhiteOnRed, BlackOnGrey, BlackOnGrey}},
        {60, 60, " 100%", {WhiteOnRed, WhiteOnRed, WhiteOnRed, WhiteOnRed, WhiteOnRed}},
        {61, 60, " 100%", {WhiteOnRed, WhiteOnRed, WhiteOnRed, WhiteOnRed, WhiteOnRed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        console_.Locate(17, 11);
        console_.Color(0, 7);
        console_.Print(std::string(60, ' '));
        // Counting up from 1 as a loop over items does, so the check includes whatever earlier
        // texts and bars leave behind.
        for (int n = 1; n <= c.n; ++n) screen::ShowCountProgress(17, n);

        std::string text;
        for (int column = 38; column <= 42; ++column) {
            text.push_back(static_cast<char>(console_.At(17, column).character));
            EXPECT_EQ(console_.At(17, column).attribute, c.colours[column - 38]) << column;
        }
        EXPECT_EQ(text, c.text);
        for (int column = 11; column <= 70; ++column) {
            // The text columns have colours of their own, compared above.
            if (column >= 38 && column <= 42) continue;
            EXPECT_EQ(console_.At(17, column).attribute,
                      column < 11 + c.bar ? BlackOnRed : BlackOnGrey)
                << column;
        }
    }
}

}  // namespace

/*
 * Draws with the screen primitives and compares whole rows, character and colour, with rows put
 * together from runs of cells. The backdrop is blue blanks, so cells that a primitive must leave
 * alone differ from the blocks, frames and shadows it draws. Several tests also check the cursor
 * and the current colours afterwards, because later printing starts from them. Where shapes
 * overlap, the order of the calls decides which cells survive.
 */
#include "screen/primitives.h"

#include <string>

#include "support/attributes.h"
#include "support/cells.h"

namespace {

using namespace testing_support::attributes;

using testing_support::Cells;
using testing_support::Fill;
using testing_support::Join;
using testing_support::Text;

// The full block of code page 437, which fills the work area. A shadow on it changes only the
// colour.
constexpr char Block = '\xDB';

class PrimitivesTest : public testing_support::ScreenTest {
  protected:
    PrimitivesTest() {
        console_.Color(1, 1);
        console_.Clear();
    }
    // The default attribute is that of the open work area; GreyOnBlack gives blocks under a
    // shadow.
    Cells Blocks(int count, std::uint8_t attribute = WhiteOnBlack) {
        return Fill(count, Block, attribute);
    }
};

// The start column is (80 - length) / 2 + 1 with the fraction dropped: length 5 gives 37 + 1 = 38.
// An odd rest puts the extra blank on the right, so 79 characters start at column 1.
TEST_F(PrimitivesTest, PrintCenteredStartsAtColumnOfHalfTheRest) {
    struct Case {
        int length;
        int column;
    };
    for (Case c : {Case{4, 39},
                   {5, 38},
                   {16, 33},
                   {19, 31},
                   {23, 29},
                   {29, 26},
                   {56, 13},
                   {80, 1},
                   {79, 1},
                   {78, 2}}) {
        SCOPED_TRACE(c.length);
        console_.Color(1, 1);
        console_.Clear();
        // Shown again for each case, since the call before has hidden it.
        console_.ShowCursor(true);
        const std::string text(static_cast<std::size_t>(c.length), 'x');
        screen::PrintCentered(7, 14, 9, text);
        // The runs must add up to 80 cells: for length 5 they are 37, 5 and 38.
        EXPECT_EQ(Row(7), Join({Fill(c.column - 1, ' ', BlueOnBlue), Text(text, YellowOnBlue),
                                Fill(81 - c.column - c.length, ' ', BlueOnBlue)}));
        EXPECT_FALSE(console_.CursorVisible());
        EXPECT_EQ(console_.Foreground(), 14);
        // The current background stays 9 as it was set, although the cells hold only its low three
        // bits, 1.
        EXPECT_EQ(console_.Background(), 9);
    }
}

// The column follows the same formula, 80 / 2 + 1 = 41, and no cell takes on the new colours.
TEST_F(PrimitivesTest, PrintCenteredOfEmptyTextOnlyMovesAndHidesCursor) {
    screen::PrintCentered(7, 15, 4, "");
    EXPECT_EQ(Row(7), Fill(80, ' ', BlueOnBlue));
    EXPECT_EQ(console_.CursorRow(), 7);
    EXPECT_EQ(console_.CursorColumn(), 41);
    EXPECT_FALSE(console_.CursorVisible());
}

// The third argument is one column past the frame: with 17 and 63 the frame stands in columns 17
// to 62. The shadow is two columns wide on the right, 63 and 64, and one row high below. It begins
// one row under the top and two columns in from the left.
TEST_F(PrimitivesTest, BoxHasFrameAndShadowThatKeepsTheWorkAreaBlocks) {
    screen::ClearBand(3, 23);
    screen::DrawShadowBox(17, 12, 63, 14, 15, 9);

    EXPECT_EQ(Row(11), Blocks(80));
    EXPECT_EQ(Row(12), Join({Blocks(16), Text("\xDA", WhiteOnBlue), Fill(44, '\xC4', WhiteOnBlue),
                             Text("\xBF", WhiteOnBlue), Blocks(18)}));
    EXPECT_EQ(Row(13), Join({Blocks(16), Text("\xB3", WhiteOnBlue), Fill(44, ' ', WhiteOnBlue),
                             Text("\xB3", WhiteOnBlue), Blocks(2, GreyOnBlack), Blocks(16)}));
    EXPECT_EQ(Row(14), Join({Blocks(16), Text("\xC0", WhiteOnBlue), Fill(44, '\xC4', WhiteOnBlue),
                             Text("\xD9", WhiteOnBlue), Blocks(2, GreyOnBlack), Blocks(16)}));
    EXPECT_EQ(Row(15), Join({Blocks(18), Blocks(46, GreyOnBlack), Blocks(16)}));
    EXPECT_EQ(Row(16), Blocks(80));
    // The shadow is drawn last, so its grey on black stays current instead of the box's colours.
    EXPECT_EQ(console_.Foreground(), 7);
    EXPECT_EQ(console_.Background(), 0);
}

// With the bottom directly under the top there is no inner row, and the shadow beside the box is a
// single row high.
TEST_F(PrimitivesTest, BoxTwoRowsHighHasOnlyItsFrameLines) {
    screen::DrawShadowBox(10, 5, 20, 6, 15, 4);
    EXPECT_EQ(Row(4), Fill(80, ' ', BlueOnBlue));
    EXPECT_EQ(Row(5, 9, 22),
              Join({Text(" ", BlueOnBlue), Text("\xDA", WhiteOnRed), Fill(8, '\xC4', WhiteOnRed),
                    Text("\xBF", WhiteOnRed), Fill(3, ' ', BlueOnBlue)}));
    EXPECT_EQ(Row(6, 9, 22),
              Join({Text(" ", BlueOnBlue), Text("\xC0", WhiteOnRed), Fill(8, '\xC4', WhiteOnRed),
                    Text("\xD9", WhiteOnRed), Fill(2, ' ', GreyOnBlack), Text(" ", BlueOnBlue)}));
    // The shadow below covers columns 12 to 21, which is left + 2 to right + 1.
    EXPECT_EQ(Row(7, 9, 22),
              Join({Fill(3, ' ', BlueOnBlue), Fill(10, ' ', GreyOnBlack), Text(" ", BlueOnBlue)}));
    EXPECT_EQ(Row(8), Fill(80, ' ', BlueOnBlue));
}

TEST_F(PrimitivesTest, ShadowKeepsTheCharactersUnderIt) {
    console_.Color(14, 9);
    // Row 9 is the row below the given bottom of 8, where the lower part of the shadow falls.
    console_.Locate(9, 1);
    console_.Print("ABCDEFGH");
    screen::DrawShadow(1, 5, 5, 8);
    EXPECT_EQ(Row(9, 1, 8), Join({Text("AB", YellowOnBlue), Text("CDEF", GreyOnBlack),
                                  Text("GH", YellowOnBlue)}));
    EXPECT_EQ(Row(6, 4, 7),
              Join({Text(" ", BlueOnBlue), Fill(2, ' ', GreyOnBlack), Text(" ", BlueOnBlue)}));
    // The top row itself has no shadow.
    EXPECT_EQ(Row(5, 5, 6), Fill(2, ' ', BlueOnBlue));
}

TEST_F(PrimitivesTest, ClearBandPaintsWholeRowsWhite) {
    screen::ClearBand(3, 23);
    // The box begins one row above the next band and its shadow ends one row below it, so both
    // edges of the clearing can be checked.
    screen::DrawShadowBox(10, 16, 72, 22, 15, 4);
    screen::ClearBand(17, 22);
    EXPECT_EQ(Row(16, 9, 11), Join({Blocks(1), Text("\xDA\xC4", WhiteOnRed)}));
    for (int row = 17; row <= 22; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Row(row), Blocks(80));
    }
    // The box's shadow in row 23 ends at column 73 and has to survive the clearing of rows 17 to
    // 22.
    EXPECT_EQ(Row(23, 70, 75), Join({Blocks(4, GreyOnBlack), Blocks(2)}));
    EXPECT_EQ(console_.Foreground(), 15);
    EXPECT_EQ(console_.Background(), 0);
}

TEST_F(PrimitivesTest, TitleFrameCellByCell) {
    screen::DrawTitleFrame();
    // Builds a full row of 80 cells with the text starting at `column` and blanks in the band's
    // colours around it.
    auto band_row = [](int column, std::string_view text) {
        return Join({Fill(column - 1, ' ', WhiteOnBlue), Text(text, WhiteOnBlue),
                     Fill(81 - column - static_cast<int>(text.size()), ' ', WhiteOnBlue)});
    };
    // The texts are centred: 35 characters start at (80 - 35) / 2 + 1 = 23.
    EXPECT_EQ(Row(1), band_row(23, "Holvan CDROM Disk Installation v1.0"));
    EXPECT_EQ(Row(2), Fill(80, ' ', WhiteOnBlue));
    for (int row = 3; row <= 23; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Row(row), Blocks(80));
    }
    EXPECT_EQ(Row(24), band_row(26, "For use with Holvan 5.x only!"));
    EXPECT_EQ(Row(25), band_row(13, "For Night Owl's CDROM Disks Volumes: 13, 14, 15, 16 & 17"));
    EXPECT_FALSE(console_.CursorVisible());
    EXPECT_EQ(console_.Foreground(), 15);
    EXPECT_EQ(console_.Background(), 9);
}

}  // namespace

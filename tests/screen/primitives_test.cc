#include "screen/primitives.h"

#include <string>

#include "support/cells.h"

namespace {

using testing_support::Cells;
using testing_support::Fill;
using testing_support::Join;
using testing_support::Text;

constexpr std::uint8_t Band = 0x1F;      // 15 on 9
constexpr std::uint8_t White = 0x0F;     // 15 on 0
constexpr std::uint8_t Shadow = 0x07;    // 7 on 0
constexpr std::uint8_t Backdrop = 0x11;  // 1 on 1: no primitive draws in it
constexpr char Block = '\xDB';

class PrimitivesTest : public testing_support::ScreenTest {
  protected:
    PrimitivesTest() {
        console_.Color(1, 1);
        console_.Clear();
    }
    Cells Blocks(int count, std::uint8_t attribute = White) {
        return Fill(count, Block, attribute);
    }
};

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
        console_.ShowCursor(true);
        const std::string text(static_cast<std::size_t>(c.length), 'x');
        screen::PrintCentered(7, 14, 9, text);
        EXPECT_EQ(Row(7), Join({Fill(c.column - 1, ' ', Backdrop), Text(text, 0x1E),
                                Fill(81 - c.column - c.length, ' ', Backdrop)}));
        EXPECT_FALSE(console_.CursorVisible());
        EXPECT_EQ(console_.Foreground(), 14);
        EXPECT_EQ(console_.Background(), 9);
    }
}

TEST_F(PrimitivesTest, PrintCenteredOfEmptyTextOnlyMovesAndHidesCursor) {
    screen::PrintCentered(7, 15, 4, "");
    EXPECT_EQ(Row(7), Fill(80, ' ', Backdrop));
    EXPECT_EQ(console_.CursorRow(), 7);
    EXPECT_EQ(console_.CursorColumn(), 41);
    EXPECT_FALSE(console_.CursorVisible());
}

TEST_F(PrimitivesTest, BoxHasFrameAndShadowThatKeepsTheWorkAreaBlocks) {
    screen::ClearBand(3, 23);
    screen::DrawShadowBox(17, 12, 63, 14, 15, 9);

    EXPECT_EQ(Row(11), Blocks(80));
    EXPECT_EQ(Row(12), Join({Blocks(16), Text("\xDA", Band), Fill(44, '\xC4', Band),
                             Text("\xBF", Band), Blocks(18)}));
    EXPECT_EQ(Row(13), Join({Blocks(16), Text("\xB3", Band), Fill(44, ' ', Band),
                             Text("\xB3", Band), Blocks(2, Shadow), Blocks(16)}));
    EXPECT_EQ(Row(14), Join({Blocks(16), Text("\xC0", Band), Fill(44, '\xC4', Band),
                             Text("\xD9", Band), Blocks(2, Shadow), Blocks(16)}));
    EXPECT_EQ(Row(15), Join({Blocks(18), Blocks(46, Shadow), Blocks(16)}));
    EXPECT_EQ(Row(16), Blocks(80));
    EXPECT_EQ(console_.Foreground(), 7);
    EXPECT_EQ(console_.Background(), 0);
}

TEST_F(PrimitivesTest, BoxTwoRowsHighHasOnlyItsFrameLines) {
    screen::DrawShadowBox(10, 5, 20, 6, 15, 4);
    EXPECT_EQ(Row(4), Fill(80, ' ', Backdrop));
    EXPECT_EQ(Row(5, 9, 22), Join({Text(" ", Backdrop), Text("\xDA", 0x4F), Fill(8, '\xC4', 0x4F),
                                   Text("\xBF", 0x4F), Fill(3, ' ', Backdrop)}));
    EXPECT_EQ(Row(6, 9, 22), Join({Text(" ", Backdrop), Text("\xC0", 0x4F), Fill(8, '\xC4', 0x4F),
                                   Text("\xD9", 0x4F), Fill(2, ' ', Shadow), Text(" ", Backdrop)}));
    EXPECT_EQ(Row(7, 9, 22),
              Join({Fill(3, ' ', Backdrop), Fill(10, ' ', Shadow), Text(" ", Backdrop)}));
    EXPECT_EQ(Row(8), Fill(80, ' ', Backdrop));
}

TEST_F(PrimitivesTest, ShadowKeepsTheCharactersUnderIt) {
    console_.Color(14, 9);
    console_.Locate(9, 1);
    console_.Print("ABCDEFGH");
    screen::DrawShadow(1, 5, 5, 8);
    EXPECT_EQ(Row(9, 1, 8), Join({Text("AB", 0x1E), Text("CDEF", Shadow), Text("GH", 0x1E)}));
    EXPECT_EQ(Row(6, 4, 7), Join({Text(" ", Backdrop), Fill(2, ' ', Shadow), Text(" ", Backdrop)}));
    EXPECT_EQ(Row(5, 5, 6), Fill(2, ' ', Backdrop));
}

TEST_F(PrimitivesTest, ClearBandPaintsWholeRowsWhite) {
    screen::ClearBand(3, 23);
    screen::DrawShadowBox(10, 16, 72, 22, 15, 4);
    screen::ClearBand(17, 22);
    EXPECT_EQ(Row(16, 9, 11), Join({Blocks(1), Text("\xDA\xC4", 0x4F)}));
    for (int row = 17; row <= 22; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Row(row), Blocks(80));
    }
    EXPECT_EQ(Row(23, 70, 75), Join({Blocks(4, Shadow), Blocks(2)}));
    EXPECT_EQ(console_.Foreground(), 15);
    EXPECT_EQ(console_.Background(), 0);
}

TEST_F(PrimitivesTest, TitleFrameCellByCell) {
    screen::DrawTitleFrame();
    auto band_row = [](int column, std::string_view text) {
        return Join({Fill(column - 1, ' ', Band), Text(text, Band),
                     Fill(81 - column - static_cast<int>(text.size()), ' ', Band)});
    };
    EXPECT_EQ(Row(1), band_row(23, "Holvan CDROM Disk Installation v1.0"));
    EXPECT_EQ(Row(2), Fill(80, ' ', Band));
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

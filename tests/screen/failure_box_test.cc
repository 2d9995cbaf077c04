// The boxes of lines: every line keeps a blank on each side inside the frame, whatever the
// parity of its length, and the frame check of the screen tests finds a box that does not.
#include "screen/failure_box.h"

#include <string>

#include "screen/primitives.h"
#include "support/box_frames.h"
#include "support/cells.h"

namespace {

using testing_support::BoxFaults;

class LinesBoxTest : public testing_support::ScreenTest {
  protected:
    platform::ScreenPicture Picture() const {
        platform::ScreenPicture picture{};
        for (int row = 1; row <= 25; ++row) {
            for (int column = 1; column <= 80; ++column) {
                picture.cells[(row - 1) * 80 + column - 1] = console_.At(row, column);
            }
        }
        return picture;
    }
};

TEST_F(LinesBoxTest, EveryWidthKeepsABlankOnEachSideOfEveryLine) {
    for (std::size_t widest = 1; widest <= 80; ++widest) {
        SCOPED_TRACE(widest);
        screen::ClearBand(3, 23);
        const screen::BoxFrame frame = screen::DrawLinesBox(
            4, {{31, std::string(widest, 'W')}, {14, std::string(widest / 2 + 1, 'h')}},
            {14, "Hit Any Key to Continue"});
        EXPECT_EQ(BoxFaults(Picture()), std::vector<std::string>{});
        EXPECT_GE(frame.left, 3);
        EXPECT_LE(frame.right + 1, 78) << "the shadow stays within column 78";
        // Lines wider than a box holds are wrapped, not cut.
        EXPECT_EQ(frame.bottom - frame.top - 1, widest > screen::WidestBoxLine ? 4 : 3);
    }
}

TEST_F(LinesBoxTest, TheFrameCheckFindsTextAgainstAFrameAndOverIt) {
    screen::DrawShadowBox(18, 17, 62, 21, 15, 4);
    screen::PrintCentered(18, 31, 4, std::string(40, 'x'));  // 21 to 60, against the right frame
    EXPECT_EQ(BoxFaults(Picture()),
              std::vector<std::string>{
                  "the box at rows 17 to 21, columns 18 to 61: row 18 has text next to its right "
                  "frame"});
    screen::ClearBand(3, 23);
    screen::DrawShadowBox(7, 17, 76, 20, 15, 9);
    screen::PrintCentered(18, 14, 9, std::string(68, 'x'));  // from column 7, over the frame
    EXPECT_EQ(BoxFaults(Picture()),
              std::vector<std::string>{
                  "the box from row 17, columns 7 to 75: its left frame is written over at row "
                  "18"});
}

}  // namespace

// PC attribute bytes on terminals of 16, 8 and no colours.
#include "platform/cell_style.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::CellStyle;
using platform::ColourDepth;
using platform::StyleOf;

// PC and terminal colours have their red and blue bits swapped: PC blue 1 is terminal 4, red 4 is
// 1, cyan 3 is 6. Bit 7 of the attribute is blink, so 0xCF is white on red (4), not on colour 12.
// With eight colours brightness turns into bold: in 0x4E the foreground 14 becomes 3 and bold.
// Equal colours, as in 0x44, give a blank cell, and dark grey on black (0x08) is shown in 7 so
// that it stays visible.
TEST(CellStyleTest, MapsPcColoursToTerminalColours) {
    struct Case {
        std::uint8_t attribute;
        ColourDepth depth;
        int foreground, background;
        bool bold, blink, blank;
    };
    const Case cases[] = {
        {0x1F, ColourDepth::Sixteen, 15, 4, false, false, false},  // bright white on blue
        {0x1F, ColourDepth::Eight, 7, 4, true, false, false},
        {0xCF, ColourDepth::Sixteen, 15, 1, false, true, false},  // blinking, on red
        {0x4E, ColourDepth::Eight, 3, 1, true, false, false},     // yellow on red
        {0x70, ColourDepth::Sixteen, 0, 7, false, false, false},  // black on light grey
        {0x07, ColourDepth::Eight, 7, 0, false, false, false},
        {0x03, ColourDepth::Sixteen, 6, 0, false, false, false},  // cyan
        {0x00, ColourDepth::Sixteen, 7, 0, false, false, true},   // never pair 0
        {0x08, ColourDepth::Eight, 7, 0, false, false, false},
        {0x44, ColourDepth::Eight, 1, 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << int(c.attribute));
        CellStyle style = StyleOf(c.attribute, c.depth);
        EXPECT_EQ(style.foreground, c.foreground);
        EXPECT_EQ(style.background, c.background);
        EXPECT_EQ(style.bold, c.bold);
        EXPECT_EQ(style.blink, c.blink);
        EXPECT_EQ(style.blank, c.blank);
    }
}

TEST(CellStyleTest, PairsAreDistinctPerColourAndFitTheTerminal) {
    for (ColourDepth depth : {ColourDepth::Sixteen, ColourDepth::Eight}) {
        // Indexed by pair number, so PairsNeeded() must not exceed 256. A pair that is never used
        // keeps an empty set, hence the test for at most one.
        std::set<std::pair<int, int>> colours_of_pair[256];
        for (int attribute = 0; attribute < 256; ++attribute) {
            CellStyle style = StyleOf(static_cast<std::uint8_t>(attribute), depth);
            // Pair 0 is excluded because curses reserves it for the terminal's default colours.
            ASSERT_GT(style.pair, 0);
            ASSERT_LT(style.pair, platform::PairsNeeded(depth));
            colours_of_pair[style.pair].insert({style.foreground, style.background});
        }
        for (const auto& colours : colours_of_pair) EXPECT_LE(colours.size(), 1u);
    }
}

TEST(CellStyleTest, WithoutColoursDarkOnLightIsReversed) {
    EXPECT_TRUE(StyleOf(0x70, ColourDepth::None).reverse);
    EXPECT_FALSE(StyleOf(0x1F, ColourDepth::None).reverse);
    EXPECT_TRUE(StyleOf(0x1F, ColourDepth::None).bold);
    // 0x9F is 0x1F with the blink bit set.
    EXPECT_TRUE(StyleOf(0x9F, ColourDepth::None).blink);
    EXPECT_EQ(StyleOf(0x70, ColourDepth::None).pair, 0);
}

}  // namespace

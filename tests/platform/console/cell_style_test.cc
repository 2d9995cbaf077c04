// PC cells on terminals of 16, 8 and no colours, in character sets with and without blocks.
#include "platform/console/cell_style.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using platform::CellStyle;
using platform::ColourDepth;
using platform::StyleOf;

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
        std::vector<CellStyle> styles;
        for (int attribute = 0; attribute < 256; ++attribute) {
            styles.push_back(StyleOf(static_cast<std::uint8_t>(attribute), depth));
        }
        for (int colour = 0; colour < 16; ++colour) {
            styles.push_back(platform::FillStyleOf(colour, depth));
        }
        std::set<std::pair<int, int>> colours_of_pair[256];
        for (const CellStyle& style : styles) {
            ASSERT_GT(style.pair, 0);
            ASSERT_LT(style.pair, platform::PairsNeeded(depth));
            colours_of_pair[style.pair].insert({style.foreground, style.background});
        }
        for (const auto& colours : colours_of_pair) EXPECT_LE(colours.size(), 1u);
    }
}

// Without colours the parts of the screen that must be told apart look different: the edit
// field or track, the bar on it, the prompt box and the error box.
TEST(CellStyleTest, WithoutColoursTheScreensPartsStayApart) {
    EXPECT_TRUE(StyleOf(0x70, ColourDepth::None).reverse);   // field and track, 0 on 7
    EXPECT_FALSE(StyleOf(0x1F, ColourDepth::None).reverse);  // prompt box, 15 on 9
    EXPECT_TRUE(StyleOf(0x1F, ColourDepth::None).bold);
    EXPECT_TRUE(StyleOf(0x4F, ColourDepth::None).reverse);   // error box, 15 on 4
    EXPECT_TRUE(StyleOf(0xCF, ColourDepth::None).blink);     // its message, 31 on 4
    EXPECT_FALSE(StyleOf(0x07, ColourDepth::None).reverse);  // 7 on 0
    EXPECT_EQ(StyleOf(0x70, ColourDepth::None).pair, 0);
}

TEST(CellStyleTest, LooksOfBlocksAndOfTheBar) {
    const platform::TerminalCharset unicode{[](char32_t) { return true; }, ""};
    const platform::TerminalCharset vt100{[](char32_t c) { return c < 0x80; }, "aqlkmjxtuvw"};
    const platform::TerminalCharset bare{[](char32_t c) { return c < 0x80; }, ""};
    struct Case {
        const char* what;
        const platform::TerminalCharset& charset;
        ColourDepth depth;
        platform::Cell cell;
        char32_t character;
        bool line_drawing;
        int background;  // the terminal colour that the cell shows as its background
        bool reverse;
    };
    const Case cases[] = {
        // The work area (blocks in 15 on 0) and a shadow on it (blocks in 7 on 0).
        {"work area, Unicode", unicode, ColourDepth::Sixteen, {0xDB, 0x0F}, U'█', false, 0, false},
        {"work area", vt100, ColourDepth::Sixteen, {0xDB, 0x0F}, U' ', false, 15, false},
        {"work area, 8 colours", vt100, ColourDepth::Eight, {0xDB, 0x0F}, U' ', false, 7, false},
        {"work area, no colours", vt100, ColourDepth::None, {0xDB, 0x0F}, U' ', false, 0, true},
        {"shadow", vt100, ColourDepth::Sixteen, {0xDB, 0x07}, U' ', false, 7, false},
        {"shadow, 8 colours", vt100, ColourDepth::Eight, {0xDB, 0x07}, U'a', true, 0, false},
        {"shadow, no colours", vt100, ColourDepth::None, {0xDB, 0x07}, U'a', true, 0, false},
        {"shadow, 8 colours, bare", bare, ColourDepth::Eight, {0xDB, 0x07}, U' ', false, 7, false},
        {"black block", bare, ColourDepth::Sixteen, {0xDB, 0x70}, U' ', false, 0, false},
        {"light shade", bare, ColourDepth::Sixteen, {0xB0, 0x1E}, U' ', false, 4, false},
        {"box line", vt100, ColourDepth::Sixteen, {0xC4, 0x1F}, U'q', true, 4, false},
        // The bar (blanks in 0 on 4): red in colour, a checker board without colours.
        {"bar", vt100, ColourDepth::Sixteen, {' ', 0x40}, U' ', false, 1, false},
        {"bar, no colours", vt100, ColourDepth::None, {' ', 0x40}, U'a', true, 0, false},
        {"bar, no colours, Unicode",
         unicode,
         ColourDepth::None,
         {' ', 0x40},
         U'▒',
         false,
         0,
         false},
        {"bar, no colours, bare", bare, ColourDepth::None, {' ', 0x40}, U'#', false, 0, false},
        {"percentage on the bar", vt100, ColourDepth::None, {'5', 0x4F}, U'5', false, 0, true},
        {"track", vt100, ColourDepth::None, {' ', 0x70}, U' ', false, 0, true},
        {"invisible text", vt100, ColourDepth::Sixteen, {'x', 0x11}, U' ', false, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::CellLook look =
            platform::LookOf(c.cell, platform::GlyphsFor(c.charset), c.depth);
        EXPECT_EQ(look.character, c.character);
        EXPECT_EQ(look.line_drawing, c.line_drawing);
        EXPECT_EQ(look.style.background, c.background);
        EXPECT_EQ(look.style.reverse, c.reverse);
    }
}

}  // namespace

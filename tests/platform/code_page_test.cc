// Code page 437 against Unicode and the stand-ins of terminals without Unicode.
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CodePageTest, EveryPrintableByteComesBackFromItsGlyph) {
    std::set<char32_t> glyphs;
    for (int byte = 0; byte < 256; ++byte) {
        char32_t glyph = platform::Cp437ToUnicode(static_cast<std::uint8_t>(byte));
        // Codes below 20h and 7Fh have glyphs but are control codes as input, so the way back is
        // not required for them.
        if (byte >= 0x20 && byte != 0x7F) {
            EXPECT_EQ(platform::UnicodeToCp437(glyph), byte) << "byte " << byte;
        }
        if (byte > 0) glyphs.insert(glyph);
    }
    EXPECT_EQ(glyphs.size(), 255u);  // 01h..FFh all distinct (00h shows as a blank too)
    EXPECT_EQ(platform::Cp437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(platform::Cp437ToUnicode(0xC9), U'\u2554');
    // The euro sign is not in code page 437, so there is no byte to return.
    EXPECT_EQ(platform::UnicodeToCp437(U'\u20AC'), std::nullopt);
    EXPECT_EQ(platform::UnicodeToCp437(U'\u263A'), std::nullopt);  // not typed as Ctrl+A
}

TEST(CodePageTest, FallbacksArePrintableAndLinesDrawAsLines) {
    for (int byte = 0; byte < 256; ++byte) {
        auto fallback = platform::FallbackOf(static_cast<std::uint8_t>(byte));
        EXPECT_GE(fallback.ascii, 0x20) << "byte " << byte;
        EXPECT_LT(fallback.ascii, 0x7F) << "byte " << byte;
    }
    // The line_drawing letters are those of the VT100 set: l and j are corners, q and x lines, a
    // the checker board; 0 as a number means there is none. Double lines become single ones, as
    // C9h becomes 'l', and an accented letter loses its accent, as 82h becomes 'e'.
    struct Case {
        std::uint8_t byte;
        char line_drawing;
        char ascii;
    };
    const Case cases[] = {{0xC9, 'l', '+'}, {0xCD, 'q', '-'}, {0xBA, 'x', '|'}, {0xBC, 'j', '+'},
                          {0xDB, '0', '#'}, {0xB0, 'a', '#'}, {0x82, 0, 'e'},   {0x41, 0, 'A'},
                          {0x00, 0, ' '},   {0xFF, 0, ' '}};
    for (const Case& c : cases) {
        auto fallback = platform::FallbackOf(c.byte);
        EXPECT_EQ(fallback.line_drawing, c.line_drawing) << "byte " << int(c.byte);
        EXPECT_EQ(fallback.ascii, c.ascii) << "byte " << int(c.byte);
    }
}

}  // namespace

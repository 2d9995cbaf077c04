// Code page 437 against Unicode and the stand-ins of terminals without Unicode.
#include "platform/console/code_page.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CodePageTest, EveryPrintableByteComesBackFromItsGlyph) {
    std::set<char32_t> glyphs;
    for (int byte = 0; byte < 256; ++byte) {
        char32_t glyph = platform::Cp437ToUnicode(static_cast<std::uint8_t>(byte));
        if (byte >= 0x20 && byte != 0x7F) {
            EXPECT_EQ(platform::UnicodeToCp437(glyph), byte) << "byte " << byte;
        }
        if (byte > 0) glyphs.insert(glyph);
    }
    EXPECT_EQ(glyphs.size(), 255u);  // 01h..FFh all distinct (00h shows as a blank too)
    EXPECT_EQ(platform::Cp437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(platform::Cp437ToUnicode(0xC9), U'\u2554');
    EXPECT_EQ(platform::UnicodeToCp437(U'\u20AC'), std::nullopt);
    EXPECT_EQ(platform::UnicodeToCp437(U'\u263A'), std::nullopt);  // not typed as Ctrl+A
}

// The character sets of three kinds of terminal: every Unicode glyph; Latin-1 with a VT100
// line-drawing set (xterm's, which has no block); plain ASCII with nothing else.
struct Terminal {
    const char* name;
    platform::TerminalCharset charset;
};
const Terminal Unicode{"Unicode", {[](char32_t) { return true; }, ""}};
const Terminal Latin1{"Latin-1 with line drawing",
                      {[](char32_t c) { return c < 0x100; }, "`afgijklmnopqrstuvwxyz{|}~"}};
const Terminal Ascii{"ASCII alone", {[](char32_t c) { return c < 0x80; }, ""}};

TEST(CodePageTest, GlyphsUseTheCharacterSetThenLinesThenFillsThenAscii) {
    using platform::Glyph;
    constexpr auto Char = Glyph::Character;
    constexpr auto Line = Glyph::LineDrawing;
    constexpr Glyph Fore{Glyph::FillForeground, U' '};
    constexpr Glyph Back{Glyph::FillBackground, U' '};
    struct Case {
        const Terminal& terminal;
        std::uint8_t byte;
        Glyph glyph;
    };
    const Case cases[] = {
        {Unicode, 0xDB, {Char, U'█'}},
        {Unicode, 0xC9, {Char, U'╔'}},
        {Unicode, 0x01, {Char, U'☺'}},
        {Unicode, 0xB1, {Char, U'▒'}},
        // Blocks become fills of the colour they show most; shades take the checker board.
        {Latin1, 0xDB, Fore},
        {Latin1, 0xDC, Fore},
        {Latin1, 0xDF, Fore},
        {Latin1, 0xB2, Fore},
        {Latin1, 0xB0, {Line, U'a'}},
        {Latin1, 0xB1, {Line, U'a'}},
        {Ascii, 0xB0, Back},
        {Ascii, 0xDB, Fore},
        // The set's own characters, then lines (double ones as single), then ASCII.
        {Latin1, 0x82, {Char, U'é'}},
        {Latin1, 0xAB, {Char, U'½'}},
        {Latin1, 0xC9, {Line, U'l'}},
        {Latin1, 0xCD, {Line, U'q'}},
        {Latin1, 0xBA, {Line, U'x'}},
        {Latin1, 0xE3, {Line, U'{'}},
        {Ascii, 0xC9, {Char, U'+'}},
        {Ascii, 0xCD, {Char, U'-'}},
        {Ascii, 0x82, {Char, U'e'}},
        {Ascii, 0x01, {Char, U'@'}},
        {Ascii, 0x7F, {Char, U'^'}},
        {Ascii, 0xFF, {Char, U' '}},
        {Ascii, 0x41, {Char, U'A'}},
        {Ascii, 0x00, {Char, U' '}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.terminal.name << ", byte " << int(c.byte));
        const Glyph glyph = platform::GlyphsFor(c.terminal.charset)[c.byte];
        EXPECT_EQ(glyph.kind, c.glyph.kind);
        EXPECT_EQ(glyph.character, c.glyph.character);
    }
    // Wherever a plain stand-in is drawn, it is printable ASCII.
    for (const Terminal* terminal : {&Latin1, &Ascii}) {
        for (const Glyph& glyph : platform::GlyphsFor(terminal->charset)) {
            if (glyph.kind != Glyph::Character) continue;
            EXPECT_GE(glyph.character, U' ');
            EXPECT_TRUE(terminal->charset.shows(glyph.character)) << int(glyph.character);
        }
    }
}

}  // namespace

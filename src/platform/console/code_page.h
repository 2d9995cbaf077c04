// Code page 437, the character set of the PC text screen, and its meeting with the host
// terminal: the Unicode glyph of every byte (the pictures of 01h to 1Fh and 7Fh included), the
// byte of a typed Unicode character, and how every byte is drawn on a terminal whose character
// set lacks its glyph (a line-drawing character, a plain ASCII one, or a cell filled with one
// of its colours).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The glyph that the PC shows for `byte`. 00h shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte of a typed character: printable ASCII as itself, the characters of
// 80h to FFh as their byte; nothing for a control character or one the code page lacks.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// What a terminal can draw: the characters of its locale's character set, and the letters of
// its VT100 line-drawing set ('q' a horizontal line, 'l' an upper left corner, 'a' the checker
// board, ...; the first characters of the pairs of terminfo's acsc).
struct TerminalCharset {
    std::function<bool(char32_t)> shows;
    std::string line_drawing;
};

// How a byte is drawn. A block that the terminal cannot draw becomes a blank in the colour it
// shows most: the full block, the half blocks and the dark shade the cell's foreground, the
// light and medium shades (without a checker board) its background; so a field of blocks stays
// solid in every character set.
struct Glyph {
    enum Kind : std::uint8_t {
        Character,       // `character`, a Unicode character of the terminal's character set
        LineDrawing,     // `character`, a letter of the line-drawing set
        FillForeground,  // a blank that shows the cell's foreground colour
        FillBackground,  // a blank that shows the cell's background colour
    };
    Kind kind = Character;
    char32_t character = U' ';
    bool operator==(const Glyph&) const = default;
};
using GlyphTable = std::array<Glyph, 256>;
// The glyph of every byte on a terminal that draws `charset`: its own glyph where the
// character set has it, else a line-drawing character, else a fill (blocks and shades), else a
// plain ASCII stand-in.
GlyphTable GlyphsFor(const TerminalCharset& charset);

}  // namespace platform

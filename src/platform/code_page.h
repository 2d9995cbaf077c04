// Code page 437, the character set of the PC text screen, and its meeting with the host
// terminal: the Unicode glyph of every byte (the pictures of 01h to 1Fh and 7Fh included), the
// byte of a typed Unicode character, and the stand-in of every byte on a terminal that cannot
// show Unicode (a line-drawing character or a plain ASCII one).
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The glyph that the PC shows for `byte`. 00h shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte of a typed character: printable ASCII as itself, the characters of
// 80h to FFh as their byte; nothing for a control character or one the code page lacks.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// How a byte is shown without Unicode: `line_drawing` is the VT100 alternate-character-set
// letter ('q' a horizontal line, 'l' an upper left corner, ...) when the byte has one, else 0;
// `ascii` is the plain character to show otherwise (always printable).
struct Cp437Fallback {
    char line_drawing = 0;
    char ascii = ' ';
};
Cp437Fallback FallbackOf(std::uint8_t byte);

}  // namespace platform

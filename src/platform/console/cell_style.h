// How a PC cell looks on a terminal: the colour pair to draw it in, the video attributes and
// the glyph, for terminals with 16 or more colours, with 8 (bright foregrounds drawn bold) and
// without colours. Bit 7 of the attribute is blinking, never a bright background.
//
// Colour pairs are numbered background x 16 + foreground on terminals with 16 colours (and
// 128 + colour - 8 for a cell filled with a bright colour) and background x 8 + (foreground
// AND 7) on those with 8. Pair 0 would give the terminal's own default colours, which the
// screen never uses: black on black (a cell nothing can be seen in) is drawn as a blank in
// light grey on black instead.
//
// Without colours a lit background (any but black and blue) is shown reversed: the edit
// fields, the progress track and the red message boxes stand out from the blue prompt boxes
// and the title bands. The progress bar, dark blanks on red inside the reversed track, is drawn
// as a checker board so that it stays visible. On such terminals, and on those with 8 colours,
// a block in a dark colour that has to be filled would look like one in its bright twin (a
// shadow on the work area): it is a checker board too, where the terminal has one.
#pragma once

#include <cstdint>

#include "platform/console/code_page.h"
#include "platform/console/console.h"

namespace platform {

enum class ColourDepth {
    None,     // no colours: bold, reverse and blink only
    Eight,    // 8 colours: bright foregrounds as bold
    Sixteen,  // 16 or more colours
};

struct CellStyle {
    int pair = 0;        // the colour pair; 0 on a terminal without colours
    int foreground = 0;  // the pair's terminal colours (ANSI order: 1 red, 4 blue, ...)
    int background = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool blank = false;  // the character cannot be seen (foreground = background): draw a blank
};

CellStyle StyleOf(std::uint8_t attribute, ColourDepth depth);

// A blank that shows nothing but PC colour `colour` (0..15): how a block is drawn where the
// terminal has no glyph for it.
CellStyle FillStyleOf(int colour, ColourDepth depth);

// The number of colour pairs that StyleOf and FillStyleOf use (the highest pair number + 1).
int PairsNeeded(ColourDepth depth);

// A cell as the terminal draws it: a character of its character set or a letter of its
// line-drawing set, in `style`.
struct CellLook {
    bool line_drawing = false;
    char32_t character = U' ';
    CellStyle style;
};
// REQUIRES: `glyphs` made by GlyphsFor for the terminal.
CellLook LookOf(Cell cell, const GlyphTable& glyphs, ColourDepth depth);

}  // namespace platform

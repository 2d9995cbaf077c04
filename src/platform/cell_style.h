// How a PC attribute byte looks on a terminal: the colour pair to draw it in and the video
// attributes, for terminals with 16 or more colours, with 8 (bright foregrounds drawn bold)
// and without colours. Bit 7 of the attribute is blinking, never a bright background.
//
// Colour pairs are numbered background x 16 + foreground on terminals with 16 colours and
// background x 8 + (foreground AND 7) on those with 8. Pair 0 would give the terminal's own
// default colours, which the screen never uses: black on black (a cell nothing can be seen in)
// is drawn as a blank in light grey on black instead.
#pragma once

#include <cstdint>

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

// The number of colour pairs that StyleOf uses (the highest pair number + 1).
int PairsNeeded(ColourDepth depth);

}  // namespace platform

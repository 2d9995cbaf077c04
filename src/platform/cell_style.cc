// The attribute byte on a terminal.
#include "platform/cell_style.h"

namespace platform {

namespace {

// PC colour order (blue 1, red 4) to terminal colour order (red 1, blue 4).
constexpr int TerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

CellStyle StyleOf(std::uint8_t attribute, ColourDepth depth) {
    int foreground = attribute & 15;
    int background = (attribute >> 4) & 7;
    CellStyle style;
    style.blink = (attribute & 0x80) != 0;
    bool bright = foreground >= 8;
    switch (depth) {
        case ColourDepth::Sixteen:
            style.foreground = TerminalColour[foreground & 7] + (bright ? 8 : 0);
            style.background = TerminalColour[background];
            style.pair = background * 16 + foreground;
            style.blank = foreground == background;
            break;
        case ColourDepth::Eight:
            style.foreground = TerminalColour[foreground & 7];
            style.background = TerminalColour[background];
            style.pair = background * 8 + (foreground & 7);
            style.bold = bright;
            style.blank = (foreground & 7) == background && !bright;
            break;
        case ColourDepth::None:
            // Dark on light is shown reversed; the colours themselves are lost.
            style.reverse = background > (foreground & 7);
            style.bold = bright;
            style.blank = foreground == background;
            return style;
    }
    if (style.pair == 0) {
        // Black on black is a blank in light grey on black; dark grey on black on an 8-colour
        // terminal is drawn light grey (bold black is unreadable on many terminals).
        style.foreground = 7;
        style.pair = 7;
        style.bold = false;
    }
    return style;
}

int PairsNeeded(ColourDepth depth) {
    switch (depth) {
        case ColourDepth::Sixteen:
            return 128;
        case ColourDepth::Eight:
            return 64;
        case ColourDepth::None:
            break;
    }
    return 0;
}

}  // namespace platform

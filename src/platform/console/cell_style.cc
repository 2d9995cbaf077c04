// The attribute byte and the character byte on a terminal.
#include "platform/console/cell_style.h"

namespace platform {

namespace {

// PC colour order (blue 1, red 4) to terminal colour order (red 1, blue 4).
constexpr int TerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Without colours: black and blue read as dark, every other colour as lit.
bool Lit(int colour) { return (colour & 7) >= 2; }

constexpr int Red = 4;

// Black on black is a blank in light grey on black; dark grey on black on an 8-colour
// terminal is drawn light grey (bold black is unreadable on many terminals).
void AvoidPairZero(CellStyle& style) {
    if (style.pair != 0) return;
    style.foreground = 7;
    style.pair = 7;
    style.bold = false;
}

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
            style.reverse = Lit(background);
            style.bold = bright;
            style.blank = foreground == background;
            return style;
    }
    AvoidPairZero(style);
    return style;
}

CellStyle FillStyleOf(int colour, ColourDepth depth) {
    CellStyle style;
    style.blank = true;
    switch (depth) {
        case ColourDepth::Sixteen:
            style.foreground = style.background =
                TerminalColour[colour & 7] + (colour >= 8 ? 8 : 0);
            style.pair = colour < 8 ? colour * 17 : 128 + colour - 8;
            break;
        case ColourDepth::Eight:
            style.foreground = style.background = TerminalColour[colour & 7];
            style.pair = (colour & 7) * 9;
            break;
        case ColourDepth::None:
            style.reverse = Lit(colour);
            return style;
    }
    AvoidPairZero(style);
    return style;
}

int PairsNeeded(ColourDepth depth) {
    switch (depth) {
        case ColourDepth::Sixteen:
            return 136;
        case ColourDepth::Eight:
            return 64;
        case ColourDepth::None:
            break;
    }
    return 0;
}

CellLook LookOf(Cell cell, const GlyphTable& glyphs, ColourDepth depth) {
    const Glyph glyph = glyphs[cell.character];
    const int foreground = cell.attribute & 15;
    const int background = (cell.attribute >> 4) & 7;
    CellLook look;
    const Glyph board = glyphs[0xB1];  // the medium shade: the terminal's checker board, if any
    switch (glyph.kind) {
        case Glyph::FillForeground:
            if (depth != ColourDepth::Sixteen && foreground >= 1 && foreground <= 7 &&
                board.kind == Glyph::LineDrawing) {
                // With 8 colours or none a dark colour fills like its bright twin: a block in
                // it (a shadow on the work area) is a checker board instead, to stay apart.
                look.style = StyleOf(cell.attribute, depth);
                look.line_drawing = true;
                look.character = board.character;
                return look;
            }
            look.style = FillStyleOf(foreground, depth);
            look.style.blink = (cell.attribute & 0x80) != 0;
            return look;
        case Glyph::FillBackground:
            look.style = FillStyleOf(background, depth);
            return look;
        case Glyph::Character:
        case Glyph::LineDrawing:
            break;
    }
    look.style = StyleOf(cell.attribute, depth);
    const bool blank_byte =
        cell.character == 0x00 || cell.character == ' ' || cell.character == 0xFF;
    if (depth == ColourDepth::None && blank_byte && background == Red && !Lit(foreground)) {
        // The progress bar: a checker board (normal video) in the reversed track.
        look.style.reverse = false;
        look.line_drawing = board.kind == Glyph::LineDrawing;
        look.character = board.kind == Glyph::FillBackground ? U'#' : board.character;
        return look;
    }
    if (look.style.blank) return look;
    look.line_drawing = glyph.kind == Glyph::LineDrawing;
    look.character = glyph.character;
    return look;
}

}  // namespace platform

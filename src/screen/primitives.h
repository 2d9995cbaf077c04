// The screen primitives every screen of the installer is drawn from: a line centred on a row,
// a framed box with its drop shadow, a white band that erases rows of the work area, and the
// title frame. Rows 1..25 and columns 1..80; colours are foreground on background.
#pragma once

#include <string_view>

namespace screen {

// Prints `text` centred on `row` in `foreground` on `background`; the cursor is hidden.
// REQUIRES: text is at most 80 characters.
void PrintCentered(int row, int foreground, int background, std::string_view text);

// A box with a single-line frame filled with blanks, occupying columns left to right - 1 and
// rows top to bottom, then its shadow. REQUIRES: right - left >= 2, bottom <= 24, right <= 79.
void DrawShadowBox(int left, int top, int right, int bottom, int foreground, int background);

// The shadow of a box drawn with the same four numbers: attribute 7 written straight into the
// cells, their characters kept. Leaves the colours at 7 on 0.
void DrawShadow(int left, int top, int right, int bottom);

// Rows top to bottom become white work area (full blocks in 15 on 0).
void ClearBand(int top, int bottom);

// The whole title frame: title band rows 1-2, work area rows 3-23, footer band rows 24-25.
void DrawTitleFrame();

}  // namespace screen

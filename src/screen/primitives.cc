// The screen primitives, drawn on the console of the attached machine.
#include "screen/primitives.h"

#include <algorithm>
#include <string>

#include "platform/console/console.h"
#include "platform/machine/machine.h"

namespace screen {

using platform::Con;
using platform::Console;

namespace {

constexpr char SolidBlock = '\xDB';
constexpr char Horizontal = '\xC4';
constexpr char Vertical = '\xB3';
constexpr char TopLeft = '\xDA';
constexpr char TopRight = '\xBF';
constexpr char BottomLeft = '\xC0';
constexpr char BottomRight = '\xD9';
constexpr std::uint8_t ShadowAttribute = 7;

// The shadow may be asked for beyond the screen's edge; those cells do not exist.
void PokeShadow(int row, int column) {
    if (row < 1 || row > Console::Rows || column < 1 || column > Console::Columns) return;
    Con().PokeAttribute(row, column, ShadowAttribute);
}

}  // namespace

void PrintCentered(int row, int foreground, int background, std::string_view text) {
    // A text longer than the screen is cut to one row.
    if (text.size() > Console::Columns) text = text.substr(0, Console::Columns);
    const int length = static_cast<int>(text.size());
    Con().Color(foreground, background);
    if (length == Console::Columns) {
        Con().Locate(row, 1);
    } else {
        Con().Locate(row, std::max(1, (82 - length) / 2));
    }
    Con().ShowCursor(false);
    Con().Print(text);
}

void DrawShadowBox(int left, int top, int right, int bottom, int foreground, int background) {
    // `right` is the column just past the right frame line, so w cells lie inside.
    const std::size_t w = static_cast<std::size_t>(std::max(0, right - left - 2));
    Con().Color(foreground, background);
    Con().Locate(top, left);
    Con().Print(TopLeft + std::string(w, Horizontal) + TopRight);
    for (int row = top + 1; row <= bottom - 1; ++row) {
        Con().Locate(row, left);
        Con().Print(Vertical + std::string(w, ' ') + Vertical);
    }
    Con().Locate(bottom, left);
    Con().Print(BottomLeft + std::string(w, Horizontal) + BottomRight);
    DrawShadow(left, top, right, bottom);
}

void DrawShadow(int left, int top, int right, int bottom) {
    Con().Color(7, 0);
    // Attribute bytes only, straight into the text buffer: what lies under the shadow stays
    // readable. The two corner cells below the right strip are written twice.
    for (int column = left + 2; column <= right + 1; ++column) PokeShadow(bottom + 1, column);
    for (int row = top + 1; row <= bottom + 1; ++row) {
        PokeShadow(row, right);
        PokeShadow(row, right + 1);
    }
}

void ClearBand(int top, int bottom) {
    Con().Color(15, 0);
    for (int row = top; row <= bottom; ++row) {
        Con().Locate(row, 1);
        Con().PrintLine(std::string(Console::Columns, SolidBlock));
    }
}

void DrawTitleFrame() {
    ClearBand(3, 23);
    const std::string blank_row(Console::Columns, ' ');
    Con().Color(15, 9);
    Con().Locate(1, 1);
    Con().Print(blank_row);
    Con().Locate(2, 1);
    Con().Print(blank_row);
    PrintCentered(1, 15, 9, "Holvan CDROM Disk Installation v1.0");
    Con().Locate(24, 1);
    Con().Print(blank_row);
    Con().Locate(25, 1);
    Con().Print(blank_row);
    PrintCentered(24, 15, 9, "For use with Holvan 5.x only!");
    PrintCentered(25, 15, 9, "For Night Owl's CDROM Disks Volumes: 13, 14, 15, 16 & 17");
}

}  // namespace screen

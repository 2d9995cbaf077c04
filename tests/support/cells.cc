/*
 * Builds expected runs of cells, reads the actual ones from the console and prints both in
 * readable form when they differ. A cell is a character with its attribute, so colours count as
 * well as text.
 */
#include "support/cells.h"

#include <cstdio>

#include "platform/machine/machine.h"
#include "support/box_frames.h"

namespace testing_support {

void PrintTo(const Cells& cells, std::ostream* out) {
    std::string characters;
    std::string attributes;
    for (const platform::Cell& cell : cells.cells) {
        const bool printable = cell.character >= 32 && cell.character < 127;
        characters += printable ? static_cast<char>(cell.character) : '?';
        // Two hex digits and the terminating zero.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", cell.attribute);
        attributes += hex;
        attributes += ' ';
    }
    *out << "\n  characters |" << characters << "|\n  attributes " << attributes;
}

Cells CellsOf(const platform::Console& console, int row, int first, int last) {
    Cells cells;
    for (int column = first; column <= last; ++column) {
        cells.cells.push_back(console.At(row, column));
    }
    return cells;
}

Cells Text(std::string_view text, std::uint8_t attribute) {
    Cells cells;
    for (char c : text) cells.cells.push_back({static_cast<std::uint8_t>(c), attribute});
    return cells;
}

Cells Fill(int count, char character, std::uint8_t attribute) {
    return Cells{std::vector<platform::Cell>(
        static_cast<std::size_t>(count),
        platform::Cell{static_cast<std::uint8_t>(character), attribute})};
}

Cells Join(std::initializer_list<Cells> runs) {
    Cells cells;
    for (const Cells& run : runs) {
        cells.cells.insert(cells.cells.end(), run.cells.begin(), run.cells.end());
    }
    return cells;
}

// Makes console_ the machine's console, so that code which draws without being handed a console
// draws here.
ScreenTest::ScreenTest() { platform::AttachConsole(console_); }

// Runs after the test body while keys_ still exists, so every test built on this fixture is
// checked on the screens it waited at.
ScreenTest::~ScreenTest() { ExpectBoxesKeepTheirMargins(keys_); }

}  // namespace testing_support

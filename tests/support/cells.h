// Screen tests on cells: a fixture with a headless console attached alone as the machine's
// console (no drives), and helpers that read a stretch of a row and build the cells expected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/headless.h"

namespace testing_support {

// A stretch of cells. A failing comparison shows it as its characters (code page 437 bytes
// outside printable ASCII as '?') and, below, its attributes in hex.
struct Cells {
    std::vector<platform::Cell> cells;
    bool operator==(const Cells&) const = default;
};
void PrintTo(const Cells& cells, std::ostream* out);

// The cells of `row` from column `first` to column `last` of `console`.
Cells CellsOf(const platform::Console& console, int row, int first, int last);
// The characters of `text`, each in `attribute`.
Cells Text(std::string_view text, std::uint8_t attribute);
// `count` cells of `character` in `attribute`.
Cells Fill(int count, char character, std::uint8_t attribute);
// The runs one after the other.
Cells Join(std::initializer_list<Cells> runs);

class ScreenTest : public ::testing::Test {
  protected:
    ScreenTest();
    // Every box drawn at a key wait keeps its margins (BoxFaults).
    ~ScreenTest() override;

    Cells Row(int row, int first = 1, int last = 80) const {
        return CellsOf(console_, row, first, last);
    }

    platform::HeadlessBackend keys_;
    platform::Console console_{keys_};
};

}  // namespace testing_support

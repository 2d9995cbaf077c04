/*
 * Finds framed boxes in a picture of the screen by their corner and line characters and reports
 * text that touches or overwrites a frame. BoxFaults looks for a top left corner and follows the
 * top line to its right corner; CheckBox then goes down the sides and judges the box.
 * ExpectBoxesKeepTheirMargins does this for each picture the headless backend kept at a key wait
 * and turns every fault into a test failure with the screen redrawn in ASCII.
 */
#include "support/box_frames.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace testing_support {

namespace {

// Single-line frame characters of code page 437; a double-line frame is not recognised as a box.
constexpr std::uint8_t Horizontal = 0xC4;
constexpr std::uint8_t Vertical = 0xB3;
constexpr std::uint8_t TopLeft = 0xDA;
constexpr std::uint8_t TopRight = 0xBF;
constexpr std::uint8_t BottomLeft = 0xC0;
constexpr std::uint8_t BottomRight = 0xD9;

using platform::Console;
using platform::ScreenPicture;

std::uint8_t CharAt(const ScreenPicture& screen, int row, int column) {
    return screen.At(row, column).character;
}

bool Blank(std::uint8_t character) { return character == ' ' || character == 0; }

bool IsFrame(std::uint8_t character) {
    return character == Horizontal || character == Vertical || character == TopLeft ||
           character == TopRight || character == BottomLeft || character == BottomRight;
}

std::string Where(int top, int bottom, int left, int right) {
    return "the box at rows " + std::to_string(top) + " to " + std::to_string(bottom) +
           ", columns " + std::to_string(left) + " to " + std::to_string(right);
}

// The box whose top line runs from (top, left) to (top, right), when its frame closes: its
// faults go to `faults`.
void CheckBox(const ScreenPicture& screen, int top, int left, int right,
              std::vector<std::string>& faults) {
    // Walks down both sides at once until the bottom corners or the first row where a side breaks
    // off. A frame that reaches the screen's last row without closing gives no fault.
    for (int row = top + 1; row <= Console::Rows; ++row) {
        const std::uint8_t first = CharAt(screen, row, left);
        const std::uint8_t last = CharAt(screen, row, right);
        if (first == BottomLeft && last == BottomRight) {
            // A bottom line that another box covers in part leaves the inside unknown.
            for (int column = left + 1; column < right; ++column) {
                if (CharAt(screen, row, column) != Horizontal) return;
            }
            // A box two columns wide inside, or narrower, holds no text.
            if (right - left < 4) return;
            // Only the cells touching the frame are read: for columns 18 to 61 those are 19 and
            // 60.
            for (int inner = top + 1; inner < row; ++inner) {
                if (!Blank(CharAt(screen, inner, left + 1))) {
                    faults.push_back(Where(top, row, left, right) + ": row " +
                                     std::to_string(inner) + " has text next to its left frame");
                }
                if (!Blank(CharAt(screen, inner, right - 1))) {
                    faults.push_back(Where(top, row, left, right) + ": row " +
                                     std::to_string(inner) + " has text next to its right frame");
                }
            }
            return;
        }
        const bool left_side = first == Vertical;
        const bool right_side = last == Vertical;
        if (left_side && right_side) continue;
        // One side goes on where the other holds text: text written over that side. A side
        // that another box covers ends the look at this one.
        const std::uint8_t broken = left_side ? last : first;
        // Needs exactly one side intact: when both are broken, or the odd character is blank or
        // part of a frame, the row is taken as covered and gives no fault.
        if (left_side != right_side && !Blank(broken) && !IsFrame(broken)) {
            faults.push_back("the box from row " + std::to_string(top) + ", columns " +
                             std::to_string(left) + " to " + std::to_string(right) + ": its " +
                             (left_side ? "right" : "left") + " frame is written over at row " +
                             std::to_string(row));
        }
        // One broken row ends the walk, so a box gives at most one such fault, and its inner
        // margins are not judged because that happens only at the bottom line.
        return;
    }
}

}  // namespace

std::vector<std::string> BoxFaults(const ScreenPicture& screen) {
    std::vector<std::string> faults;
    for (int row = 1; row < Console::Rows; ++row) {
        for (int left = 1; left < Console::Columns; ++left) {
            if (CharAt(screen, row, left) != TopLeft) continue;
            int right = left + 1;
            while (right <= Console::Columns && CharAt(screen, row, right) == Horizontal) ++right;
            // The width is checked first, because a line running to the screen's edge leaves
            // `right` one past the last column.
            if (right > Console::Columns || CharAt(screen, row, right) != TopRight) continue;
            CheckBox(screen, row, left, right, faults);
        }
    }
    return faults;
}

int RowWith(const ScreenPicture& screen, std::string_view text) {
    for (int row = 1; row <= Console::Rows; ++row) {
        if (screen.Text(row).find(text) != std::string::npos) return row;
    }
    return 0;
}

void ExpectBoxesKeepTheirMargins(const platform::HeadlessBackend& keys) {
    const std::vector<ScreenPicture>& screens = keys.ScreensAtKeyWaits();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        for (const std::string& fault : BoxFaults(screens[i])) {
            std::string shown;
            for (int row = 1; row <= Console::Rows; ++row) {
                for (char c : screens[i].Text(row)) {
                    // char may be signed, and 0xC4 would then be negative and match none of the
                    // constants.
                    const auto byte = static_cast<std::uint8_t>(c);
                    shown += byte == Horizontal         ? '-'
                             : byte == Vertical         ? '|'
                             : byte >= 0xB0             ? '+'
                             : byte >= 32 && byte < 127 ? c
                                                        : ' ';
                }
                shown += '\n';
            }
            ADD_FAILURE() << "at key wait " << i << ", " << fault << ":\n" << shown;
        }
    }
}

}  // namespace testing_support

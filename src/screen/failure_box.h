// The red boxes in which the installer shows a failure or a refusal: the box itself, drawn from
// its geometry and lines given as data; the box of a failure by its status number, from one
// table of the failures that have a message of their own, with the columns of each box, and the
// overrides, given as data, with which a step's own handler shows some codes otherwise; and the
// box that grows with its lines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

// One line of a red box: `text` on `row` in `foreground` on red, centred on the row, or from
// `column` on when that is not 0.
struct BoxLine {
    int row = 0;
    int foreground = 15;
    std::string text;
    int column = 0;
};

// Where a box lies: the four numbers as DrawShadowBox takes them.
struct BoxFrame {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A red box: its frame, filled with blanks, with its shadow, and its lines, drawn in their
// order.
struct RedBox {
    BoxFrame frame;
    std::vector<BoxLine> lines;
};

// Draws `box` in 15 on 4, then its lines.
void DrawRedBox(const RedBox& box);

// "Hit Any Key to Continue" centred on `row` in 14 on 4, then the key. Returns whether it was
// Esc.
bool AwaitKey(int row);

// A red box on rows 17 to 21 with its message on row 18; `left` and `right` are the columns
// as DrawShadowBox takes them.
struct FailureBox {
    int left = 0;
    int right = 0;
    std::string message;
};

// How one handler shows the status `code` instead of the way of the common table: in `box`,
// or, without one, as a failure that has no message of its own.
struct FailureBoxOverride {
    int code = 0;
    std::optional<FailureBox> box;
};

// The box of a drive letter A or B: floppy disk drives are refused.
extern const FailureBox FloppyRefusal;

// The box of a failure that has a message of its own: the override of `code` where
// `overrides` holds one, otherwise the common table's (68, 57, 71, 75 and 76). Nothing for any
// other code.
std::optional<FailureBox> OwnFailureBox(int code,
                                        std::span<const FailureBoxOverride> overrides = {});

// The box of failure `code`: its own box (OwnFailureBox), otherwise "Error #" and the code in
// a box from column 27 to 54.
FailureBox FailureBoxOf(int code, std::span<const FailureBoxOverride> overrides = {});

// The lines of the box of failure `code` (FailureBoxOf): its message, then `detail`, the
// failure's own words, when there are any.
std::vector<std::string> FailureLines(int code, std::string_view detail,
                                      std::span<const FailureBoxOverride> overrides = {});

// Draws `box` in 15 on 4 with its message centred on row 18, blinking (31 on 4).
void DrawFailureBox(const FailureBox& box);

// "Hit Any Key to Continue" centred on row 20 in 14 on 4; after the key, rows 17 to 22 are
// work area again. Returns whether the key was Esc.
bool AwaitKeyAndClear();

// The widest line that a box of BoxAround holds: the box and its shadow then lie within
// columns 3 to 78.
constexpr std::size_t WidestBoxLine = 69;

// The frame on rows `top` to `bottom` of the box around lines of at most `widest` characters
// (at most WidestBoxLine) centred on the screen as PrintCentered centres them: the widest
// line's columns and one blank on each side of it inside the frame, so that every line keeps a
// blank on each side; at least the box of "Error #" (columns 27 to 54).
BoxFrame BoxAround(std::size_t widest, int top, int bottom);

// `text` in lines of at most `width` characters, broken at blanks where it can be.
std::vector<std::string> Wrapped(std::string_view text, std::size_t width = WidestBoxLine);

// A line of a box of lines: `text` in `foreground` on the box's background.
struct BoxText {
    int foreground = 15;
    std::string text;
};

// The most rows of lines that a box of lines holds above its closing line.
constexpr int MostBoxRows = 16;

// A box of lines in 15 on `background` (BoxAround): `lines` each wrapped (Wrapped) and centred
// one a row from row 18 on, then `closing`, and the frame; a box that would end below row 22
// is moved up to end there. Returns its frame: `closing` stands on the row above its bottom.
// REQUIRES: the lines take at most MostBoxRows rows once wrapped.
BoxFrame DrawLinesBox(int background, const std::vector<BoxText>& lines, const BoxText& closing);

// A box of lines (DrawLinesBox) closed by "Hit Any Key to Continue" in 14, then the key; lines
// that take more than MostBoxRows rows are shown a page at a time, each page headed by the first
// line. The box is erased (its rows and its shadow's are work area again). Returns whether the
// last key was Esc.
bool ShowLinesBox(int background, const std::vector<BoxText>& lines);

// The box of a CD image whose data fails its checks (72, a damaged medium), a fault that no
// retry mends: "The CD Image is Damaged at WHERE!" ("The CD Image is Damaged!" when `where` is
// empty), the failure's `detail` without its "damaged CD image: ", and the lines of
// `consequence`, as ShowRedBox shows lines; then the key.
void ShowDamagedImageBox(std::string_view where, std::string_view detail,
                         const std::vector<std::string>& consequence);

// A red box of lines (ShowLinesBox): the first line blinking (31 on 4), the others in 14 on 4,
// then "Hit Any Key to Continue" and the key. Returns whether the key was Esc; the box is
// erased.
bool ShowRedBox(const std::vector<std::string>& lines);

}  // namespace screen

// The red boxes: the drawing of a box, the common table of failure boxes, the growing box.
#include "screen/failure_box.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/base/status.h"
#include "platform/machine/machine.h"
#include "screen/answers.h"
#include "screen/edit_field.h"
#include "screen/primitives.h"

namespace screen {

// Turns failures into red boxes and waits for the key that closes them. A status number gets its
// message from the caller's overrides first, then from the common table, then from a plain "Error
// #" text. A box with fixed rows is drawn by DrawFailureBox and stays up until AwaitKeyAndClear
// erases it. A box of lines is measured from its wrapped text instead, and ShowLinesBox draws it,
// waits and erases it in one call.
const FailureBox FloppyRefusal{21, 60, "Floppy Disk Drives Can NOT be used!"};

namespace {

// The failures that have a message of their own. A disk that is not ready (71) is taken for a
// floppy disk drive without its disk.
const std::array<std::pair<int, FailureBox>, 5>& CommonBoxes() {
    // Built on the first call and shared after that. The DiskNotReady entry copies FloppyRefusal,
    // so that status looks the same as the refusal of drive A or B in AskDriveLetter.
    static const std::array<std::pair<int, FailureBox>, 5> boxes{{
        {platform::DeviceUnavailable, {27, 54, "Device Unavailable!"}},
        {platform::DeviceIoError, {27, 54, "Drive Not Ready!"}},
        {platform::DiskNotReady, FloppyRefusal},
        {platform::PathFileAccessError, {22, 60, "Can NOT Write to a READ ONLY Disk!"}},
        {platform::PathNotFound, {25, 56, "Device Unavailable!"}},
    }};
    return boxes;
}

}  // namespace

std::optional<FailureBox> OwnFailureBox(int code, std::span<const FailureBoxOverride> overrides) {
    const auto own = std::find_if(overrides.begin(), overrides.end(),
                                  [&](const FailureBoxOverride& o) { return o.code == code; });
    // A match ends the search even when it carries no box: an override of 71 without one hides the
    // common entry, and FailureBoxOf then shows "Error #71". Of two overrides with the same code,
    // the first counts.
    if (own != overrides.end()) return own->box;
    for (const auto& [common_code, box] : CommonBoxes()) {
        if (common_code == code) return box;
    }
    return std::nullopt;
}

FailureBox FailureBoxOf(int code, std::span<const FailureBoxOverride> overrides) {
    if (std::optional<FailureBox> box = OwnFailureBox(code, overrides)) return *std::move(box);
    return FailureBox{27, 54, "Error #" + std::to_string(code)};
}

std::vector<std::string> FailureLines(int code, std::string_view detail,
                                      std::span<const FailureBoxOverride> overrides) {
    std::vector<std::string> lines{FailureBoxOf(code, overrides).message};
    if (!detail.empty()) lines.emplace_back(detail);
    return lines;
}

void DrawRedBox(const RedBox& box) {
    Answers().RedBoxDrawn(box.lines.empty() ? "" : box.lines.front().text);
    const BoxFrame& f = box.frame;
    DrawShadowBox(f.left, f.top, f.right, f.bottom, 15, 4);
    platform::Console& con = platform::Con();
    for (const BoxLine& line : box.lines) {
        if (line.column == 0) {
            PrintCentered(line.row, line.foreground, 4, line.text);
            continue;
        }
        con.Locate(line.row, line.column);
        con.ShowCursor(false);
        // Set again for each line, because DrawShadowBox leaves the colours at 7 on 0.
        con.Color(line.foreground, 4);
        con.Print(line.text);
    }
}

bool AwaitKey(int row) {
    PrintCentered(row, 14, 4, "Hit Any Key to Continue");
    return platform::Con().WaitKey().Code() == KeyEscape;
}

void DrawFailureBox(const FailureBox& box) {
    DrawRedBox({{box.left, 17, box.right, 21}, {{18, 31, box.message}}});
}

bool AwaitKeyAndClear() {
    const bool escape = AwaitKey(20);
    ClearBand(17, 22);
    return escape;
}

BoxFrame BoxAround(std::size_t widest, int top, int bottom) {
    // The box of "Error #" holds lines of 23 characters.
    const int length = static_cast<int>(std::clamp<std::size_t>(widest, 23, WidestBoxLine));
    const int first = (82 - length) / 2;  // where PrintCentered puts the widest line
    // `right` is one past the frame line, so the blank after the text is at first + length and the
    // line at first + length + 1. For 23 characters `first` is 29 and the frame is 27 to 54.
    return {first - 2, top, first + length + 2, bottom};
}

std::vector<std::string> Wrapped(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    while (text.size() > width) {
        // A blank at index `width` counts too, since exactly `width` characters fit before it: "ab
        // cd" at width 2 gives "ab" and "cd".
        std::size_t cut = text.rfind(' ', width);
        // A word longer than the width is split. Cutting at a blank in front would give an empty
        // row.
        if (cut == std::string_view::npos || cut == 0) cut = width;
        lines.emplace_back(text.substr(0, cut));
        // The blank at the break is dropped, while a split word loses nothing. `cut` is at most
        // `width` here, so text[cut] exists.
        text.remove_prefix(std::min(text.size(), cut + (text[cut] == ' ' ? 1 : 0)));
    }
    lines.emplace_back(text);
    return lines;
}

namespace {

// The lines wrapped to a box's width, one a row.
std::vector<BoxText> RowsOf(const std::vector<BoxText>& lines) {
    std::vector<BoxText> rows;
    for (const BoxText& line : lines) {
        for (std::string& piece : Wrapped(line.text)) {
            rows.push_back({line.foreground, std::move(piece)});
        }
    }
    return rows;
}

// The last row that a box of lines takes: its shadow falls on the last row of the work area.
constexpr int LowestBottom = 22;

BoxFrame DrawRows(int background, const std::vector<BoxText>& rows, const BoxText& closing) {
    std::size_t widest = closing.text.size();
    for (const BoxText& row : rows) widest = std::max(widest, row.text.size());
    const int count = static_cast<int>(rows.size());
    // Up to three rows leave the top at 17. Four move it up to 16 and sixteen to 4, both with the
    // bottom on row 22, which leaves row 23 for the shadow.
    const int top = std::min(17, LowestBottom - count - 2);
    const BoxFrame frame = BoxAround(widest, top, top + count + 2);
    DrawShadowBox(frame.left, frame.top, frame.right, frame.bottom, 15, background);
    int at = top + 1;
    for (const BoxText& row : rows) PrintCentered(at++, row.foreground, background, row.text);
    PrintCentered(at, closing.foreground, background, closing.text);
    return frame;
}

}  // namespace

BoxFrame DrawLinesBox(int background, const std::vector<BoxText>& lines, const BoxText& closing) {
    return DrawRows(background, RowsOf(lines), closing);
}

bool ShowLinesBox(int background, const std::vector<BoxText>& lines) {
    const std::vector<BoxText> rows = RowsOf(lines);
    const BoxText closing{14, "Hit Any Key to Continue"};
    if (rows.size() <= MostBoxRows) {
        const BoxFrame frame = DrawRows(background, rows, closing);
        const bool escape = platform::Con().WaitKey().Code() == KeyEscape;
        ClearBand(frame.top, frame.bottom + 1);
        return escape;
    }
    // A page at a time, each headed by the first line.
    bool escape = false;
    // Starts at 1 because row 0 heads each page: 17 rows make two pages, rows 0 to 15, then rows 0
    // and 16. Each pass takes at least one new row, so the loop ends.
    for (std::size_t next = 1; next < rows.size();) {
        std::vector<BoxText> page{rows.front()};
        while (next < rows.size() && page.size() < MostBoxRows) page.push_back(rows[next++]);
        const BoxFrame frame = DrawRows(background, page, closing);
        // Overwritten on each page: Esc on an earlier page does not skip the rest.
        escape = platform::Con().WaitKey().Code() == KeyEscape;
        ClearBand(frame.top, frame.bottom + 1);
    }
    return escape;
}

void ShowDamagedImageBox(std::string_view where, std::string_view detail,
                         const std::vector<std::string>& consequence) {
    constexpr std::string_view Damaged = "damaged CD image: ";
    if (detail.starts_with(Damaged)) detail.remove_prefix(Damaged.size());
    std::vector<std::string> lines{where.empty()
                                       ? "The CD Image is Damaged!"
                                       : "The CD Image is Damaged at " + std::string(where) + "!",
                                   std::string(detail)};
    lines.insert(lines.end(), consequence.begin(), consequence.end());
    ShowRedBox(lines);
}

bool ShowRedBox(const std::vector<std::string>& lines) {
    std::vector<BoxText> texts;
    // `texts` is still empty when the first line is pushed, so only that line blinks, on all the
    // rows it wraps to.
    for (const std::string& line : lines) texts.push_back({texts.empty() ? 31 : 14, line});
    return ShowLinesBox(4, texts);
}

}  // namespace screen

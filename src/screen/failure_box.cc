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

const FailureBox FloppyRefusal{21, 60, "Floppy Disk Drives Can NOT be used!"};

namespace {

// The failures that have a message of their own. A disk that is not ready (71) is taken for a
// floppy disk drive without its disk.
const std::array<std::pair<int, FailureBox>, 5>& CommonBoxes() {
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

void ShowDamagedImageBox(std::string_view where, std::string_view detail,
                         const std::vector<std::string>& consequence) {
    constexpr std::string_view Damaged = "damaged CD image: ";
    if (detail.starts_with(Damaged)) detail.remove_prefix(Damaged.size());
    // The widest line that a box on the screen holds.
    constexpr std::size_t Widest = 74;
    std::vector<std::string> lines{where.empty()
                                       ? "The CD Image is Damaged!"
                                       : "The CD Image is Damaged at " + std::string(where) + "!",
                                   std::string(detail.substr(0, Widest))};
    lines[0].resize(std::min(lines[0].size(), Widest));
    lines.insert(lines.end(), consequence.begin(), consequence.end());
    ShowRedBox(lines);
}

bool ShowRedBox(const std::vector<std::string>& lines) {
    std::size_t widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, line.size());
    const int width = std::max(28, static_cast<int>(widest) + 5);
    const int left = (80 - width) / 2 + 1;
    const int key_row = 18 + static_cast<int>(lines.size());
    RedBox box{{left, 17, left + width - 1, key_row + 1}, {}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        box.lines.push_back({18 + static_cast<int>(i), i == 0 ? 31 : 14, lines[i]});
    }
    DrawRedBox(box);
    const bool escape = AwaitKey(key_row);
    ClearBand(17, key_row + 2);
    return escape;
}

}  // namespace screen

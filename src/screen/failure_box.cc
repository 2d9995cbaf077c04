// The common table of failure boxes and the drawing of a box.
#include "screen/failure_box.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/base/status.h"
#include "platform/machine/machine.h"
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

void DrawFailureBox(const FailureBox& box) {
    DrawShadowBox(box.left, 17, box.right, 21, 15, 4);
    PrintCentered(18, 31, 4, box.message);
}

bool AwaitKeyAndClear() {
    PrintCentered(20, 14, 4, "Hit Any Key to Continue");
    const bool escape = platform::Con().WaitKey().Code() == KeyEscape;
    ClearBand(17, 22);
    return escape;
}

}  // namespace screen

// The telling of a run without a terminal.
#include "installer/narration.h"

#include <algorithm>
#include <string>

#include "platform/machine/machine.h"
#include "runtime/state.h"
#include "screen/progress.h"

namespace installer {

namespace {

std::function<void(std::string_view)> sink;
NarrationClock clock_now;
std::chrono::steady_clock::time_point step_began;  // or the last progress line

// "disk 2 (V14, E:\ V14.ISO)": its number in the run, its volume once identified, and the
// drive and medium when the drive is a changer.
std::string DiskTag() {
    using runtime::Disks;
    const int number = static_cast<int>(Disks.ended.size()) + 1;
    std::string tag = "disk " + std::to_string(number);
    std::string inside;
    if (Disks.in_progress && !Disks.current.volume.empty()) inside = Disks.current.volume;
    if (!runtime::CdRoot.empty()) {
        const platform::Drive* drive = platform::Dos().DriveOf(runtime::CdRoot[0]);
        if (drive != nullptr && drive->MediaCount() > 1) {
            inside += (inside.empty() ? "" : ", ") + runtime::CdRoot + " " + drive->MediumName();
        }
    }
    return inside.empty() ? tag : tag + " (" + inside + ")";
}

// The step that a progress screen shows, in the words of the other lines: the screen's title
// is the box's heading, which a line of its own does not repeat.
std::string StepOf(std::string_view title) {
    struct Step {
        std::string_view title, step;
    };
    static constexpr Step Steps[] = {
        {"Now Converting File Lists to Holvan Binary Style Lists", "converting the lists"},
        {"Updating Holvan's Farea.dat file", "building FAREA.DAT"},
        {"Updating Holvan's Users.Sup file", "building USERS.SUP"},
        {"Creating Index Files for File Areas", "making the index files"},
    };
    for (const Step& step : Steps) {
        if (step.title == title) return std::string(step.step);
    }
    return std::string(title);
}

void Progress(std::string_view title, long done, long total) {
    // A loop over items counts the CD's areas.
    if (total == 0) total = runtime::CdAreaCount;
    if (total <= 0) return;
    const auto now = clock_now();
    if (now - step_began < std::chrono::seconds(1)) return;
    step_began = now;
    NarrateLine("zapok: " + DiskTag() + ": " + StepOf(title) + ": " +
                std::to_string(100 * std::min(done, total) / total) + "% done");
}

}  // namespace

void ArmNarration(std::function<void(std::string_view line)> to, NarrationClock now) {
    sink = std::move(to);
    clock_now = std::move(now);
    if (sink) {
        step_began = clock_now();
        screen::WatchProgress(Progress);
    } else {
        screen::WatchProgress(nullptr);
    }
}

bool Narrating() { return static_cast<bool>(sink); }

void NarrateStep(std::string_view step, std::string_view what) {
    if (!sink) return;
    NarrateLine("zapok: " + DiskTag() + ": " + std::string(step) + ": " + std::string(what));
    step_began = clock_now();
}

void NarrateLine(std::string_view line) {
    if (sink) sink(line);
}

}  // namespace installer

// The stop points of the tests that drive the program from outside.
#include "platform/stop_points.h"

#include <csignal>
#include <cstdlib>
#include <deque>
#include <string_view>

#include "platform/console.h"

namespace platform {

namespace {

// Stops the process when the text at the front of a queue appears on the console. Arming replaces
// the queue; each PassStopPoint call looks for the front text alone and removes at most one.
std::deque<std::string> points;

bool Shows(const Console& console, std::string_view text) {
    for (int row = 1; row <= Console::Rows; ++row) {
        std::string line(Console::Columns, ' ');
        for (int column = 1; column <= Console::Columns; ++column) {
            line[column - 1] = static_cast<char>(console.At(row, column).character);
        }
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

void ArmStopPoints(std::vector<std::string> texts) {
    points.assign(texts.begin(), texts.end());
    // An empty text would be found on any row and stop the program at once.
    std::erase(points, std::string());
}

void ArmStopPointsFromEnvironment() {
    const char* value = std::getenv("ZAPOK_STOP_AT");
    if (value == nullptr) return;
    std::vector<std::string> texts;
    const std::string_view all(value);
    // "a|b" gives "a", then "b" with `from` at 2; `from` becomes 4, past the size of 3, and the
    // loop ends.
    for (std::size_t from = 0; from <= all.size();) {
        const std::size_t bar = std::min(all.find('|', from), all.size());
        texts.emplace_back(all.substr(from, bar - from));
        from = bar + 1;
    }
    ArmStopPoints(std::move(texts));
}

void PassStopPoint(Console& console) {
    if (points.empty() || !Shows(console, points.front())) return;
    // Removed before the stop, so that the next call after SIGCONT looks for the following text.
    points.pop_front();
    console.Flush();
    raise(SIGSTOP);
}

}  // namespace platform

// The stop points of the tests that drive the program from outside.
#include "testaids/stop_points.h"

#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace platform {

namespace {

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

// When the screen holds the next point's text: presents it, stops until continued, and moves
// on to the point after it.
class StopPoints : public ConsoleObserver {
  public:
    void Printed(Console& console) override {
        if (points.empty() || !Shows(console, points.front())) return;
        points.pop_front();
        console.Flush();
        raise(SIGSTOP);
    }
};
StopPoints stop_points;

}  // namespace

void ArmStopPointsFromEnvironment() {
    const char* value = std::getenv("ZAPOK_STOP_AT");
    if (value == nullptr) return;
    points.clear();
    const std::string_view all(value);
    for (std::size_t from = 0; from <= all.size();) {
        const std::size_t bar = std::min(all.find('|', from), all.size());
        if (bar > from) points.emplace_back(all.substr(from, bar - from));
        from = bar + 1;
    }
    UseConsoleObserver(&stop_points);
}

}  // namespace platform

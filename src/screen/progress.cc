// The progress screen and its bars, on the console of the attached machine.
#include "screen/progress.h"

#include <string>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "screen/primitives.h"
#include "screen/utilities.h"

namespace screen {

using platform::Con;

namespace {
constexpr int Row = 20;
constexpr int TrackColumn = 11;
constexpr std::string_view Track(
    "                                                            ");  // 60 blanks
ProgressWatch& Watch() {
    static ProgressWatch watch;
    return watch;
}
std::string& Title() {
    static std::string title;
    return title;
}
}  // namespace

void WatchProgress(ProgressWatch watch) { Watch() = std::move(watch); }

void DrawProgressScreen(int top, std::string_view title) {
    DrawShadowBox(10, top, 72, top + 4, 15, 9);
    PrintCentered(top + 1, 14, 9, title);
    Title() = title;
    Con().Locate(top + 3, TrackColumn);
    Con().Color(0, 7);
    Con().Print(Track);
}

void ShowProgress(int done, int total) {
    if (total == 0) return;
    if (Watch()) Watch()(Title(), done, total);
    // The whole part of done / total x 100. The integer quotient is exact where a single
    // precision quotient may fall just below a whole number.
    const long percent = 100L * done / total;
    const std::string text = percent < 1 ? "0%" : " " + std::to_string(percent) + "%";

    if (percent >= 5 && percent <= 100 && percent % 5 == 0) {
        Con().Locate(Row, TrackColumn);
        Con().Color(0, 4);
        Con().PrintLine(std::string(static_cast<std::size_t>(3 * percent / 5), ' '));
    }

    if (percent < 1) {
        Con().Locate(Row, 40);
        Con().Color(0, 7);
        Con().PrintLine(text);
    } else if (percent <= 49) {
        // The bar ends at column 37 or earlier: the text lies on the grey track.
        Con().Locate(Row, 39);
        Con().Color(0, 7);
        Con().PrintLine(text);
    } else if (percent <= 51) {
        // The bar's end lies under the text: the characters over it (a leading blank trimmed
        // away) in the bar's colours, the digits after them on the track's. The "%" stays as
        // it was.
        const std::size_t red = static_cast<std::size_t>(percent) - 49;
        Con().Locate(Row, 39);
        Con().Color(15, 4);
        Con().PrintLine(TrimTrailing(text.substr(0, red)));
        Con().Locate(Row, 39 + static_cast<int>(red));
        Con().Color(0, 7);
        Con().PrintLine(text.substr(red, 3 - red));
    } else if (percent <= 100) {
        PrintCentered(Row, 15, 4, text);
    }
}

void ShowCountProgress(int row, int n) {
    if (Watch()) Watch()(Title(), n, 0);
    if (n < 1 || n > 60) return;
    const std::string text = " " + std::to_string(n * 100 / 60) + "%";

    Con().Locate(row, TrackColumn);
    Con().Color(0, 4);
    Con().Print(Track.substr(0, static_cast<std::size_t>(n)));
    if (n < 30) {
        Con().Locate(row, 39);
        Con().Color(0, 7);
        Con().Print(text);
    } else if (n <= 31) {
        // The bar has reached the text: the characters it lies under turn white on red, the
        // rest stays black on grey. The "%" keeps its earlier look.
        const std::size_t red = static_cast<std::size_t>(n) - 29;
        Con().Locate(row, 39);
        Con().Color(15, 4);
        Con().Print(TrimTrailing(text.substr(0, red)));
        Con().Locate(row, 39 + static_cast<int>(red));
        Con().Color(0, 7);
        Con().Print(text.substr(red, 3 - red));
    } else {
        PrintCentered(row, 15, 4, text);
    }
}

}  // namespace screen

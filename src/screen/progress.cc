// The percentage progress bar on row 20 of the console of the attached machine.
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
}  // namespace

void ShowProgress(int done, int total) {
    if (total == 0) return;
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

}  // namespace screen

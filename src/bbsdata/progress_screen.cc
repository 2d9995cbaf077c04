// The progress screen of the record loops.
#include "bbsdata/progress_screen.h"

#include <string>

#include "platform/machine/machine.h"
#include "screen/primitives.h"

namespace bbsdata {

// Clears the rows before drawing, since the box, title and track all lie within them; the blanks
// cover columns 11 to 70, and colours 0 on 7 stay set on return.
void ShowRecordProgressScreen(std::string_view title) {
    screen::ClearBand(17, 22);
    screen::DrawShadowBox(10, 17, 72, 21, 15, 9);
    screen::PrintCentered(18, 14, 9, title);
    platform::Console& con = platform::Con();
    con.Locate(20, 11);
    con.Color(0, 7);
    con.Print(std::string(60, ' '));
}

}  // namespace bbsdata

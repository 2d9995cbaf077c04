// The progress screen of the record loops that update the BBS files: a box over rows 17 to 21
// with the title of the update and the empty track of the progress bar on row 20.
#pragma once

#include <string_view>

namespace bbsdata {

// Clears rows 17 to 22, draws the box with `title` centred on row 18 and the track of 60
// blanks in 0 on 7 at row 20, column 11, where ShowProgress draws its bar.
void ShowRecordProgressScreen(std::string_view title);

}  // namespace bbsdata

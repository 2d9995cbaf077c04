// The progress screen of the loops over records and files: a box with the title of the loop
// and the grey track of a bar (60 cells from column 11), and the two bars that grow on it, the
// percentage in the middle of the track: by records done of a total, in steps of 5 %, or by
// items begun, a cell each.
#pragma once

#include <functional>
#include <string_view>

namespace screen {

// The box from column 10 to 72 and row `top` to top + 4 (15 on 9), `title` centred on row
// top + 1 in 14 on 9, and the empty track on row top + 3: 60 blanks in 0 on 7 from column 11.
void DrawProgressScreen(int top, std::string_view title);

// Shows `done` of `total` records. REQUIRES: the caller has drawn the track. A total of 0
// draws nothing.
void ShowProgress(int done, int total);

// Shows that item `n` (from 1) has begun on the track of `row`: one bar cell per item and the
// percentage n x 100 / 60 in the middle. Nothing changes for n outside 1 to 60.
void ShowCountProgress(int row, int n);

// Who is told of the progress screens besides the screen (a run without a terminal tells it
// on standard error): the title of the screen drawn last, and `done` of `total` records, or
// item `done` begun with `total` 0. Nothing is told without one.
using ProgressWatch = std::function<void(std::string_view title, long done, long total)>;
void WatchProgress(ProgressWatch watch);

}  // namespace screen

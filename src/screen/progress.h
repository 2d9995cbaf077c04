// The percentage progress bar of the record loops: a red bar growing in steps of 5 % over the
// grey track of row 20 (columns 11 to 70), with the percentage in the middle of the track.
#pragma once

namespace screen {

// Shows `done` of `total` records. REQUIRES: the caller has drawn the track. A total of 0
// draws nothing.
void ShowProgress(int done, int total);

}  // namespace screen

// A test aid for the tests that drive the program from outside, in a real terminal: stop
// points. A point is a text that the screen comes to show. Once the screen holds the text of
// the next point, the program presents the screen and stops itself (SIGSTOP), so that a test
// finds it at that point on a machine of any speed, looks at the screen, sends signals, and
// lets it go on with SIGCONT; then the text of the point after it is looked for. The texts are
// looked for after each text written to the console, and only while a point is armed: by a
// test, or by the variable ZAPOK_STOP_AT (the texts in order, separated by '|').
#pragma once

#include <string>
#include <vector>

namespace platform {

class Console;

// Arms the points `texts`, in order, in place of any armed before.
void ArmStopPoints(std::vector<std::string> texts);
// Arms the points of ZAPOK_STOP_AT, when it is set.
void ArmStopPointsFromEnvironment();

// When `console` holds the text of the next point on one of its rows: presents it, stops the
// process until it is continued, and moves on to the next point.
void PassStopPoint(Console& console);

}  // namespace platform

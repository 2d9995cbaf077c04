// A test aid for the tests that drive the program from outside, in a real terminal: stop
// points. A point is a text that the screen comes to show. Once the screen holds the text of
// the next point, the program presents the screen and stops itself (SIGSTOP), so that a test
// finds it at that point on a machine of any speed, looks at the screen, sends signals, and
// lets it go on with SIGCONT; then the text of the point after it is looked for. The texts
// come from the variable ZAPOK_STOP_AT, in order, separated by '|'. Built into a library of
// its own, zapok_stop_points, that only the test build zapok_faulty links; zapok does not.
#pragma once

namespace platform {

// Arms the points of ZAPOK_STOP_AT, when it is set: from then on the console's text is looked
// at after each text written.
void ArmStopPointsFromEnvironment();

}  // namespace platform

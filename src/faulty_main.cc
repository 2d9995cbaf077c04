// zapok_faulty: the installer with the test aids of the end-to-end tests, the fault injection
// of the host calls (platform/fault_injection.h) and the stop points (platform/stop_points.h).
// It is zapok in every other way; the ZAPOK_FAULT variable arms a fault and ZAPOK_STOP_AT the
// stop points before the drives are set up.
#include "installer/program.h"
#include "testaids/fault_injection.h"
#include "testaids/stop_points.h"

int main(int argc, char** argv) {
    const installer::TestAid aids = {
        "\n"
        "Test aid: ZAPOK_FAULT=KIND:N puts a fault at the N-th host call that changes a\n"
        "file (KIND kill, powercut, shutdown, enospc or eio; slow:MS slows every such\n"
        "call; count reports the number of calls at the end).\n"
        "ZAPOK_STOP_AT=TEXT|TEXT... stops the program (SIGSTOP) where the screen first\n"
        "shows each TEXT in turn, until it is continued (SIGCONT).\n",
        [](std::string& error) {
            platform::ArmStopPointsFromEnvironment();
            return platform::ArmFaultsFromEnvironment(error);
        },
    };
    return installer::RunProgram(argc, argv, aids);
}

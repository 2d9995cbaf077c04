// zapok_faulty: the installer with the fault injection of the host calls (platform/
// fault_injection.h), a test aid for the end-to-end tests. It is zapok in every other way; the
// ZAPOK_FAULT variable arms a fault before the drives are set up.
#include "installer/program.h"
#include "platform/fault_injection.h"

int main(int argc, char** argv) {
    const installer::TestAid faults = {
        "\n"
        "Test aid: ZAPOK_FAULT=KIND:N puts a fault at the N-th host call that changes a\n"
        "file (KIND kill, powercut, shutdown, enospc or eio; slow:MS slows every such\n"
        "call; count reports the number of calls at the end).\n",
        platform::ArmFaultsFromEnvironment,
    };
    return installer::RunProgram(argc, argv, faults);
}

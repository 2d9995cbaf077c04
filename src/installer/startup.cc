// The start-up of the program and its whole run.
#include "installer/startup.h"

#include <string>

#include "installer/disk_loop.h"
#include "installer/dispatch.h"
#include "installer/error_recovery.h"
#include "installer/operations.h"
#include "installer/state.h"
#include "platform/files.h"

namespace installer {

void StartUp() {
    SetErrorMode(HandlerMode);

    platform::TextReader config;
    if (OpenInput("ZAPOK.CFG", config)) ReadLine(config, BbsRoot);
    config.Close();

    LaunchDir = CurrentDir();
    SelectDriveOf(BbsRoot);
    // The check that the root is right: MWORK must be there.
    ChangeDir(BbsRoot + "\\MWORK");
    ChangeDir(LaunchDir);
    SelectDriveOf(LaunchDir);
}

int RunInstaller() {
    ArmProgramHandler(HandleModuleError);
    RunMainLine([] {
        StartUp();
        RunDisks();
    });
    // A failure inside the closing that ends the run ends the closing too.
    RunMainLine(CloseDown);
    return 0;
}

}  // namespace installer

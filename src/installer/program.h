// The program entry: the command line, the machine it describes (drives on host directories,
// the console on the terminal), the installer's run on it, and the terminal given back.
#pragma once

#include <string>

namespace installer {

// What a test build of the program adds to it (src/faulty_main.cc): a paragraph at the end of
// --help, and a step taken before the drives are set up (after --help, --version and --check
// are answered). A step that fails ends the program with "zapok: " and its message as a usage
// error.
struct TestAid {
    std::string help;
    bool (*arm)(std::string& error) = nullptr;
};

// Runs the whole program and returns its exit status: 0 after --help, --version or a run in
// which every disk begun was installed; 1 when a disk was begun and not installed (see
// RunInstaller), when the run ends in an unexpected failure (reported on standard error after
// the terminal is given back), and from --check for files that are not consistent; 2 on a
// usage error (reported in one line on standard error before the screen is touched: a bad
// command line, a working directory on no drive, standard input or output not a terminal, a
// terminal that cannot show the screen).
int RunProgram(int argc, char** argv, const TestAid& aid = {});

}  // namespace installer

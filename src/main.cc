// zapok: the installer's program entry.
#include "installer/program.h"

int main(int argc, char** argv) { return installer::RunProgram(argc, argv); }

// The benchmark of the installer's stages: what the driver (zapok_bench run), the stage runner
// (zapok_bench stage, one child process per measured run) and the terminal run share.
//
// A workload lives in a workspace directory: `cd/` is the CD (drive E, read-only) and `c/` is
// drive C, holding the BBS in C:\BBS and the start directory C:\START.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// The volume tag of every generated CD (zapok_sample cd --volume 17).
inline constexpr const char* VolumeTag = "V17";
inline constexpr int CdAreas = 60;
// The user supplement workload: conferences and areas of every user's record.
inline constexpr int SupplementConferences = 50;
inline constexpr int SupplementAreas = 500;

inline fs::path CdOf(const fs::path& workspace) { return workspace / "cd"; }
// The CD image of the image workload, and the tree it is made of.
inline fs::path ImageOf(const fs::path& workspace) { return workspace / "cd.iso"; }
inline fs::path DriveCOf(const fs::path& workspace) { return workspace / "c"; }
inline fs::path MworkOf(const fs::path& workspace) { return workspace / "c" / "BBS" / "MWORK"; }

double SecondsSince(std::chrono::steady_clock::time_point start);

// What a finished child process left.
struct ChildResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::int64_t max_rss_kib = 0;
    double seconds = 0;  // wall time from start to exit
    std::string output;  // its standard output, unless it went to a file
};

// Runs `argv` (argv[0] looked up in PATH) to its end. Its standard output goes to `stdout_file`
// when one is given, else it is collected; standard error is the driver's. A program that
// cannot be started gives exit code 127.
ChildResult RunChild(const std::vector<std::string>& argv, const fs::path& stdout_file = {});

// Makes the data of a host file durable (fdatasync). False when it cannot be opened.
bool SyncFile(const fs::path& path);
// SyncFile for every regular file directly in `dir`.
void SyncFilesIn(const fs::path& dir);
// The bytes of the regular files directly in `dir`, and their number.
std::uint64_t BytesIn(const fs::path& dir, int* files = nullptr);

// The name of the CD's directory of area `area` (1-based), as zapok_sample cd writes it.
std::string AreaDirName(int area);
// The directory that the stage (index or convert) writes into, where the other files go.
fs::path CrowdDirOf(const std::string& stage, const fs::path& workspace);
// Puts `crowd` other (empty) files into `dir`, as a BBS that has installed many disks holds.
// False when one cannot be made.
bool Crowd(const fs::path& dir, long crowd);
// Whether `name` is one of the files that Crowd makes.
bool IsCrowd(const std::string& name);

// The input files of a stage (convert, farea, users), which its floor copies; none for the
// index step, whose input is the CD's area directories; the image for the image listing.
std::vector<fs::path> InputsOf(const std::string& stage, const fs::path& workspace);

// Writes the tree of the image workload below `tree`: `files` files with long names in one
// directory, names in other scripts, and a chain of directories deeper than ISO 9660's eight
// levels. False when one cannot be made.
bool MakeImageTree(const fs::path& tree, long files);
// The entries (files and directories) that MakeImageTree makes for `files` files.
long ImageTreeEntries(long files);

// zapok_bench stage NAME WORKSPACE [ARGS...]: runs one stage on the headless machine and prints
// "seconds <s>" (the time of the routine and of making its output durable). NAME floor-STAGE
// measures the machine's floor for that stage in the same way, in the same kind of process:
// the input bytes read and written once into a fresh directory and flushed, or for the index
// step every area directory read with a stat of each entry and the listing written and
// flushed, or for the image listing (stage image: the CD image opened as a drive and every
// directory listed) another reader's listing of it, bsdtar -tf, from its start to its end. The
// index and convert stages take a last argument CROWD: the number of other files that the driver
// put into the index directory or the list directory before (and flushed), so that the output can
// be checked. Exit code 0 when the stage ran and its output has the expected size, 3 when the
// program met a failure, 4 when the output is wrong, 2 for bad arguments.
int RunStage(const std::vector<std::string>& arguments);

// The terminal figures of a whole installation in a pseudo-terminal.
struct TerminalFigures {
    bool ran = false;
    std::string failure;           // why it did not run to its end
    std::uint64_t bytes = 0;       // written to the terminal from start to exit
    std::uint64_t idle_bytes = 0;  // written while it waited at the first prompt
    double idle_seconds = 0;       // how long it was left waiting there
    double idle_cpu_seconds = 0;   // CPU time (user + system) it used meanwhile
    double seconds = 0;            // the whole run
    int exit_code = -1;
};

// Runs `zapok` on the BBS in `workspace`/c and the CD in `workspace`/cd through a pseudo-
// terminal of 80 x 25, answering every prompt, and waits `idle_seconds` at the first one. It
// gives up when a prompt has not come `prompt_timeout` seconds after the one before.
TerminalFigures RunTerminal(const fs::path& zapok, const fs::path& workspace, double idle_seconds,
                            double prompt_timeout);

}  // namespace bench

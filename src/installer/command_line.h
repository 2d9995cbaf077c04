// The program's command line, `zapok [--drive X=DIR]... [--cdrom X=PATH]... [--answers FILE]
// [--undo] [--help] [--version]`, `zapok --check BBSROOT` or `zapok --undo BBSROOT`, and the
// machine it describes: the drive letters mapped to host directories (C is the host root "/" unless
// mapped) and the current drive and directory at start, taken from the host's working directory.
// Every usage error is one line for standard error, found before the screen is touched.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/drive.h"
#include "platform/disk/file_system.h"

namespace installer {

struct DriveMapping {
    DriveMapping() = default;
    DriveMapping(char letter, std::string root, bool cd_rom, std::vector<std::string> shelf = {})
        : letter(letter), root(std::move(root)), cd_rom(cd_rom), shelf(std::move(shelf)) {}

    char letter = 'C';  // upper case
    std::string root;   // an absolute host path, normalised, without a trailing slash
    bool cd_rom = false;
    // A CD changer (--cdrom X=PATH given again with the same letter): every medium's host path
    // in the order given, `root` the first; empty for a drive of one medium.
    std::vector<std::string> shelf;
};

struct CommandLine {
    std::vector<DriveMapping> drives;  // in the order given
    bool help = false;
    bool version = false;
    std::string check;  // the host directory of --check BBSROOT, or ""
    // --undo: with BBSROOT, `undo_root` is that host directory; without it, the BBS is the one
    // of a run with the drives given, its root from ZAPOK.CFG in the working directory.
    bool undo = false;
    std::string undo_root;
    std::string undo_disk;  // --disk: the disk's number in the history or its volume ("V16")
    bool dry_run = false;   // --dry-run: say what the undo would do, and change nothing
    bool all = false;       // --all with --check: the whole history
    std::string answers;    // the host path of --answers FILE, or ""
    bool json = false;      // --json: the report of --check, --undo or the run as JSON
};

// How an option takes its value.
enum class OptionValue {
    None,      // "--json"; "--json=yes" is refused
    Required,  // "--drive X=DIR" or "--drive=X=DIR"; the next word whatever it is
    Optional,  // "--undo" alone, "--undo=BBSROOT", or "--undo BBSROOT" when that word is no option
};

struct OptionTaken;

// A usage error: a status of 5 (illegal function call) whose detail is the whole line for
// standard error, `message` ("zapok: drive C is mapped twice"); the program then exits with 2.
platform::Status UsageRefusal(std::string message);

// One option of the command line. The parser, --help and the tests of the manual page, the
// README and the bash completion all read the table of these (CommandLineOptions).
struct CommandLineOption {
    std::string_view name = {};   // "--drive"
    std::string_view alias = {};  // a short form ("-h"), or ""
    OptionValue value = OptionValue::None;
    std::string_view shown = {};  // the value as --help shows it ("X=DIR"), or ""
    std::string_view needs = {};  // what "--drive needs ..." says when the value is missing
    // The paragraph of --help, its lines separated by '\n': for an Optional value, that of the
    // option alone; "" for an option told of in another's paragraph (--all in --check's).
    std::string_view help = {};
    std::string_view help_with_value = {};  // an Optional value: the paragraph of the form with it
    // Sets what the option stands for in the command line; a usage error (ParseCommandLine)
    // when it refuses the value.
    platform::Status (*take)(const OptionTaken& taken, CommandLine& line) = nullptr;
};

// An option met in the arguments, as its `take` sees it.
struct OptionTaken {
    const CommandLineOption& option;
    bool given = false;      // a value was given (always, for a Required value)
    std::string_view value;  // the value given, or ""
    const std::string& working_directory;
};

// Every option, in the order of --help.
std::span<const CommandLineOption> CommandLineOptions();

// Parses the arguments after the program's name, in their order: the options of the table by
// their full names (no abbreviation) or their short forms, each value as "--name=VALUE" or as
// the next word, and then the options that go only with another checked against each other.
// Relative directories are taken from `working_directory`. The first usage error refuses it (an
// unknown option or argument, "--", a bad X=DIR, a letter outside A..Z, a letter mapped twice,
// an option without the one it goes with), as a usage error whose detail is the message, e.g.
// "zapok: drive C is mapped twice". A letter given to --cdrom again makes that drive a CD
// changer holding each PATH in turn.
platform::Status ParseCommandLine(std::span<const std::string> arguments,
                                  const std::string& working_directory, CommandLine& line);

// The drives to map: those of the command line, and C as "/" when it is not among them.
std::vector<DriveMapping> DriveTable(const CommandLine& line);

// Where the program starts: the drive whose root holds `working_directory` (the deepest root
// when several do; the lower letter when two are the same), and the directory below that root
// as a DOS path on it.
struct StartPlace {
    char letter = 'C';
    platform::DrivePath directory;
};
// A usage error when no drive holds the directory, or when it has no DOS name on its drive,
// that names the directory and the mapping that would reach it.
platform::Status FindStartPlace(const std::vector<DriveMapping>& drives,
                                const std::string& working_directory, StartPlace& place);

// Maps every drive of `drives` in `file_system` and makes `place` current. A CD-ROM drive mapped
// to a file is an ISO 9660 image; one that cannot be read now adds a line to `notices` and its
// drive is not ready, and each note of how one is read (a cue sheet that names its file by a
// path of another machine) adds a line too. A CD changer's media are each set up so, and the
// drive holds them in turn (platform/disk/changer_drive.h). A usage error when a drive is
// mapped to something that is neither a directory nor (for a CD-ROM drive) a file.
platform::Status SetUpDrives(const std::vector<DriveMapping>& drives, const StartPlace& place,
                             platform::FileSystem& file_system, std::vector<std::string>& notices);

// The text of --help.
std::string UsageText();

}  // namespace installer

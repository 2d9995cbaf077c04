// The command line and the drives it maps.
#include "installer/command_line.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "platform/cdimage/cd_image_file.h"
#include "platform/cdimage/iso_image_drive.h"
#include "platform/disk/changer_drive.h"
#include "platform/disk/dos_names.h"
#include "platform/disk/host_drive.h"
#include "platform/disk/host_names.h"
#include "platform/disk/host_paths.h"

namespace installer {

using platform::Status;

namespace {

// Turns the argument words into a CommandLine and that into the drives the program runs on.
// ParseCommandLine gathers the options and mappings, DriveTable adds the default C, FindStartPlace
// picks the drive and DOS directory that stand for the host's working directory, and SetUpDrives
// maps the table and makes that place current. They work in this order, FindStartPlace and
// SetUpDrives on the same table; results go on through parameters, with no shared state but
// getopt's globals. A usage error comes back as false with a finished message line, while a CD
// image that cannot be used is only a notice.
constexpr std::string_view Program = "zapok: ";

// The message for an argument that is none of the options.
std::string UnknownArgument(std::string_view argument) {
    // A lone "-" counts as an option here, since only the first character is looked at.
    return std::string(Program) +
           (argument.starts_with("-") ? "unknown option '" : "unexpected argument '") +
           std::string(argument) + "' (try --help)";
}

// "zapok: --check needs BBSROOT, the BBS's root directory".
Status Needs(const CommandLineOption& option) {
    return UsageRefusal(std::string(Program) + std::string(option.name) + " needs " +
                        std::string(option.needs));
}

// A host path given on the command line, made absolute from the working directory.
std::string HostPathGiven(std::string_view value, const std::string& working_directory) {
    std::filesystem::path path(value);
    if (path.is_relative()) path = std::filesystem::path(working_directory) / path;
    return path.lexically_normal().string();
}

// Adds the drive of "X=DIR" given to --drive, or of "X=PATH" given to --cdrom (`cd_rom`), to
// `drives`; refused on a bad form or a letter mapped before.
Status AddMapping(const OptionTaken& taken, bool cd_rom, std::vector<DriveMapping>& drives) {
    const std::string option(taken.option.name);
    const std::string_view value = taken.value;
    if (value.size() < 3 || value[1] != '=') {
        return UsageRefusal(std::string(Program) + "bad " + option + " '" + std::string(value) +
                            "': expected " + std::string(taken.option.shown));
    }
    const char letter = platform::UpperCase(value.substr(0, 1))[0];
    if (letter < 'A' || letter > 'Z') {
        return UsageRefusal(std::string(Program) + "bad drive letter '" + std::string(1, value[0]) +
                            "' in " + option + " " + std::string(value) + ": use A to Z");
    }
    std::string normal = HostPathGiven(value.substr(2), taken.working_directory);
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    for (auto& earlier : drives) {
        if (earlier.letter != letter) continue;
        // A CD-ROM drive given again holds another medium: it is a changer.
        if (!cd_rom || !earlier.cd_rom) {
            return UsageRefusal(std::string(Program) + "drive " + std::string(1, letter) +
                                " is mapped twice");
        }
        if (earlier.shelf.empty()) earlier.shelf.push_back(earlier.root);
        earlier.shelf.push_back(normal);
        return Status::Ok();
    }
    drives.push_back(DriveMapping{letter, normal, cd_rom, {}});
    return Status::Ok();
}

// The host path with symbolic links resolved, or "" when it does not exist.
std::string RealPath(const std::string& path) {
    std::string real;
    if (!platform::RealHostPath(path, real).ok()) return "";
    return real;
}

// True when `directory` is `root` or lies below it; both must be resolved paths. The character
// after the root must be a slash: "/mnt/cd" holds "/mnt/cd/a" but not "/mnt/cdrom". The root "/"
// needs its own case because it already ends in the slash that this test looks for.
bool Holds(const std::string& root, const std::string& directory) {
    if (root == "/") return true;
    return directory == root ||
           (directory.size() > root.size() && directory.compare(0, root.size(), root) == 0 &&
            directory[root.size()] == '/');
}

// "C:\BBS" where a host directory is wanted.
bool IsDosPath(std::string_view value) {
    return value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) &&
           value[1] == ':' && (value[2] == '\\' || value[2] == '/');
}

std::string DosPathGiven(std::string_view option, std::string_view value) {
    return std::string(Program) + std::string(option) + " " + std::string(value) +
           " is a DOS path: give the host directory of the BBS root" +
           (option == "--undo" ? ", or --undo alone with the drives of the run" : "");
}

// The BBSROOT of --check or --undo into `root`: a host directory, never a DOS path.
Status TakeBbsRoot(const OptionTaken& taken, std::string& root) {
    if (taken.value.empty()) return Needs(taken.option);
    if (IsDosPath(taken.value)) {
        return UsageRefusal(DosPathGiven(taken.option.name, taken.value));
    }
    root = HostPathGiven(taken.value, taken.working_directory);
    return Status::Ok();
}

// What each option sets (CommandLineOption::take).
Status TakeCheck(const OptionTaken& taken, CommandLine& line) {
    return TakeBbsRoot(taken, line.check);
}
Status TakeAll(const OptionTaken&, CommandLine& line) {
    line.all = true;
    return Status::Ok();
}
Status TakeUndo(const OptionTaken& taken, CommandLine& line) {
    line.undo = true;
    line.undo_root.clear();
    return taken.given ? TakeBbsRoot(taken, line.undo_root) : Status::Ok();
}
Status TakeDisk(const OptionTaken& taken, CommandLine& line) {
    if (taken.value.empty()) return Needs(taken.option);
    line.undo_disk = platform::UpperCase(taken.value);
    return Status::Ok();
}
Status TakeDryRun(const OptionTaken&, CommandLine& line) {
    line.dry_run = true;
    return Status::Ok();
}
Status TakeJson(const OptionTaken&, CommandLine& line) {
    line.json = true;
    return Status::Ok();
}
Status TakeDrive(const OptionTaken& taken, CommandLine& line) {
    return AddMapping(taken, false, line.drives);
}
Status TakeCdRom(const OptionTaken& taken, CommandLine& line) {
    return AddMapping(taken, true, line.drives);
}
Status TakeAnswers(const OptionTaken& taken, CommandLine& line) {
    if (taken.value.empty()) return Needs(taken.option);
    line.answers = HostPathGiven(taken.value, taken.working_directory);
    return Status::Ok();
}
Status TakeHelp(const OptionTaken&, CommandLine& line) {
    line.help = true;
    return Status::Ok();
}
Status TakeVersion(const OptionTaken&, CommandLine& line) {
    line.version = true;
    return Status::Ok();
}

constexpr std::string_view BbsRootNeeded = "BBSROOT, the BBS's root directory";

// The options, in the order of --help.
constexpr CommandLineOption Options[] = {
    {.name = "--check",
     .value = OptionValue::Required,
     .shown = "BBSROOT",
     .needs = BbsRootNeeded,
     .help = "report on the BBS files below the host directory BBSROOT\n"
             "without the screen; exit status 0 when they are consistent,\n"
             "1 when they are not or a zapok is running on the BBS;\n"
             "it shows the last disks of the history (--all: every one)\n"
             "and whether each is still in place; with the drives of the\n"
             "run (--drive X=DIR), the lists and index files of each disk\n"
             "in place that are missing or changed",
     .take = TakeCheck},
    {.name = "--all", .take = TakeAll},
    {.name = "--undo",
     .value = OptionValue::Optional,
     .shown = "BBSROOT",
     .needs = BbsRootNeeded,
     .help = "with the drives of the run that installed the disk, started\n"
             "where its ZAPOK.CFG is: take the last disk of the history\n"
             "that is still installed out of the BBS again, without the\n"
             "screen: its areas out of FAREA.DAT wherever they are now, its\n"
             "entries out of every user's record of USERS.SUP, and the\n"
             "lists and index files that its areas name, unchanged since\n"
             "and named by no other area, deleted through those drives;\n"
             "what the BBS did since is kept. Run again, it undoes the disk\n"
             "before. Exit status 0 when a disk was undone; 1 when nothing\n"
             "was changed (nothing to undo, the disk's records edited or\n"
             "missing, USERS.SUP not fitting the counts, a zapok running),\n"
             "with a line why; 128 + N after signal N, the files put right\n"
             "first",
     .help_with_value = "the same for the BBS below the host directory BBSROOT; its\n"
                        "lists and index files are left, named, for the form above",
     .take = TakeUndo},
    {.name = "--disk",
     .value = OptionValue::Required,
     .shown = "N|VOLUME",
     .needs = "the disk's number in the history or its volume, as V16",
     .help = "with --undo: the disk of that number in the history, or the\n"
             "last of that volume (V16) still installed; the disks after\n"
             "it stay",
     .take = TakeDisk},
    {.name = "--dry-run",
     .help = "with --undo: say what it would take out, delete and leave,\n"
             "and change nothing",
     .take = TakeDryRun},
    {.name = "--json",
     .help = "with --check, with --undo and with a run: the report on\n"
             "standard output as JSON, one object (a run: its disks in a\n"
             "list); the keys are those of zapok(1)",
     .take = TakeJson},
    {.name = "--drive",
     .value = OptionValue::Required,
     .shown = "X=DIR",
     .needs = "X=DIR",
     .help = "map drive letter X (A to Z) to the host directory DIR",
     .take = TakeDrive},
    {.name = "--cdrom",
     .value = OptionValue::Required,
     .shown = "X=PATH",
     .needs = "X=PATH",
     .help = "map drive letter X to a CD-ROM drive, read-only. PATH is a\n"
             "directory (where a CD is mounted) or a CD image file: an\n"
             "ISO 9660 image (.iso), raw sectors of a data track\n"
             "(.bin, .img, .mdf: 2352 or 2448 bytes, MODE1 or MODE2;\n"
             "2336 bytes, MODE2), a cue sheet (.cue), cdrdao (.toc),\n"
             "CloneCD (.ccd with its .img), Alcohol (.mds with its .mdf)\n"
             "or Nero (.nrg); each kind told by its content, and a\n"
             "container's data file taken from its own folder. Given\n"
             "again with the same letter, X is a CD changer holding each\n"
             "PATH in turn (images and directories mixed): the first disk\n"
             "of the run is the first PATH, and each \"Add another\" answered\n"
             "Y puts the next in the drive (after the last, N is the\n"
             "default)",
     .take = TakeCdRom},
    {.name = "--answers",
     .value = OptionValue::Required,
     .shown = "FILE",
     .needs = "FILE, the answers to the questions",
     .help = "answer the questions of every disk from FILE, one\n"
             "NAME = VALUE a line (# begins a comment): cd-drive,\n"
             "list-drive, make-directories (yes/no), security-level,\n"
             "upload-path, index-path, insert-at (a file area number or\n"
             "end), create-index-files, install-again. At the screen zapok\n"
             "types each answer into its field itself and asks what FILE\n"
             "does not answer. Without a terminal (standard input or\n"
             "output not one) FILE must answer all nine: zapok runs the\n"
             "same steps without the screen, a line for each on standard\n"
             "error, the summary on standard output; a box that waits for\n"
             "a key gets Esc, and an answer refused ends its disk",
     .take = TakeAnswers},
    {.name = "--help", .alias = "-h", .help = "show this text and end (also -h)", .take = TakeHelp},
    {.name = "--version", .help = "show the version and end", .take = TakeVersion},
};

// The options that only go with another, checked once every argument is read: --disk and
// --dry-run with --undo, --all with --check, --answers with neither --check nor --undo.
Status CheckCombination(const CommandLine& line) {
    if ((!line.undo_disk.empty() || line.dry_run) && !line.undo) {
        return UsageRefusal(std::string(Program) + (line.dry_run ? "--dry-run" : "--disk") +
                            " goes with --undo");
    }
    if (!line.answers.empty() && (line.undo || !line.check.empty())) {
        return UsageRefusal(std::string(Program) + "--answers goes with a run that installs disks");
    }
    if (line.all && line.check.empty()) {
        return UsageRefusal(std::string(Program) + "--all goes with --check");
    }
    return Status::Ok();
}

// The option of the table by its full name ("--drive") or its short form ("-h"), or nullptr.
const CommandLineOption* FindOption(std::string_view name) {
    for (const CommandLineOption& option : Options) {
        if (name == option.name || (!option.alias.empty() && name == option.alias)) return &option;
    }
    return nullptr;
}

// A word that names an option; "-" alone is a word like any other.
bool IsOptionWord(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

platform::Status UsageRefusal(std::string message) {
    return Status::Error(platform::IllegalFunctionCall, std::move(message));
}

std::span<const CommandLineOption> CommandLineOptions() { return Options; }

Status ParseCommandLine(std::span<const std::string> arguments,
                        const std::string& working_directory, CommandLine& line) {
    line = CommandLine();
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view word = arguments[at];
        // A long option may carry its value after '='; a short one is the word alone.
        const std::size_t equals = word.starts_with("--") ? word.find('=') : word.npos;
        const CommandLineOption* option =
            IsOptionWord(word) ? FindOption(word.substr(0, equals)) : nullptr;
        if (option == nullptr || (equals != word.npos && option->value == OptionValue::None)) {
            // "--" too: no word after it is taken as it stands
            return UsageRefusal(UnknownArgument(word));
        }
        OptionTaken taken{*option, false, "", working_directory};
        const bool next_is_value =
            at + 1 < arguments.size() &&
            (option->value == OptionValue::Required ||
             (option->value == OptionValue::Optional && !IsOptionWord(arguments[at + 1])));
        if (equals != word.npos) {
            taken.given = true;
            taken.value = word.substr(equals + 1);
        } else if (next_is_value) {
            taken.given = true;
            taken.value = arguments[++at];
        } else if (option->value == OptionValue::Required) {
            return Needs(*option);
        }
        if (Status taken_status = option->take(taken, line); !taken_status.ok()) {
            return taken_status;
        }
    }
    return CheckCombination(line);
}

std::vector<DriveMapping> DriveTable(const CommandLine& line) {
    std::vector<DriveMapping> drives = line.drives;
    bool has_c = std::any_of(drives.begin(), drives.end(),
                             [](const DriveMapping& drive) { return drive.letter == 'C'; });
    if (!has_c) drives.push_back(DriveMapping{'C', "/", false, {}});
    return drives;
}

Status FindStartPlace(const std::vector<DriveMapping>& drives, const std::string& working_directory,
                      StartPlace& place) {
    std::string here = RealPath(working_directory);
    if (here.empty()) here = working_directory;
    const DriveMapping* best = nullptr;
    std::string best_root;
    for (const auto& drive : drives) {
        std::string root = RealPath(drive.root);
        if (root.empty() || !Holds(root, here)) continue;
        bool deeper = best == nullptr || root.size() > best_root.size() ||
                      (root.size() == best_root.size() && drive.letter < best->letter);
        if (deeper) {
            best = &drive;
            best_root = root;
        }
    }
    if (best == nullptr) {
        char free_letter = 'D';
        while (free_letter < 'Z' &&
               std::any_of(drives.begin(), drives.end(), [&](const DriveMapping& drive) {
                   return drive.letter == free_letter;
               })) {
            ++free_letter;
        }
        return UsageRefusal(std::string(Program) + "the working directory " + here +
                            " lies on no drive: map a drive to it, e.g. --drive " +
                            std::string(1, free_letter) + "=" + here);
    }
    platform::Status status = platform::DosPathOfHostDirectory(best->root, here, place.directory);
    if (!status.ok()) {
        return UsageRefusal(std::string(Program) + "the working directory " + here +
                            " cannot be reached on drive " + std::string(1, best->letter) + " (" +
                            status.detail() + "): map a drive to it or start elsewhere");
    }
    place.letter = best->letter;
    return Status::Ok();
}

namespace {

// One medium of a drive: its host path, whether it is a CD image file, and how a notice names
// it ("drive E", or "drive E, medium 2 of 3 (V14.ISO)" in a changer).
struct Medium {
    std::string path;
    bool image = false;
    std::string shown;
};

// The media of `drive` in order, each checked: false with a usage message when one is neither
// a directory nor (for a CD-ROM drive) a file. A missing one is not ready, not an error.
Status MediaOf(const DriveMapping& drive, std::vector<Medium>& media) {
    const std::vector<std::string> paths =
        drive.shelf.empty() ? std::vector<std::string>{drive.root} : drive.shelf;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Medium medium{paths[i], false, "drive " + std::string(1, drive.letter)};
        if (paths.size() > 1) {
            medium.shown += ", medium " + std::to_string(i + 1) + " of " +
                            std::to_string(paths.size()) + " (" +
                            std::filesystem::path(paths[i]).filename().string() + ")";
        }
        platform::FileIdentity found;
        const bool exists =  // missing now: not ready
            platform::IdentifyHostPath(medium.path, found).ok();
        // A missing path named like an image file is an image drive too, so that its notice
        // says what is missing.
        medium.image = drive.cd_rom && (exists ? found.kind == platform::FileIdentity::File
                                               : platform::IsCdImageName(medium.path));
        if (exists && !medium.image && found.kind != platform::FileIdentity::Directory) {
            return UsageRefusal(std::string(Program) + (drive.cd_rom ? "--cdrom " : "--drive ") +
                                std::string(1, drive.letter) + "=" + medium.path +
                                ": not a directory");
        }
        media.push_back(std::move(medium));
    }
    return Status::Ok();
}

// The drive of one medium; an image that cannot be read now, and each note of how one is
// read, add a line to `notices`.
std::unique_ptr<platform::Drive> MediumDrive(const DriveMapping& drive, const Medium& medium,
                                             std::vector<std::string>& notices) {
    if (!medium.image) return platform::MakeHostDrive(medium.path, drive.cd_rom);
    std::string problem;
    std::vector<std::string> notes;
    auto image = platform::MakeIsoImageDrive(medium.path, problem, &notes);
    if (!problem.empty()) {
        notices.push_back(std::string(Program) + medium.shown + " is not ready: " + problem);
    }
    for (const std::string& note : notes) {
        notices.push_back(std::string(Program) + medium.shown + ": " + note);
    }
    return image;
}

}  // namespace

Status SetUpDrives(const std::vector<DriveMapping>& drives, const StartPlace& place,
                   platform::FileSystem& file_system, std::vector<std::string>& notices) {
    std::vector<std::vector<Medium>> media(drives.size());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        if (Status status = MediaOf(drives[i], media[i]); !status.ok()) return status;
    }
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const DriveMapping& drive = drives[i];
        if (drive.shelf.empty()) {
            file_system.Map(drive.letter, MediumDrive(drive, media[i][0], notices));
            continue;
        }
        std::vector<platform::ShelfMedium> shelf;
        for (const Medium& medium : media[i]) {
            shelf.push_back({std::filesystem::path(medium.path).filename().string(),
                             MediumDrive(drive, medium, notices)});
        }
        file_system.Map(drive.letter, platform::MakeChangerDrive(std::move(shelf)));
    }
    std::string directory = std::string(1, place.letter) + ":\\";
    for (std::size_t i = 0; i < place.directory.size(); ++i) {
        if (i > 0) directory += "\\";
        directory += place.directory[i];
    }
    platform::Status status = file_system.SelectDrive(place.letter);
    if (status.ok()) status = file_system.ChangeDirectory(directory);
    if (!status.ok()) {
        return UsageRefusal(std::string(Program) + "cannot start in " + directory + ": " +
                            status.detail());
    }
    return Status::Ok();
}

namespace {

// The column where the help of an option begins.
constexpr std::size_t HelpColumn = 19;

// The paragraph of --help for `form` ("--check BBSROOT"): the form, then `help`'s lines from
// HelpColumn on.
void AddParagraph(std::string_view form, std::string_view help, std::string& text) {
    std::string line = "  " + std::string(form);
    line.append(line.size() + 2 <= HelpColumn ? HelpColumn - line.size() : 2, ' ');
    for (std::size_t at = 0; at <= help.size();) {
        std::size_t end = help.find('\n', at);
        if (end == help.npos) end = help.size();
        text += line + std::string(help.substr(at, end - at)) + "\n";
        line.assign(HelpColumn, ' ');
        at = end + 1;
    }
}

}  // namespace

std::string UsageText() {
    std::string text =
        "Usage: zapok [--drive X=DIR]... [--cdrom X=PATH]... [--answers FILE] [--json]\n"
        "       zapok --help | --version\n"
        "       zapok --check BBSROOT [--all] [--json]\n"
        "       zapok --drive X=DIR... --undo [--disk N|VOLUME] [--dry-run] [--json]\n"
        "       zapok --undo BBSROOT [--disk N|VOLUME] [--dry-run] [--json]\n"
        "Installs the file areas of Night Owl CD-ROM disks into a Holvan 5.x BBS.\n"
        "\n";
    for (const CommandLineOption& option : Options) {
        const std::string with_value = std::string(option.name) + " " + std::string(option.shown);
        if (option.value == OptionValue::Optional) {
            AddParagraph(option.name, option.help, text);
            AddParagraph(with_value, option.help_with_value, text);
        } else if (!option.help.empty()) {
            AddParagraph(option.shown.empty() ? option.name : with_value, option.help, text);
        }
    }
    return text +
           "\n"
           "Without --drive C=..., drive C is the host root \"/\". The program starts on the\n"
           "drive that holds the working directory, in that directory; every other drive\n"
           "starts at its root. Start it in the directory that holds ZAPOK.CFG, whose first\n"
           "line is the BBS root as a DOS path (C:\\BBS).\n"
           "\n"
           "A CD image that cannot be used (missing, not an image, a cue sheet that names\n"
           "no usable file, a kind that zapok does not read) makes its drive not ready; the\n"
           "reason is written to standard error at the start. A damaged file or directory\n"
           "inside an image, or a raw sector that fails its check, fails alone (error 72).\n"
           "\n"
           "When the screen is given back, one line per disk goes to standard output: its\n"
           "file areas, where its lists and index files went, or why it was not installed.\n"
           "Standard error repeats the line of each disk that a failure ended only when it\n"
           "leads elsewhere than standard output; in one terminal each fact is said once.\n"
           "\n"
           "Exit status: 0 when every disk that the run began was installed (also when the\n"
           "run ends at the first question); 1 when a disk was begun and not installed (a\n"
           "refused CD, Esc at the list drive question, a failure, a retry given up with\n"
           "Esc, a full disk, an index file step that gave up), when the run ended before\n"
           "its first question (ZAPOK.CFG missing, empty or unreadable, no MWORK in the\n"
           "BBS root, an interrupted update that cannot be put right, a BBS file whose\n"
           "owner and rights a run as this user cannot keep), when another zapok runs on\n"
           "the BBS, or when its files match neither side of an interrupted update; a\n"
           "line on standard error says why. 2 for a usage error; 128 + N when signal N\n"
           "stopped the run.\n";
}

}  // namespace installer

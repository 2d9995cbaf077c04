// The command line: parsing, its usage errors word for word, the drive table, and where the
// program starts for a given working directory.
#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/disk/file_system.h"
#include "support/host.h"

namespace {

using installer::CommandLine;
using installer::DriveMapping;
using installer::StartPlace;

// Whether `status` is ok; its detail (the usage message) into `error`.
bool Ok(const platform::Status& status, std::string& error) {
    // The detail is copied before the result is returned, on success as well, so a caller can
    // stream `error` into a failed assertion or compare it with the expected text.
    error = status.detail();
    return status.ok();
}

// The working directory is fixed at /home/op, so the expected paths below can be written out: the
// relative `lists/new` has to come back as `/home/op/lists/new`. Nothing has to exist on the host
// under these names.
bool Parse(std::vector<std::string> arguments, CommandLine& line, std::string& error) {
    return Ok(installer::ParseCommandLine(arguments, "/home/op", line), error);
}

TEST(CommandLineTest, ParsesMappingsHelpVersionAndCheck) {
    // Members left out of a row keep the defaults given here, so a row spells out its values just
    // up to the last one that differs.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<DriveMapping> drives;
        bool help = false;
        bool version = false;
        std::string check = "";
    };
    // Drive letters come back in upper case and drive roots absolute and normalised:
    // `/a/../b/./c//` loses `a/..`, the `.` and the trailing slashes and becomes `/b/c`. A --check
    // path is made absolute too, but keeps a trailing slash, as `/b/` shows. Both `--name value`
    // and `--name=value` are covered.
    const Case cases[] = {
        {{}, {}},
        {{"--drive", "C=/srv/bbs"}, {{'C', "/srv/bbs", false}}},
        {{"--drive=c=/srv/bbs/"}, {{'C', "/srv/bbs", false}}},
        {{"--cdrom", "e=/media/cd", "--drive", "D=lists/new"},
         {{'E', "/media/cd", true}, {'D', "/home/op/lists/new", false}}},
        {{"--cdrom=Z=/a/../b/./c//"}, {{'Z', "/b/c", true}}},
        {{"--drive", "A=/"}, {{'A', "/", false}}},
        {{"--help"}, {}, true},
        {{"-h"}, {}, true},
        {{"--drive", "C=/x", "--version"}, {{'C', "/x", false}}, false, true},
        {{"--check", "bbs/../srv"}, {}, false, false, "/home/op/srv"},
        {{"--check=/a", "--check", "/b/"}, {}, false, false, "/b/"},  // the last one counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // A fresh result for each row, so that nothing set by one command line can satisfy the
        // checks of the next.
        CommandLine line;
        std::string error;
        ASSERT_TRUE(Parse(c.arguments, line, error)) << error;
        // Asserted rather than expected, because the loop below indexes both vectors with the same
        // `i` and would run past the end of the shorter one.
        ASSERT_EQ(line.drives.size(), c.drives.size());
        for (std::size_t i = 0; i < c.drives.size(); ++i) {
            EXPECT_EQ(line.drives[i].letter, c.drives[i].letter);
            EXPECT_EQ(line.drives[i].root, c.drives[i].root);
            EXPECT_EQ(line.drives[i].cd_rom, c.drives[i].cd_rom);
        }
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.check, c.check);
    }
}

// --undo alone takes the drives of a run; a word after it that is no option is BBSROOT.
TEST(CommandLineTest, ParsesTheFormsOfTheUndo) {
    // `drives` is the number of mappings here, not the mappings themselves; what they hold is
    // checked in the test above.
    struct Case {
        std::vector<std::string> arguments;
        std::string undo_root, disk;
        bool dry_run = false;
        std::size_t drives = 0;
    };
    // The root after --undo is optional: when the next word is an option, as in `--undo --drive
    // C=/srv`, it is parsed as that option and `undo_root` stays empty. The disk is kept as text
    // whether it is a number or a volume, with letters raised, so `v16` gives `V16` and `2` stays
    // `2`.
    const Case cases[] = {
        {{"--undo", "bbs"}, "/home/op/bbs", "", false, 0},
        {{"--undo=/srv/bbs", "--dry-run"}, "/srv/bbs", "", true, 0},
        {{"--drive", "C=/srv", "--undo"}, "", "", false, 1},
        {{"--undo", "--drive", "C=/srv", "--disk", "v16"}, "", "V16", false, 1},
        {{"--undo", "/srv/bbs", "--disk=2", "--dry-run"}, "/srv/bbs", "2", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        CommandLine line;
        std::string error;
        ASSERT_TRUE(Parse(c.arguments, line, error)) << error;
        EXPECT_TRUE(line.undo);
        EXPECT_EQ(line.undo_root, c.undo_root);
        EXPECT_EQ(line.undo_disk, c.disk);
        EXPECT_EQ(line.dry_run, c.dry_run);
        EXPECT_EQ(line.drives.size(), c.drives);
    }
    struct Refused {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The type is named in each element because a range-for over a braced list must deduce the
    // element type from it. Note the difference between a root left out, which the rows above
    // accept, and one given as an empty string or as `--undo=`, which is refused here. A DOS path
    // is recognised with either slash.
    for (const Refused& c :
         {Refused{{"--disk", "2"}, "zapok: --disk goes with --undo"},
          Refused{{"--dry-run", "--check", "/x"}, "zapok: --dry-run goes with --undo"},
          Refused{{"--all"}, "zapok: --all goes with --check"},
          Refused{{"--undo", "--disk"},
                  "zapok: --disk needs the disk's number in the history or its volume, as V16"},
          Refused{{"--undo", "/a", "/b"}, "zapok: unexpected argument '/b' (try --help)"},
          Refused{{"--undo", ""}, "zapok: --undo needs BBSROOT, the BBS's root directory"},
          Refused{{"--undo="}, "zapok: --undo needs BBSROOT, the BBS's root directory"},
          Refused{{"--undo", "C:\\BBS"},
                  "zapok: --undo C:\\BBS is a DOS path: give the host directory of the BBS root, "
                  "or --undo alone with the drives of the run"},
          Refused{
              {"--check=c:/bbs"},
              "zapok: --check c:/bbs is a DOS path: give the host directory of the BBS root"}}) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        CommandLine line;
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, line, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLineTest, ReportsUsageErrorsInOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The word after --drive is taken as its value even when it looks like an option, so `--drive
    // --help` is a bad mapping and not a request for help. Letters are compared after raising
    // them, hence `C` and `c` clash. A letter may repeat when both mappings are --cdrom, but not
    // when either one is --drive.
    const Case cases[] = {
        {{"--bogus"}, "zapok: unknown option '--bogus' (try --help)"},
        {{"setup"}, "zapok: unexpected argument 'setup' (try --help)"},
        {{"--drive"}, "zapok: --drive needs X=DIR"},
        {{"--cdrom"}, "zapok: --cdrom needs X=PATH"},
        {{"--drive", "CC=/x"}, "zapok: bad --drive 'CC=/x': expected X=DIR"},
        {{"--drive", "C="}, "zapok: bad --drive 'C=': expected X=DIR"},
        {{"--cdrom", "/media/cd"}, "zapok: bad --cdrom '/media/cd': expected X=PATH"},
        {{"--drive", "1=/x"}, "zapok: bad drive letter '1' in --drive 1=/x: use A to Z"},
        {{"--drive", "C=/x", "--cdrom", "c=/y"}, "zapok: drive C is mapped twice"},
        {{"--cdrom", "E=/x", "--drive", "e=/y"}, "zapok: drive E is mapped twice"},
        {{"--drive", "D=/x", "--drive", "D=/y"}, "zapok: drive D is mapped twice"},
        {{"--drive", "--help"}, "zapok: bad --drive '--help': expected X=DIR"},
        {{"--check"}, "zapok: --check needs BBSROOT, the BBS's root directory"},
        {{"--check="}, "zapok: --check needs BBSROOT, the BBS's root directory"},
        // Only full option names; no value for an option without one; nothing after "--".
        {{"--dr", "C=/x"}, "zapok: unknown option '--dr' (try --help)"},
        {{"--dr"}, "zapok: unknown option '--dr' (try --help)"},
        {{"--vers"}, "zapok: unknown option '--vers' (try --help)"},
        {{"--help=yes"}, "zapok: unknown option '--help=yes' (try --help)"},
        {{"-hv"}, "zapok: unknown option '-hv' (try --help)"},
        {{"--", "--help"}, "zapok: unknown option '--' (try --help)"},
        {{"-"}, "zapok: unknown option '-' (try --help)"},
        {{""}, "zapok: unexpected argument '' (try --help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        CommandLine line;
        std::string error;
        EXPECT_FALSE(Parse(c.arguments, line, error));
        // The whole text is compared, so any change of wording in the parser has to be made here
        // as well.
        EXPECT_EQ(error, c.message);
    }
}

// --help is made from the table of options: a paragraph for each form, its help in a column of
// its own; an option without a paragraph is named in another's.
TEST(CommandLineTest, TheHelpTellsOfEveryOptionOfTheTable) {
    const std::string help = installer::UsageText();
    for (const installer::CommandLineOption& option : installer::CommandLineOptions()) {
        SCOPED_TRACE(option.name);
        EXPECT_NE(help.find(option.name), std::string::npos);
        if (!option.help.empty()) {
            // The line break and two spaces tie the match to the start of a paragraph; a mention
            // of the option inside another paragraph does not count.
            EXPECT_NE(help.find("\n  " + std::string(option.name)), std::string::npos);
        }
    }
    // The help text starts in column 20 and its continuation lines are indented by 19 spaces: 2 +
    // 6 for `--undo` + 11 here, 2 + 14 for `--undo BBSROOT` + 3 in the next check. The line breaks
    // are part of the match, so rewording that moves a wrap fails the test.
    EXPECT_NE(help.find("\n  --undo           with the drives of the run that installed the disk, "
                        "started\n                   where its ZAPOK.CFG is:"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("\n  --undo BBSROOT   the same for the BBS below the host directory "
                        "BBSROOT; its\n                   lists and index files are left"),
              std::string::npos)
        << help;
    // Every line fits an 80-column terminal.
    for (std::size_t at = 0; at < help.size();) {
        // `find` gives npos when no line break is left, and the minimum turns that into the end of
        // the text. For "ab\ncd" the lines are 0 to 2 and 3 to 5, then `at` is 6 and the loop
        // ends. An empty line has length 0 but still moves `at` on by one.
        const std::size_t end = std::min(help.find('\n', at), help.size());
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
        at = end + 1;
    }
}

// The repeated letter adds no second entry: its paths are collected in `shelf` of the first one,
// which keeps its place ahead of drive C although C was given in between. `root` is the first path
// of the shelf, and relative paths are resolved one by one.
TEST(CommandLineTest, ACdRomLetterGivenAgainIsAChangerOfItsPathsInOrder) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse(
        {"--cdrom", "E=v13.iso", "--drive", "C=/srv", "--cdrom", "e=/mnt/v14", "--cdrom=E=v15.cue"},
        line, error))
        << error;
    ASSERT_EQ(line.drives.size(), 2u);
    EXPECT_EQ(line.drives[0].root, "/home/op/v13.iso");
    EXPECT_EQ(line.drives[0].shelf,
              (std::vector<std::string>{"/home/op/v13.iso", "/mnt/v14", "/home/op/v15.cue"}));
    // A drive that is not a changer has an empty shelf, not a shelf of one holding its root.
    EXPECT_TRUE(line.drives[1].shelf.empty());
}

TEST(CommandLineTest, DriveCIsTheHostRootUnlessMapped) {
    CommandLine line;
    // The drives are set by hand, without the parser, since the default for C is added by
    // `DriveTable` and not while parsing. It goes after the mapped drives.
    line.drives = {{'E', "/media/cd", true}};
    auto drives = installer::DriveTable(line);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[1].letter, 'C');
    EXPECT_EQ(drives[1].root, "/");
    EXPECT_FALSE(drives[1].cd_rom);
    line.drives = {{'C', "/srv/bbs", false}};
    // A mapped C takes the place of the default, so the table does not grow.
    EXPECT_EQ(installer::DriveTable(line).size(), 1u);
}

// Gives every test its own directory tree: `bbs` and `cd` serve as drive roots, `link` is a second
// way into `bbs`, and `image.iso` is a plain text file standing where a CD-ROM image is expected.
class StartPlaceTest : public ::testing::Test {
  protected:
    StartPlaceTest() {
        std::filesystem::create_directories(temp_ / "bbs" / "Long Directory Name");
        std::filesystem::create_directories(temp_ / "bbs" / "work" / ".cache");
        std::filesystem::create_directories(temp_ / "cd");
        std::filesystem::create_directory_symlink(temp_ / "bbs", temp_ / "link");
        testing_support::WriteFile(temp_ / "image.iso", "not really");
    }

    std::string Path(const std::string& below) const { return (temp_ / below).string(); }

    // Must stay declared before `temp_`, whose initialiser calls `folder_.path()`; members are
    // initialised in the order of their declaration, and both are ready before the constructor's
    // body fills the tree.
    testing_support::TempFolder folder_;
    // The host paths that the start place is looked for in are canonical.
    const std::filesystem::path temp_ = std::filesystem::canonical(folder_.path());
};

TEST_F(StartPlaceTest, TheDeepestDriveHoldingTheWorkingDirectoryIsCurrent) {
    std::vector<DriveMapping> drives = {
        {'D', Path("bbs"), false}, {'E', Path("cd"), true}, {'C', "/", false}};
    struct Case {
        std::string working_directory;
        char letter;
        std::vector<std::string> directory;
    };
    // D and E both lie below the root of C, so a directory in `bbs` is on two drives at once and
    // the longer root has to win. The directory comes back as DOS names: `Long Directory Name`
    // loses its spaces, is cut to six letters and gets a number, `LONGDI~1`.
    const Case cases[] = {
        {Path("bbs/work"), 'D', {"WORK"}},
        {Path("bbs"), 'D', {}},
        {Path("bbs/Long Directory Name"), 'D', {"LONGDI~1"}},
        {Path("link/work"), 'D', {"WORK"}},  // through a symbolic link
        {Path("cd"), 'E', {}},
        {temp_.string(), 'C', {}},  // below "/" under whatever names the host gives
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.working_directory);
        StartPlace place;
        std::string error;
        ASSERT_TRUE(Ok(installer::FindStartPlace(drives, c.working_directory, place), error))
            << error;
        EXPECT_EQ(place.letter, c.letter);
        // On C the directory is the path of the temporary folder itself, which differs from run to
        // run, so just the letter is checked.
        if (c.letter != 'C') {
            EXPECT_EQ(place.directory, c.directory);
        }
    }
    // The same root under two letters: the lower letter.
    drives.push_back({'B', Path("link"), false});
    // B was added last and its root is the symbolic link to D's root, so this holds only if roots
    // are compared after resolving links and a tie is settled by letter, not by position in the
    // list.
    StartPlace place;
    std::string error;
    ASSERT_TRUE(Ok(installer::FindStartPlace(drives, Path("bbs/work"), place), error));
    EXPECT_EQ(place.letter, 'B');
}

TEST_F(StartPlaceTest, AWorkingDirectoryOnNoDriveIsAUsageError) {
    // C is mapped to `bbs` here, so there is no drive at `/` to catch what lies outside; the
    // temporary folder is above both roots.
    std::vector<DriveMapping> drives = {{'C', Path("bbs"), false}, {'D', Path("cd"), true}};
    StartPlace place;
    std::string error;
    EXPECT_FALSE(Ok(installer::FindStartPlace(drives, temp_.string(), place), error));
    EXPECT_EQ(error, "zapok: the working directory " + temp_.string() +
                         " lies on no drive: map a drive to it, e.g. --drive E=" + temp_.string());
    // This directory does lie below the root of C, so the error is a different one: the drive is
    // found but the path on it cannot be reached. The start of the message is compared, not the
    // rest.
    EXPECT_FALSE(Ok(installer::FindStartPlace(drives, Path("bbs/work/.cache"), place), error));
    EXPECT_TRUE(error.starts_with("zapok: the working directory " + Path("bbs/work/.cache") +
                                  " cannot be reached on drive C"))
        << error;
}

TEST_F(StartPlaceTest, SetsUpTheDrivesAndStartsInTheWorkingDirectory) {
    std::vector<DriveMapping> drives = {{'D', Path("bbs"), false},
                                        {'E', Path("cd"), true},
                                        {'F', Path("missing"), true}};  // not ready, not wrong
    platform::FileSystem file_system;
    std::string error;
    std::vector<std::string> notices;
    ASSERT_TRUE(
        Ok(installer::SetUpDrives(drives, StartPlace{'D', {"WORK"}}, file_system, notices), error))
        << error;
    // F points to a path that does not exist, yet the setup succeeds and stays silent, unlike for
    // an existing file that is no image, which gives a notice in the tests below.
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(file_system.CurrentDirectory(), "D:\\WORK");
    ASSERT_NE(file_system.DriveOf('E'), nullptr);
    EXPECT_TRUE(file_system.DriveOf('E')->IsCdRom());
    EXPECT_FALSE(file_system.DriveOf('D')->IsCdRom());
    // Selecting E shows that the start directory was set on D alone: E is still at its root.
    ASSERT_TRUE(file_system.SelectDrive('E').ok());
    EXPECT_EQ(file_system.CurrentDirectory(), "E:\\");
}

TEST_F(StartPlaceTest, AChangerHoldsItsMediaInTurnEachCheckedAsADriveOfItsOwn) {
    std::filesystem::create_directories(temp_ / "cd2" / "NIGHT");
    platform::FileSystem file_system;
    std::string error;
    std::vector<std::string> notices;
    // The first path is given twice, as `root` and as the head of the shelf, the same form that
    // the parser produces for a repeated --cdrom.
    const DriveMapping changer('E', Path("cd"), true, {Path("cd"), Path("image.iso"), Path("cd2")});
    ASSERT_TRUE(Ok(installer::SetUpDrives({{'D', Path("bbs"), false}, changer}, StartPlace{'D', {}},
                                          file_system, notices),
                   error))
        << error;
    // The second medium is not ready, which costs a notice that gives its position and file name
    // but does not fail the setup; the two directories give none.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("zapok: drive E, medium 2 of 3 (image.iso) is not ready: " +
                                       Path("image.iso")))
        << notices[0];
    platform::Drive* drive = file_system.DriveOf('E');
    ASSERT_NE(drive, nullptr);
    EXPECT_TRUE(drive->IsCdRom());
    EXPECT_EQ(drive->MediaCount(), 3);
    EXPECT_EQ(drive->MediumName(), "cd");
    // Moves E off its root before the medium is changed. Without this step the check for `E:\`
    // after the change would pass even if the old directory were kept.
    std::filesystem::create_directories(temp_ / "cd" / "AREA");
    ASSERT_TRUE(file_system.ChangeDirectory("E:\\AREA").ok());

    ASSERT_TRUE(file_system.NextMedium('E'));
    EXPECT_EQ(drive->MediumNumber(), 2);
    // Selecting the drive succeeds although the medium now in it is not ready; that shows up when
    // `Ready` is asked.
    ASSERT_TRUE(file_system.SelectDrive('E').ok());
    EXPECT_EQ(file_system.CurrentDirectory(), "E:\\");  // a new medium starts at its root
    EXPECT_EQ(drive->Ready().code(), 71);
    ASSERT_TRUE(file_system.NextMedium('e'));
    EXPECT_EQ(drive->MediumName(), "cd2");
    ASSERT_TRUE(file_system.ChangeDirectory("E:\\NIGHT").ok());
    // A refused change leaves the drive as it was, current directory included: it stays in NIGHT
    // instead of going back to the root. D, which is no changer, refuses below as well.
    EXPECT_FALSE(file_system.NextMedium('E'));  // the last one stays in the drive
    EXPECT_EQ(file_system.CurrentDirectory(), "E:\\NIGHT");
    EXPECT_FALSE(file_system.NextMedium('D'));

    // A medium that is neither a directory nor a file is refused as for one --cdrom.
    platform::FileSystem other;
    // The first medium is good, so the refusal comes from the second, and the message names that
    // medium's own path rather than the root of the drive.
    EXPECT_FALSE(
        Ok(installer::SetUpDrives({DriveMapping('E', Path("cd"), true, {Path("cd"), "/dev/null"})},
                                  StartPlace{'C', {}}, other, notices),
           error));
    EXPECT_EQ(error, "zapok: --cdrom E=/dev/null: not a directory");
}

TEST_F(StartPlaceTest, ACdRomFileIsAnImageAndAHardDiskFileIsRefused) {
    // Path("image.iso") is a file that is no ISO 9660 image: its drive is there, not ready.
    platform::FileSystem file_system;
    std::string error;
    std::vector<std::string> notices;
    ASSERT_TRUE(
        Ok(installer::SetUpDrives({{'D', Path("bbs"), false}, {'E', Path("image.iso"), true}},
                                  StartPlace{'D', {}}, file_system, notices),
           error))
        << error;
    // For a CD-ROM a file that cannot be read as an image is a notice, and the drive still exists
    // and can be asked for its state.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("zapok: drive E is not ready: " + Path("image.iso")))
        << notices[0];
    ASSERT_NE(file_system.DriveOf('E'), nullptr);
    EXPECT_EQ(file_system.DriveOf('E')->Ready().code(), 71);

    platform::FileSystem other;
    // The same file under --drive fails the setup outright, as a hard disk needs a directory for
    // its root.
    EXPECT_FALSE(Ok(installer::SetUpDrives({{'D', Path("image.iso"), false}}, StartPlace{'C', {}},
                                           other, notices),
                    error));
    EXPECT_EQ(error, "zapok: --drive D=" + Path("image.iso") + ": not a directory");
}

}  // namespace

// The installer itself in a real terminal: build/zapok under tmux at 80 x 25, answering its
// prompts as an operator would, over sample trees from the project's generator. The BBS files
// it leaves are compared byte for byte with what they must hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "bbsdata/file_area.h"
#include "support/host.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::AnswerInTurn;
using testing_support::Generate;
using testing_support::ReadFile;
using testing_support::TmuxTerminal;
using Milliseconds = std::chrono::milliseconds;

// The shell's screen as text, the rows of a line longer than the window joined: a row of 80
// characters goes on in the next one.
std::string Unwrapped(const std::vector<std::string>& rows) {
    std::string text;
    // A row of exactly 80 bytes gets no line end, so the next row is glued to it: rows of 80 and
    // 12 become one line of 92. A shorter row ends its line, also where a line that goes on was
    // captured short because its 80th character was a space.
    for (const std::string& row : rows) text += row + (row.size() == 80 ? "" : "\n");
    return text;
}

class InstallerEndToEndTest : public ::testing::Test {
  protected:
    // Runs zapok from `start` with drive C on `c` and the CD-ROM drive E on `e`, and `more`
    // arguments; `stderr_file`, when given, takes its standard error apart from the terminal.
    void Start(const fs::path& start, const fs::path& c, const fs::path& e,
               std::vector<std::string> more = {}, const fs::path& stderr_file = {}) {
        std::vector<std::string> arguments = {"--drive", "C=" + c.string(), "--cdrom",
                                              "E=" + e.string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        std::string command = testing_support::ZapokCommand(start, arguments);
        if (!stderr_file.empty()) {
            command += " 2>" + testing_support::ShellQuote(stderr_file.string());
        }
        terminal_ = std::make_unique<TmuxTerminal>(command, "tmux-256color");
        terminal_->RecordOutput();
    }
    // The JSON line that the run wrote to the terminal after the screen was given back.
    std::string JsonOfTheRun() {
        const std::string output = terminal_->RecordedOutput();
        const std::size_t start = output.rfind("{\"disks\":");
        if (start == std::string::npos) return "";
        return output.substr(start, output.find('\n', start) - start);
    }

    // Declared before terminal_ and therefore destroyed after it: the terminal goes while the
    // folder its program runs in still exists.
    testing_support::TempFolder temp_;
    // Null until Start is called, so a test must call Start before it touches the terminal.
    std::unique_ptr<TmuxTerminal> terminal_;
};

TEST_F(InstallerEndToEndTest, WithoutConfigurationItSaysSoAndEndsWithStatus1) {
    // Nothing is generated here: C is the empty temporary folder and no folder is made for E. The
    // run has to end at the missing C:\ZAPOK.CFG, before any question about a disk.
    Start(temp_.path(), temp_.path(), temp_ / "cd");
    ASSERT_TRUE(terminal_->WaitForText("Zapok.CFG File Not Found!")) << terminal_->Screen();
    EXPECT_TRUE(terminal_->WaitForText("Hit Any Key to Continue"));
    // The program waits at the box for a key, so the key has to be sent before the wait for the
    // exit.
    terminal_->SendKeys({"x"});
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    EXPECT_TRUE(terminal_->WaitForText(
        "zapok: the run ended at start-up: C:\\ZAPOK.CFG: not found (error 53)"))
        << terminal_->Screen();
    // Both are read after the exit: the terminal modes must be as they were before the run, and
    // tmux must report the pane back on its normal screen, which is where the line on standard
    // error was found.
    EXPECT_TRUE(terminal_->ModesRestored());
    EXPECT_EQ(terminal_->Format("#{alternate_on}"), "0");
}

TEST_F(InstallerEndToEndTest, ExitStatusTellsWhetherEveryDiskBegunWasInstalled) {
    const fs::path c = temp_ / "c", e = temp_ / "e";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    struct Case {
        const char* what;
        int volume;
        const char* missing_area_dir;  // removed from the CD
        std::vector<Answer> steps;
        int status;
        const char* summary;  // standard output, and standard error's line apart from it
    } cases[] = {
        {"Esc at the first question",
         17,
         nullptr,
         {{"Enter Drive letter of CD-ROM to install:", "", "Escape"}},
         0,
         nullptr},
        {"installed",
         17,
         nullptr,
         {{"Enter Drive letter of CD-ROM to install:", "E"},
          {"Enter the Drive Letter to create this directory on:", "C"},
          {"Enter Default File Area Minimum Security Level to use:", "10"},
          {"Enter Default Upload File Area Path to use :", "C:\\UPLOAD"},
          {"Make This Directory (Y/n):"},
          {"Enter Directory for Index Files :", "C:\\IDX"},
          {"Make This Directory (Y/n):"},
          {"Select 1 to 5", "2"},
          {"Create File Area Index Files Now (Y/n):"},
          {"Add another Night Owl CDROM Disk Now (Y/n)", "N"}},
         0,
         "zapok: disk V17 installed: its 2 areas are file areas 2 to 3, lists in C:\\NOPV17, index "
         "files in C:\\IDX"},
        {"a refused CD",
         18,
         nullptr,
         {{"Enter Drive letter of CD-ROM to install:", "E"},
          {"Hit Any Key to Continue!"},
          {"Add another Night Owl CDROM Disk Now (Y/n)", "N"}},
         1,
         "zapok: disk V18 not installed: only volumes 13 to 17 can be installed"},
        {"the index step given up",
         17,
         "002A",
         {{"Enter Drive letter of CD-ROM to install:", "E"},
          {"Enter the Drive Letter to create this directory on:", "C"},
          {"Enter Default File Area Minimum Security Level to use:", "10"},
          {"Enter Default Upload File Area Path to use :", "C:\\UPLOAD"},
          {"Make This Directory (Y/n):"},
          {"Enter Directory for Index Files :", "C:\\IDX"},
          {"Make This Directory (Y/n):"},
          {"Select 1 to 5", "5"},
          {"Create File Area Index Files Now (Y/n):"},
          {"Device Unavailable!", "", "Escape"},
          {"Aborting this Operation!", "", "Space"},
          {"Add another Night Owl CDROM Disk Now (Y/n)", "N"}},
         1,
         "zapok: disk V17 installed: its 2 areas are file areas 5 to 6, lists in C:\\NOPV17, index "
         "files not all made: the index file step gave up: E:\\002A: not found (error 76)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(c);
        Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
        fs::remove_all(e);
        Generate("cd", e, "--volume " + std::to_string(k.volume) + " --areas 2");
        if (k.missing_area_dir != nullptr) fs::remove_all(e / k.missing_area_dir);
        Start(c / "START", c, e);
        ASSERT_TRUE(AnswerInTurn(*terminal_, k.steps));
        EXPECT_EQ(terminal_->WaitForExit(), k.status) << terminal_->Screen();
        // After the screen is given back: the summary on standard output, each line whole on
        // its own rows of the shell's screen; standard error, in the same terminal, says
        // nothing that the summary says.
        const std::string screen = Unwrapped(terminal_->Lines());
        if (k.summary == nullptr) {
            EXPECT_EQ(screen.find("zapok:"), std::string::npos) << screen;
            continue;
        }
        const std::size_t summary = screen.find(std::string(k.summary) + "\n");
        EXPECT_NE(summary, std::string::npos) << screen;
        EXPECT_EQ(screen.find("zapok:", summary + 1), std::string::npos) << screen;
    }
}

// Standard error taken apart from the terminal, as a script does: the summary stays in the
// terminal, and standard error holds the failure, in the summary's words. With --json the
// terminal gets the run's JSON in place of the summary, which says the failure too.
TEST_F(InstallerEndToEndTest, ReadApartTheFailureIsOnStandardErrorAndJsonSaysItAll) {
    const fs::path c = temp_ / "c", e = temp_ / "e", err = temp_ / "err.txt";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 18 --areas 2");
    const std::vector<Answer> refused = {{"Enter Drive letter of CD-ROM to install:", "E"},
                                         {"Hit Any Key to Continue!"},
                                         {"Add another Night Owl CDROM Disk Now (Y/n)", "N"}};
    const std::string line =
        "zapok: disk V18 not installed: only volumes 13 to 17 can be installed";
    Start(c / "START", c, e, {}, err);
    ASSERT_TRUE(AnswerInTurn(*terminal_, refused));
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    const std::string screen = Unwrapped(terminal_->Lines());
    EXPECT_NE(screen.find(line + "\n"), std::string::npos) << screen;
    EXPECT_EQ(ReadFile(err), line + "\n");

    Start(c / "START", c, e, {"--json"}, err);
    ASSERT_TRUE(AnswerInTurn(*terminal_, refused));
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    EXPECT_EQ(testing_support::JqOf(JsonOfTheRun(),
                                    "[(.disks | length), .disks[0].volume, "
                                    ".disks[0].outcome, .disks[0].areas, "
                                    ".disks[0].failure.reason, .status] | @csv"),
              "1,\"V18\",\"not installed\",,\"only volumes 13 to 17 can be installed\",1\n")
        << terminal_->RecordedOutput();
    EXPECT_EQ(Unwrapped(terminal_->Lines()).find("zapok: disk"), std::string::npos)
        << terminal_->Screen();
    EXPECT_EQ(ReadFile(err), "");

    // A run that a failure ended before its first disk: the reason and the DOS error number.
    Start(temp_.path(), temp_.path(), e, {"--json"});
    ASSERT_TRUE(AnswerInTurn(*terminal_, {{"Hit Any Key to Continue", "", "Space"}}));
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    EXPECT_EQ(testing_support::JqOf(JsonOfTheRun(),
                                    "[(.disks | length), .ended.reason, "
                                    ".ended.failure.detail, .ended.failure.error] "
                                    "| @csv"),
              "0,\"the run ended at start-up\",\"C:\\ZAPOK.CFG: not found\",53\n")
        << terminal_->RecordedOutput();
}

TEST_F(InstallerEndToEndTest, TheSameVolumeAgainAsksFirstAndUndoTakesTheDiskOut) {
    const fs::path c = temp_ / "c", e = temp_ / "e";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 17 --areas 2 --files 2");
    const fs::path mwork = c / "BBS" / "MWORK";
    const std::string farea0 = ReadFile(mwork / "FAREA.DAT");
    const std::string users0 = ReadFile(mwork / "USERS.SUP");
    Start(c / "START", c, e);
    std::vector<Answer> steps = testing_support::UpToTheRecordLoops;
    steps.push_back({"Create File Area Index Files Now (Y/n):", "N"});
    steps.push_back({"Add another Night Owl CDROM Disk Now (Y/n)", ""});
    steps.push_back({"Enter Drive letter of CD-ROM to install:", "E"});
    ASSERT_TRUE(AnswerInTurn(*terminal_, steps));
    ASSERT_TRUE(terminal_->WaitForText("Install this Disk Again (y/N):")) << terminal_->Screen();
    const std::string screen = terminal_->Screen();
    EXPECT_NE(screen.find("Night Owl Volume V17 is Already Installed on this BBS!"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("File Areas 2 to 3, Installed 20"), std::string::npos) << screen;
    const std::string farea1 = ReadFile(mwork / "FAREA.DAT");
    // Enter alone is No: nothing is written, and the next question is the next disk's.
    terminal_->SendKeys({"Enter"});
    ASSERT_TRUE(terminal_->WaitForText("Add another Night Owl CDROM Disk Now (Y/n)"));
    terminal_->SendKeys({"N", "Enter"});
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    // The disk declined is begun and not installed: its summary line and standard error say why.
    // A space that falls at the end of a row is not captured, and its row is not seen to go on:
    // the lines are compared without their spaces and ends.
    const auto spaceless = [](std::string text) {
        std::erase(text, ' ');
        std::erase(text, '\n');
        return text;
    };
    const std::string lines = spaceless(Unwrapped(terminal_->Lines()));
    const std::string why =
        spaceless("volume V17 is installed already, as file areas 2 to 3; not installed again");
    EXPECT_NE(lines.find(spaceless("zapok: disk V17 installed: its 2 areas are file areas 2 to 3")),
              std::string::npos)
        << lines;
    const std::size_t declined = lines.find(spaceless("zapok: disk V17 not installed: ") + why);
    EXPECT_NE(declined, std::string::npos) << lines;
    EXPECT_EQ(lines.find(why, declined + why.size()), std::string::npos) << "said once: " << lines;
    EXPECT_TRUE(ReadFile(mwork / "FAREA.DAT") == farea1);
    EXPECT_FALSE(fs::exists(c / "NOPV17" / "QOR3.V17"));

    // The command line of the run with --undo added, started where it was started: the lists
    // go through its drive C.
    const auto undo =
        testing_support::RunProgramCapturing({"env", "-C", (c / "START").string(), ZAPOK_BINARY,
                                              "--drive", "C=" + c.string(), "--undo"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_NE(undo.out.find("zapok: undid disk 1 (volume V17, installed "), std::string::npos)
        << undo.out;
    EXPECT_TRUE(ReadFile(mwork / "FAREA.DAT") == farea0);
    EXPECT_TRUE(ReadFile(mwork / "USERS.SUP") == users0);
    EXPECT_FALSE(fs::exists(c / "NOPV17" / "QOR1.V17"));
    const auto again =
        testing_support::RunProgramCapturing({ZAPOK_BINARY, "--undo", (c / "BBS").string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "zapok: nothing to undo: every disk of the history is undone\n");
}

TEST_F(InstallerEndToEndTest, AltWithALetterIsNeitherEscNorTheLetter) {
    const fs::path c = temp_ / "c", e = temp_ / "e";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 17 --areas 2");
    Start(c / "START", c, e);
    ASSERT_TRUE(terminal_->WaitForText("Enter Drive letter of CD-ROM to install:"))
        << terminal_->Screen();
    // Alt+E and Alt+X, as tmux sends them (Esc and the letter), are not Esc: the run goes on.
    terminal_->SendKeys({"M-e"});
    terminal_->SendKeys({"M-x"});
    terminal_->SendKeys({"E", "Enter"});
    ASSERT_TRUE(terminal_->WaitForText("Enter the Drive Letter to create this directory on:"))
        << terminal_->Screen();
    terminal_->SendKeys({"Escape"});
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
}

// A CD whose volume tag holds a character DOS refuses in a name: the list directory's box says
// so (not that the disk is read-only), nothing is made, and the drive question comes again.
TEST_F(InstallerEndToEndTest, AVolumeTagThatNamesNoDirectoryIsSaidToBeIt) {
    const fs::path c = temp_ / "c", e = temp_ / "e";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 17 --areas 2");
    const fs::path area_list = e / "NIGHT" / "TEXT" / "DIR0";
    std::string text = ReadFile(area_list);
    text.replace(text.find("V17"), 3, "+17");
    testing_support::WriteFile(area_list, text);
    Start(c / "START", c, e);
    ASSERT_TRUE(terminal_->WaitForText("Enter Drive letter of CD-ROM to install:"))
        << terminal_->Screen();
    terminal_->SendKeys({"E", "Enter"});
    ASSERT_TRUE(terminal_->WaitForText("Enter the Drive Letter to create this directory on:"))
        << terminal_->Screen();
    terminal_->SendKeys({"C", "Enter"});
    ASSERT_TRUE(terminal_->WaitForText("C:\\NOP+17 is Not a Valid DOS Name!"))
        << terminal_->Screen();
    EXPECT_TRUE(
        terminal_->WaitForText("The CD's Volume Tag Holds Characters DOS Refuses in a Name."))
        << terminal_->Screen();
    EXPECT_EQ(terminal_->Screen().find("READ ONLY"), std::string::npos) << terminal_->Screen();
    terminal_->SendKeys({"Enter"});
    ASSERT_TRUE(terminal_->WaitUntil([&] {
        return terminal_->Screen().find("Not a Valid DOS Name") == std::string::npos;
    })) << terminal_->Screen();
    ASSERT_TRUE(terminal_->WaitForText("Enter the Drive Letter to create this directory on:"))
        << terminal_->Screen();
    terminal_->SendKeys({"Escape"});
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    EXPECT_FALSE(fs::exists(c / "NOP+17"));
}

// The record of new area `position` as the BBS must see it.
std::string NewAreaRecord(int position, const std::string& area_line, const std::string& tag,
                          int security) {
    bbsformat::FileAreaRecord record;
    // The title is the first 30 characters of the area's line in DIR0 without the spaces at its
    // end. A shorter line is taken whole, since substr stops at the end of the string.
    std::string title = area_line.substr(0, 30);
    while (!title.empty() && title.back() == ' ') title.pop_back();
    char dir[8];
    // The area's directory on the CD: position 1 gives 001A. The position counts within the CD,
    // not within the BBS, so the first area of the second disk is 001A again although it becomes
    // area 8.
    std::snprintf(dir, sizeof dir, "%03dA", position);
    record.SecurityLevel = static_cast<std::int16_t>(security);
    record.WordA = 1;
    record.Title = title;
    record.FilesPath = std::string("E:\\") + dir;
    record.UploadDir = "C:\\UPLOAD";
    // The tag names both the directory and the extension: position 2 of V16 gives
    // C:\NOPV16\QOR2.V16 here and C:\IDX\002A.V16 for the index file below.
    record.ListFilePath = "C:\\NOP" + tag + "\\QOR" + std::to_string(position) + "." + tag;
    record.UploadListPath = "C:\\UPLOAD\\FILES.LST";
    record.WordC = 1;
    record.IndexFilePath = "C:\\IDX\\" + std::string(dir) + "." + tag;
    std::array<std::uint8_t, bbsformat::FileAreaRecordLength> bytes{};
    bbsformat::EncodeFileAreaRecord(record, bytes);
    // Built from the iterators and not from a C string, so that zero bytes within the record are
    // kept and the string has the full record length.
    return std::string(bytes.begin(), bytes.end());
}

// The area lines of the CD's DIR0, without its header line.
std::vector<std::string> AreaLines(const fs::path& cd) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(cd / "NIGHT" / "TEXT" / "DIR0"));
    std::string line;
    // Reads the header line and drops it, so the line of area j ends up at index j - 1.
    std::getline(in, line);
    while (std::getline(in, line)) {
        // getline takes off only the line feed. The carriage return of a DOS line end has to go as
        // well, or it could become part of a short title.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// An index file: one 15-byte record per file of the area directory, in name order.
std::string IndexOf(const fs::path& area_dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(area_dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives the names in no particular order, while the records must be in name
    // order.
    std::sort(names.begin(), names.end());
    std::string index;
    for (const std::string& name : names) {
        // The name ends with a zero byte and is then filled with spaces to 13: A.TXT gives 5
        // characters, the zero and 7 spaces. A full DOS name of 12 characters with its zero just
        // fits. Two zero bytes in front make the record 15 bytes long.
        std::string field = name + '\0';
        field.resize(13, ' ');
        index += std::string(2, '\0') + field;
    }
    return index;
}

// FAREA.DAT and USERS.SUP after `count` new areas at `insert_at` of a BBS of `areas` areas
// and `conferences` conferences.
std::string InsertedUsers(const std::string& users, int conferences, int areas, int insert_at,
                          int count) {
    // A user's record has 10 bytes per conference, then 2 per file area: 3 conferences and 4 areas
    // make 38 bytes. These counts are those before the insertion.
    const std::size_t length = 10 * conferences + 2 * areas;
    std::string result;
    for (std::size_t at = 0; at + length <= users.size(); at += length) {
        const std::string record = users.substr(at, length);
        // The new areas' bytes go in front of those of area `insert_at`. With 3 conferences and
        // position 2 the cut is at 32, and 3 new areas add 6 zero bytes, so 38 become 44.
        // Appending 2 areas at position 8 of 7 then cuts at 44, the end of the record, where the
        // second substr is empty.
        const std::size_t split = 10 * conferences + 2 * (insert_at - 1);
        result += record.substr(0, split) + std::string(2 * count, '\0') + record.substr(split);
    }
    return result;
}

// A file where the upload directory is to be made: the box names it (not a read-only disk),
// the file stays, and the path is asked again.
TEST_F(InstallerEndToEndTest, AFileWhereADirectoryIsToBeMadeIsNamed) {
    const fs::path c = temp_ / "c", e = temp_ / "e";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 17 --areas 2");
    testing_support::WriteFile(c / "UPLOAD", "not a directory");
    Start(c / "START", c, e);
    const std::vector<Answer> answers = {
        {"Enter Drive letter of CD-ROM to install:", "E"},
        {"Enter the Drive Letter to create this directory on:", "C"},
        {"Enter Default File Area Minimum Security Level to use:", "20"},
        {"Enter Default Upload File Area Path to use :", "C:\\UPLOAD"},
        {"Make This Directory (Y/n):", ""},
    };
    ASSERT_TRUE(AnswerInTurn(*terminal_, answers));
    ASSERT_TRUE(terminal_->WaitForText("C:\\UPLOAD is a File, Not a Directory!"))
        << terminal_->Screen();
    EXPECT_TRUE(terminal_->WaitForText("Remove it or Choose Another Path.")) << terminal_->Screen();
    EXPECT_EQ(terminal_->Screen().find("READ ONLY"), std::string::npos) << terminal_->Screen();
    terminal_->SendKeys({"Enter"});
    ASSERT_TRUE(terminal_->WaitUntil([&] {
        return terminal_->Screen().find("Not a Directory") == std::string::npos;
    })) << terminal_->Screen();
    EXPECT_TRUE(terminal_->WaitForText("Enter Default Upload File Area Path to use :"))
        << terminal_->Screen();
    EXPECT_EQ(ReadFile(c / "UPLOAD"), "not a directory");
}

TEST_F(InstallerEndToEndTest, TwoDisksInOneRun) {
    const fs::path c = temp_ / "c", e = temp_ / "e", mwork = c / "BBS" / "MWORK";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 16 --areas 3 --files 4 --seed 1");
    const std::string farea0 = ReadFile(mwork / "FAREA.DAT");
    const std::string users0 = ReadFile(mwork / "USERS.SUP");
    const std::vector<std::string> areas1 = AreaLines(e);
    std::vector<std::string> index1;
    for (int j = 1; j <= 3; ++j) index1.push_back(IndexOf(e / ("00" + std::to_string(j) + "A")));

    Start(c / "START", c, e);
    // First disk: volume 16, its 3 areas inserted at area 2.
    const std::vector<Answer> first_disk = {
        {"Enter Drive letter of CD-ROM to install:", "E"},
        {"Enter the Drive Letter to create this directory on:", "C"},
        {"Enter Default File Area Minimum Security Level to use:", "20"},
        {"Enter Default Upload File Area Path to use :", "C:\\UPLOAD"},
        {"Make This Directory (Y/n):", ""},
        {"Enter Directory for Index Files :", "c:\\idx"},
        {"Make This Directory (Y/n):", "y"},
        {"Select 1 to 5", "2"},
        {"Create File Area Index Files Now (Y/n):", ""},
    };
    ASSERT_TRUE(AnswerInTurn(*terminal_, first_disk));
    ASSERT_TRUE(terminal_->WaitForText("Add another Night Owl CDROM Disk Now (Y/n)"));

    const std::string farea1 = ReadFile(mwork / "FAREA.DAT");
    const std::string users1 = ReadFile(mwork / "USERS.SUP");

    // The operator puts the second disk in: volume 17 with 2 areas, appended behind all 7.
    fs::remove_all(e);
    Generate("cd", e, "--volume 17 --areas 2 --files 3 --seed 2");
    const std::vector<std::string> areas2 = AreaLines(e);
    const std::vector<Answer> second_disk = {
        {"Add another Night Owl CDROM Disk Now (Y/n)", ""},
        {"Enter Drive letter of CD-ROM to install:", "e"},
        {"Enter the Drive Letter to create this directory on:", "c"},
        {"Enter Default File Area Minimum Security Level to use:", ""},  // 20 again
        {"Enter Default Upload File Area Path to use :", ""},
        {"Enter Directory for Index Files :", ""},
        {"Select 1 to 8", "8"},
        {"Create File Area Index Files Now (Y/n):", "N"},
        {"Add another Night Owl CDROM Disk Now (Y/n)", "n"},
    };
    ASSERT_TRUE(AnswerInTurn(*terminal_, second_disk));
    ASSERT_EQ(terminal_->WaitForExit(Milliseconds(20000)), 0) << terminal_->Screen();
    EXPECT_TRUE(terminal_->ModesRestored());

    // After the first disk: old area 1, the CD's areas 1 to 3, old areas 2 to 4.
    std::string expected1 = farea0.substr(0, 1280);
    for (int j = 1; j <= 3; ++j) expected1 += NewAreaRecord(j, areas1[j - 1], "V16", 20);
    expected1 += farea0.substr(1280);
    EXPECT_TRUE(farea1 == expected1) << "FAREA.DAT after the first disk";
    EXPECT_TRUE(users1 == InsertedUsers(users0, 3, 4, 2, 3)) << "USERS.SUP after the first disk";
    for (int j = 1; j <= 3; ++j) {
        EXPECT_TRUE(ReadFile(c / "IDX" / ("00" + std::to_string(j) + "A.V16")) == index1[j - 1])
            << "index of area " << j;
        const std::string list = ReadFile(c / "NOPV16" / ("QOR" + std::to_string(j) + ".V16"));
        EXPECT_GT(list.size(), 0u);
        EXPECT_EQ(list.size() % 78, 0u);
    }

    // After the second disk: its 2 areas behind the 7; the first disk's files are the backups.
    std::string expected2 = farea1;
    for (int j = 1; j <= 2; ++j) expected2 += NewAreaRecord(j, areas2[j - 1], "V17", 20);
    EXPECT_TRUE(ReadFile(mwork / "FAREA.DAT") == expected2) << "FAREA.DAT after the second";
    EXPECT_TRUE(ReadFile(mwork / "FAREA.OLD") == farea1);
    EXPECT_TRUE(ReadFile(mwork / "USERS.SUP") == InsertedUsers(users1, 3, 7, 8, 2));
    EXPECT_TRUE(ReadFile(mwork / "USERS.OLD") == users1);
    EXPECT_FALSE(fs::exists(c / "IDX" / "001A.V17")) << "no index files asked for";
    EXPECT_TRUE(fs::exists(c / "NOPV17" / "QOR2.V17"));
    EXPECT_FALSE(fs::exists(mwork / "TEMP.LST"));
}

}  // namespace

// An update interrupted after a rename, its journal gone: the box says what it found, every row
// of it, and what to put the files right from (the backups that stand), nothing changes, exit 1.
TEST_F(InstallerEndToEndTest, AnUndecidedUpdateNamesTheBackupsToPutRightFrom) {
    const fs::path c = temp_ / "c", e = temp_ / "e", mwork = c / "BBS" / "MWORK";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 15 --areas 2");
    // As a kill after FAREA.NEW was renamed over FAREA.DAT would leave it, the journal lost.
    const std::string users = ReadFile(mwork / "USERS.SUP");
    testing_support::WriteFile(mwork / "FAREA.OLD", "the FAREA.DAT before");
    testing_support::WriteFile(mwork / "USERS.NEW", users + "more");
    testing_support::WriteFile(mwork / "USERS.ZBK", users);
    const std::string farea = ReadFile(mwork / "FAREA.DAT");
    Start(c / "START", c, e);
    ASSERT_TRUE(
        terminal_->WaitForText("The Journal of the Interrupted Update is Missing or Damaged!"))
        << terminal_->Screen();
    // Every row that standard error gives, and advice that names only the files there.
    for (const std::string& row :
         {std::string("ZAPOK.JNL: missing"), std::string("ZAPOK: .HST missing, .HSN missing"),
          "FAREA: .DAT " + std::to_string(farea.size()) + " bytes",
          "USERS: .SUP " + std::to_string(users.size()) + " bytes"}) {
        EXPECT_TRUE(terminal_->WaitForText(row)) << row << "\n" << terminal_->Screen();
    }
    EXPECT_TRUE(terminal_->WaitForText(
        "Zapok Changed Nothing. Put the Files Right by Hand from FAREA.OLD,"))
        << terminal_->Screen();
    EXPECT_TRUE(terminal_->WaitForText("USERS.ZBK, or a Copy, See zapok --check."))
        << terminal_->Screen();
    terminal_->WaitForText("Hit Any Key");
    const std::string screen = terminal_->Screen();
    for (const char* absent : {"USERS.OLD,", "ZAPOK.HSO", "Delete ZAPOK.JNL"}) {
        EXPECT_EQ(screen.find(absent), std::string::npos) << absent << "\n" << screen;
    }
    terminal_->SendKeys({"x"});
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    EXPECT_EQ(ReadFile(mwork / "FAREA.DAT"), farea);
    EXPECT_EQ(ReadFile(mwork / "USERS.SUP"), users);
    EXPECT_EQ(ReadFile(mwork / "FAREA.OLD"), "the FAREA.DAT before");
    EXPECT_EQ(ReadFile(mwork / "USERS.NEW"), users + "more");
}

// MWORK on a file system of its own with room for the BBS files as they are and no more: the
// box says so with both figures before anything is written, and nothing changes.
TEST_F(InstallerEndToEndTest, TooLittleRoomInMworkIsSaidBeforeAnythingIsWritten) {
    const fs::path c = temp_ / "c", e = temp_ / "e", mwork = c / "BBS" / "MWORK";
    const fs::path kept = temp_ / "mwork";
    Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
    Generate("cd", e, "--volume 15 --areas 2");
    fs::rename(mwork, kept);
    fs::create_directory(mwork);
    std::uintmax_t pages = 1;
    for (const auto& entry : fs::directory_iterator(kept))
        pages += (entry.file_size() + 4095) / 4096;
    if (geteuid() != 0 || !testing_support::Succeeds({"mount", "-t", "tmpfs", "-o",
                                                      "size=" + std::to_string(pages * 4096),
                                                      "tmpfs", mwork.string()})) {
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { testing_support::Succeeds({"umount", "-l", at.string()}); }
    } unmount{mwork};
    for (const auto& entry : fs::directory_iterator(kept)) {
        fs::copy_file(entry.path(), mwork / entry.path().filename());
    }
    const std::string farea = ReadFile(mwork / "FAREA.DAT");
    const std::string users = ReadFile(mwork / "USERS.SUP");
    Start(c / "START", c, e);
    ASSERT_TRUE(AnswerInTurn(*terminal_, testing_support::UpToTheInsertionPoint));
    ASSERT_TRUE(terminal_->WaitForText("Not Enough Room in MWORK for the New Files!"))
        << terminal_->Screen();
    EXPECT_TRUE(terminal_->WaitForText("Bytes Needed, 4096 Free: Zapok Changed Nothing."))
        << terminal_->Screen();
    terminal_->WaitForText("Hit Any Key");
    terminal_->SendKeys({"x"});
    EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
    EXPECT_EQ(ReadFile(mwork / "FAREA.DAT"), farea);
    EXPECT_EQ(ReadFile(mwork / "USERS.SUP"), users);
    for (const char* left : {"FAREA.NEW", "USERS.NEW", "ZAPOK.HSN", "ZAPOK.JNL"}) {
        EXPECT_FALSE(fs::exists(mwork / left)) << left;
    }
}

TEST_F(InstallerEndToEndTest, ADirectoryAtANameOfZapoksIsNamedAndNothingChanges) {
    const fs::path c = temp_ / "c", e = temp_ / "e", mwork = c / "BBS" / "MWORK";
    struct Case {
        const char* what;
        const char* directory;  // made in MWORK, with a file in it
        std::vector<Answer> steps;
        const char* box;      // the box's title
        const char* finding;  // a line of the box
    } cases[] = {
        {"the journal's name, at start-up",
         "ZAPOK.JNL",
         {},
         "Something that is NOT a File Stands in MWORK!",
         "ZAPOK.JNL: a directory, not an ordinary file"},
        {"a backup's name, at the commit", "USERS.OLD", testing_support::UpToTheRecordLoops,
         "MWORK\\USERS.OLD is a Directory, NOT a File!",
         "Move it out of MWORK: Zapok Changed Nothing."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(c);
        fs::remove_all(e);
        Generate("bbs", c, "--areas 4 --conferences 3 --users 5");
        Generate("cd", e, "--volume 15 --areas 2");
        fs::create_directory(mwork / k.directory);
        testing_support::WriteFile(mwork / k.directory / "KEEP.TXT", "the sysop's");
        const std::string farea = ReadFile(mwork / "FAREA.DAT");
        const std::string users = ReadFile(mwork / "USERS.SUP");
        Start(c / "START", c, e);
        ASSERT_TRUE(AnswerInTurn(*terminal_, k.steps));
        ASSERT_TRUE(terminal_->WaitForText(k.box)) << terminal_->Screen();
        EXPECT_TRUE(terminal_->WaitForText(k.finding)) << terminal_->Screen();
        EXPECT_EQ(terminal_->Screen().find("READ ONLY"), std::string::npos);
        terminal_->WaitForText("Hit Any Key");
        terminal_->SendKeys({"x"});
        EXPECT_EQ(terminal_->WaitForExit(), 1) << terminal_->Screen();
        EXPECT_NE(Unwrapped(terminal_->Lines()).find("zapok:"), std::string::npos)
            << "a line on standard error";
        EXPECT_EQ(ReadFile(mwork / "FAREA.DAT"), farea);
        EXPECT_EQ(ReadFile(mwork / "USERS.SUP"), users);
        EXPECT_EQ(ReadFile(mwork / k.directory / "KEEP.TXT"), "the sysop's");
        for (const char* left : {"FAREA.NEW", "USERS.NEW", "FAREA.ZBK", "USERS.ZBK"}) {
            EXPECT_FALSE(fs::exists(mwork / left)) << left;
        }
    }
}

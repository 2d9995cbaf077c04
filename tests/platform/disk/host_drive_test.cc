// Host drives: DOS names and aliases of host names, confinement to the drive's root, CD-ROM
// drives, drives that go away, the DOS path of a host directory, file identities and the
// directory lock.
#include "platform/disk/host_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/files.h"
#include "platform/disk/host_calls.h"
#include "platform/disk/host_names.h"
#include "support/machine.h"

namespace {

namespace fs = std::filesystem;
using platform::OpenMode;
using platform::Sharing;
using platform::Status;
using testing_support::MachineTest;
using testing_support::ReadFile;
using testing_support::WriteFile;

class HostDriveTest : public MachineTest {
  protected:
    HostDriveTest() { c_ = MapHardDisk('C'); }

    std::vector<std::string> Find(const std::string& pattern) {
        std::vector<std::string> names;
        std::string name;
        EXPECT_TRUE(fs_.FindFirst(pattern, name).ok());
        while (!name.empty()) {
            names.push_back(name);
            EXPECT_TRUE(fs_.FindNext(name).ok());
        }
        return names;
    }

    std::string ReadDos(const std::string& path) {
        platform::TextReader reader;
        Status status = reader.Open(fs_, path);
        if (!status.ok()) return "status " + std::to_string(status.code());
        std::string line;
        EXPECT_TRUE(reader.ReadLine(line).ok());
        return line;
    }

    int OpenCode(const std::string& path, OpenMode mode = OpenMode::ReadExisting) {
        std::unique_ptr<platform::FileHandle> handle;
        return fs_.Open(path, mode, Sharing::DenyNone, handle).code();
    }

    fs::path c_;
};

TEST(DosNamesTest, AssignsNamesAndAliasesInByteOrder) {
    // Host names in byte order, and the DOS name each one gets.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DIR0", "DIR0"},
        {"LONGFI~1.TXT", "LONGFI~1.TXT"},  // a real name keeps it; aliases skip it
        {"Long File Name.text", "LONGFI~1.TEX"},
        {"README.TXT", "README.TXT"},
        {"a+b", "A_B~1"},
        {"caf\xC3\xA9.txt", "CAF__~1.TXT"},  // bytes DOS cannot show become "_"
        {"dir0", "DIR0~1"},                  // differs only in case from DIR0
        {"file.", "FILE~1"},
        {"longfilename.txt", "LONGFI~2.TXT"},
        {"longfilename2.txt", "LONGFI~3.TXT"},
        {"readme.txt", "README~1.TXT"},
        {"upload", "UPLOAD"},
        {"x.tar.gz", "XTAR~1.GZ"},
    };
    std::vector<std::string> hosts;
    std::vector<std::string> expected;
    for (const auto& [host, dos] : cases) {
        hosts.push_back(host);
        expected.push_back(dos);
    }
    EXPECT_EQ(platform::AssignDosNames(hosts), expected);

    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) many.push_back("longname" + std::to_string(100 + i));
    const std::vector<std::string> names = platform::AssignDosNames(many);
    EXPECT_EQ(names[0], "LONGNA~1");
    EXPECT_EQ(names[9], "LONGN~10");
    EXPECT_EQ(names[11], "LONGN~12");
}

TEST(DosNamesTest, AHundredThousandNamesThatBeginAlikeTakeTheNumbersInTurn) {
    // As a CD of many files of one kind holds them; each name is looked at once, not once per
    // number below its own. A real name of an alias's shape is skipped.
    std::vector<std::string> hosts = {"AFILE~10.TEX"};
    for (int i = 0; i < 100000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "a file with a long name, number %06d.text", i);
        hosts.push_back(name);
    }
    const std::vector<std::string> names = platform::AssignDosNames(hosts);
    EXPECT_EQ(names[1], "AFILEW~1.TEX");
    EXPECT_EQ(names[9], "AFILEW~9.TEX");
    EXPECT_EQ(names[10], "AFILE~11.TEX");
    EXPECT_EQ(names[99], "AFIL~100.TEX");
    EXPECT_EQ(names[999], "AFI~1000.TEX");
    EXPECT_EQ(names[100000], "A~100001.TEX");
}

TEST(DosNamesTest, DosComponentCutsTo83) {
    EXPECT_EQ(platform::DosComponent("longfilename.text"), "LONGFILE.TEX");
    EXPECT_EQ(platform::DosComponent("name."), "NAME");
    EXPECT_EQ(platform::DosComponent("dir*.?"), "DIR*.?");
    EXPECT_TRUE(platform::IsDosName("QOR12.V15"));
    for (const char* bad : {"", ".", "..", "A.", ".A", "TOOLONGNA", "A.ABCD", "A B", "A.B.C", "a",
                            "A*", "A\\B", "A/B"}) {
        EXPECT_FALSE(platform::IsDosName(bad)) << bad;
    }
}

TEST_F(HostDriveTest, HostNamesInAnyCaseAreOneFile) {
    WriteFile(c_ / "bbs" / "MWork" / "farea.dat", "lower\r\n");
    ASSERT_TRUE(fs_.ChangeDirectory("C:\\BBS\\MWORK").ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\BBS\\MWORK");
    EXPECT_EQ(ReadDos("FAREA.DAT"), "lower");
    EXPECT_EQ(Find("*.*"), (std::vector<std::string>{"FAREA.DAT"}));
    // Writing the name in another case replaces that file; no second file appears.
    platform::TextWriter writer;
    ASSERT_TRUE(writer.Open(fs_, "Farea.Dat").ok());
    ASSERT_TRUE(writer.WriteLine("new").ok());
    ASSERT_TRUE(writer.Close().ok());
    EXPECT_EQ(ReadFile(c_ / "bbs" / "MWork" / "farea.dat"), "new\r\n");
    EXPECT_EQ(fs::directory_iterator(c_ / "bbs" / "MWork")->path().filename(), "farea.dat");
    EXPECT_EQ(std::distance(fs::directory_iterator(c_ / "bbs" / "MWork"), {}), 1);
    // New names are upper case.
    ASSERT_TRUE(writer.Open(fs_, "temp.lst").ok());
    ASSERT_TRUE(writer.Close().ok());
    EXPECT_TRUE(fs::exists(c_ / "bbs" / "MWork" / "TEMP.LST"));
}

TEST_F(HostDriveTest, AliasesOpenTheirFiles) {
    WriteFile(c_ / "Night Owl" / "README.TXT", "upper\r\n");
    WriteFile(c_ / "Night Owl" / "readme.txt", "lower\r\n");
    WriteFile(c_ / "Night Owl" / "Long File Name.text", "long\r\n");
    WriteFile(c_ / "Night Owl" / ".hidden", "x");
    fs::create_directories(c_ / "Night Owl" / "Sub Dir");
    EXPECT_EQ(Find("C:\\NIGHTO~1\\*.*"),
              (std::vector<std::string>{"LONGFI~1.TEX", "README.TXT", "README~1.TXT"}));
    EXPECT_EQ(ReadDos("C:\\NIGHTO~1\\README.TXT"), "upper");
    EXPECT_EQ(ReadDos("C:\\nighto~1\\readme~1.txt"), "lower");
    EXPECT_EQ(ReadDos("C:\\NIGHTO~1\\LONGFI~1.TEX"), "long");
    ASSERT_TRUE(fs_.ChangeDirectory("C:\\NIGHTO~1\\SUBDIR~1").ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\NIGHTO~1\\SUBDIR~1");
    // An alias names the file for delete and rename as well.
    ASSERT_TRUE(fs_.Rename("C:\\NIGHTO~1\\README~1.TXT", "C:\\NIGHTO~1\\LOWER.TXT").ok());
    EXPECT_EQ(ReadFile(c_ / "Night Owl" / "LOWER.TXT"), "lower\r\n");
    ASSERT_TRUE(fs_.Delete("C:\\NIGHTO~1\\LONGFI~1.TEX").ok());
    EXPECT_FALSE(fs::exists(c_ / "Night Owl" / "Long File Name.text"));
    // The dot-file has no DOS name at all.
    EXPECT_EQ(OpenCode("C:\\NIGHTO~1\\HIDDEN"), 53);
}

TEST_F(HostDriveTest, RenameAndLinkRefuseAnExistingName) {
    WriteFile(c_ / "FAREA.DAT", "new");
    WriteFile(c_ / "farea.old", "old");
    EXPECT_EQ(fs_.Rename("C:\\FAREA.DAT", "C:\\FAREA.OLD").code(), 58);
    EXPECT_EQ(fs_.Link("C:\\FAREA.DAT", "C:\\Farea.Old").code(), 58);
    EXPECT_EQ(fs_.Rename("C:\\FAREA.DAT", "C:\\NOPE\\FAREA.DAT").code(), 76);
    ASSERT_TRUE(fs_.Delete("C:\\FAREA.OLD").ok());
    ASSERT_TRUE(fs_.Link("C:\\FAREA.DAT", "C:\\FAREA.OLD").ok());
    EXPECT_EQ(ReadFile(c_ / "FAREA.OLD"), "new");
    EXPECT_EQ(ReadFile(c_ / "FAREA.DAT"), "new");
    ASSERT_TRUE(fs_.MakeDirectory("C:\\SAVE").ok());
    ASSERT_TRUE(fs_.Rename("C:\\farea.dat", "C:\\save\\farea.bak").ok());
    EXPECT_EQ(ReadFile(c_ / "SAVE" / "FAREA.BAK"), "new");
    EXPECT_TRUE(fs_.SyncDirectory("C:\\SAVE").ok());
    EXPECT_EQ(fs_.SyncDirectory("C:\\NOPE").code(), 76);
}

TEST_F(HostDriveTest, NoPathLeavesTheDriveRoot) {
    const fs::path outside = temp_ / "outside";
    WriteFile(outside / "SECRET.TXT", "secret\r\n");
    WriteFile(temp_ / "SECRET.TXT", "secret\r\n");  // next to the root of C
    WriteFile(c_ / "BBS" / "FILE.TXT", "inside\r\n");
    fs::create_directory_symlink(outside, c_ / "OUT");            // absolute
    fs::create_symlink("../outside/SECRET.TXT", c_ / "REL.TXT");  // relative
    fs::create_symlink(outside / "NEW.TXT", c_ / "NEW.TXT");      // dangling
    fs::create_symlink("BBS/FILE.TXT", c_ / "INSIDE.TXT");        // stays in

    EXPECT_EQ(ReadDos("C:\\..\\SECRET.TXT"), "status 53");  // ".." stops at the root
    EXPECT_EQ(ReadDos("C:\\BBS\\..\\..\\..\\BBS\\FILE.TXT"), "inside");
    EXPECT_EQ(fs_.ChangeDirectory("C:\\OUT").code(), 76);
    EXPECT_EQ(ReadDos("C:\\OUT\\SECRET.TXT"), "status 76");
    EXPECT_EQ(ReadDos("C:\\REL.TXT"), "status 53");
    EXPECT_NE(OpenCode("C:\\NEW.TXT", OpenMode::ReadWriteCreate), 0);
    EXPECT_FALSE(fs::exists(outside / "NEW.TXT"));
    EXPECT_EQ(ReadDos("C:\\INSIDE.TXT"), "inside");
    EXPECT_EQ(Find("C:\\*.*"), (std::vector<std::string>{"INSIDE.TXT"}));
    ASSERT_TRUE(fs_.ChangeDirectory("C:\\..\\..").ok());
    EXPECT_EQ(fs_.CurrentDirectory(), "C:\\");

    // The drive itself refuses components that are no DOS names, whoever hands them in.
    platform::Drive* drive = fs_.DriveOf('C');
    std::unique_ptr<platform::FileHandle> handle;
    EXPECT_EQ(
        drive->Open({"..", "SECRET.TXT"}, OpenMode::ReadExisting, Sharing::DenyNone, handle).code(),
        76);
    EXPECT_EQ(drive
                  ->Open({"..", "outside", "SECRET.TXT"}, OpenMode::ReadExisting, Sharing::DenyNone,
                         handle)
                  .code(),
              76);
    EXPECT_EQ(
        drive->Open({"OUT/../../SECRET.TXT"}, OpenMode::ReadWriteCreate, Sharing::DenyNone, handle)
            .code(),
        75);
    EXPECT_EQ(drive->CheckDirectory({"/"}).code(), 76);
    EXPECT_EQ(drive
                  ->Open({(outside / "SECRET.TXT").string()}, OpenMode::ReadExisting,
                         Sharing::DenyNone, handle)
                  .code(),
              53);
}

TEST_F(HostDriveTest, CdRomRefusesEveryChange) {
    const fs::path d = MapCdRom('D');
    WriteFile(d / "NIGHT" / "TEXT" / "DIR0", "areas\r\n");
    ASSERT_TRUE(fs_.ChangeDirectory("D:\\NIGHT\\TEXT").ok());
    EXPECT_EQ(ReadDos("D:DIR0"), "areas");
    struct Case {
        const char* what;
        Status status;
    };
    const Case cases[] = {
        {"create", Status::Error(OpenCode("D:NEW", OpenMode::ReadWriteCreate), "")},
        {"truncate", Status::Error(OpenCode("D:DIR0", OpenMode::ReadWriteTruncate), "")},
        {"create new", Status::Error(OpenCode("D:DIR0", OpenMode::CreateNew), "")},
        {"delete", fs_.Delete("D:DIR0")},
        {"rename", fs_.Rename("D:DIR0", "D:DIR9")},
        {"link", fs_.Link("D:DIR0", "D:DIR9")},
        {"mkdir", fs_.MakeDirectory("D:\\NEW")},
        {"sync", fs_.SyncDirectory("D:\\")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status.code(), 75);
    }
    // A record file opens for reading; writing to it fails.
    platform::RecordFile file;
    ASSERT_TRUE(file.Open(fs_, "D:DIR0", 7, Sharing::DenyWrite).ok());
    std::vector<std::uint8_t> record(7);
    ASSERT_TRUE(file.Read(1, record).ok());
    EXPECT_EQ(std::string(record.begin(), record.end()), "areas\r\n");
    ASSERT_TRUE(file.Write(1, record).ok());  // buffered
    EXPECT_EQ(file.Close().code(), 75);
    EXPECT_EQ(ReadFile(d / "NIGHT" / "TEXT" / "DIR0"), "areas\r\n");
}

TEST_F(HostDriveTest, DriveWithoutItsDirectoryIsNotReady) {
    const fs::path d = MapCdRom('D');
    WriteFile(d / "DIR0", "x");
    fs::remove_all(d);
    std::string name;
    EXPECT_EQ(fs_.ChangeDirectory("D:\\").code(), 71);
    EXPECT_EQ(fs_.FindFirst("D:\\*.*", name).code(), 71);
    EXPECT_EQ(OpenCode("D:\\DIR0"), 71);
    EXPECT_EQ(fs_.CheckDirectory("D:\\").code(), 71);
    EXPECT_TRUE(fs_.SelectDrive('D').ok());
    WriteFile(d / "DIR0", "back\r\n");  // the medium is back
    EXPECT_EQ(ReadDos("D:\\DIR0"), "back");
}

// An operation takes the root as its start found it; the next one looks again, also after an
// operation that spans several steps (a file put in place) or that found the drive not ready.
TEST_F(HostDriveTest, EachOperationFindsTheRootAsItIsThen) {
    const auto write = [&](const char* text) {
        platform::TextWriter writer;
        Status status = writer.Open(fs_, "C:\\OUT.TXT");
        if (status.ok()) status = writer.WriteLine(text);
        return status.ok() ? writer.Close() : status;
    };
    ASSERT_TRUE(write("first").ok());
    fs::rename(c_, temp_ / "c-before");
    EXPECT_EQ(write("lost").code(), 71);
    EXPECT_EQ(OpenCode("C:\\OUT.TXT"), 71);
    fs::create_directory(c_);
    WriteFile(c_ / "OUT.TXT", "second\r\n");
    EXPECT_EQ(ReadDos("C:\\OUT.TXT"), "second");
    ASSERT_TRUE(write("third").ok());
    EXPECT_EQ(ReadFile(c_ / "OUT.TXT"), "third\r\n");
    EXPECT_EQ(ReadFile(temp_ / "c-before" / "OUT.TXT"), "first\r\n");
    EXPECT_FALSE(fs::exists(temp_ / "c-before" / "OUT.$$$"));
}

TEST_F(HostDriveTest, DosPathOfHostDirectory) {
    fs::create_directories(c_ / "bbs" / "Night Owl");
    fs::create_directories(c_ / ".config");
    fs::create_directory_symlink(c_, temp_ / "c-link");
    struct Case {
        fs::path directory;
        int code;
        platform::DrivePath path;
    };
    const std::vector<Case> cases = {
        {c_, 0, {}},
        {c_ / "bbs" / "Night Owl", 0, {"BBS", "NIGHTO~1"}},
        {temp_ / "c-link" / "bbs", 0, {"BBS"}},
        {c_ / "bbs" / ".." / "bbs", 0, {"BBS"}},
        {temp_.path(), 76, {}},
        {c_ / "nope", 76, {}},
        {c_ / ".config", 76, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.string());
        platform::DrivePath path = {"stale"};
        EXPECT_EQ(platform::DosPathOfHostDirectory(c_.string(), c.directory.string(), path).code(),
                  c.code);
        if (c.code == 0) {
            EXPECT_EQ(path, c.path);
        }
    }
    // A root whose name starts like another directory's is not a prefix of it.
    fs::create_directories(temp_ / "CX");
    platform::DrivePath path;
    EXPECT_EQ(platform::DosPathOfHostDirectory(c_.string(), (temp_ / "CX").string(), path).code(),
              76);
}

}  // namespace

namespace {

using platform::FileIdentity;

TEST_F(HostDriveTest, IdentitiesTellWhichFileANameLeadsToAndWhetherItChanged) {
    WriteFile(c_ / "FAREA.DAT", "areas");
    FileIdentity named, open, now;
    ASSERT_TRUE(fs_.Identify("C:\\FAREA.DAT", named).ok());
    EXPECT_EQ(named.kind, FileIdentity::File);
    EXPECT_EQ(named.length, 5u);
    EXPECT_TRUE(named.replaceable);
    platform::StreamFile file;
    ASSERT_TRUE(file.Open(fs_, "C:\\FAREA.DAT", OpenMode::ReadExisting, Sharing::DenyNone).ok());
    ASSERT_TRUE(file.Identify(open).ok());
    EXPECT_TRUE(open.Unchanged(named));

    // Appended to by a program that takes no lock: the same file, changed.
    std::ofstream(c_ / "FAREA.DAT", std::ios::app) << "+";
    ASSERT_TRUE(fs_.Identify("c:\\farea.dat", now).ok());
    EXPECT_TRUE(now.SameFile(named));
    EXPECT_FALSE(now.Unchanged(named));
    // Saved anew and renamed over it: another file.
    WriteFile(c_ / "NEW.TMP", "areas+");
    fs::rename(c_ / "NEW.TMP", c_ / "FAREA.DAT");
    ASSERT_TRUE(fs_.Identify("C:\\FAREA.DAT", now).ok());
    EXPECT_FALSE(now.SameFile(named));
    EXPECT_EQ(now.length, 6u);

    // What else a name can hold.
    fs::create_directory(c_ / "MWORK");
    ASSERT_EQ(mkfifo((c_ / "PIPE").c_str(), 0600), 0);
    fs::create_symlink("/etc/passwd", c_ / "OUT");
    struct Case {
        const char* path;
        FileIdentity::Kind kind;
    };
    for (const Case& c :
         {Case{"C:\\MWORK", FileIdentity::Directory}, Case{"C:\\", FileIdentity::Directory},
          Case{"C:\\PIPE", FileIdentity::Other}, Case{"C:\\OUT", FileIdentity::Other},
          Case{"C:\\NONE.DAT", FileIdentity::Missing}}) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(fs_.Identify(c.path, now).ok());
        EXPECT_EQ(now.kind, c.kind);
    }
    EXPECT_EQ(fs_.Identify("C:\\NODIR\\FAREA.DAT", now).code(), platform::PathNotFound);
}

TEST_F(HostDriveTest, IdentitiesTellAFileOrDirectoryThatCannotBeReplaced) {
    WriteFile(c_ / "USERS.SUP", "users");
    fs::create_directory(c_ / "MWORK");
    const auto chattr = [&](const std::string& flags, const char* name) {
        return testing_support::Chattr(flags, c_ / name);
    };
    if (!chattr("+i", "USERS.SUP")) GTEST_SKIP() << "chattr +i does not work in " << c_;
    FileIdentity identity;
    ASSERT_TRUE(fs_.Identify("C:\\USERS.SUP", identity).ok());
    EXPECT_FALSE(identity.replaceable) << "immutable";
    ASSERT_TRUE(chattr("-i", "USERS.SUP"));
    ASSERT_TRUE(chattr("+a", "MWORK"));
    ASSERT_TRUE(fs_.Identify("C:\\MWORK", identity).ok());
    EXPECT_FALSE(identity.replaceable) << "append-only directory";
    ASSERT_TRUE(chattr("-a", "MWORK"));
    fs::permissions(c_ / "MWORK", fs::perms::owner_write, fs::perm_options::remove);
    ASSERT_TRUE(fs_.Identify("C:\\MWORK", identity).ok());
    // Root may write into a directory without write permission; anyone else may not.
    EXPECT_EQ(identity.replaceable, geteuid() == 0);
    fs::permissions(c_ / "MWORK", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(HostDriveTest, TheDirectoryLockIsNoFileAndNoDeletionFreesIt) {
    fs::create_directory(c_ / "MWORK");
    WriteFile(c_ / "MWORK" / "FAREA.DAT", "areas");
    std::unique_ptr<platform::DirectoryLock> first, second;
    ASSERT_TRUE(fs_.LockDirectory("C:\\MWORK", true, first).ok());
    EXPECT_EQ(Find("C:\\MWORK\\*.*"), std::vector<std::string>{"FAREA.DAT"});
    // Locks belong to opens: a second open is refused as another process is.
    EXPECT_EQ(fs_.LockDirectory("C:\\MWORK", true, second).code(), platform::PermissionDenied);
    EXPECT_EQ(fs_.LockDirectory("C:\\MWORK", false, second).code(), platform::PermissionDenied);
    fs::remove(c_ / "MWORK" / "FAREA.DAT");
    EXPECT_EQ(fs_.LockDirectory("C:\\MWORK", true, second).code(), platform::PermissionDenied);
    first.reset();
    // Shared holds (a test by zapok --check) admit each other, and keep an exclusive one out.
    ASSERT_TRUE(fs_.LockDirectory("C:\\MWORK", false, first).ok());
    ASSERT_TRUE(fs_.LockDirectory("C:\\MWORK", false, second).ok());
    std::unique_ptr<platform::DirectoryLock> third;
    EXPECT_EQ(fs_.LockDirectory("C:\\MWORK", true, third).code(), platform::PermissionDenied);
    first.reset();
    second.reset();
    EXPECT_TRUE(fs_.LockDirectory("C:\\MWORK", true, third).ok());
    EXPECT_TRUE(fs::is_empty(c_ / "MWORK"));
    EXPECT_EQ(fs_.LockDirectory("C:\\NONE", true, third).code(), platform::PathNotFound);
}

}  // namespace

// What drive C shows of the directory `dir` (a DOS path below its root), name by name with the
// host file each name opens, as a drive made afresh lists it and as drive C (with the
// listings it kept) opens each name.
class KeptListingTest : public HostDriveTest {
  protected:
    using View = std::vector<std::pair<std::string, std::string>>;

    static std::string Contents(platform::Drive& drive, const platform::DrivePath& path) {
        std::unique_ptr<platform::FileHandle> handle;
        Status status = drive.Open(path, OpenMode::ReadExisting, Sharing::DenyNone, handle);
        if (!status.ok()) return "status " + std::to_string(status.code());
        std::vector<std::uint8_t> bytes(64);
        std::size_t got = 0;
        EXPECT_TRUE(handle->ReadAt(0, bytes, got).ok());
        return std::string(bytes.begin(), bytes.begin() + static_cast<long>(got));
    }

    // Each name as a fresh drive sees it, and what the fresh drive and drive C open by it.
    void ExpectSameView(const std::string& dir) {
        const std::unique_ptr<platform::Drive> fresh = platform::MakeHostDrive(c_.string(), false);
        std::vector<platform::DirEntry> entries;
        ASSERT_TRUE(fresh->List({dir}, entries).ok());
        for (const platform::DirEntry& entry : entries) {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(Contents(*fs_.DriveOf('C'), {dir, entry.name}),
                      Contents(*fresh, {dir, entry.name}));
        }
    }

    // A host file whose contents are its own host name.
    void Plant(const std::string& dir, const std::string& host) {
        WriteFile(c_ / dir / host, host);
    }

    std::unique_ptr<platform::FileHandle> handle_;
};

TEST_F(KeptListingTest, TheDrivesOwnChangesKeepEveryNameLeadingToItsFile) {
    for (const char* host : {"LONGDI~1", "longdirectory", "longdirectorz", "readme.txt", "a b"}) {
        Plant("AREA", host);
    }
    // Each step changes names through the drive; after it every name opens what a drive that
    // lists the directory afresh opens by it (aliases renumbered, spellings coming forward).
    const std::vector<std::pair<std::string, std::function<Status()>>> steps = {
        {"a new name",
         [&] {
             return fs_.Open("C:\\AREA\\NEW.TXT", OpenMode::CreateNew, Sharing::DenyNone, handle_);
         }},
        {"a real name that aliases skipped, deleted",
         [&] { return fs_.Delete("C:\\AREA\\LONGDI~1"); }},
        {"a real name of an alias's shape",
         [&] { return fs_.Rename("C:\\AREA\\NEW.TXT", "C:\\AREA\\LONGDI~3"); }},
        {"an aliased file deleted", [&] { return fs_.Delete("C:\\AREA\\AB~1"); }},
        {"another spelling's name freed",
         [&] { return fs_.Rename("C:\\AREA\\README.TXT", "C:\\AREA\\R.TXT"); }},
        {"the name made anew",
         [&] {
             return fs_.Open("C:\\AREA\\README.TXT", OpenMode::CreateNew, Sharing::DenyNone,
                             handle_);
         }},
        {"a work name replaced over a real one",
         [&] {
             Status status =
                 fs_.Open("C:\\AREA\\R.$$$", OpenMode::CreateNew, Sharing::DenyNone, handle_);
             return status.ok() ? fs_.Replace("C:\\AREA\\R.$$$", "C:\\AREA\\R.TXT") : status;
         }},
        {"a link", [&] { return fs_.Link("C:\\AREA\\R.TXT", "C:\\AREA\\LINKED"); }},
        {"a directory", [&] { return fs_.MakeDirectory("C:\\AREA\\SUB"); }},
    };
    ExpectSameView("AREA");
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        handle_.reset();
        ASSERT_TRUE(step().ok());
        ExpectSameView("AREA");
    }
    EXPECT_EQ(Find("C:\\AREA\\*.*"), (std::vector<std::string>{"LINKED", "LONGDI~1", "LONGDI~2",
                                                               "LONGDI~3", "R.TXT", "README.TXT"}));
    EXPECT_EQ(Contents(*fs_.DriveOf('C'), {"AREA", "LONGDI~2"}), "longdirectorz");
}

TEST_F(KeptListingTest, WhatAnotherProgramChangesBetweenStepsIsSeen) {
    Plant("AREA", "long file one");
    ASSERT_EQ(OpenCode("C:\\AREA\\NEW.TXT"), 53);  // a lookup that lists and keeps AREA
    Plant("AREA", "new.txt");
    Plant("AREA", "long file bee");
    EXPECT_EQ(ReadDos("C:\\AREA\\NEW.TXT"), "new.txt");
    EXPECT_EQ(ReadDos("C:\\AREA\\LONGFI~1"), "long file bee");
    // A name that another program took is not written through by a create.
    EXPECT_EQ(OpenCode("C:\\AREA\\NEW.TXT", OpenMode::CreateNew), 58);
    fs::remove(c_ / "AREA" / "new.txt");
    EXPECT_EQ(OpenCode("C:\\AREA\\NEW.TXT"), 53);
}

// Counts the directories that the drive opens for reading, which is how it lists them.
int directory_reads = 0;
platform::HostCallTable CountingCalls() {
    platform::HostCallTable table = platform::DirectHostCalls();
    table.open_beneath = [](int root, const char* path, int flags, mode_t mode) {
        if ((flags & O_DIRECTORY) != 0 && (flags & O_PATH) == 0) ++directory_reads;
        return platform::DirectHostCalls().open_beneath(root, path, flags, mode);
    };
    return table;
}

TEST_F(KeptListingTest, MakingManyNamesInALargeDirectoryListsItOnce) {
    fs::create_directories(c_ / "INDEX");
    for (int i = 0; i < 2000; ++i) Plant("INDEX", "other" + std::to_string(i) + ".idx");
    const platform::HostCallTable counting = CountingCalls();
    platform::UseHostCalls(&counting);
    directory_reads = 0;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "C:\\INDEX\\A" + std::to_string(i);
        platform::RecordFile index;
        Status status = index.Create(fs_, name + ".IDX", 15, Sharing::DenyWrite);
        if (status.ok()) status = index.Close();
        EXPECT_TRUE(status.ok()) << name;
    }
    platform::UseHostCalls(nullptr);
    EXPECT_LE(directory_reads, 2);
    EXPECT_EQ(Find("C:\\INDEX\\A*.IDX").size(), 100u);
}

TEST_F(KeptListingTest, ALargeDirectoryAnswersOtherSpellingsWithoutAListing) {
    // Large enough that a missing name's other spellings are looked up one by one.
    fs::create_directories(c_ / "BIG");
    for (int i = 0; i < 4000; ++i) Plant("BIG", "O" + std::to_string(100000 + i) + ".V16");
    for (const char* host : {"qor1.v17", "Qor1.V17", "aBC.TXT", "new.txt", "long file one"}) {
        Plant("BIG", host);
    }
    ASSERT_EQ(mkfifo((c_ / "BIG" / "Abc.txt").c_str(), 0644), 0);
    const platform::HostCallTable counting = CountingCalls();
    platform::UseHostCalls(&counting);
    directory_reads = 0;
    // The first spelling in byte order owns the name; what is no file or directory owns none.
    EXPECT_EQ(ReadDos("C:\\BIG\\QOR1.V17"), "Qor1.V17");
    EXPECT_EQ(ReadDos("C:\\BIG\\ABC.TXT"), "aBC.TXT");
    // A name that another spelling holds is not created over; one without letters has none.
    EXPECT_EQ(OpenCode("C:\\BIG\\NEW.TXT", OpenMode::CreateNew), 58);
    EXPECT_EQ(OpenCode("C:\\BIG\\123.456"), 53);
    EXPECT_EQ(OpenCode("C:\\BIG\\123.456", OpenMode::CreateNew), 0);
    // A name found missing is known so until the directory changes: the drive's own change
    // keeps that true, another program's is seen.
    EXPECT_EQ(OpenCode("C:\\BIG\\ZED.TXT"), 53);
    ASSERT_TRUE(fs_.Rename("C:\\BIG\\123.456", "C:\\BIG\\ZED.TXT").ok());
    EXPECT_EQ(OpenCode("C:\\BIG\\ZED.TXT"), 0);
    EXPECT_EQ(OpenCode("C:\\BIG\\YOU.TXT"), 53);
    Plant("BIG", "you.txt");
    EXPECT_EQ(ReadDos("C:\\BIG\\YOU.TXT"), "you.txt");
    EXPECT_EQ(directory_reads, 0);
    // An alias is found through the listing, as in any directory.
    EXPECT_EQ(ReadDos("C:\\BIG\\LONGFI~1"), "long file one");
    platform::UseHostCalls(nullptr);
    EXPECT_EQ(directory_reads, 1);
    EXPECT_TRUE(fs::exists(c_ / "BIG" / "ZED.TXT"));
}

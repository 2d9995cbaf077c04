// The ISO 9660 image drive on images that genisoimage and xorriso make at test time from small
// trees: names as DOS sees them, directory order, file contents byte for byte, the refusal of
// every write, images that cannot be used, and damaged images made by patching bytes.
#include "platform/cdimage/iso_image_drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cdimage/iso9660_reader.h"
#include "platform/disk/dos_names.h"
#include "support/host.h"
#include "support/image_drive.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::MakeImage;
using testing_support::Names;
using testing_support::Path;
using testing_support::Pattern;
using testing_support::ReadAll;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The CD tree of every image: host path below the root -> contents. The NAMES folder holds
// names that only Rock Ridge and Joliet keep; each file there holds its own name.
const std::map<std::string, std::string>& CdTree() {
    // Built once, on the first call, and shared by the tests, so the returned reference stays
    // valid. The pattern sizes are no multiples of the 2048-byte sector (5000 is two sectors and
    // 904 bytes), so reads must stop inside a last sector; DIR2 covers the file with no data at
    // all.
    static const std::map<std::string, std::string> tree = {
        {"NIGHT/TEXT/DIR0", "001A Utilities\r\n002B Games\r\n"},
        {"NIGHT/TEXT/DIR1", Pattern(5000, 1)},
        {"NIGHT/TEXT/DIR2", ""},
        {"001A/PROG1.ZIP", Pattern(70001, 2)},
        {"001A/README.TXT", "Read me.\r\n"},
        {"002B/BIG.BIN", Pattern(300000, 3)},
        {"NAMES/readme.txt", "readme.txt"},
        {"NAMES/longfilename.text", "longfilename.text"},
        {"NAMES/longfilebox.text", "longfilebox.text"},
        {"NAMES/Zeta.txt", "Zeta.txt"},
        {"NAMES/alpha.txt", "alpha.txt"},
        {"NAMES/secret.txt", "secret.txt"},
    };
    return tree;
}

// Gives each test a temporary folder of its own with the CD tree already written in it. A test
// then calls Image() to pack that tree, and may change the tree first or between two calls.
class IsoImageTest : public ::testing::Test {
  protected:
    IsoImageTest() {
        for (const auto& [name, bytes] : CdTree()) WriteFile(tree_ / name, bytes);
    }

    // Packs the tree as it is at the moment of the call. A test that needs two images at once must
    // pass a second name, since both would otherwise go to cd.iso.
    fs::path Image(const std::string& command, const std::string& name = "cd.iso") {
        fs::path image = temp_.path() / name;
        MakeImage(command, tree_, image);
        return image;
    }

    // Must stay declared above tree_, whose initializer calls temp_.path(): members are
    // initialized in the order of their declaration.
    TempFolder temp_;
    fs::path tree_ = temp_.path() / "tree";
};

// MakeImage fills in {image} and {tree}. Without -R and -J the image has only the short ISO 9660
// names, and -no-pad keeps the file from growing past its volume, which the tests of sizes and
// block numbers below count on.
constexpr const char* PlainImage =
    "genisoimage -quiet -no-pad -hidden secret.txt -o {image} {tree}";

// One way of writing the CD tree, with the listing of NAMES that the drive must show for it.
struct ImageKind {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores only.
    const char* label;
    const char* command;
    // The NAMES folder as "DOSNAME=long name" in listing order.
    std::vector<std::string> names;
};

// Joins the fixture with a parameter, so the test body runs once for each ImageKind below.
class IsoImageKindTest : public IsoImageTest, public ::testing::WithParamInterface<ImageKind> {};

// Aliases go to the long names in byte order: longfilebox before longfilename.
const std::vector<std::string> RockRidgeNames = {
    "ALPHA.TXT=alpha.txt", "LONGFI~1.TEX=longfilebox.text", "LONGFI~2.TEX=longfilename.text",
    "README.TXT=readme.txt", "ZETA.TXT=Zeta.txt"};

INSTANTIATE_TEST_SUITE_P(
    Writers, IsoImageKindTest,
    ::testing::Values(
        ImageKind{"plain",
                  PlainImage,
                  {"ALPHA.TXT=alpha.txt", "LONGF000.TEX=longfilebox.text",
                   "LONGFILE.TEX=longfilename.text", "README.TXT=readme.txt", "ZETA.TXT=Zeta.txt"}},
        ImageKind{"rock_ridge",
                  "genisoimage -quiet -no-pad -R -hidden secret.txt -o {image} {tree}",
                  RockRidgeNames},
        // The Joliet tree is in the order of its UCS-2 names: upper case first.
        ImageKind{"joliet",
                  "genisoimage -quiet -no-pad -J -hidden secret.txt -o {image} {tree}",
                  {"ZETA.TXT=Zeta.txt", "ALPHA.TXT=alpha.txt", "LONGFI~1.TEX=longfilebox.text",
                   "LONGFI~2.TEX=longfilename.text", "README.TXT=readme.txt"}},
        ImageKind{"rock_ridge_and_joliet",
                  "genisoimage -quiet -no-pad -R -J -hidden secret.txt -o {image} {tree}",
                  RockRidgeNames},
        // (xorriso sets no hidden flags.)
        ImageKind{"xorriso_mkisofs",
                  "xorriso -as mkisofs -quiet -no-pad -R -J -o {image} {tree}",
                  {"ALPHA.TXT=alpha.txt", "LONGFI~1.TEX=longfilebox.text",
                   "LONGFI~2.TEX=longfilename.text", "README.TXT=readme.txt",
                   "SECRET.TXT=secret.txt", "ZETA.TXT=Zeta.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_P(IsoImageKindTest, ShowsDosNamesInImageOrderAndReadsFilesByteForByte) {
    std::string problem;
    std::unique_ptr<Drive> drive = MakeIsoImageDrive(Image(GetParam().command), problem);
    // An empty problem means that the image was accepted. Going on after a failure would only bury
    // the reason under later errors.
    ASSERT_EQ(problem, "");
    EXPECT_TRUE(drive->IsCdRom());
    EXPECT_TRUE(drive->Ready().ok());

    // Names marks a directory by a backslash at its end.
    EXPECT_EQ(Names(*drive, ""),
              (std::vector<std::string>{"001A\\", "002B\\", "NAMES\\", "NIGHT\\"}));
    EXPECT_EQ(Names(*drive, "NIGHT\\TEXT"), (std::vector<std::string>{"DIR0", "DIR1", "DIR2"}));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(drive->List(Path("001A"), entries).ok());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "PROG1.ZIP");
    // The exact length in bytes, not rounded up to the 35 sectors that the file takes.
    EXPECT_EQ(entries[0].size, 70001u);
    EXPECT_FALSE(entries[0].directory);

    std::vector<std::string> names;
    // Each file in NAMES holds its host name, so reading it through its DOS name shows which file
    // an alias really opens. An alias swapped between the two long names would be caught here even
    // if the listing looked right.
    for (const std::string& name : Names(*drive, "NAMES")) {
        std::string bytes;
        Status read = ReadAll(*drive, "NAMES\\" + name, 4096, bytes);
        EXPECT_TRUE(read.ok()) << name << ": " << read.detail();
        names.push_back(name + "=" + bytes);
    }
    // Compares the order of the listing and the pairing of names in one step, and so also that
    // secret.txt is missing where it is flagged hidden.
    EXPECT_EQ(names, GetParam().names);

    for (const auto& [host_name, expected] : CdTree()) {
        // These host names are not the DOS names, and the loop above has read the files already.
        if (host_name.starts_with("NAMES/")) continue;
        std::string dos_path = host_name;
        std::replace(dos_path.begin(), dos_path.end(), '/', '\\');
        // 1000 does not divide a sector, so some reads cross a border: the third covers bytes 2000
        // to 2999, across 2048. 2048 reads whole sectors, and 65536 asks for 32 sectors at a time
        // and for more than the small files hold.
        for (std::size_t chunk : {1000u, 2048u, 65536u}) {
            SCOPED_TRACE(dos_path + " in reads of " + std::to_string(chunk));
            std::string bytes;
            Status read = ReadAll(*drive, dos_path, chunk, bytes);
            ASSERT_TRUE(read.ok()) << read.detail();
            // EXPECT_TRUE keeps up to 300000 bytes of binary data out of the output when the
            // contents differ.
            EXPECT_TRUE(bytes == expected);
        }
    }
}

TEST_F(IsoImageTest, XorrisoNativeImageWithLongIsoNames) {
    // xorriso's own mode writes ISO 9660 names longer than 8.3 next to the Rock Ridge names.
    std::string problem;
    std::unique_ptr<Drive> drive =
        MakeIsoImageDrive(Image("xorriso -padding 0 -outdev {image} -map {tree} /"), problem);
    ASSERT_EQ(problem, "");
    // SECRET.TXT is listed because this command sets no hidden flag. The aliases are the same as
    // for the Rock Ridge images above, although the ISO names differ.
    EXPECT_EQ(Names(*drive, "NAMES"),
              (std::vector<std::string>{"ALPHA.TXT", "LONGFI~1.TEX", "LONGFI~2.TEX", "README.TXT",
                                        "SECRET.TXT", "ZETA.TXT"}));
    std::string bytes;
    // 100000 is 48 sectors and 1696 bytes, so the second read starts in the middle of a sector.
    ASSERT_TRUE(ReadAll(*drive, "002B\\BIG.BIN", 100000, bytes).ok());
    EXPECT_TRUE(bytes == CdTree().at("002B/BIG.BIN"));
}

TEST_F(IsoImageTest, PlainNamesLoseVersionAndTrailingDot) {
    fs::path image = Image(PlainImage);
    // Makes sure that the image really stores the dot and the version; otherwise opening DIR0
    // below would prove nothing about removing them.
    ASSERT_NE(ReadFile(image).find("DIR0.;1"), std::string::npos);  // as the image has it
    std::string problem;
    std::unique_ptr<Drive> drive = MakeIsoImageDrive(image, problem);
    std::string bytes;
    ASSERT_TRUE(ReadAll(*drive, "night\\text\\dir0", 512, bytes).ok());  // any case
    EXPECT_EQ(bytes, CdTree().at("NIGHT/TEXT/DIR0"));
    // A hidden file is not listed but can still be opened by its name.
    ASSERT_TRUE(ReadAll(*drive, "NAMES\\SECRET.TXT", 512, bytes).ok());
    EXPECT_EQ(bytes, "secret.txt");
}

TEST_F(IsoImageTest, DirectoriesBelowEightLevelsThroughRockRidgeLinks) {
    // ISO 9660 allows eight levels; deeper directories are moved aside and linked back.
    fs::path deep = temp_.path() / "deep";
    WriteFile(deep / "D1/D2/D3/D4/D5/D6/D7/D8/D9/D10/DEEP.TXT", "deep");
    fs::path image = temp_.path() / "deep.iso";
    // Calls MakeImage directly because Image() packs tree_, which has no folders this deep.
    MakeImage("genisoimage -quiet -no-pad -R -o {image} {tree}", deep, image);
    std::string problem;
    std::unique_ptr<Drive> drive = MakeIsoImageDrive(image, problem);
    // D9 must appear inside D8, where the tree had it, and not at the place the writer moved it
    // to.
    EXPECT_EQ(Names(*drive, "D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8"), std::vector<std::string>{"D9\\"});
    // Goes two levels past the link, so the walk must carry on normally in the moved directory.
    EXPECT_TRUE(drive->CheckDirectory(Path("D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10")).ok());
    std::string bytes;
    ASSERT_TRUE(
        ReadAll(*drive, "D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10\\DEEP.TXT", 64, bytes).ok());
    EXPECT_EQ(bytes, "deep");
}

TEST_F(IsoImageTest, MissingNamesAndWrongKinds) {
    std::string problem;
    std::unique_ptr<Drive> drive = MakeIsoImageDrive(Image(PlainImage), problem);
    std::unique_ptr<FileHandle> handle;
    struct Case {
        const char* path;
        // The codes expected from Open, and from CheckDirectory and List, which must agree with
        // each other. Open answers FileNotFound only if the last name alone is missing; a missing
        // folder on the way, or a file used as one, gives PathNotFound. Opening a folder is
        // PathFileAccessError.
        int open, check;
    } cases[] = {
        {"001A\\NOPE.ZIP", FileNotFound, PathNotFound},
        {"NOPE\\README.TXT", PathNotFound, PathNotFound},
        {"001A\\README.TXT\\X", PathNotFound, PathNotFound},
        {"001A", PathFileAccessError, Success},
        {"001A\\README.TXT", Success, PathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(
            drive->Open(Path(c.path), OpenMode::ReadExisting, Sharing::DenyWrite, handle).code(),
            c.open);
        EXPECT_EQ(drive->CheckDirectory(Path(c.path)).code(), c.check);
        std::vector<DirEntry> entries;
        EXPECT_EQ(drive->List(Path(c.path), entries).code(), c.check);
    }
    // An empty path is the root directory.
    EXPECT_TRUE(drive->CheckDirectory({}).ok());
}

TEST_F(IsoImageTest, EveryWriteFailsWith75AndLeavesTheImageAlone) {
    fs::path image = Image(PlainImage);
    std::string before = ReadFile(image);
    std::string problem;
    std::unique_ptr<Drive> drive = MakeIsoImageDrive(image, problem);
    EXPECT_EQ(drive->MakeDirectory(Path("NEW")).code(), 75);
    // The folder exists already, yet the answer is the refusal to write and not a complaint about
    // the existing name.
    EXPECT_EQ(drive->MakeDirectory(Path("001A")).code(), 75);
    EXPECT_EQ(drive->RemoveFile(Path("001A\\README.TXT")).code(), 75);
    EXPECT_EQ(drive->Rename(Path("001A\\README.TXT"), Path("001A\\X.TXT")).code(), 75);
    std::unique_ptr<FileHandle> handle;
    // Tried on a file that exists and on one that does not: the mode alone must lead to 75, not 75
    // for one and a missing file for the other.
    for (OpenMode mode : {OpenMode::ReadWriteCreate, OpenMode::ReadWriteTruncate}) {
        EXPECT_EQ(drive->Open(Path("001A\\README.TXT"), mode, Sharing::DenyNone, handle).code(),
                  75);
        EXPECT_EQ(drive->Open(Path("001A\\NEW.TXT"), mode, Sharing::Exclusive, handle).code(), 75);
    }
    // Reading is allowed, so this yields a real handle, and the refusals below come from the
    // handle instead of from Open.
    ASSERT_TRUE(
        drive->Open(Path("001A\\README.TXT"), OpenMode::ReadExisting, Sharing::DenyNone, handle)
            .ok());
    const std::uint8_t byte = 'x';
    EXPECT_EQ(handle->WriteAt(0, std::span(&byte, 1)).code(), 75);
    EXPECT_EQ(handle->Truncate(0).code(), 75);
    std::uint64_t length = 0;
    // Shows that Truncate(0) had no effect behind its error code: the length is still the 10 bytes
    // of the text.
    ASSERT_TRUE(handle->Length(length).ok());
    EXPECT_EQ(length, CdTree().at("001A/README.TXT").size());
    // Compares the whole image file with the copy read before the drive was made.
    EXPECT_TRUE(ReadFile(image) == before);
}

// Every operation of a drive that is not ready answers 71.
void ExpectNotReady(Drive& drive) {
    EXPECT_EQ(drive.Ready().code(), 71);
    // The empty path is the root, which needs no lookup of a name, so the code can only come from
    // the state of the drive.
    EXPECT_EQ(drive.CheckDirectory({}).code(), 71);
    std::vector<DirEntry> entries;
    EXPECT_EQ(drive.List({}, entries).code(), 71);
    std::unique_ptr<FileHandle> handle;
    // This file exists in a good image of the CD tree, so 71 cannot be mistaken for a missing
    // name.
    EXPECT_EQ(
        drive.Open(Path("NIGHT\\TEXT\\DIR0"), OpenMode::ReadExisting, Sharing::DenyNone, handle)
            .code(),
        71);
    // A working image answers writes with 75. Here readiness must win, so the drive has to check
    // it before it refuses a write.
    EXPECT_EQ(drive.MakeDirectory(Path("NEW")).code(), 71);
    EXPECT_EQ(drive.RemoveFile(Path("X")).code(), 71);
    EXPECT_EQ(drive.Rename(Path("X"), Path("Y")).code(), 71);
}

TEST_F(IsoImageTest, UnusableImagesMakeTheDriveNotReady) {
    std::string good = ReadFile(Image(PlainImage));
    struct Case {
        const char* label;
        std::string bytes;  // the image file's contents; none for a directory
        // What follows the path in the message. The image cut at 18 sectors still has the
        // descriptor in sector 16, so the message can name the full size of the volume; the one
        // cut at 20000 bytes ends before sector 16, which starts at 32768.
        std::string problem;
    } cases[] = {
        {"missing", "", ": cannot open the CD image: No such file or directory"},
        {"directory", "", ": not a CD image file"},
        {"empty", std::string(), ": not an ISO 9660 image (too short)"},
        {"garbage", Pattern(100000, 4),
         ": not a CD image: no ISO 9660 volume, no data sectors and no container that zapok "
         "reads: give an .iso, or a .bin with its .cue"},
        {"cut before the descriptors", good.substr(0, 20000),
         ": not an ISO 9660 image (too short)"},
        {"cut before its root directory", good.substr(0, 18 * 2048),
         ": the image is truncated: it holds 36864 of the " + std::to_string(good.size()) +
             " bytes of its volume"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The label is also the file name. For "missing" nothing is created at this path, and for
        // "directory" a folder.
        fs::path path = temp_.path() / c.label;
        if (std::string(c.label) == "directory") {
            fs::create_directory(path);
        } else if (std::string(c.label) != "missing") {
            WriteFile(path, c.bytes);
        }
        std::string problem;
        // A drive object comes back even if the image is unusable; the problem text reports the
        // failure, and the calls below rely on the object.
        std::unique_ptr<Drive> drive = MakeIsoImageDrive(path, problem);
        EXPECT_EQ(problem, path.string() + c.problem);
        ExpectNotReady(*drive);
        // Asking the drive later must give the same text as making it did.
        EXPECT_EQ(drive->Ready().detail(), problem);
    }
}

TEST_F(IsoImageTest, FollowsTheImageFileWhenItIsReplacedOrRemoved) {
    fs::path image = Image(PlainImage);
    std::string problem;
    std::unique_ptr<Drive> drive = MakeIsoImageDrive(image, problem);
    std::unique_ptr<FileHandle> old_file;
    // Opened before the image is replaced, and kept open to the end of the test.
    ASSERT_TRUE(
        drive->Open(Path("001A\\README.TXT"), OpenMode::ReadExisting, Sharing::DenyNone, old_file)
            .ok());

    WriteFile(tree_ / "001A/README.TXT", "Second disk.\r\n");
    // The new image is made under another name and then renamed over the old one. Writing into the
    // old file would change the bytes under old_file, while a rename leaves them in place for
    // whoever has the file open.
    fs::path second = Image(PlainImage, "second.iso");
    fs::rename(second, image);
    std::string bytes;
    // The same drive object must notice the new file by itself; nothing tells it to load the image
    // again.
    ASSERT_TRUE(ReadAll(*drive, "001A\\README.TXT", 512, bytes).ok());
    EXPECT_EQ(bytes, "Second disk.\r\n");
    // A file opened before the change still reads the disk it was opened on.
    std::vector<std::uint8_t> buffer(64);
    std::size_t got = 0;
    ASSERT_TRUE(old_file->ReadAt(0, buffer, got).ok());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), "Read me.\r\n");

    fs::remove(image);
    // Reports the removal although old_file is still open on the first image.
    ExpectNotReady(*drive);
    WriteFile(image, "not an image");
    EXPECT_EQ(drive->Ready().code(), 71);
    // Puts a second text that is no image over the first, so the drive meets one bad file after
    // another.
    fs::copy_file(temp_.path() / "tree/001A/README.TXT", image,
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(drive->Ready().code(), 71);
    // The drive must recover once a good image is back at the path: a failed check may not stick.
    MakeImage(PlainImage, tree_, image);
    EXPECT_TRUE(drive->Ready().ok());
}

// Damaged images made by patching the directory record of one name in a plain image.
class DamagedImageTest : public IsoImageTest {
  protected:
    // Offset of the directory record whose name is `name` (the name length byte precedes the
    // name; in a path table the byte before the name is a parent number).
    static std::size_t RecordOf(const std::string& image, const std::string& name) {
        // The name may also occur in a path table or in file data, so the search goes on until a
        // hit looks like a directory record.
        for (std::size_t at = image.find(name); at != std::string::npos;
             at = image.find(name, at + 1)) {
            // A record has 33 bytes before the name, the last of them the name's length, so for
            // "001A" the byte before it must be 4. The test for 33 comes first: it keeps at - 1
            // and at - 33 from wrapping below zero.
            if (at >= 33 && std::uint8_t(image[at - 1]) == name.size()) return at - 33;
        }
        // The function returns a value, which rules out a fatal ASSERT, so it records the failure
        // and goes on with 0.
        ADD_FAILURE() << name << " not found";
        return 0;
    }
    // Writes `value` in both byte orders at `offset`, as ISO 9660 numbers are stored.
    static void PutBoth(std::string& image, std::size_t offset, std::uint32_t value) {
        // The low byte goes first in bytes 0 to 3 and last in bytes 4 to 7. 0x01000000 becomes 00
        // 00 00 01 01 00 00 00.
        for (int i = 0; i < 4; ++i) {
            image[offset + i] = char(value >> (8 * i));
            image[offset + 7 - i] = char(value >> (8 * i));
        }
    }
};

TEST_F(DamagedImageTest, RefusesWhatPointsOutsideTheImageAndKeepsTheRest) {
    const std::string good = ReadFile(Image(PlainImage));
    // Blocks count from 0, so this number is the first one outside the image and blocks - 1 the
    // last one inside. A file of 70001 bytes needs 35 blocks, so an extent at blocks - 1 starts
    // inside and still runs past the end.
    const std::uint32_t blocks = std::uint32_t(good.size() / 2048);
    struct Case {
        const char* label;
        const char* name;   // whose record is patched
        std::size_t field;  // offset in the record: 2 extent, 10 data length
        std::uint32_t value;
        const char* broken;  // the path that fails with 72, a damaged medium
    } cases[] = {
        {"directory extent far outside", "001A", 2, 0xFFFFFFF0u, "001A"},
        {"directory extent just outside", "001A", 2, blocks, "001A"},
        {"directory size past the end", "001A", 10, 4u << 20, "001A"},
        {"directory size beyond any limit", "001A", 10, 0xFFFFFFFFu, "001A"},
        {"file extent outside", "PROG1.ZIP;1", 2, blocks - 1, "001A\\PROG1.ZIP"},
        {"file size past the end", "PROG1.ZIP;1", 10, 0x7FFFFFFFu, "001A\\PROG1.ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case patches a fresh copy, so the damage of one does not carry over to the next.
        std::string image = good;
        PutBoth(image, RecordOf(image, c.name) + c.field, c.value);
        fs::path path = temp_.path() / "damaged.iso";
        WriteFile(path, image);
        std::string problem;
        std::unique_ptr<Drive> drive = MakeIsoImageDrive(path, problem);
        // The root directory is intact, so the drive must come up; the damage may show only when
        // the broken entry is used.
        ASSERT_EQ(problem, "");
        std::vector<DirEntry> entries;
        std::string bytes;
        // A path without a backslash is a folder in the root and is tested by listing it; the
        // others are files and are tested by reading them.
        if (std::string(c.broken).find('\\') == std::string::npos) {
            EXPECT_EQ(drive->List(Path(c.broken), entries).code(), DiskMediaError);
            // The folder's name is still found in the intact root, so it counts as existing even
            // though its contents cannot be listed.
            EXPECT_EQ(drive->CheckDirectory(Path(c.broken)).code(), 0);
        } else {
            EXPECT_EQ(ReadAll(*drive, c.broken, 4096, bytes).code(), DiskMediaError);
        }
        // Reads a file in another folder, which the damage must not affect.
        ASSERT_TRUE(ReadAll(*drive, "NIGHT\\TEXT\\DIR1", 4096, bytes).ok());
        EXPECT_TRUE(bytes == CdTree().at("NIGHT/TEXT/DIR1"));
    }
}

TEST_F(DamagedImageTest, DamagedRootMakesTheDriveNotReady) {
    const std::string good = ReadFile(Image(PlainImage));
    // The primary volume descriptor is in sector 16 and holds the root's directory record at byte
    // 156. As in other records, the extent is at offset 2 and the data length at offset 10.
    constexpr std::size_t RootRecord = 16 * 2048 + 156;
    struct Case {
        const char* label;
        std::size_t offset;
        // A value below 256 is written as one byte, a larger one as an eight-byte number in both
        // byte orders. The 20 replaces the first byte of a record, its length, and is less than
        // the 33 bytes that come before a name.
        std::uint32_t value;
        const char* problem;
    } cases[] = {
        {"root extent outside", RootRecord + 2, 0x00FFFFFFu,
         ": damaged CD image: extent outside the image (root directory)"},
        {"root size past the end", RootRecord + 10, 0x01000000u,
         ": damaged CD image: extent outside the image (root directory)"},
        {"record in the root shorter than its fields", RecordOf(good, "001A"), 20,
         ": damaged CD image: directory record length out of bounds (root directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string image = good;
        // PutBoth would overwrite the seven bytes after the length as well, and so damage more
        // than this case is about.
        if (c.value < 256) {
            image[c.offset] = char(c.value);  // a record length byte
        } else {
            PutBoth(image, c.offset, c.value);
        }
        fs::path path = temp_.path() / "damaged.iso";
        WriteFile(path, image);
        std::string problem;
        std::unique_ptr<Drive> drive = MakeIsoImageDrive(path, problem);
        // Unlike damage in a folder further down, damage in the root is found while the drive is
        // being made, and the message names the root directory.
        EXPECT_EQ(problem, path.string() + c.problem);
        ExpectNotReady(*drive);
    }
}

// The result is in the order of the input, while the numbers follow the sorted names: longfilebox
// sorts first and gets ~1 though it comes second here. DIR0 already fits and keeps its name.
TEST(AssignDosNamesTest, AliasesOfAnImageFollowTheByteOrderOfTheNamesNotTheDirectoryOrder) {
    // The same rule as on host directories, so an image gives the same names as its tree.
    EXPECT_EQ(AssignDosNames({"longfilename.text", "longfilebox.text", "DIR0"}),
              (std::vector<std::string>{"LONGFI~2.TEX", "LONGFI~1.TEX", "DIR0"}));
}

}  // namespace
}  // namespace platform

// CD images as users make them: other writers' layouts (bsdtar's empty entries and names, a BSD
// makefs's root record, zisofs compression by three writers), images a few sectors short or cut
// inside a file, names that coincide once the version is removed, a huge directory, and raw
// sector images (.bin) with and without a cue sheet. Images are made at test time by the tools
// or by the byte-level writer of the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/cdimage/cd_track.h"
#include "platform/cdimage/iso9660_reader.h"
#include "platform/cdimage/iso_image_drive.h"
#include "support/host.h"
#include "support/image_drive.h"
#include "support/iso_builder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::AlcoholDescriptor;
using testing_support::BuildIso;
using testing_support::ContainerTrack;
using testing_support::IsoFile;
using testing_support::IsoLayout;
using testing_support::MakeImage;
using testing_support::Mode2Sectors2336;
using testing_support::Names;
using testing_support::NeroImage;
using testing_support::Path;
using testing_support::Pattern;
using testing_support::RawMode;
using testing_support::RawSectors;
using testing_support::ReadAll;
using testing_support::ReadFile;
using testing_support::SuspEntry;
using testing_support::TempFolder;
using testing_support::Ucs2;
using testing_support::WithSubchannel;
using testing_support::WriteFile;

// Text that compresses as a CD's file lists do.
std::string ListText(std::size_t size) {
    // Whole lines are added until the text reaches `size`, then the last one is cut, so the result
    // has exactly `size` bytes and may end inside a line. A `size` of 0 gives an empty string,
    // since the loop is never entered.
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        // The line number at the end makes each line different from the others, so text that a
        // reader took from the wrong block cannot pass for the right one.
        text += "PROG" + std::to_string(line % 9000) + ".ZIP   " +
                std::to_string(line * 37 % 99991) + "  01-02-94  A program of the area, number " +
                std::to_string(line) + "\r\n";
    }
    text.resize(size);
    return text;
}

// A temporary folder per test, and the steps that the tests chain in it: ToolImage or HostFile
// puts an image there, Mounted opens it as a drive, and NamesAndContents turns a directory into
// strings to compare. Tests of images that must be refused call MakeIsoImageDrive themselves,
// because Mounted expects success.
class CdImageTest : public ::testing::Test {
  protected:
    // Makes the host tree `files` (path -> contents; a path ending in "/" is a directory) in a
    // folder of its own and runs `command` on it.
    fs::path ToolImage(const std::string& command, const std::map<std::string, std::string>& files,
                       const std::string& name = "cd.iso") {
        // Each call counts up, so the first tree is "tree1", the next "tree2". A test that calls
        // this in a loop thus never packs the files of an earlier case.
        fs::path tree = temp_.path() / ("tree" + std::to_string(++trees_));
        // Made even when `files` is empty, so that the command has a folder to read.
        fs::create_directories(tree);
        for (const auto& [path, bytes] : files) {
            if (path.ends_with("/")) {
                fs::create_directories(tree / path);
            } else {
                // Only paths ending in "/" get their directories here. For a file such as
                // "A/ONE.BIN" the folder A has to come from WriteFile.
                WriteFile(tree / path, bytes);
            }
        }
        // The image lies beside the tree, not in it, or the tool would find its own output among
        // the files to pack.
        fs::path image = temp_.path() / name;
        MakeImage(command, tree, image);
        return image;
    }

    // Returns the path, so that a call can stand directly as the argument of Mounted. Tests with
    // several cases pass the same name again and rely on the new bytes taking the place of the
    // old.
    fs::path HostFile(const std::string& name, const std::string& bytes) {
        WriteFile(temp_.path() / name, bytes);
        return temp_.path() / name;
    }

    std::unique_ptr<Drive> Mounted(const fs::path& image) {
        std::string problem;
        std::unique_ptr<Drive> drive = MakeIsoImageDrive(image, problem);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one. The caller gets the drive even after a failure here.
        EXPECT_EQ(problem, "");
        return drive;
    }

    // "NAME=contents" (or "NAME\" for a directory) for every entry of `dir`, in listing order.
    static std::vector<std::string> NamesAndContents(Drive& drive, const std::string& dir) {
        std::vector<std::string> result;
        for (const std::string& name : Names(drive, dir)) {
            if (name.ends_with("\\")) {
                // Names marks a directory with a final backslash. Such a name is already the whole
                // result, as there are no contents to read.
                result.push_back(name);
                continue;
            }
            std::string bytes;
            // A path in the root has no leading backslash: `dir` "" and the name "A.TXT" give
            // "A.TXT", while `dir` "A" and "ONE.BIN" give "A\ONE.BIN".
            Status read = ReadAll(drive, dir.empty() ? name : dir + "\\" + name, 4096, bytes);
            // When a read fails, its detail takes the place of the contents, so the comparison in
            // the test fails and its message shows the reason.
            result.push_back(name + "=" + (read.ok() ? bytes : read.detail()));
        }
        return result;
    }

    // These members are ready before the constructor of RawImageTest runs, which already calls
    // ToolImage.
    TempFolder temp_;
    int trees_ = 0;
};

TEST_F(CdImageTest, EmptyFilesAndLinksOfBsdtarAreEmptyFiles) {
    // bsdtar gives empty entries a dummy extent far past the end of the image.
    fs::path tree = temp_.path() / "tree";
    // The tree is made by hand here, because the map that ToolImage takes can describe files and
    // directories but no symbolic link.
    WriteFile(tree / "EMPTY.TXT", "");
    WriteFile(tree / "FULL.TXT", "full");
    fs::create_symlink("FULL.TXT", tree / "LINK.TXT");
    fs::path image = temp_.path() / "cd.iso";
    MakeImage("bsdtar -cf {image} --format iso9660 -C {tree} .", tree, image);
    std::unique_ptr<Drive> drive = Mounted(image);
    // LINK.TXT must come out with no contents. "LINK.TXT=full" would mean that the link had been
    // followed to its target.
    EXPECT_EQ(NamesAndContents(*drive, ""),
              (std::vector<std::string>{"EMPTY.TXT=", "FULL.TXT=full", "LINK.TXT="}));
}

TEST_F(CdImageTest, NamesThatCoincideWithoutVersionOrDotAreAllShown) {
    // The expected aliases follow from what is removed. "README.;1" loses its version and then its
    // dot, which leaves README; the directory has that name already, so the file is shown as
    // README~1. In the Joliet case "abc" takes ABC, and "abc.", which has no DOS name of its own,
    // becomes ABC~1.
    struct Case {
        const char* label;
        const char* command;
        std::map<std::string, std::string> files;
        std::vector<std::string> expected;
    } cases[] = {
        {"directory README beside file README.;1",
         "genisoimage -quiet -no-pad -o {image} {tree}",
         {{"README/", ""}, {"README.", "file"}},
         {"README\\", "README~1=file"}},
        {"the same by bsdtar without Rock Ridge",
         "bsdtar -cf {image} --format iso9660 --options '!rockridge,!joliet' -C {tree} .",
         {{"README/", ""}, {"README.", "file"}},
         {"README\\", "README~1=file"}},
        // A Joliet name keeps its dot, so the aliases are those of the host tree.
        {"Joliet names with and without a trailing dot",
         "genisoimage -quiet -no-pad -J -o {image} {tree}",
         {{"abc", "a"}, {"abc.", "b"}, {"setup/", ""}, {"setup.", "c"}},
         {"ABC=a", "ABC~1=b", "SETUP\\", "SETUP~1=c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The drive belongs to the loop's body, so it is gone before the next case writes its own
        // cd.iso over this one.
        std::unique_ptr<Drive> drive = Mounted(ToolImage(c.command, c.files));
        EXPECT_EQ(NamesAndContents(*drive, ""), c.expected);
    }
}

TEST_F(CdImageTest, ZisofsFilesAreReadUncompressed) {
    // A zisofs writer can store a block of zeros as no data at all, with two equal block pointers.
    // This file takes the reader through that path, which the text never reaches.
    const std::string zeros(100000, '\0');
    struct Case {
        const char* label;
        const char* command;
        // Each size makes the text many blocks long, so the reader has to follow the table of
        // block pointers and not just its first entry.
        std::size_t size;  // of the text
    } cases[] = {
        // (bsdtar 3.6 writes larger compressed files wrongly: their blocks fail as damaged.)
        {"bsdtar", "bsdtar -cf {image} --format iso9660 --options zisofs -C {tree} .", 400000},
        {"xorriso", "xorriso -outdev {image} -map {tree} / -set_filter_r --zisofs / --", 760000},
        {"mkzftree and genisoimage",
         "mkzftree {tree} {tree}.z && genisoimage -quiet -no-pad -R -z -o {image} {tree}.z",
         760000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = ListText(c.size);
        // The label is also the image's file name, so each writer gets an image of its own. A
        // label may hold blanks, which the command then has to get quoted.
        std::unique_ptr<Drive> drive = Mounted(ToolImage(
            c.command, {{"LIST.TXT", text}, {"ZEROS.BIN", zeros}, {"EMPTY.TXT", ""}}, c.label));
        std::vector<DirEntry> entries;
        ASSERT_TRUE(drive->List({}, entries).ok());
        // An ASSERT, because the next lines index the vector. In the sorted listing EMPTY.TXT is
        // entry 0, LIST.TXT entry 1 and ZEROS.BIN entry 2.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1].name, "LIST.TXT");
        // The listing has to give the size of the uncompressed text, not that of the compressed
        // data stored on the disc. A program that reads as many bytes as the listing says would
        // otherwise stop early.
        EXPECT_EQ(entries[1].size, text.size());
        // With the usual zisofs block of 32,768 bytes, reads of 4,096 take eight steps through one
        // block, and a read of 100,000 runs over three whole blocks into a fourth.
        for (std::size_t chunk : {4096u, 100000u}) {
            std::string bytes;
            Status read = ReadAll(*drive, "LIST.TXT", chunk, bytes);
            ASSERT_TRUE(read.ok()) << read.detail();
            // EXPECT_TRUE on a comparison, not EXPECT_EQ, which would print hundreds of kilobytes
            // of text on a failure.
            EXPECT_TRUE(bytes == text) << bytes.size() << " bytes in reads of " << chunk;
        }
        std::string bytes;
        ASSERT_TRUE(ReadAll(*drive, "ZEROS.BIN", 65536, bytes).ok());
        EXPECT_TRUE(bytes == zeros);
        // `bytes` still holds the zeros of the read before, so this passes only if ReadAll starts
        // from an empty string.
        ASSERT_TRUE(ReadAll(*drive, "EMPTY.TXT", 65536, bytes).ok());
        EXPECT_EQ(bytes, "");
    }
}

TEST_F(CdImageTest, DamagedZisofsDataFailsThatFileOnly) {
    const std::string text = ListText(200000);
    // The image is made once and kept as bytes; each case then damages a copy of its own, so no
    // damage carries over to the next.
    const std::string good =
        ReadFile(ToolImage("bsdtar -cf {image} --format iso9660 --options zisofs -C {tree} .",
                           {{"A.TXT", "plain"}, {"LIST.TXT", text}}));
    // The zisofs header of LIST.TXT: the magic number, then 200,000 in four bytes.
    const std::size_t magic =
        good.find(std::string("\x37\xE4\x53\x96\xC9\xDB\xD6\x07\x40\x0D\x03\x00", 12));
    // 200,000 is 0x00030D40, stored with the lowest byte first as 40 0D 03 00. The pattern ends in
    // a zero byte, hence its explicit length of 12. Without a match the offsets below would be
    // added to npos and write outside the string.
    ASSERT_NE(magic, std::string::npos);
    struct Case {
        const char* label;
        std::size_t offset;  // from the start of the compressed file
        // Combined with the old byte by exclusive or, so a value other than 0 is certain to change
        // it, whatever the writer put there.
        char value;
    } cases[] = {
        {"header", 0, 'x'},
        {"uncompressed size in the header", 8, 0x01},
        {"first block pointer", 16, '\x7F'},
        {"inside the compressed data", 2000, '\x55'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string image = good;
        // In the second case the byte at offset 8 is 0x40, the lowest of the size, and becomes
        // 0x41: the header now claims 200,001 bytes, no longer the 200,000 that were packed.
        image[magic + c.offset] ^= c.value;
        std::unique_ptr<Drive> drive = Mounted(HostFile("damaged.iso", image));
        std::string bytes;
        // Mounted has succeeded before this: damage inside one file shows only when that file is
        // read, and the image stays usable for the others.
        EXPECT_EQ(ReadAll(*drive, "LIST.TXT", 65536, bytes).code(), DiskMediaError);
        ASSERT_TRUE(ReadAll(*drive, "A.TXT", 65536, bytes).ok());
        EXPECT_EQ(bytes, "plain");
    }
}

TEST_F(CdImageTest, ImageShorterThanItsVolumeIsReadAsFarAsItGoes) {
    // genisoimage pads its images as a CD writer needs; a dd copy of such a disc often lacks
    // a few sectors of that padding.
    const std::map<std::string, std::string> files = {{"A/ONE.BIN", Pattern(300000, 1)},
                                                      {"Z/TWO.BIN", Pattern(300000, 2)}};
    const std::string image = ReadFile(ToolImage("genisoimage -quiet -o {image} {tree}", files));
    // Two sectors of 2,048 bytes are cut, 4,096 bytes in all. No -no-pad is given above, so they
    // come out of the padding and both files are still whole.
    std::unique_ptr<Drive> drive =
        Mounted(HostFile("short.iso", image.substr(0, image.size() - 2 * 2048)));
    EXPECT_EQ(NamesAndContents(*drive, "A"),
              std::vector<std::string>{"ONE.BIN=" + files.at("A/ONE.BIN")});
    EXPECT_EQ(NamesAndContents(*drive, "Z"),
              std::vector<std::string>{"TWO.BIN=" + files.at("Z/TWO.BIN")});

    // Cut inside the file whose data comes last: it fails, the other one reads.
    std::string cut_file = "A/ONE.BIN", whole_file = "Z/TWO.BIN";
    // The order in which genisoimage writes the two files is not taken for granted. Their
    // different patterns make it possible to find where the data of each begins.
    std::size_t cut = image.find(files.at(cut_file)), whole = image.find(files.at(whole_file));
    // After the swap `cut` is the larger offset, so cutting the image there leaves the whole of
    // the other file in front of the cut.
    if (cut < whole) {
        std::swap(cut, whole);
        std::swap(cut_file, whole_file);
    }
    // The first 100,000 of the 300,000 bytes of the later file stay, so its directory entry points
    // to data that begins in the image and ends beyond it.
    drive = Mounted(HostFile("cut.iso", image.substr(0, cut + 100000)));
    // The same strings served as keys of the map, with host slashes. The drive wants DOS paths, so
    // "A/ONE.BIN" becomes "A\ONE.BIN".
    std::replace(cut_file.begin(), cut_file.end(), '/', '\\');
    std::replace(whole_file.begin(), whole_file.end(), '/', '\\');
    std::string bytes;
    Status read = ReadAll(*drive, cut_file, 65536, bytes);
    EXPECT_EQ(read.code(), DiskMediaError);
    EXPECT_EQ(read.detail(),
              "damaged CD image: the image is cut short before the end of this entry");
    read = ReadAll(*drive, whole_file, 65536, bytes);
    ASSERT_TRUE(read.ok()) << read.detail();
    // Which file stayed whole is known only at run time, so the pattern's seed is chosen by name:
    // 1 for ONE.BIN, 2 for TWO.BIN.
    EXPECT_TRUE(bytes == Pattern(300000, whole_file == "A\\ONE.BIN" ? 1 : 2));
}

TEST_F(CdImageTest, RootRecordOf68BytesInTheVolumeDescriptor) {
    // A BSD makefs writes the root's record in the descriptor with its system use bytes' length.
    std::string image =
        ReadFile(ToolImage("genisoimage -quiet -no-pad -R -o {image} {tree}", {{"A.TXT", "a"}}));
    // The primary volume descriptor is sector 16, and the root's directory record begins at its
    // byte 156 with the record's own length, normally 34. With 68 the record claims to run on into
    // the fields that follow it, and the reader must still take the root from it.
    image[16 * 2048 + 156] = 68;
    std::unique_ptr<Drive> drive = Mounted(HostFile("makefs.iso", image));
    EXPECT_EQ(NamesAndContents(*drive, ""), std::vector<std::string>{"A.TXT=a"});
}

TEST_F(CdImageTest, DirectoryOfMoreThanAHundredThousandEntriesAndSixteenMegabytes) {
    // A name such as "F000000.;1" has 10 characters, so a record takes 33 + 10 bytes, one byte of
    // padding and 106 of system use: 150. Records do not cross sectors, so 13 fit into each 2,048
    // bytes, and 120,000 of them need 9,231 sectors, about 18.9 MB.
    IsoLayout layout;
    constexpr int Count = 120000;
    for (int i = 0; i < Count; ++i) {
        // Room for the 10 characters of a name and the zero at its end. Six digits are enough for
        // the highest number, 119999.
        char name[16];
        std::snprintf(name, sizeof name, "F%06d.;1", i);
        // Records of 150 bytes: 18 MB of records in all.
        layout.root.push_back(IsoFile(name, i % 1000 == 0 ? name : "", std::string(106, '\0')));
    }
    std::unique_ptr<Drive> drive = Mounted(HostFile("huge.iso", BuildIso(layout)));
    std::vector<std::string> names = Names(*drive, "");
    // An ASSERT, because front() and back() must not be called on an empty list.
    ASSERT_EQ(names.size(), std::size_t(Count));
    EXPECT_EQ(names.front(), "F000000");
    EXPECT_EQ(names.back(), "F119999");
    std::string bytes;
    // 119,000 is a multiple of 1,000, so this is one of the 120 files with contents, and they are
    // its own name. A reader that lost its place in the huge directory would return another name
    // or nothing.
    ASSERT_TRUE(ReadAll(*drive, "F119000", 512, bytes).ok());
    EXPECT_EQ(bytes, "F119000.;1");
}

// The reader's own view, for what DOS names do not show: long names and the memory bound.
std::unique_ptr<Iso9660Reader> OpenMemory(MemoryImageSource& source, IsoLimits limits = {}) {
    // Stays null when Open fails, and the EXPECT below does not stop the test, so callers check
    // the result before they use it.
    std::unique_ptr<Iso9660Reader> reader;
    // Comparing the detail and not just ok() puts the reader's own message into the output of a
    // failed test.
    Status opened = Iso9660Reader::Open(source, reader, limits);
    EXPECT_EQ(opened.detail(), "");
    return reader;
}

std::vector<std::string> LongNames(Iso9660Reader& reader) {
    IsoDirectory listing;
    // Not fatal, because the function returns a value. After a failed read the list holds whatever
    // the reader had put into the listing.
    Status read = reader.ReadDirectory(reader.root(), listing);
    EXPECT_TRUE(read.ok()) << read.detail();
    std::vector<std::string> names;
    // Each string pairs the DOS name with the long one, so a test checks the alias and the name it
    // stands for in a single comparison.
    for (const IsoEntry& entry : listing.entries)
        names.push_back(entry.name + "=" + entry.long_name);
    return names;
}

std::span<const std::uint8_t> Bytes(const std::string& image) {
    // The span only points into the string. Callers therefore keep the image in a local variable
    // that outlives the source and the reader; a temporary string would be gone before the first
    // read.
    return {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()};
}

TEST(Iso9660ReaderTest, JolietNamesAreUtf16) {
    IsoLayout layout;
    // The names below are given in the two-byte form that Joliet uses, hence the Ucs2 calls around
    // the plain text.
    layout.joliet = true;
    // U+1F600 as a surrogate pair; a high surrogate alone; a name with a dot at its end.
    layout.root = {
        IsoFile(Ucs2("x") + std::string("\xD8\x3D\xDE\x00", 4) + Ucs2("y.txt;1"), "pair"),
        IsoFile(Ucs2("z") + "\xD8\x3D" + Ucs2(".txt;1"), "alone"), IsoFile(Ucs2("dot.;1"), "dot")};
    // The string with the surrogate pair needs its explicit length of 4, because its last byte is
    // zero and a plain literal would end before it.
    const std::string image = BuildIso(layout);
    MemoryImageSource source(Bytes(image));
    std::unique_ptr<Iso9660Reader> reader = OpenMemory(source);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->naming(), IsoNaming::Joliet);
    // In the alias an underscore stands for each UTF-8 byte that DOS cannot show. The pair becomes
    // one character of four bytes, hence X____Y~1. The lone surrogate is replaced by U+FFFD, which
    // has three bytes, hence Z___~1. "dot." keeps its dot in the long name, and its alias has to
    // do without it.
    EXPECT_EQ(LongNames(*reader),
              (std::vector<std::string>{"X____Y~1.TXT=x\xF0\x9F\x98\x80y.txt",
                                        "Z___~1.TXT=z\xEF\xBF\xBD.txt", "DOT~1=dot."}));
}

TEST(Iso9660ReaderTest, RockRidgeAfterXaRecords) {
    // CD-XA discs put a 14-byte XA record at the start of every system use area.
    const std::string xa = std::string(6, '\0') + "XA" + std::string(6, '\0');
    IsoLayout layout;
    // The third byte of the SP entry says how many bytes to skip in front of the entries of each
    // record. It is 0 here although 14 bytes of XA come first, so the reader has to step over the
    // XA record without being told.
    layout.root_system_use = xa + SuspEntry("SP", std::string("\xBE\xEF\0", 3));
    layout.root = {IsoFile("LONGFILE.TEX;1", "long",
                           xa + SuspEntry("NM", std::string(1, '\0') + "longfilename.text"))};
    const std::string image = BuildIso(layout);
    MemoryImageSource source(Bytes(image));
    std::unique_ptr<Iso9660Reader> reader = OpenMemory(source);
    ASSERT_TRUE(reader);
    // Had the XA record hidden the SP entry, the reader would have settled for the plain ISO
    // names, and this line would tell so before the names are compared.
    EXPECT_EQ(reader->naming(), IsoNaming::RockRidge);
    EXPECT_EQ(LongNames(*reader), std::vector<std::string>{"LONGFI~1.TEX=longfilename.text"});
}

TEST(Iso9660ReaderTest, DirectoryMemoryIsBounded) {
    IsoLayout layout;
    // Even the shortest of these records takes 38 bytes (33 and a name of five characters), so the
    // 5,000 files need at least 190,000 bytes, well over the limit of 100,000 set below.
    for (int i = 0; i < 5000; ++i)
        layout.root.push_back(IsoFile("F" + std::to_string(i) + ".;1", ""));
    // Qualified, because IsoDirectory without a namespace is here the reader's listing type of
    // `platform`, not the builder's function.
    layout.root.push_back(testing_support::IsoDirectory("SMALL"));
    const std::string image = BuildIso(layout);
    MemoryImageSource source(Bytes(image));
    IsoLimits limits;
    limits.directory_memory = 100000;
    std::unique_ptr<Iso9660Reader> reader;
    Status opened = Iso9660Reader::Open(source, reader, limits);
    // The root directory is read as part of Open, so a root over the limit means that there is no
    // reader at all, not one whose first listing fails.
    EXPECT_EQ(opened.code(), DiskNotReady);
    EXPECT_EQ(opened.detail(), "damaged CD image: directory too large for memory (root directory)");
    EXPECT_EQ(reader, nullptr);
    limits.directory_memory = 10 << 20;
    // The same source is opened again with 10 MB, which shows that the limit alone caused the
    // refusal and that the failed attempt left the source usable.
    EXPECT_TRUE(Iso9660Reader::Open(source, reader, limits).ok());
    EXPECT_TRUE(reader);
}

// A position on a CD as minutes, seconds and frames of 1/75 s.
std::string Msf(std::size_t frames) {
    char text[32];
    // 4,575 frames are 61 seconds, so the result is "01:01:00"; 150 frames give "00:02:00". Cue
    // sheets and .toc files write their positions in this form.
    std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", frames / 75 / 60, frames / 75 % 60,
                  frames % 75);
    return text;
}

// Raw sector images of a small CD tree, with and without cue sheets.
class RawImageTest : public CdImageTest {
  protected:
    RawImageTest() {
        // -no-pad matters to the tests that put something behind the image: its size divided by
        // 2,048 is then the number of sectors of the track, with no padding in between. The image
        // is made anew for each test, as gtest constructs the fixture each time.
        iso_ = ReadFile(ToolImage("genisoimage -quiet -no-pad -R -o {image} {tree}",
                                  {{"NIGHT/TEXT/DIR0", "001A Utilities\r\n"},
                                   {"001A/BIG.BIN", Pattern(300000, 5)},
                                   {"longname.text", "long"}}));
    }

    void ExpectTheTree(Drive& drive) {
        // The extension of "longname.text" has four letters, too many for DOS, so the file is
        // shown under an alias with TEX.
        EXPECT_EQ(Names(drive, ""),
                  (std::vector<std::string>{"001A\\", "LONGNA~1.TEX", "NIGHT\\"}));
        std::string bytes;
        // A failed ASSERT leaves only this function. The test that called it goes on with its next
        // case.
        ASSERT_TRUE(ReadAll(drive, "NIGHT\\TEXT\\DIR0", 100, bytes).ok());
        EXPECT_EQ(bytes, "001A Utilities\r\n");
        // Reads of 1,000 bytes start and end inside sectors, while 65,536 is exactly 32 sectors of
        // 2,048. BIG.BIN fills 146 sectors and 992 bytes of another, so its end is checked inside
        // a sector as well.
        for (std::size_t chunk : {1000u, 65536u}) {
            ASSERT_TRUE(ReadAll(drive, "001A\\BIG.BIN", chunk, bytes).ok());
            EXPECT_TRUE(bytes == Pattern(300000, 5));
        }
    }

    // The volume in plain sectors of 2,048 bytes. The tests wrap it with RawSectors,
    // WithSubchannel and the container builders, and they take the length of the track from its
    // size.
    std::string iso_;
};

TEST_F(RawImageTest, BinFilesWithAndWithoutCueSheets) {
    const std::string mode1 = RawSectors(iso_, RawMode::Mode1);
    const std::string mode2 = RawSectors(iso_, RawMode::Mode2Form1);
    // 150 sectors of pregap before the track, then an audio track in the same file.
    const std::string pregap = RawSectors(std::string(150 * 2048, '\0'), RawMode::Mode1);
    // Sound has no sync pattern, so these 75 sectors, one second, cannot be taken for data
    // sectors.
    const std::string audio(75 * 2352, '\x11');
    // In the case with a pregap, INDEX 01 at 00:02:00 is frame 150, just behind the 150 sectors of
    // pregap in the file. The audio track starts at 150 plus the sectors of the volume. Its own
    // PREGAP line describes silence that is not in the file, so it is not added.
    struct Case {
        const char* label;
        // One case writes "Disc Image.BIN" where its sheet says "disc image.bin", so the file has
        // to be found without regard to case.
        const char* bin_name;
        std::string bin;
        std::string cue;  // empty: the .bin is the drive's image
    } cases[] = {
        {"mode 1 alone", "disc.bin", mode1, ""},
        {"mode 2 alone", "disc.bin", mode2, ""},
        {"mode 1 with cue", "disc.bin", mode1,
         "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
        {"mode 2 with cue of another tool", "Disc Image.BIN", mode2,
         "\xEF\xBB\xBFREM made by a ripper\r\nfile \"disc image.bin\" binary\r\n"
         "\ttrack 1 mode2/2352\r\n\t\tindex 1 00:00:00\r\n"},
        {"pregap and an audio track", "disc.bin", pregap + mode1 + audio,
         "FILE disc.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n"
         "    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 " +
             Msf(150 + iso_.size() / 2048) + "\n"},
        {"cue of an image of 2048-byte sectors", "disc.iso", iso_,
         "FILE \"disc.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path bin = HostFile(c.bin_name, c.bin);
        // A sheet gets the same name in each case and takes the place of the one before. The .bin
        // has to be written first, since the drive looks for it as soon as it is made.
        std::unique_ptr<Drive> drive = Mounted(c.cue.empty() ? bin : HostFile("disc.cue", c.cue));
        ExpectTheTree(*drive);
        // Without this, a .bin left by one case could stand in for that of the next and hide a
        // name that was not found.
        fs::remove(bin);
    }
}

TEST_F(RawImageTest, BinWithAPregapAndNoCueSheet) {
    struct Case {
        const char* label;
        // Where RawSectors gets -150, the headers of the 150 pregap sectors count from -150 to -1,
        // and those of the volume begin at 0, as on a real disc. No sheet says where the data
        // starts, so the reader has to find the volume behind the pregap by itself.
        std::string bin;
    } cases[] = {
        {"a pregap of raw sectors before mode 1",
         RawSectors(std::string(150 * 2048, '\0'), RawMode::Mode1, -150) +
             RawSectors(iso_, RawMode::Mode1)},
        {"a pregap of zeros before mode 2",
         std::string(150 * 2352, '\0') + RawSectors(iso_, RawMode::Mode2Form1)},
        {"a pregap of raw sectors with subchannel",
         WithSubchannel(RawSectors(std::string(150 * 2048, '\0'), RawMode::Mode1, -150) +
                        RawSectors(iso_, RawMode::Mode1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path bin = HostFile("pregap.bin", c.bin), iso = temp_.path() / "iat.iso";
        // Another reader finds the same volume in it.
        ASSERT_TRUE(testing_support::Shell("iat " + testing_support::ShellQuote(bin) + " " +
                                           testing_support::ShellQuote(iso) + " >/dev/null"));
        // The other reader's result is exactly the volume, without the 150 sectors in front, which
        // shows that the image made here is a valid one.
        EXPECT_TRUE(ReadFile(iso) == iso_);
        ExpectTheTree(*Mounted(bin));
    }
}

TEST_F(RawImageTest, CueSheetReadsOnlyTheFileOfItsNameInItsOwnFolder) {
    // This readable image lies one folder above the sheet, so "../disc.bin" would succeed if the
    // path in the sheet were followed.
    HostFile("disc.bin", RawSectors(iso_, RawMode::Mode1));
    fs::create_directories(temp_.path() / "sub");
    HostFile("sub/inner.bin", RawSectors(iso_, RawMode::Mode1));
    // The link leads to an image that can be read, so its refusal is due to its being a link and
    // to nothing else.
    fs::create_symlink(temp_.path() / "disc.bin", temp_.path() / "sub/link.bin");
    // Just the last part of a path counts, whether it is written with slashes or backslashes.
    // "/home/x/INNER.BIN " also loses its final blank and matches inner.bin without regard to
    // case. A note is given when the sheet's text differs from the name of the file; a plain
    // "inner.bin" gets none.
    struct Case {
        const char* file;
        std::string problem;  // empty: read, with the note
        std::string note;
    } cases[] = {
        // A path leads nowhere but to the file of its name beside the sheet.
        {"../disc.bin", "disc.bin (named by the cue sheet): No such file or directory", ""},
        {"C:\\rips\\disc.bin", "disc.bin (named by the cue sheet): No such file or directory", ""},
        {"sub/inner.bin", "",
         "the cue sheet names \"sub/inner.bin\": read as inner.bin in its own folder"},
        {"/home/x/INNER.BIN ", "",
         "the cue sheet names \"/home/x/INNER.BIN \": read as inner.bin in its own folder"},
        {"inner.bin", "", ""},
        {"link.bin", "link.bin (named by the cue sheet): a symbolic link, not a file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path cue = HostFile("sub/disc.cue", "FILE \"" + std::string(c.file) +
                                                    "\" BINARY\nTRACK 01 MODE1/2352\n"
                                                    "INDEX 01 00:00:00\n");
        std::string problem;
        std::vector<std::string> notes;
        // Problems and notes are kept apart: a note comes with a drive that works, while a problem
        // means a drive that is not ready.
        std::unique_ptr<Drive> drive = MakeIsoImageDrive(cue, problem, &notes);
        if (!c.problem.empty()) {
            EXPECT_EQ(problem, cue.string() + ": " + c.problem);
            // A drive object is returned even when the image is refused, so the caller can always
            // ask it for its state.
            EXPECT_EQ(drive->Ready().code(), DiskNotReady);
            continue;
        }
        EXPECT_EQ(problem, "");
        // The whole list is compared, so a second note, or one in a case that should have none,
        // fails the test too.
        EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>()
                                        : std::vector<std::string>{cue.string() + ": " + c.note});
        ExpectTheTree(*drive);
    }
}

TEST_F(RawImageTest, TheDriveFollowsTheBinFileOfACueSheet) {
    // The sheet is written first and its .bin is not there yet, so the drive starts out with a
    // problem.
    fs::path cue = HostFile("disc.cue",
                            "FILE disc.bin BINARY\nTRACK 01 MODE1/2352\n"
                            "INDEX 01 00:00:00\n");
    std::string problem;
    std::unique_ptr<Drive> drive = MakeIsoImageDrive(cue, problem);
    EXPECT_EQ(problem,
              cue.string() + ": disc.bin (named by the cue sheet): No such file or directory");
    HostFile("disc.bin", RawSectors(iso_, RawMode::Mode1));
    // The same drive object is used, not a new one: it has to look for the file again after the
    // failure at the start.
    ExpectTheTree(*drive);
    fs::remove(temp_.path() / "disc.bin");
    // It also has to notice that the file has gone, and not go on answering from what it read
    // before.
    EXPECT_EQ(drive->Ready().code(), DiskNotReady);
}

TEST_F(RawImageTest, DamagedSectorFailsTheFileInIt) {
    struct Case {
        const char* label;
        RawMode mode;
        // A raw sector has 12 bytes of sync, 3 of address and the mode at 15. The data of mode 1
        // begin at 16; in mode 2 form 1 a subheader of 8 bytes comes first and the data begin at
        // 24. So 24 + 2047 is the last data byte of such a sector.
        std::size_t offset;  // in the sector
        // Written over the old byte as it is, unlike in the zisofs test, so it has to differ from
        // what stands there or the sector stays undamaged.
        char value;
        const char* problem;  // after "sector N of the track "
    } cases[] = {
        {"sync pattern", RawMode::Mode1, 5, '\0', "has no sync pattern"},
        {"mode", RawMode::Mode1, 15, 3, "is not a data sector (mode 3)"},
        {"form 2", RawMode::Mode2Form1, 18, 0x28, "is a form 2 sector"},
        {"mode 1 data byte", RawMode::Mode1, 16 + 700, '\x5A', "fails its error check (EDC)"},
        {"mode 2 data byte", RawMode::Mode2Form1, 24 + 2047, '\x5A', "fails its error check (EDC)"},
        {"mode 2 subheader", RawMode::Mode2Form1, 17, 1, "fails its error check (EDC)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string raw = RawSectors(iso_, c.mode);
        // Byte 100,000 of the file is byte 1,696 of its 49th sector, and 64 more bytes still end
        // inside that sector. The piece is therefore unbroken in the raw image too, where headers
        // and check bytes separate the data of neighbouring sectors.
        const std::size_t big = raw.find(Pattern(300000, 5).substr(100000, 64));
        ASSERT_NE(big, std::string::npos);
        // The image has no pregap, so this quotient is also the number that the error message
        // gives for the sector.
        const std::size_t sector = big / 2352;
        raw[sector * 2352 + c.offset] = c.value;
        std::unique_ptr<Drive> drive = Mounted(HostFile("damaged.bin", raw));
        std::string bytes;
        Status read = ReadAll(*drive, "001A\\BIG.BIN", 65536, bytes);
        EXPECT_EQ(read.code(), DiskMediaError);
        EXPECT_EQ(read.detail(), "damaged CD image: sector " + std::to_string(sector) +
                                     " of the track " + c.problem);
        // Just one sector in BIG.BIN is damaged, so a file in other sectors must still be read.
        ASSERT_TRUE(ReadAll(*drive, "NIGHT\\TEXT\\DIR0", 100, bytes).ok());
        EXPECT_EQ(bytes, "001A Utilities\r\n");
    }

    // A damaged sector behind the primary volume descriptor leaves the volume readable.
    std::string raw = RawSectors(iso_, RawMode::Mode1);
    // Sector 16 holds the primary volume descriptor. Byte 5 of the sector after it lies in the
    // sync pattern, so that sector can no longer be recognised as data.
    raw[17 * 2352 + 5] = '\0';
    ExpectTheTree(*Mounted(HostFile("descriptor.bin", raw)));
}

TEST_F(RawImageTest, EveryContainerOfARipReadsItsDataTrack) {
    const std::string mode1 = RawSectors(iso_, RawMode::Mode1);
    const std::string mode2 = RawSectors(iso_, RawMode::Mode2Form1);
    // These sectors are of mode 1 even where the track behind them is of mode 2. They are passed
    // over by the position that the container gives, so their mode does not matter.
    const std::string pregap = RawSectors(std::string(150 * 2048, '\0'), RawMode::Mode1);
    const std::string audio(75 * 2352, '\x11');
    const std::size_t sectors = iso_.size() / 2048;
    // In the .toc files below this is the length of the data track, not a position.
    const std::string end = Msf(sectors);
    struct Case {
        const char* label;
        // A vector and not a map, because the order counts: the first file is the one given to the
        // drive, the others are found through it. Positions have to agree with the bytes: 75
        // sectors of audio and 150 of pregap put the data at frame 225, which is INDEX 01 00:03:00
        // in a cue sheet and INDEX 1=225 in a .ccd file. The number after "#" in a .toc counts
        // bytes, 176,400 for the audio.
        std::vector<std::pair<std::string, std::string>> files;  // the first one is given
    } cases[] = {
        {"2448-byte sectors alone", {{"disc.bin", WithSubchannel(mode1)}}},
        {"2448-byte sectors of an .mdf alone", {{"disc.mdf", WithSubchannel(mode2)}}},
        {"2352-byte sectors of an .mdf alone", {{"disc.mdf", mode2}}},
        {"2336-byte sectors alone", {{"disc.bin", Mode2Sectors2336(mode2)}}},
        {"cue of 2336-byte sectors",
         {{"disc.cue", "FILE disc.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"},
          {"disc.bin", Mode2Sectors2336(mode2)}}},
        {"cue of 2448-byte sectors",
         {{"disc.cue", "FILE disc.img BINARY\nTRACK 01 MODE1/2448\nINDEX 01 00:00:00\n"},
          {"disc.img", WithSubchannel(mode1)}}},
        {"cue of mode 2 2448-byte sectors",
         {{"disc.cue", "FILE disc.img BINARY\nTRACK 01 MODE2/2448\nINDEX 01 00:00:00\n"},
          {"disc.img", WithSubchannel(mode2)}}},
        {"cue whose first track is audio",
         {{"disc.cue",
           "FILE disc.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
           "TRACK 02 MODE1/2352\nINDEX 00 00:01:00\nINDEX 01 00:03:00\n"},
          {"disc.bin", audio + pregap + mode1}}},
        {"cue sheet named .txt",
         {{"sheet.txt", "REM\nFILE disc.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"},
          {"disc.bin", mode1}}},
        {"toc of MODE1",
         {{"disc.toc", "CD_ROM\n// made by hand\nTRACK MODE1\nDATAFILE \"data.iso\"\n"},
          {"data.iso", iso_}}},
        {"toc of MODE1_RAW behind an audio track",
         {{"disc.toc",
           "CD_ROM\nTRACK AUDIO\nFILE \"data.bin\" 0 00:01:00\n"
           "TRACK MODE1_RAW\nDATAFILE \"data.bin\" #" +
               std::to_string(audio.size()) + " " + end + "\n"},
          {"data.bin", audio + mode1 + audio}}},
        {"toc of MODE2_FORM1 with a pregap of zeros",
         {{"d.toc",
           "CD_ROM_XA\nCD_TEXT { LANGUAGE_MAP { 0 : EN } }\nTRACK MODE2_FORM1\n"
           "ZERO MODE2_FORM1 00:02:00\nSTART 00:02:00\nDATAFILE \"d.iso\" " +
               end + "\n"},
          {"d.iso", iso_}}},
        {"toc of MODE2_RAW with its pregap in the file",
         {{"d.toc",
           "CD_ROM_XA\nTRACK MODE2_RAW\nDATAFILE \"d.bin\" 00:02:00\nSTART\n"
           "DATAFILE \"d.bin\" #" +
               std::to_string(pregap.size()) + " " + end + "\n"},
          {"d.bin", pregap + mode2}}},
        {"toc of MODE2 (2336 bytes)",
         {{"d.toc", "CD_ROM_XA\nTRACK MODE2\nFILE \"d.bin\" #0 0\n"},
          {"d.bin", Mode2Sectors2336(mode2)}}},
        {"CloneCD control file and image",
         {{"disc.ccd",
           "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=4\r\nSessions=1\r\n"
           "DataTracksScrambled=0\r\n[Entry 0]\r\nSession=1\r\nPoint=0xa2\r\n"
           "PLBA=" +
               std::to_string(sectors) +
               "\r\n[Entry 1]\r\nSession=1\r\n"
               "Point=0x01\r\nControl=0x04\r\nPLBA=0\r\n[TRACK 1]\r\nMODE=1\r\n"
               "INDEX 1=0\r\n"},
          {"DISC.IMG", mode1},
          {"disc.sub", std::string(96 * sectors, '\0')}}},
        {"CloneCD disc whose first track is audio",
         {{"x.ccd",
           "[CloneCD]\nVersion=3\n[TRACK 1]\nMODE=0\nINDEX 1=0\n[TRACK 2]\nMODE=2\n"
           "INDEX 0=75\nINDEX 1=225\n"},
          {"x.img",
           audio + RawSectors(std::string(150 * 2048, '\0'), RawMode::Mode2Form1) + mode2}}},
        {"Nero version 1 disc at once, mode 1",
         {{"disc.nrg",
           NeroImage({{std::string(150 * 2048, '\0') + iso_, 0, 2048, 150}}, 1, true)}}},
        {"Nero version 2 disc at once, raw mode 2 after audio",
         {{"disc.nrg", NeroImage({{audio, 7, 2352, 0}, {pregap + mode2, 6, 2352, 150}}, 2, true)}}},
        {"Nero version 1 track at once",
         {{"disc.nrg", NeroImage({{mode1, 5, 2352, 0}}, 1, false)}}},
        {"Nero version 2 track at once, 2336 bytes, named .iso",
         {{"disc.iso", NeroImage({{Mode2Sectors2336(mode2), 3, 2336, 0}}, 2, false)}}},
        {"Nero disc with subchannel",
         {{"disc.nrg", NeroImage({{WithSubchannel(mode1), 0x0F, 2448, 0}}, 2, true)}}},
        {"media descriptor and its image",
         {{"Disc.mds", AlcoholDescriptor({{mode1, 0xAA, 2352, 0}})}, {"disc.MDF", mode1}}},
        {"media descriptor of 2448-byte sectors after audio",
         {{"d.mds", AlcoholDescriptor({{std::string(75 * 2448, '\x22'), 0xA9, 2448, 0},
                                       {WithSubchannel(mode2), 0xAC, 2448, 0}},
                                      "image.mdf")},
          {"image.mdf", std::string(75 * 2448, '\x22') + WithSubchannel(mode2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path folder = temp_.path() / "case";
        // Many cases use the same names, such as disc.bin. Emptying the folder makes sure that a
        // container finds its own data file or none.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, bytes] : c.files) WriteFile(folder / name, bytes);
        std::string problem;
        std::unique_ptr<Drive> drive = MakeIsoImageDrive(folder / c.files[0].first, problem);
        EXPECT_EQ(problem, "");
        // Each container holds the same volume, so a single check serves them all, whatever the
        // sector size or the tracks in front.
        ExpectTheTree(*drive);
    }
}

// The image that a tool makes of a file of `bytes` zero bytes, by `command` ({image} where the
// file's quoted path stands; HOME is the test's folder, for the tools that keep a state there).
std::string ToolOfAFile(const fs::path& folder, std::size_t bytes, const std::string& command) {
    const fs::path image = folder / "made.img";
    // The tools format a file that exists already and take its size as that of the disc, so the
    // zeros have to be there first.
    WriteFile(image, std::string(bytes, '\0'));
    std::string line =
        "HOME=" + testing_support::ShellQuote(folder) + " " + command + " >/dev/null";
    // 7 is the length of "{image}". The command must contain it: otherwise find gives npos and
    // replace throws. Just the first place is filled in.
    line.replace(line.find("{image}"), 7, testing_support::ShellQuote(image));
    EXPECT_TRUE(testing_support::Shell(line)) << line;
    std::string made = ReadFile(image);
    // The caller writes the bytes under a name of its own, so the work file goes and the next call
    // starts afresh.
    fs::remove(image);
    return made;
}

TEST_F(RawImageTest, ImagesThatCannotBeReadSayWhatTheyAre) {
    // A complete Nero image with a pregap. One case below cuts its last 100 bytes, which takes
    // away the footer and leaves the track data as they are.
    const std::string nero =
        NeroImage({{RawSectors(std::string(150 * 2048, '\0'), RawMode::Mode1, -150) +
                        RawSectors(iso_, RawMode::Mode1),
                    5, 2352, 150}},
                  2, true);
    // The images of mkudffs and hformat are made while this table is filled, so both tools run
    // before the first case is checked.
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        // The last two cases differ by one byte. 75 * 2352 is a whole number of raw sectors and is
        // taken for audio, since none of them is a data sector. With one byte more the size fits
        // no sector format, and the file is simply not a CD image.
        std::string problem;
    } cases[] = {
        {"toc that names a file elsewhere",
         {{"d.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"../d.iso\"\n"}},
         "the table of contents must name a file in its own folder: ../d.iso"},
        {"toc of an audio CD",
         {{"d.toc", "CD_DA\nTRACK AUDIO\nFILE \"d.wav\" 0\n"}},
         "the table of contents has only audio tracks (an audio CD): give the image of a data "
         "CD"},
        {"toc whose data file is a link",
         {{"d.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"link.iso\"\n"}},
         "link.iso (named by the table of contents): a symbolic link, not a file"},
        {"CloneCD scrambled",
         {{"d.ccd", "[CloneCD]\n[Disc]\nDataTracksScrambled=1\n[TRACK 1]\nMODE=1\nINDEX 1=0\n"}},
         "the CloneCD control file says that its data tracks are scrambled: give an image "
         "read without scrambling"},
        {"CloneCD without its image",
         {{"d.ccd", "[CloneCD]\n[TRACK 1]\nMODE=1\nINDEX 1=0\n"}},
         "d.img (the image of the CloneCD control file): No such file or directory"},
        {"Nero audio CD",
         {{"d.nrg", NeroImage({{std::string(75 * 2352, '\0'), 7, 2352, 0}}, 2, true)}},
         "the Nero image has only audio tracks (an audio CD): give the image of a data CD"},
        {"media descriptor of version 2",
         {{"d.mds", "MEDIA DESCRIPTOR\x02" + std::string(100, '\0')}},
         "the media descriptor is of version 2, which zapok cannot read: convert the image to "
         "an .iso, or to a .bin with a .cue"},
        {"subchannel file alone",
         {{"d.sub", std::string(96 * 40, '\0')}},
         "the subchannel data of a CloneCD image, which holds no files: give its .ccd or .img"},
        {"compressed ISO",
         {{"d.cso", "CISO" + std::string(60, '\0')}},
         "a compressed ISO image (CSO): uncompress it to an .iso and give that"},
        {"zip archive",
         {{"d.iso", "PK\x03\x04" + std::string(60, '\0')}},
         "a zip archive: unpack it and give the image inside"},
        {"Nero image that lost its end",
         {{"d.nrg", nero.substr(0, nero.size() - 100)}},
         "a Nero image whose end is missing (its footer, which lists its tracks): copy the whole "
         "image again and give that"},
        {"UDF image of a DVD",
         {{"d.iso", ToolOfAFile(temp_.path(), 4 << 20, "mkudffs --media-type=dvd {image}")}},
         "a UDF image (the file system of DVDs) without an ISO 9660 one, which zapok cannot read: "
         "mount it and give its folder"},
        {"HFS image",
         {{"d.iso", ToolOfAFile(temp_.path(), 2 << 20, "hformat -l Disc {image}")}},
         "an HFS image (the file system of Macintosh discs) without an ISO 9660 one, which zapok "
         "cannot read: mount it and give its folder"},
        {"audio track",
         {{"d.bin", Pattern(75 * 2352, 8)}},
         "2,352-byte sectors without a data sector (an audio CD's track): give the image of a "
         "data CD"},
        {"any other file",
         {{"d.bin", Pattern(75 * 2352 + 1, 8)}},
         "not a CD image: no ISO 9660 volume, no data sectors and no container that zapok reads: "
         "give an .iso, or a .bin with its .cue"},
    };
    // The target does not exist. The message must still speak of a symbolic link, so the link
    // itself has to be examined before anything is opened through it.
    fs::create_symlink(temp_.path() / "elsewhere.iso", temp_.path() / "link.iso");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The files stay in the folder from one case to the next. The case of the CloneCD file
        // without its image depends on no case ever writing a d.img.
        for (const auto& [name, bytes] : c.files) WriteFile(temp_.path() / name, bytes);
        const fs::path given = temp_.path() / c.files[0].first;
        std::string problem;
        std::unique_ptr<Drive> drive = MakeIsoImageDrive(given, problem);
        // A problem starts with the path that the user gave, even when the trouble lies in another
        // file which that one names.
        EXPECT_EQ(problem, given.string() + ": " + c.problem);
        EXPECT_EQ(drive->Ready().code(), DiskNotReady);
    }
}

// What `command` writes to standard output; a command that fails fails the test.
std::string OutputOf(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    // The EXPECT above has recorded the failure but goes on, and reading from a null stream must
    // not follow.
    if (pipe == nullptr) return output;
    char chunk[4096];
    // fread may return less than a full chunk, and the buffer has no zero at its end, so exactly
    // `n` bytes are appended each time.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, n);
    // pclose waits for the command and returns its status. All output has been read by now, so the
    // command cannot be cut off while it is still writing.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return output;
}

// The paths that isoinfo lists with Rock Ridge names in the volume of the session that begins
// at disc sector `session` (isoinfo -N), of the session's image `image`, one a line.
std::string IsoinfoPaths(const fs::path& image, std::size_t session) {
    // The addresses in such an image count from the start of the disc, while the file begins with
    // the session. The number after -N lets isoinfo take the difference off.
    return OutputOf("isoinfo -R -f -N " + std::to_string(session) + " -i " +
                    testing_support::ShellQuote(image) + " 2>/dev/null");
}

// An enhanced CD: audio in its first session, the data track in the second, mastered as
// genisoimage -C does, with the addresses of the disc, which the track's raw headers carry.
TEST_F(RawImageTest, AnEnhancedCdIsReadFromItsDataSessionAtTheAddressesOfTheDisc) {
    constexpr std::size_t Audio = 300;
    // Between the two sessions lie the lead-out of the first, the lead-in of the second and a
    // pregap, 11,400 sectors in all, so the data session begins at sector 300 + 11,400 = 11,700.
    constexpr std::size_t Session = Audio + 6750 + 4500 + 150;
    // With -C the addresses in the volume start at 11,700 although the file starts with the
    // session's first sector. A reader that used them as positions in the file would land far
    // behind its data.
    const fs::path data = ToolImage(
        "genisoimage -quiet -no-pad -R -C 0," + std::to_string(Session) + " -o {image} {tree}",
        {{"NIGHT/TEXT/DIR0", "001A Utilities\r\n"},
         {"001A/BIG.BIN", Pattern(300000, 5)},
         {"longname.text", "long"}},
        "data.iso");
    // Another reader finds the tree in the session.
    EXPECT_EQ(IsoinfoPaths(data, Session),
              "/001A\n/longname.text\n/NIGHT\n/001A/BIG.BIN\n/NIGHT/TEXT\n/NIGHT/TEXT/DIR0\n");
    // The raw headers get the same start, so the address in a sector and those in the volume
    // agree.
    const std::string track = RawSectors(ReadFile(data), RawMode::Mode1, Session);
    const std::string audio(Audio * 2352, '\x11');
    struct Case {
        const char* label;
        // The cue sheets give the track's place in the file, frame 300 or 00:04:00, which is not
        // its place on the disc. In the last case there is no sheet at all, so the start of the
        // session has to come from the track itself.
        std::vector<std::pair<std::string, std::string>> files;  // the first one is given
    } cases[] = {
        {"a cue sheet of its sessions in one file",
         {{"cd.cue",
           "REM SESSION 01\nFILE \"cd.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "REM SESSION 02\n  TRACK 02 MODE1/2352\n    INDEX 01 " +
               Msf(Audio) + "\n"},
          {"cd.bin", audio + track}}},
        {"a cue sheet that tells no session",
         {{"cd.cue",
           "FILE cd.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n"
           "INDEX 01 " +
               Msf(Audio) + "\n"},
          {"cd.bin", audio + track}}},
        {"the data track alone", {{"data.bin", track}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path folder = temp_.path() / "case";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, bytes] : c.files) WriteFile(folder / name, bytes);
        // The drive is a temporary that lives until the end of this statement, long enough for the
        // checks inside the call.
        ExpectTheTree(*Mounted(folder / c.files[0].first));
    }
}

// A data CD that got a second session: its volume supersedes the first's, takes the files of
// the first session that it does not change from there, and is what a drive shows.
TEST_F(CdImageTest, AMultiSessionDiscIsReadFromItsLastSession) {
    const fs::path first = ToolImage("genisoimage -quiet -R -o {image} {tree}",
                                     {{"NIGHT/TEXT/DIR0", "001A Old\r\n"},
                                      {"001A/BIG.BIN", Pattern(300000, 5)},
                                      {"OLD.TXT", "old"}},
                                     "s1.iso");
    const std::string first_bytes = ReadFile(first);
    const std::size_t first_sectors = first_bytes.size() / 2048;
    // The gap between the sessions is again 11,400 sectors, counted from the end of the first
    // image, padding included.
    const std::size_t second_start = first_sectors + 6750 + 4500 + 150;
    // With -M genisoimage reads the first session and merges its directory into the new one. The
    // tree given here has just the changed DIR0 and NEW.TXT; the entries of BIG.BIN and OLD.TXT
    // are taken over and still point into the first session.
    const fs::path second =
        ToolImage("genisoimage -quiet -R -M " + testing_support::ShellQuote(first) + " -C 0," +
                      std::to_string(second_start) + " -o {image} {tree}",
                  {{"NIGHT/TEXT/DIR0", "001A Changed\r\n"}, {"NEW.TXT", "new"}}, "s2.iso");
    EXPECT_EQ(IsoinfoPaths(second, second_start),
              "/001A\n/NEW.TXT\n/NIGHT\n/OLD.TXT\n/001A/BIG.BIN\n/NIGHT/TEXT\n/NIGHT/TEXT/DIR0\n");
    const std::string second_bytes = ReadFile(second);
    const std::string raw1 = RawSectors(first_bytes, RawMode::Mode1);
    // The headers of the second session go on with the addresses of the disc, while those of the
    // first start at 0.
    const std::string raw2 = RawSectors(second_bytes, RawMode::Mode1, second_start);
    const std::string sessions =
        "REM SESSION 01\nFILE \"s1.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
        "REM SESSION 02\nFILE \"s2.bin\" BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n";
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;  // the first one is given
    } cases[] = {
        {"raw sectors, a file per session",
         {{"d.cue", sessions}, {"s1.bin", raw1}, {"s2.bin", raw2}}},
        {"2,048-byte sectors, a file per session",
         {{"d.cue",
           "REM SESSION 01\nFILE \"s1.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
           "REM SESSION 02\nFILE \"s2.iso\" BINARY\nTRACK 02 MODE1/2048\nINDEX 01 00:00:00\n"},
          {"s1.iso", first_bytes},
          {"s2.iso", second_bytes}}},
        {"raw sectors of both sessions in one file",
         {{"d.cue",
           "REM SESSION 01\nFILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
           "REM SESSION 02\nTRACK 02 MODE1/2352\nINDEX 01 " +
               Msf(first_sectors) + "\n"},
          {"d.bin", raw1 + raw2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path folder = temp_.path() / "case";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, bytes] : c.files) WriteFile(folder / name, bytes);
        std::unique_ptr<Drive> drive = Mounted(folder / c.files[0].first);
        EXPECT_EQ(NamesAndContents(*drive, ""),
                  (std::vector<std::string>{"001A\\", "NEW.TXT=new", "NIGHT\\", "OLD.TXT=old"}));
        // Both sessions have this file. The text of the second must win.
        EXPECT_EQ(NamesAndContents(*drive, "NIGHT\\TEXT"),
                  std::vector<std::string>{"DIR0=001A Changed\r\n"});
        std::string bytes;
        // The data of BIG.BIN exist only in the first session. With a file per session the drive
        // has to go from the directory in the second file to the sectors in the first one.
        ASSERT_TRUE(ReadAll(*drive, "001A\\BIG.BIN", 65536, bytes).ok());
        EXPECT_TRUE(bytes == Pattern(300000, 5));
    }
}

// genisoimage -XA writes an XA record before the SUSP entries of every record and counts it in
// the SP entry's skip; what DOS sees must be what isoinfo -R lists, the moved deep directory
// where its link is.
TEST_F(CdImageTest, RockRidgeOfAnXaImageIsWhatIsoinfoLists) {
    const fs::path iso = ToolImage("genisoimage -quiet -no-pad -R -XA -o {image} {tree}",
                                   {{"noext", "n"},
                                    {"readme", "r"},
                                    {"longfilename.text", "l"},
                                    {"a/b/c/d/e/f/g/h/i/deep.txt", "deep"}});
    std::string listed;
    {
        FILE* pipe = ::popen(("isoinfo -R -f -i " + testing_support::ShellQuote(iso)).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            listed.append(chunk, n);
        // The output has been read to its end before this, so the status is that of a listing
        // which isoinfo could finish.
        ASSERT_EQ(::pclose(pipe), 0);
    }
    // A set, because the order in which isoinfo walks the tree does not matter and a path named
    // twice after the rewriting below should count once.
    std::set<std::string> expected;
    for (std::size_t at = 0; at < listed.size();) {
        std::size_t end = listed.find('\n', at);
        std::string path = listed.substr(at, end - at);
        // A last line without a newline gives npos for `end`; `at` then goes to the end of the
        // text and the loop stops.
        at = end == std::string::npos ? listed.size() : end + 1;
        // ISO 9660 allows eight levels of directories, so genisoimage moves "h" into rr_moved.
        // Index 9 is the slash after that name: "/rr_moved/h/i" becomes "/a/b/c/d/e/f/g" + "/h/i".
        // The path "/rr_moved" itself has no slash behind it and stays as it is.
        if (path.starts_with("/rr_moved/")) path = "/a/b/c/d/e/f/g" + path.substr(9);
        if (!path.empty()) expected.insert(path);
    }
    const std::string image = ReadFile(iso);
    // The same volume twice, once as plain sectors and once as raw mode 2 sectors; both must give
    // the same names.
    for (const std::string& bytes : {image, RawSectors(image, RawMode::Mode2Form1)}) {
        MemoryImageSource memory(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        // Declared outside the branch that fills it, because `source` points to it and the reader
        // uses it until the end of the loop's body.
        std::unique_ptr<CdTrackSource> track;
        ImageSource* source = &memory;
        // A raw sector has 2,352 bytes for each 2,048 of the image, so a different size is enough
        // to tell the raw form.
        if (bytes.size() != image.size()) {
            track =
                std::make_unique<CdTrackSource>(memory, 0, bytes.size() / 2352, SectorFormat::Raw);
            source = track.get();
        }
        std::unique_ptr<Iso9660Reader> reader;
        Status opened = Iso9660Reader::Open(*source, reader);
        ASSERT_TRUE(opened.ok()) << opened.detail();
        EXPECT_EQ(reader->naming(), IsoNaming::RockRidge);
        std::set<std::string> seen;
        // A std::function, because the lambda calls itself and needs a name to do it; it captures
        // that name by reference.
        std::function<void(const IsoEntry&, const std::string&)> walk =
            [&](const IsoEntry& dir, const std::string& prefix) {
                // Each level has a listing of its own. A shared one would be overwritten by the
                // call for a subdirectory while the loop here still runs over it.
                IsoDirectory listing;
                // A failure leaves just this call of the lambda. The names below the directory are
                // then absent from `seen`, and the comparison of the sets fails as well.
                ASSERT_TRUE(reader->ReadDirectory(dir, listing).ok());
                for (const IsoEntry& entry : listing.entries) {
                    seen.insert(prefix + "/" + entry.long_name);
                    if (entry.directory) walk(entry, prefix + "/" + entry.long_name);
                }
            };
        walk(reader->root(), "");
        EXPECT_EQ(seen, expected);
    }
    std::unique_ptr<Drive> drive = Mounted(iso);
    // The directory rr_moved stays visible in DOS too, as isoinfo lists it, even though what was
    // moved there is shown in its old place.
    EXPECT_EQ(Names(*drive, ""),
              (std::vector<std::string>{"A\\", "LONGFI~1.TEX", "NOEXT", "README", "RR_MOVED\\"}));
    std::string bytes;
    // Nine directories deep, one step of which is the link at H. The drive has to follow it to the
    // moved directory to reach the file.
    ASSERT_TRUE(ReadAll(*drive, "A\\B\\C\\D\\E\\F\\G\\H\\I\\DEEP.TXT", 100, bytes).ok());
    EXPECT_EQ(bytes, "deep");
}

TEST(Iso9660ReaderTest, RockRidgeEntryWithoutANameLosesItsTrailingDot) {
    IsoLayout layout;
    // A skip of 0 bytes, which is right here because no record has anything in front of its SUSP
    // entries.
    layout.root_system_use = SuspEntry("SP", std::string("\xBE\xEF\0", 3));
    // This file has a Rock Ridge entry but none with a name (NM), so its ISO name is used, and
    // there the dot is just a separator. The second file gets its name from NM, where a final dot
    // belongs to the name.
    layout.root = {IsoFile("NONAME.;1", "n", SuspEntry("PX", std::string(32, '\0'))),
                   IsoFile("NAMED.;1", "m", SuspEntry("NM", std::string(1, '\0') + "dot."))};
    const std::string image = BuildIso(layout);
    MemoryImageSource source(Bytes(image));
    std::unique_ptr<Iso9660Reader> reader = OpenMemory(source);
    ASSERT_TRUE(reader);
    // "NONAME.;1" loses its version and dot and fits DOS as it is, so both names are equal. "dot."
    // is kept as the long name and needs the alias DOT~1.
    EXPECT_EQ(LongNames(*reader), (std::vector<std::string>{"NONAME=NONAME", "DOT~1=dot."}));
}

}  // namespace
}  // namespace platform

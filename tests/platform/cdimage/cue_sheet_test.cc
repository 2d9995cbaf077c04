// The cue sheet reader on sheets as ripping tools write them and on sheets that cannot be used.
#include "platform/cdimage/cue_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// The table expects one data track from each sheet, whatever surrounds it. Audio tracks serve only
// to move its start or mark its end.
TEST(CueSheetTest, FindsTheDataTrackAndWhereItEnds) {
    struct Case {
        const char* label;
        const char* text;
        const char* file;
        // The size after the slash in the TRACK mode picks the format here: 2352 gives Raw for
        // MODE1 and MODE2 alike, 2048 Cooked, 2336 Mode2 and 2448 RawSubchannel.
        SectorFormat format;
        // Counted to INDEX 01, so a pregap stored in the file is skipped: 00:02:00 is 2 * 75 = 150
        // sectors, or 150 * 2352 bytes. Earlier tracks count at their own sector size: one second
        // of audio before a 2048-byte data track gives 75 * 2352, not 75 * 2048.
        std::uint64_t offset;  // in bytes
        // The track ends where the next track in the same file begins, at that track's INDEX 00 if
        // it has one: 12:34:56 is sector 56606, less the 150 of the pregap leaves 56456. With no
        // later track in the file the sheet cannot tell the end, and the value is nullopt.
        std::optional<std::uint64_t> sectors;
    } cases[] = {
        {"one track", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
         "disc.bin", SectorFormat::Raw, 0, std::nullopt},
        {"a pregap in the file, then audio in the same file",
         "REM GENRE Misc\nCATALOG 0000000000000\nFILE \"My Disc.bin\" BINARY\n"
         "  TRACK 01 MODE2/2352\n    TITLE \"Data\"\n    INDEX 00 00:00:00\n"
         "    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    FLAGS DCP\n    INDEX 00 12:34:56\n"
         "    INDEX 01 12:36:56\n",
         "My Disc.bin", SectorFormat::Raw, 150 * 2352, (12 * 60 + 34) * 75 + 56 - 150},
        {"audio in files of its own",
         "FILE data.bin BINARY\r\nTRACK 1 MODE1/2048\r\nINDEX 1 00:00:00\r\n"
         "FILE \"track02.wav\" WAVE\r\nTRACK 2 AUDIO\r\nINDEX 1 00:00:00\r\n",
         "data.bin", SectorFormat::Cooked, 0, std::nullopt},
        {"lower case, tabs and a byte order mark",
         "\xEF\xBB\xBF"
         "file\t\"x.img\"\tbinary\n\ttrack 01 mode1/2352\n\t\tindex 01 100:00:74\n",
         "x.img", SectorFormat::Raw, (100 * 60 * 75 + 74) * 2352ull, std::nullopt},
        {"audio first, then the data track in the same file (an enhanced CD)",
         "FILE \"cd.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 00 01:00:00\nINDEX 01 01:02:00\nTRACK 03 MODE2/2352\nINDEX 00 02:00:00\n"
         "INDEX 01 02:02:00\nTRACK 04 AUDIO\nINDEX 01 03:00:00\n",
         "cd.bin", SectorFormat::Raw, 122 * 75 * 2352, 58 * 75},
        {"an audio file, then the data track in a file of its own",
         "FILE \"01.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
         "FILE \"02.bin\" BINARY\nTRACK 02 MODE1/2048\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n",
         "02.bin", SectorFormat::Cooked, 150 * 2048, std::nullopt},
        {"audio of 2352 bytes before a data track of 2048 in one file",
         "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\n"
         "INDEX 01 00:01:00\n",
         "d.bin", SectorFormat::Cooked, 75 * 2352, std::nullopt},
        {"an INDEX between a FILE and its first TRACK",
         "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE d.bin BINARY\n"
         "INDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n",
         "d.bin", SectorFormat::Raw, 0, std::nullopt},
        {"2336-byte sectors", "FILE d.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n",
         "d.bin", SectorFormat::Mode2, 0, std::nullopt},
        {"2448-byte sectors", "FILE d.img BINARY\nTRACK 01 MODE1/2448\nINDEX 01 00:00:02\n",
         "d.img", SectorFormat::RawSubchannel, 2 * 2448, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<DataTrackPlace> tracks;
        Status parsed = ParseCueSheet(c.text, tracks);
        // A failed ASSERT leaves the whole test, so later cases do not run; the trace label tells
        // which case stopped it.
        ASSERT_TRUE(parsed.ok()) << parsed.detail();
        // The quick check must accept whatever the parser accepts, including a sheet that starts
        // with a byte order mark or uses lower case keywords.
        EXPECT_TRUE(LooksLikeCueSheet(c.text));
        // Must hold before tracks[0] is touched below.
        ASSERT_EQ(tracks.size(), 1u);
        const DataTrackPlace& track = tracks[0];
        EXPECT_EQ(track.file, c.file);
        EXPECT_EQ(track.format, c.format);
        EXPECT_EQ(track.offset, c.offset);
        EXPECT_EQ(track.sectors, c.sectors);
    }
}

// Every data track, with its session and, in the sheet's first file, its address on the disc.
TEST(CueSheetTest, DataTracksOfEverySessionWithTheirAddresses) {
    // Holds the expected fields in a form that the table can write as a plain braced list.
    struct Track {
        const char* file;
        std::uint64_t offset;
        std::optional<std::uint64_t> sectors;
        // Counts from 1, which is also the answer for a sheet without REM SESSION lines.
        int session;
        // In sectors, with 0 at INDEX 01 of the first track. In the second case the data starts at
        // file sector 4650, less the 150 of the first track's own pregap is 4500, plus 6750 + 4500
        // between the sessions is 15750. A PREGAP line moves the address but not the file offset:
        // 750 in the file becomes 900 on the disc.
        std::optional<std::uint64_t> address;
        bool operator==(const Track&) const = default;
    };
    struct Case {
        const char* label;
        const char* text;
        // In sheet order. The last case lists one track only: the MODE2/2324 track at 00:30:00
        // cuts the first one off at 30 * 75 = 2250 sectors, and the track after it is not expected
        // either.
        std::vector<Track> tracks;
    } cases[] = {
        {"an enhanced CD in one file: the lead-out, lead-in and pregap between the sessions are "
         "in no file",
         "REM SESSION 01\nFILE \"cd.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 "
         "AUDIO\n"
         "INDEX 01 01:00:00\nREM SESSION 02\nTRACK 03 MODE2/2352\nINDEX 01 02:00:00\n",
         {{"cd.bin", 9000 * 2352, std::nullopt, 2, 9000 + 6750 + 4500 + 150}}},
        {"the same with the data track's pregap in the file",
         "REM SESSION 01\nFILE \"cd.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"
         "INDEX 01 00:02:00\nREM SESSION 02\nTRACK 02 MODE1/2352\nINDEX 00 01:00:00\n"
         "INDEX 01 01:02:00\n",
         {{"cd.bin", 4650 * 2352, std::nullopt, 2, 4500 + 6750 + 4500}}},
        {"two sessions of data in files of their own",
         "REM SESSION 01\nFILE \"s1.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
         "REM SESSION 02\nFILE \"s2.iso\" BINARY\nTRACK 02 MODE1/2048\nINDEX 01 00:00:00\n",
         {{"s1.bin", 0, std::nullopt, 1, 0}, {"s2.iso", 0, std::nullopt, 2, std::nullopt}}},
        {"a PREGAP in no file",
         "FILE d.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n"
         "PREGAP 00:02:00\nINDEX 01 00:10:00\n",
         {{"d.bin", 750 * 2352, std::nullopt, 1, 750 + 150}}},
        {"a later track of a mode that is not read ends the data track and is passed over",
         "FILE v.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 MODE2/2324\n"
         "INDEX 01 00:30:00\nTRACK 03 MODE2/2352\nINDEX 01 01:00:00\n",
         {{"v.bin", 0, 2250, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<DataTrackPlace> places;
        Status parsed = ParseCueSheet(c.text, places);
        ASSERT_TRUE(parsed.ok()) << parsed.detail();
        std::vector<Track> tracks;
        for (const DataTrackPlace& p : places) {
            // The file pointer borrows from the string in places, so places must stay unchanged
            // for as long as tracks is in use.
            tracks.push_back({p.file.c_str(), p.offset, p.sectors, p.session, p.address});
        }
        EXPECT_EQ(tracks.size(), c.tracks.size());
        // Stops at the shorter list, so a wrong count is reported above and the tracks that both
        // lists have are still compared without reading past an end.
        for (std::size_t i = 0; i < std::min(tracks.size(), c.tracks.size()); ++i) {
            SCOPED_TRACE(i);
            // Two plain char pointers would be compared by address; making one side a std::string
            // compares the text.
            EXPECT_EQ(std::string(tracks[i].file), c.tracks[i].file);
            EXPECT_EQ(tracks[i].offset, c.tracks[i].offset);
            EXPECT_EQ(tracks[i].sectors, c.tracks[i].sectors);
            EXPECT_EQ(tracks[i].session, c.tracks[i].session);
            EXPECT_EQ(tracks[i].address, c.tracks[i].address);
        }
    }
}

TEST(CueSheetTest, AFileNamedByAPathOfAnotherMachineIsTheFileOfThatNameBesideTheSheet) {
    struct Case {
        // Goes between quotes in the sheet, so blanks inside and at the end of the name reach the
        // parser.
        const char* named;
        // What follows the last slash or backslash, with trailing blanks and tabs cut. Both
        // separators count within one name, as in the mixed path.
        const char* file;
    } cases[] = {
        {"D:\\Rips\\disc.bin", "disc.bin"},
        {"/home/x/Night Owl 15.bin", "Night Owl 15.bin"},
        {"../disc.bin", "disc.bin"},
        {"disc.bin ", "disc.bin"},
        {"C:\\rips/mixed\\disc.bin\t ", "disc.bin"},
        {"disc.bin", "disc.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<DataTrackPlace> tracks;
        Status parsed = ParseCueSheet("FILE \"" + std::string(c.named) +
                                          "\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
                                      tracks);
        ASSERT_TRUE(parsed.ok()) << parsed.detail();
        ASSERT_EQ(tracks.size(), 1u);
        const DataTrackPlace& track = tracks[0];
        EXPECT_EQ(track.file, c.file);
        // The name as the sheet wrote it is kept only if it differs from the file name used. Even
        // a single trailing blank counts: "disc.bin " gives file "disc.bin" and named "disc.bin ",
        // while a plain "disc.bin" leaves named empty.
        EXPECT_EQ(track.named, track.file == c.named ? "" : c.named);
    }
}

TEST(CueSheetTest, SheetsThatCannotBeUsed) {
    struct Case {
        // A plain pointer carries no length, so the text ends at its first null byte: of the PNG
        // sample the parser gets the eight bytes before the nulls.
        const char* text;
        // The full message, compared exactly. Where it quotes the sheet it keeps the text as
        // written, such as the trailing blank in the name that is only a folder. The seconds of an
        // INDEX must be below 60, so 00:60:00 is malformed, though the first test accepts 100
        // minutes.
        const char* problem;
    } cases[] = {
        {"", "the cue sheet has no track"},
        {"\x89PNG\r\n\x1a\n\0\0\0", "the cue sheet has no track"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "the cue sheet names no file before its first track"},
        {"FILE\nTRACK 01 MODE1/2352\n", "the cue sheet's FILE names no file"},
        {"FILE .. BINARY\n", "the cue sheet's FILE names no file: .."},
        {"FILE \"D:\\Rips\\ \" BINARY\n", "the cue sheet's FILE names no file: D:\\Rips\\ "},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 01 01:00:00\n",
         "the cue sheet has only audio tracks (an audio CD): give the image of a data CD"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2324\nINDEX 01 00:00:00\n",
         "the cue sheet has a data track of form 2 sectors only (MODE2/2324): give an image of a "
         "CD-ROM"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 MODE3/2352\nINDEX 01 00:00:00\n",
         "the cue sheet's first track has a mode that is not supported: MODE3/2352"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 01:00:00\nTRACK 02 MODE1/2352\n"
         "INDEX 01 00:30:00\n",
         "the cue sheet's tracks are out of order"},
        {"FILE \"d.wav\" WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "the cue sheet's data file is not BINARY: WAVE"},
        {"FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\n",
         "the cue sheet gives no INDEX 01 for its first track"},
        {"FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX \"\" 00:00:00\n",
         "the cue sheet gives no INDEX 01 for its first track"},
        {"FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n",
         "the cue sheet has a malformed INDEX: INDEX 01 00:60:00"},
        {"FILE d.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:10:00\nTRACK 02 AUDIO\n"
         "INDEX 01 00:05:00\n",
         "the cue sheet's second track starts before its first one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<DataTrackPlace> tracks;
        Status parsed = ParseCueSheet(c.text, tracks);
        // One code covers these failures, so only the detail text tells the user what is wrong
        // with the sheet.
        EXPECT_EQ(parsed.code(), DiskNotReady);
        EXPECT_EQ(parsed.detail(), c.problem);
    }
}

}  // namespace
}  // namespace platform

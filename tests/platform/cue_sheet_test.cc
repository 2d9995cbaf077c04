// The cue sheet reader on sheets as ripping tools write them and on sheets that cannot be used.
#include "platform/cue_sheet.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Sheet times are minutes:seconds:frames, with 75 frames to a second and one sector to a frame, so
// INDEX 01 00:02:00 gives sector 2 * 75 = 150. The end is where the second track begins in the
// same file, taken from its INDEX 00 where it has one: 12:34:56 gives 56606, not the 56756 of its
// INDEX 01.
TEST(CueSheetTest, FindsTheDataTrackAndWhereItEnds) {
    struct Case {
        const char* label;
        const char* text;
        const char* file;
        SectorFormat format;
        std::uint64_t first;
        // Empty where no later track shares the data's file: with a single track, or with audio
        // under a FILE of its own, the sheet itself gives no end.
        std::optional<std::uint64_t> end;
    } cases[] = {
        {"one track", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
         "disc.bin", SectorFormat::Raw, 0, std::nullopt},
        {"a pregap in the file, then audio in the same file",
         "REM GENRE Misc\nCATALOG 0000000000000\nFILE \"My Disc.bin\" BINARY\n"
         "  TRACK 01 MODE2/2352\n    TITLE \"Data\"\n    INDEX 00 00:00:00\n"
         "    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    FLAGS DCP\n    INDEX 00 12:34:56\n"
         "    INDEX 01 12:36:56\n",
         "My Disc.bin", SectorFormat::Raw, 150, (12 * 60 + 34) * 75 + 56},
        {"audio in files of its own",
         "FILE data.bin BINARY\r\nTRACK 1 MODE1/2048\r\nINDEX 1 00:00:00\r\n"
         "FILE \"track02.wav\" WAVE\r\nTRACK 2 AUDIO\r\nINDEX 1 00:00:00\r\n",
         "data.bin", SectorFormat::Cooked, 0, std::nullopt},
        {"lower case, tabs and a byte order mark",
         "\xEF\xBB\xBF"
         "file\t\"x.img\"\tbinary\n\ttrack 01 mode1/2352\n\t\tindex 01 100:00:74\n",
         "x.img", SectorFormat::Raw, 100 * 60 * 75 + 74, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each sheet, so that a field the parser leaves unset cannot hold over from
        // the sheet before.
        CueDataTrack track;
        std::string problem;
        ASSERT_TRUE(ParseCueSheet(c.text, track, problem)) << problem;
        EXPECT_EQ(track.file, c.file);
        EXPECT_EQ(track.format, c.format);
        EXPECT_EQ(track.first_sector, c.first);
        EXPECT_EQ(track.end_sector, c.end);
    }
}

// Some cases also settle which complaint wins: the sheets naming /etc/disc.bin and .. have no
// TRACK either, yet the FILE is reported. 00:60:00 is malformed because seconds stop at 59, while
// the test above accepts 100 minutes. In the last sheet the audio starts at sector 375, before the
// data at 750.
TEST(CueSheetTest, SheetsThatCannotBeUsed) {
    struct Case {
        const char* text;
        const char* problem;
    } cases[] = {
        {"", "the cue sheet has no track"},
        {"\x89PNG\r\n\x1a\n\0\0\0", "the cue sheet has no track"},
        {"TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "the cue sheet names no file before its first track"},
        {"FILE\nTRACK 01 MODE1/2352\n", "the cue sheet's FILE names no file"},
        {"FILE \"/etc/disc.bin\" BINARY\n",
         "the cue sheet's FILE must name a file in its own folder: /etc/disc.bin"},
        {"FILE .. BINARY\n", "the cue sheet's FILE must name a file in its own folder: .."},
        {"FILE \"d.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
         "the first track of the cue sheet is not a data track (AUDIO)"},
        {"FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n",
         "the cue sheet's first track has a mode that is not supported: MODE2/2336"},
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
        CueDataTrack track;
        std::string problem;
        EXPECT_FALSE(ParseCueSheet(c.text, track, problem));
        // The whole text is compared, including the word or line quoted from the sheet, so a
        // message reworded in the parser has to change here too.
        EXPECT_EQ(problem, c.problem);
    }
}

}  // namespace
}  // namespace platform

// The journal's codec: the record's bytes at the offsets of its layout, one damaged copy that
// leaves the other, and the records that earlier zapoks wrote.
#include "bbsformat/journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/little_endian.h"
#include "platform/disk/checksum.h"

namespace bbsformat {
namespace {

TEST(JournalTest, RoundTripOneDamagedCopySurvivesAndTheOldLayoutsAreRead) {
    Journal journal;
    journal.farea = {true, {1280, 0x11223344}, {3840, 0xAABBCCDD}};
    journal.users = {true, {30, 7}, {36, 0xFFFFFFFF}};
    journal.history = {true, {0, 0}, {258, 0x01020304}};
    const std::vector<std::uint8_t> bytes = EncodeJournal(journal);
    ASSERT_EQ(bytes.size(), JournalCopyOffset + JournalRecordLength);
    // The layout a journal left by a crash is read back with: low bytes first, fixed offsets,
    // the same record at 0 and at JournalCopyOffset, in another sector and block of the disk.
    // The magic, the version and the part of FAREA.DAT:
    const std::vector<std::uint8_t> record{
        'Z', 'A',  'P',  'O',  'K',  'J', 'N',  'L', 3, 0, 1, 0, 0, 0x05, 0,    0,    0,    0, 0,
        0,   0x44, 0x33, 0x22, 0x11, 0,   0x0F, 0,   0, 0, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + JournalUsersOffset), record);
    // The part of USERS.SUP, field by field.
    EXPECT_EQ(platform::GetLe<2>(std::span(bytes), JournalUsersOffset + JournalPresentOffset), 1u);
    EXPECT_EQ(platform::GetLe<8>(std::span(bytes), JournalUsersOffset + JournalOldLengthOffset),
              30u);
    EXPECT_EQ(platform::GetLe<4>(std::span(bytes), JournalUsersOffset + JournalOldCrcOffset), 7u);
    EXPECT_EQ(platform::GetLe<8>(std::span(bytes), JournalUsersOffset + JournalNewLengthOffset),
              36u);
    EXPECT_EQ(platform::GetLe<4>(std::span(bytes), JournalUsersOffset + JournalNewCrcOffset),
              0xFFFFFFFFu);
    const std::vector<std::uint8_t> history{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            2, 1, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + JournalHistoryOffset,
                                        bytes.begin() + JournalHistoryOffset + JournalPairLength),
              history);
    EXPECT_EQ(platform::GetLe<4>(std::span(bytes), JournalCrcOffset),
              platform::Crc32(0, std::span(bytes).first(JournalCrcOffset)));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + JournalRecordLength,
                           bytes.begin() + JournalCopyOffset));
    Journal decoded;
    ASSERT_TRUE(DecodeJournal(bytes, decoded));
    EXPECT_EQ(decoded.farea.after, journal.farea.after);
    EXPECT_EQ(decoded.users.before, journal.users.before);
    EXPECT_TRUE(decoded.users.present);
    EXPECT_TRUE(decoded.history.present);
    EXPECT_EQ(decoded.history.after, journal.history.after);

    // Any byte of one copy changed leaves the other: the record is read whole.
    for (std::size_t at = 0; at < JournalRecordLength; ++at) {
        for (std::size_t copy : {std::size_t{0}, JournalCopyOffset}) {
            std::vector<std::uint8_t> damaged = bytes;
            damaged[copy + at] ^= 0x01;
            Journal survived;
            ASSERT_TRUE(DecodeJournal(damaged, survived)) << "byte " << copy + at;
            EXPECT_EQ(survived.farea.before, journal.farea.before);
            EXPECT_EQ(survived.history.after, journal.history.after);
            // The same byte of both copies: no record is left.
            damaged[(copy == 0 ? JournalCopyOffset : 0) + at] ^= 0x01;
            EXPECT_FALSE(DecodeJournal(damaged, survived)) << "byte " << at << " of both";
        }
    }
    EXPECT_FALSE(DecodeJournal(std::span(bytes).first(bytes.size() - 1), decoded));
    // Two whole copies that differ were not written by one commit.
    Journal other = journal;
    other.history.after.length = 259;
    std::vector<std::uint8_t> mixed = EncodeJournal(journal);
    const std::vector<std::uint8_t> second = EncodeJournal(other);
    std::copy(second.begin() + JournalCopyOffset, second.end(), mixed.begin() + JournalCopyOffset);
    EXPECT_FALSE(DecodeJournal(mixed, decoded));

    // Earlier zapoks wrote a record without the history: version 2 in two copies,
    // version 1 alone. Both are read, one damaged copy of version 2 survived; a record of
    // another version at their length is no journal.
    const auto old_record = [&](std::uint8_t version) {
        std::vector<std::uint8_t> old(bytes.begin(), bytes.begin() + JournalHistoryOffset);
        old[JournalVersionOffset] = version;
        const std::uint32_t crc = platform::Crc32(0, old);
        for (int k = 0; k < 4; ++k) old.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
        return old;
    };
    const std::vector<std::uint8_t> single = old_record(1);
    EXPECT_EQ(EncodeSingleRecordJournal(Journal{journal.farea, journal.users, {}}), single);
    std::vector<std::uint8_t> two(JournalCopyOffset + JournalRecordLengthWithoutHistory);
    const std::vector<std::uint8_t> copy = old_record(2);
    std::copy(copy.begin(), copy.end(), two.begin());
    std::copy(copy.begin(), copy.end(), two.begin() + JournalCopyOffset);
    std::vector<std::uint8_t> two_damaged = two;
    two_damaged[JournalFareaOffset + JournalOldCrcOffset] ^= 0x01;
    for (const auto& old : {single, two, two_damaged}) {
        ASSERT_TRUE(DecodeJournal(old, decoded));
        EXPECT_EQ(decoded.farea.after, journal.farea.after);
        EXPECT_EQ(decoded.users.after, journal.users.after);
        EXPECT_FALSE(decoded.history.present);
    }
    for (std::size_t at = 0; at < single.size(); ++at) {
        std::vector<std::uint8_t> damaged = single;
        damaged[at] ^= 0x01;
        EXPECT_FALSE(DecodeJournal(damaged, decoded)) << "byte " << at;
    }
    EXPECT_FALSE(DecodeJournal(copy, decoded)) << "version 2 alone";
    std::copy(single.begin(), single.end(), two.begin());
    std::copy(single.begin(), single.end(), two.begin() + JournalCopyOffset);
    EXPECT_FALSE(DecodeJournal(two, decoded)) << "version 1 in two copies";
}

}  // namespace
}  // namespace bbsformat

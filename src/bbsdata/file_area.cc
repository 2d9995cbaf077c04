// The FAREA.DAT record: its layout, its codec and the record of a new area.
#include "bbsdata/file_area.h"

#include <cstdio>
#include <limits>

#include "platform/base/little_endian.h"
#include "platform/disk/dos_names.h"
#include "runtime/operations.h"
#include "runtime/state.h"
#include "screen/utilities.h"

namespace bbsdata {

std::array<std::uint8_t, FileAreaRecordLength> AreaRecordBuffer{};

namespace {

// Where a field lies in the record.
struct Field {
    std::uint32_t offset;
    std::uint32_t width;
    constexpr std::uint32_t End() const { return offset + width; }
};

// The layout of a record. Every field follows the previous one with no gap; the last ends at
// the record length.
constexpr std::uint32_t WordWidth = 2;
constexpr std::uint32_t PathWidth = 81;
constexpr Field SecurityLevelField{0, WordWidth};
constexpr Field WordAField{SecurityLevelField.End(), WordWidth};
constexpr Field WordBField{WordAField.End(), WordWidth};
constexpr Field TitleField{WordBField.End(), 41};
constexpr Field FilesPathField{TitleField.End(), PathWidth};
constexpr Field UploadDirField{FilesPathField.End(), PathWidth};
constexpr Field ListFilePathField{UploadDirField.End(), PathWidth};
constexpr Field UploadListPathField{ListFilePathField.End(), PathWidth};
constexpr Field WordCField{UploadListPathField.End(), WordWidth};
constexpr Field WordDField{WordCField.End(), WordWidth};
constexpr Field IndexFilePathField{WordDField.End(), PathWidth};
constexpr std::uint32_t ReservedTextOffset = IndexFilePathField.End();
constexpr Field ReservedTextField(std::size_t k) {
    return Field{static_cast<std::uint32_t>(ReservedTextOffset + k * PathWidth), PathWidth};
}
constexpr Field ReservedTailField{ReservedTextField(9).End(), 14};

static_assert(TitleField.offset == 6 && FilesPathField.offset == 47 &&
              UploadDirField.offset == 128 && ListFilePathField.offset == 209 &&
              UploadListPathField.offset == 290 && WordCField.offset == 371 &&
              IndexFilePathField.offset == 375 && ReservedTextOffset == 456 &&
              ReservedTailField.offset == 1266);
static_assert(ReservedTailField.End() == FileAreaRecordLength);

// Calls visit(field, member) for every field of `record` in record order; the one list of
// fields that the encoder and the decoder share.
template <typename Record, typename Visitor>
void ForEachField(Record& record, Visitor&& visit) {
    visit(SecurityLevelField, record.SecurityLevel);
    visit(WordAField, record.WordA);
    visit(WordBField, record.WordB);
    visit(TitleField, record.Title);
    visit(FilesPathField, record.FilesPath);
    visit(UploadDirField, record.UploadDir);
    visit(ListFilePathField, record.ListFilePath);
    visit(UploadListPathField, record.UploadListPath);
    visit(WordCField, record.WordC);
    visit(WordDField, record.WordD);
    visit(IndexFilePathField, record.IndexFilePath);
    for (std::size_t k = 0; k < record.ReservedText.size(); ++k) {
        visit(ReservedTextField(k), record.ReservedText[k]);
    }
    visit(ReservedTailField, record.ReservedTail);
}

struct Encoder {
    std::span<std::uint8_t, FileAreaRecordLength> bytes;

    // A 16-bit two's-complement word, low byte first.
    void operator()(const Field& field, std::int16_t value) const {
        platform::PutLe<WordWidth>(bytes, field.offset, static_cast<std::uint16_t>(value));
    }
    // The text, one NUL, blanks up to the width; a text of the full width or more is cut at
    // the width and has no NUL.
    void operator()(const Field& field, const std::string& text) const {
        std::uint32_t i = 0;
        for (; i < field.width && i < text.size(); ++i) {
            bytes[field.offset + i] = static_cast<std::uint8_t>(text[i]);
        }
        if (i < field.width) bytes[field.offset + i++] = 0;
        for (; i < field.width; ++i) bytes[field.offset + i] = ' ';
    }
};

struct Decoder {
    std::span<const std::uint8_t, FileAreaRecordLength> bytes;

    void operator()(const Field& field, std::int16_t& value) const {
        value = static_cast<std::int16_t>(platform::GetLe<WordWidth>(bytes, field.offset));
    }
    void operator()(const Field& field, std::string& text) const {
        text.clear();
        for (std::uint32_t i = 0; i < field.width && bytes[field.offset + i] != 0; ++i) {
            text.push_back(static_cast<char>(bytes[field.offset + i]));
        }
    }
};

// The number of characters of an area line that hold the area's title.
constexpr std::size_t TitleColumns = 30;

}  // namespace

void EncodeFileAreaRecord(const FileAreaRecord& record,
                          std::span<std::uint8_t, FileAreaRecordLength> bytes) {
    ForEachField(record, Encoder{bytes});
}

FileAreaRecord DecodeFileAreaRecord(std::span<const std::uint8_t, FileAreaRecordLength> bytes) {
    FileAreaRecord record;
    ForEachField(record, Decoder{bytes});
    return record;
}

std::string AreaDirName(int position) {
    char name[16];
    std::snprintf(name, sizeof name, "%03dA", position);
    return name;
}

void MakeNewAreaRecord(int position, std::string_view area_line) {
    using namespace runtime;
    using platform::UpperCase;
    using screen::TrimTrailing;
    const std::string dir_name = AreaDirName(position);

    FileAreaRecord record;
    record.SecurityLevel = MinSecurity;
    record.WordA = 1;
    record.WordB = 0;
    record.Title = TrimTrailing(area_line.substr(0, TitleColumns));
    record.FilesPath = TrimTrailing(UpperCase(CdRoot + dir_name));
    record.UploadDir = TrimTrailing(UpperCase(UploadPath));
    record.ListFilePath =
        TrimTrailing(UpperCase(ListDir + "\\QOR" + std::to_string(position)) + "." + VolumeTag);
    record.UploadListPath = TrimTrailing(UpperCase(UploadPath + "\\FILES.LST"));
    record.WordC = 1;
    record.WordD = 0;
    record.IndexFilePath = TrimTrailing(UpperCase(IndexPath + "\\" + dir_name + "." + VolumeTag));
    // ReservedText and ReservedTail stay empty.
    EncodeFileAreaRecord(record, AreaRecordBuffer);
}

std::int16_t CountRecords(std::uint32_t length) {
    // A file of more records than a count can hold reads as full; the insertion refuses it.
    const std::uint32_t count = length / FileAreaRecordLength;
    constexpr auto Most = static_cast<std::uint32_t>(std::numeric_limits<std::int16_t>::max());
    return static_cast<std::int16_t>(count > Most ? Most : count);
}

}  // namespace bbsdata

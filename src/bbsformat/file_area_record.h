// FAREA.DAT, the BBS's file of file-area definitions: one 1280-byte record per file area, the
// record number being the area number. Text fields are written as the text, one NUL byte, then
// blanks up to the field's width (a text of the full width has no NUL); integers are 16-bit
// little-endian words. Existing records are never interpreted, only counted and copied whole.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace bbsformat {

inline constexpr std::uint32_t FileAreaRecordLength = 1280;

// The fields of a record, in record order.
struct FileAreaRecord {
    std::int16_t SecurityLevel = 0;            // offset 0
    std::int16_t WordA = 0;                    // 2
    std::int16_t WordB = 0;                    // 4
    std::string Title;                         // 6, 41 bytes
    std::string FilesPath;                     // 47, 81
    std::string UploadDir;                     // 128, 81
    std::string ListFilePath;                  // 209, 81
    std::string UploadListPath;                // 290, 81
    std::int16_t WordC = 0;                    // 371
    std::int16_t WordD = 0;                    // 373
    std::string IndexFilePath;                 // 375, 81
    std::array<std::string, 10> ReservedText;  // 456 + 81 k, 81 each
    std::string ReservedTail;                  // 1266, 14
};

// Writes every byte of `bytes` from `record`.
void EncodeFileAreaRecord(const FileAreaRecord& record,
                          std::span<std::uint8_t, FileAreaRecordLength> bytes);
// Reads the fields back; a text field gives its bytes up to its NUL (all of them without one).
FileAreaRecord DecodeFileAreaRecord(std::span<const std::uint8_t, FileAreaRecordLength> bytes);

// The number of whole records in a file of `length` bytes.
std::int16_t CountRecords(std::uint32_t length);

}  // namespace bbsformat

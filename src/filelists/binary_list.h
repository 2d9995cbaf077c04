// The conversion of one CD file list into the BBS's binary style list: fixed-width lines of
// 76 characters plus CR LF, an entry line per file (name, size, date, the start of the
// description) followed by continuation lines that carry the rest of the description,
// wrapped anew so that no line holds more than 41 of its characters. No description
// character is ever dropped.
//
// Input lines (columns from 1): empty lines are skipped; a line holding "|" anywhere is a
// continuation line whose text is columns 34 to 93; every other line is an entry line with
// the name in 1-12, the size in 15-21, the date in 24-31 and the description in 34-93.
//
// Output entry line: name, 3 blanks, size, 2 blanks, date, 2 blanks, piece, blanks to 76.
// Name, size and date are copied as they stand (from a short input line they come out
// shorter). Output continuation line: 34 blanks, piece, blanks to 76.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/status.h"
#include "platform/disk/files.h"

namespace filelists {

// Width of an output line without its CR LF.
inline constexpr std::size_t BinaryLineWidth = 76;

// Splits a description for one output line: returns the piece to write (a prefix of `text`,
// at most 41 characters) and appends to `pending` what did not fit, with its leading blanks
// removed and followed by one blank. Text of at most 40 characters fits whole; a longer text
// is split after its last blank at or before position 41, or, without one, after position 40.
// REQUIRES: `pending` is empty; `text` has no trailing blanks or NUL characters.
std::string_view PlaceDescription(std::string_view text, std::string& pending);

// Reads `input` to its end and writes its binary style list to `output`. Returns Ok, or the
// first failure of reading or writing (the output then holds the lines written before it).
platform::Status ConvertListFile(platform::TextReader& input, platform::TextWriter& output);

}  // namespace filelists

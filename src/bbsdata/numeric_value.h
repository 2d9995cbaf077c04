// The numeric value of a typed text, read the way the BASIC VAL function reads it: the number
// that the operator typed at a prompt (the insertion point, the security level).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bbsdata {

// The value of `text`: blanks, tabs and line feeds are ignored wherever they stand; an
// optional sign, digits, a decimal point and an exponent (E or D) form a decimal number;
// "&H" or "&O" (either case) introduce a hexadecimal or octal number. Reading stops at the
// first character that cannot continue the number; a text without a number gives 0.
double NumericValue(std::string_view text);

// NumericValue rounded to the nearest whole number, a half to the even neighbour; nothing
// when the result does not fit a 16-bit integer.
std::optional<std::int16_t> WholeNumberValue(std::string_view text);

}  // namespace bbsdata

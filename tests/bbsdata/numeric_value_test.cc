/*
 * Pins how typed text becomes a number, in two tables: NumericValue reads the longest usable start
 * of a text as a double, and WholeNumberValue gives a rounded 16-bit result or nothing.
 */
#include "bbsdata/numeric_value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NumericValueTest, ReadsLikeVal) {
    struct Case {
        std::string text;
        double value;
    };
    // Blanks, tabs and line ends are skipped even between digits, so "1 2" is 12. Reading stops at
    // the first character that does not fit: "5-3" gives 5, "&H1G" gives 1, and an exponent
    // without digits is ignored.
    const Case cases[] = {
        {"", 0},        {"abc", 0},        {"7", 7},       {" 7", 7},      {"7x", 7},
        {"1 2", 12},    {"\t1\n2 3", 123}, {"-5", -5},     {"+5", 5},      {"- 5", -5},
        {"5-3", 5},     {"2.5", 2.5},      {".5", 0.5},    {"1.2.3", 1.2}, {"1E2", 100},
        {"1d2", 100},   {"1E+2", 100},     {"25E-1", 2.5}, {"1E", 1},      {"1E+", 1},
        {"-", 0},       {".", 0},          {"E5", 0},      {"&H10", 16},   {"&hff", 255},
        {"&H 1 0", 16}, {"&O17", 15},      {"&o8", 0},     {"&H1G", 1},    {"&", 0},
        {"&X1", 0},     {"3,5", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_DOUBLE_EQ(bbsdata::NumericValue(c.text), c.value);
    }
}

TEST(NumericValueTest, WholeNumberRoundsHalfToEvenAndFitsSixteenBits) {
    struct Case {
        std::string text;
        std::optional<std::int16_t> value;
    };
    // The range is checked after rounding: 32767.4 becomes 32767 and passes, 32767.5 becomes 32768
    // and gives nullopt. &H8000 counts as 32768, not as a negative word. Empty text is 0, not
    // nullopt, so callers cannot tell it from a typed 0.
    const Case cases[] = {
        {"2.5", 2},
        {"3.5", 4},
        {"2.51", 3},
        {"-2.5", -2},
        {"0.5", 0},
        {"1.5", 2},
        {"-0.4", 0},
        {"32767", 32767},
        {"32767.4", 32767},
        {"32767.5", std::nullopt},
        {"32768", std::nullopt},
        {"-32768", -32768},
        {"-32769", std::nullopt},
        {"99999", std::nullopt},
        {"1E400", std::nullopt},
        {"&H7FFF", 32767},
        {"&H8000", std::nullopt},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(bbsdata::WholeNumberValue(c.text), c.value);
    }
}

}  // namespace

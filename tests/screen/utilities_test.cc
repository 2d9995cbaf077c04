/*
 * Checks the trimming of blanks and NULs from the end of a text, leaving leading and inner ones
 * alone.
 */
#include "screen/utilities.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TrimTrailingTest, DropsTrailingBlanksAndNulsOnly) {
    using namespace std::string_literals;
    struct Case {
        // A std::string keeps its length, so NULs count as characters; a plain C string would end
        // at the first.
        std::string text;
        std::string trimmed;
    };
    for (const Case& c : {Case{""s, ""s},
                          {"   "s, ""s},
                          {"\0\0"s, ""s},
                          {" \0 \0 "s, ""s},
                          {"A\0 \0"s, "A"s},
                          {" A"s, " A"s},
                          {"A B\0C  "s, "A B\0C"s},
                          {"AB\t"s, "AB\t"s},
                          {"\xFF\0"s, "\xFF"s}}) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(screen::TrimTrailing(c.text), c.trimmed);
    }
}

}  // namespace

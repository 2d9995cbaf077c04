// The JSON of the reports, read back by jq: every string is valid JSON and UTF-8 whatever its
// bytes, and the values nest as written.
#include "installer/json_writer.h"

#include <gtest/gtest.h>

#include "support/host.h"

namespace installer {
namespace {

using testing_support::JqOf;

// Each case goes through the writer and then through jq, so the check is on the decoded text and
// leaves the writer free in how it escapes.
TEST(JsonWriterTest, EveryByteStringReadsBackAsItsText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string read_back;  // as jq gives it, UTF-8
    };
    // Bytes that are not well-formed UTF-8 are expected back as code page 437, one character for
    // each byte: the cut-short E2 82 becomes U+0393 and U+00E9, four bytes of UTF-8. The NUL case
    // gives its length, 3, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"quote and backslash", "C:\\NOPV17 \"x\"", "C:\\NOPV17 \"x\""},
        {"control characters", "a\nb\tc\r\x01\x1f", "a\nb\tc\r\x01\x1f"},
        {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"well-formed UTF-8 is kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x92\xbe"},
        {"a code page 437 name", "CAF\x82.V17", "CAF\xc3\xa9.V17"},
        {"a box-drawing byte", "\xc4\xc4", "\xe2\x94\x80\xe2\x94\x80"},
        {"a cut-short sequence", "\xe2\x82", "\xce\x93\xc3\xa9"},
        {"an overlong form", "\xc0\xaf", "\xe2\x94\x94\xc2\xbb"},
        {"a surrogate", "\xed\xa0\x80", "\xcf\x86\xc3\xa1\xc3\x87"},
        {"the byte FF", "\xff", "\xc2\xa0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonWriter json;
        json.BeginObject().Key("text").String(c.bytes).EndObject();
        // jq ends its output with a newline, which is added to the expected text.
        EXPECT_EQ(JqOf(json.Text(), ".text"), c.read_back + "\n") << json.Text();
    }
}

TEST(JsonWriterTest, ValuesNestAsWritten) {
    JsonWriter json;
    // Values follow a closed object and a closed array here, so a separator lost or doubled after
    // a nested end would make jq refuse the text.
    json.BeginObject()
        .Key("volume")
        .String("V17")
        .Key("empty")
        .StringOrNull("")
        .Key("areas")
        .BeginArray()
        .Number(-3)
        .Number(40000)
        .BeginObject()
        .Key("ok")
        .Bool(true)
        .EndObject()
        .BeginArray()
        .EndArray()
        .EndArray()
        .Key("none")
        .Null()
        .Key("last")
        .Bool(false)
        .EndObject();
    // @json puts all eight results on one line, so a single comparison covers types as well as
    // values.
    EXPECT_EQ(JqOf(json.Text(),
                   "[.volume, .empty, .areas[0], .areas[1], .areas[2].ok, "
                   "(.areas[3] | length), .none, .last] | @json"),
              "[\"V17\",null,-3,40000,true,0,null,false]\n")
        << json.Text();
    EXPECT_EQ(JqOf("{\"a\":", "."), std::nullopt);  // jq does refuse what is not JSON
}

}  // namespace
}  // namespace installer

// Terminal byte strings to PC keys, through the decoder with the standard table and a
// terminal's own strings in front of it.
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/edit_field.h"

namespace {

using platform::Key;
using platform::KeyDecoder;
using platform::KeySequence;
using namespace screen;  // the key codes

// Every key of `bytes` fed at once, then with the input gone quiet.
std::vector<int> Decode(std::string_view bytes, std::string_view charset = "UTF-8",
                        std::vector<KeySequence> own = {}) {
    for (auto& sequence : platform::StandardKeySequences()) own.push_back(sequence);
    KeyDecoder decoder(std::move(own), charset);
    decoder.Feed(bytes);
    std::vector<int> codes;
    while (auto key = decoder.Next(false)) codes.push_back(key->Code());
    while (auto key = decoder.Next(true)) codes.push_back(key->Code());
    EXPECT_FALSE(decoder.Holding());
    return codes;
}

TEST(KeyDecoderTest, DecodesTheKeysOfTheCommonTerminals) {
    struct Case {
        const char* bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        // Cursor keys, normal and application mode.
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {KeyUp, KeyDown, KeyRight, KeyLeft}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {KeyUp, KeyDown, KeyRight, KeyLeft}},
        // Home and End of xterm, tmux/screen, rxvt.
        {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {KeyHome, KeyHome, KeyHome, KeyHome}},
        {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {KeyEnd, KeyEnd, KeyEnd, KeyEnd}},
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {KeyPageUp, KeyPageDown, KeyInsert, KeyDelete}},
        {"\x1b[1;5D\x1b[1;5C\x1bOd\x1bOc\x1b[5D",
         {KeyCtrlLeft, KeyCtrlRight, KeyCtrlLeft, KeyCtrlRight, KeyCtrlLeft}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~", {KeyF1, -60, -61, -62, -63}},
        {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {-64, -65, -66, -67, -68}},
        {"\x1b[11~\x1b[[A\x1b[[E", {KeyF1, KeyF1, -63}},  // VT220 and the Linux console
        // Enter, Tab, both Backspaces, control keys, keypad Enter and digits.
        {"\r\t\x7f\x08\x01\x03\x1a", {KeyEnter, KeyTab, KeyBackspace, KeyBackspace, 1, 3, 26}},
        {"\x1bOM\x1bOq\x1bOy", {KeyEnter, '1', '9'}},
        // Printable ASCII; UTF-8 to code page 437; characters it lacks are dropped.
        {"aZ ~", {'a', 'Z', ' ', '~'}},
        {"\xc3\xa9\xc2\xa3\xc3\x9f\xe2\x96\x91", {130, 156, 225, 176}},
        {"a\xe2\x82\xac"
         "b",
         {'a', 'b'}},
        // Broken UTF-8: a stray continuation byte, a lead byte cut short.
        {"\x80"
         "a\xc3"
         "b",
         {'a', 'b'}},
        // Shift, Ctrl and Alt in xterm's and rxvt's forms: the PC's codes (Alt over Ctrl over
        // Shift; Shift with a cursor key is the key alone).
        {"\x1b[15;2~\x1b[1;5A\x1b[1;3D\x1b[1;6C", {-88, -141, -155, KeyCtrlRight}},
        {"\x1b[24;5~\x1b[1;2A\x1bO2P\x1b[5D", {-138, KeyUp, -84, KeyCtrlLeft}},
        {"\x1b[2^\x1b[3@\x1b[2$\x1bOa\x1b[b", {-146, -147, KeyInsert, -141, KeyDown}},
        // Esc alone; sequences no table knows are one key each, code 0, swallowed whole.
        {"\x1b", {KeyEscape}},
        {"\x1b[99~a\x1b[1;2Q\x1bOzb", {0, 'a', -85, 0, 'b'}},
        {"\x1b[<0;1;1M\x1b[?1;2c\x1b[E", {0, 0, 0}},
        {"\x1b\x1b[A", {KeyEscape, KeyUp}},
        {"\x1b[1;", {0}},  // cut off by a pause: still not Esc and text
        {"\x1b[1\ra", {0, KeyEnter, 'a'}},
        {"\x00"
         "a",
         {-3, 'a'}},  // NUL is the PC's Ctrl+2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        std::string_view bytes = c.bytes;
        if (bytes.empty()) bytes = std::string_view("\0a", 2);  // the NUL case
        EXPECT_EQ(Decode(bytes), c.codes);
    }
}

TEST(KeyDecoderTest, EscBeforeAPrintableKeyInOneBurstIsAltWithIt) {
    struct Case {
        const char* bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        // Alt+letter in either case, Alt+digit: the PC's extended codes.
        {"\x1bx\x1b"
         "E\x1bq\x1bm",
         {-45, -18, -16, -50}},
        {"\x1b"
         "1\x1b"
         "9\x1b"
         "0\x1b-\x1b=",
         {-120, -128, -129, -130, -131}},
        // Punctuation as the enhanced keyboard gives it, shifted or not; Esc O and Esc [ that
        // no more bytes follow are Alt+O and Alt+[.
        {"\x1b;\x1b:\x1b,\x1b/\x1b`", {-39, -39, -51, -53, -41}},
        {"\x1bO", {-24}},
        {"\x1b[", {-26}},
        // Alt with a key that has no Alt code on the PC is still one key.
        {"\x1b a", {0, 'a'}},
        // Only a printable key: Esc before a control character or Esc is Esc.
        {"\x1b\r", {KeyEscape, KeyEnter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(Decode(c.bytes), c.codes);
    }
}

TEST(KeyDecoderTest, AnEscAndAKeyInTwoBurstsStayTwoKeys) {
    KeyDecoder decoder(platform::StandardKeySequences(), "UTF-8");
    decoder.Feed("\x1b");
    EXPECT_EQ(decoder.Next(false), std::nullopt);
    EXPECT_EQ(decoder.Next(true), (Key{27, 0}));  // the Esc delay passed
    decoder.Feed("x");
    EXPECT_EQ(decoder.Next(false), (Key{'x', 0}));
}

TEST(KeyDecoderTest, StringSequencesAndTheC1IntroducerAreOneKey) {
    struct Case {
        const char* charset;
        const char* bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        // An OSC ended by BEL or by ST (Esc \), and one cut off by a pause.
        {"UTF-8",
         "\x1b]0;title\x07"
         "a",
         {0, 'a'}},
        {"UTF-8", "\x1b]52;c;aGVsbG8=\x1b\\b", {0, 'b'}},
        {"UTF-8", "\x1b]11;rgb:0000/0000/0000", {0}},
        // The C1 control sequence introducer alone (not UTF-8): the sequence it begins.
        {"UTF-8",
         "\x9b"
         "A\x9b"
         "1;5C\x9b"
         "99~c",
         {-72, -116, 0, 'c'}},
        {"UTF-8", "\x9b", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(Decode(c.bytes, c.charset), c.codes);
    }
}

TEST(KeyDecoderTest, HoldsAnUnfinishedStringSequenceBack) {
    KeyDecoder decoder(platform::StandardKeySequences(), "UTF-8");
    decoder.Feed("\x1b]0;ti");
    EXPECT_EQ(decoder.Next(false), std::nullopt);
    decoder.Feed("tle\x1b");
    EXPECT_EQ(decoder.Next(false), std::nullopt);  // Esc, or the start of ST
    decoder.Feed("\\x");
    EXPECT_EQ(decoder.Next(false), platform::UnknownKey);
    EXPECT_EQ(decoder.Next(false), (Key{'x', 0}));
}

TEST(KeyDecoderTest, TheTerminalsOwnStringsComeFirst) {
    // A terminal whose F1 is what the table knows as Home, and a key the table lacks.
    std::vector<KeySequence> own = {{"\x1b[1~", Key{0, 59}}, {"\x1b[Q", Key{0, 83}}};
    EXPECT_EQ(Decode("\x1b[1~\x1b[Q", "UTF-8", own), (std::vector<int>{KeyF1, KeyDelete}));
}

TEST(KeyDecoderTest, HoldsBackWhatMayStillGrow) {
    KeyDecoder decoder(platform::StandardKeySequences(), "UTF-8");
    decoder.Feed("\x1b[1;");
    EXPECT_EQ(decoder.Next(false), std::nullopt);
    EXPECT_TRUE(decoder.Holding());
    decoder.Feed("5C\xc3");
    EXPECT_EQ(decoder.Next(false), (Key{0, 116}));
    EXPECT_EQ(decoder.Next(false), std::nullopt);  // half of a UTF-8 character
    decoder.Feed("\xa9\x1b");
    EXPECT_EQ(decoder.Next(false), (Key{130, 0}));
    EXPECT_EQ(decoder.Next(false), std::nullopt);  // Esc, or the start of a sequence
    EXPECT_EQ(decoder.Next(true), (Key{27, 0}));   // the input went quiet: Esc
    EXPECT_FALSE(decoder.Holding());
}

TEST(KeyDecoderTest, ReadsTypedTextInTheLocalesCharacterSet) {
    struct Case {
        const char* charset;
        const char* bytes;
        std::vector<int> codes;
    };
    const Case cases[] = {
        // a é ß ü ½ b; in ISO-8859-15 the byte of ½ is œ, which code page 437 lacks.
        {"ISO-8859-1",
         "a\xe9\xdf\xfc\xbd"
         "b",
         {'a', 130, 225, 129, 171, 'b'}},
        {"ISO-8859-15", "\xa4\xbd\xe9", {130}},
        {"KOI8-R", "\xc1\xa0", {205}},  // a Cyrillic letter (not in the code page), ═
        {"EUC-JP",
         "\xa6\xc1"
         "a",
         {224, 'a'}},  // α, two bytes
        // The C locale: UTF-8 where the bytes are UTF-8, else Latin-1.
        {"ANSI_X3.4-1968",
         "\xc3\xa9\xe9"
         "b\xe9",
         {130, 130, 'b', 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(Decode(c.bytes, c.charset), c.codes);
    }
    // A character of two bytes that arrive apart is held back, then read whole.
    KeyDecoder decoder(platform::StandardKeySequences(), "EUC-JP");
    decoder.Feed("\xa6");
    EXPECT_EQ(decoder.Next(false), std::nullopt);
    EXPECT_TRUE(decoder.Holding());
    decoder.Feed("\xc1");
    EXPECT_EQ(decoder.Next(false), (Key{224, 0}));
}

}  // namespace

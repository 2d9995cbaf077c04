// The terminal backend in a real terminal: keyecho (tests/e2e/programs) under tmux at 80 x 25,
// with terminals of 256 colours and of 8, in a UTF-8 locale and in the C locale.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/locales.h"
#include "support/tmux.h"

namespace {

using testing_support::TerminalCell;
using testing_support::TmuxTerminal;

// The command line that runs the key echo program.
const std::string KeyEcho =
    testing_support::ShellQuote(std::string(ZAPOK_TEST_PROGRAMS) + "/keyecho");

struct TermCase {
    const char* term;
    bool sixteen_colours;  // else bright foregrounds come as bold
};

void PrintTo(const TermCase& c, std::ostream* out) {
    *out << "TERM=" << c.term << (c.sixteen_colours ? ", 16 colours" : ", 8 colours and bold");
}

class KeyEchoTest : public ::testing::TestWithParam<TermCase> {
  protected:
    void Start(const std::string& locale = "C.UTF-8") {
        terminal_ = std::make_unique<TmuxTerminal>(KeyEcho, GetParam().term, locale);
        ASSERT_TRUE(terminal_->WaitForText("keys:")) << terminal_->Screen();
    }

    // The terminal colour and boldness that a PC foreground 0..15 should give.
    void ExpectForeground(const TerminalCell& cell, int pc_colour) {
        static constexpr int Terminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        int base = Terminal[pc_colour & 7];
        if (GetParam().sixteen_colours) {
            EXPECT_EQ(cell.foreground, base + (pc_colour >= 8 ? 8 : 0));
            EXPECT_FALSE(cell.bold);
        } else {
            EXPECT_EQ(cell.foreground, base);
            EXPECT_EQ(cell.bold, pc_colour >= 8);
        }
    }

    static std::string Glyphs(const std::vector<TerminalCell>& row, int first, int count) {
        std::string text;
        for (int i = first - 1; i < first - 1 + count; ++i) text += row[i].glyph;
        return text;
    }

    std::unique_ptr<TmuxTerminal> terminal_;
};

TEST_P(KeyEchoTest, DrawsCellsInPcColoursAndGlyphs) {
    Start();
    auto cells = terminal_->Cells();
    ASSERT_EQ(cells.size(), 25u) << terminal_->Screen();
    for (int row = 0; row < 25; ++row) {
        // Cells that the terminal erased at the end of a row (where it erases in the
        // background colour) are not listed by tmux.
        ASSERT_LE(cells[row].size(), 80u) << "row " << row + 1;
        for (int column = 0; column < static_cast<int>(cells[row].size()); ++column) {
            const TerminalCell& cell = cells[row][column];
            // Never the terminal's own default colours.
            ASSERT_NE(cell.background, -1) << "row " << row + 1 << " column " << column + 1;
            if (cell.glyph != " ") {
                ASSERT_NE(cell.foreground, -1) << "row " << row + 1;
            }
        }
    }
    // Title: 15 on 1.
    EXPECT_EQ(Glyphs(cells[0], 34, 14), "Zapok key echo");
    ExpectForeground(cells[0][33], 15);
    EXPECT_EQ(cells[0][33].background, 4);
    // Box in 14 on 1.
    EXPECT_EQ(Glyphs(cells[2], 5, 5), "╔═══╗");
    EXPECT_EQ(Glyphs(cells[3], 5, 5), "║Box║");
    EXPECT_EQ(Glyphs(cells[4], 5, 5), "╚═══╝");
    ExpectForeground(cells[2][4], 14);
    // 31 on 4 blinks, bright white on red; then 7 on 0 and 0 on 7.
    EXPECT_EQ(Glyphs(cells[6], 5, 8), "Blinking");
    EXPECT_TRUE(cells[6][4].blink);
    ExpectForeground(cells[6][4], 15);
    EXPECT_EQ(cells[6][4].background, 1);
    EXPECT_EQ(cells[6][13].glyph, "p");
    EXPECT_FALSE(cells[6][13].blink);
    ExpectForeground(cells[6][13], 7);
    EXPECT_EQ(cells[6][13].background, 0);
    EXPECT_EQ(cells[6][19].glyph, "d");
    ExpectForeground(cells[6][19], 0);
    EXPECT_EQ(cells[6][19].background, 7);
    // Code page 437 glyphs, the pictures of the control bytes included.
    EXPECT_EQ(Glyphs(cells[8], 5, 18), "☺☻♥♦♣♠↑↓→←░▒▓█é£ß°");
    ExpectForeground(cells[8][4], 10);
}

TEST_P(KeyEchoTest, DecodesKeysIntoPcCodes) {
    Start();
    struct Case {
        std::vector<std::string> keys;  // tmux key names, or
        const char* text;               // text typed literally
        const char* codes;
    };
    const std::vector<Case> cases = {
        {{"Home", "End", "PPage", "NPage"}, nullptr, "-71 -79 -73 -81"},
        {{"Up", "Down", "Left", "Right"}, nullptr, "-72 -80 -75 -77"},
        {{"IC", "IC", "DC"}, nullptr, "-82 -82 -83"},
        {{"C-Left", "C-Right"}, nullptr, "-115 -116"},
        {{"F1", "F2", "F3", "F4", "F5"}, nullptr, "-59 -60 -61 -62 -63"},
        {{"F6", "F7", "F8", "F9", "F10"}, nullptr, "-64 -65 -66 -67 -68"},
        {{"Enter", "Tab", "BSpace", "C-h"}, nullptr, "13 9 8 8"},
        // Ctrl-C is no key: the interrupt it stands for (the crash tests).
        {{"C-a", "C-z"}, nullptr, "1 26"},
        // Alt+key as Esc and the key in one burst: the PC's Alt codes.
        {{"M-x", "M-E", "M-1", "M-0"}, nullptr, "-45 -18 -120 -129"},
        {{}, "\x1b]0;title\x07", "0"},  // an OSC is one key
        {{}, "aZ~ ", "97 90 126 32"},
        {{}, "é£ßÄ", "130 156 225 142"},
        {{}, "€", ""},  // no code page 437 byte: nothing
    };
    std::string before = "keys:";  // what stands before the codes of the case on row 24
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        if (c.text != nullptr) {
            terminal_->SendText(c.text);
        } else {
            terminal_->SendKeys(c.keys);
        }
        terminal_->SendKeys({"."});  // the end of the case: 46
        std::string codes = *c.codes != '\0' ? std::string(" ") + c.codes : "";
        ASSERT_TRUE(terminal_->WaitForText(before + codes + " 46\n")) << terminal_->Screen();
        before = " 46";
    }
    // A lone Esc arrives on its own within a few tens of milliseconds.
    terminal_->SendKeys({"Escape"});
    EXPECT_TRUE(terminal_->WaitForText(" 46 27\n", std::chrono::milliseconds(1500)))
        << terminal_->Screen();
}

TEST_P(KeyEchoTest, GivesTheTerminalBackOnEveryEnd) {
    // Normal end, exit() without unwinding, a crash, and the termination signals.
    struct Case {
        const char* how;
        int signal;  // 0: the key below
        const char* key;
        int status;
    };
    const Case cases[] = {
        {"normal end", 0, "Q", 0},
        {"abort()", 0, "A", 134},
        {"exit()", 0, "X", 3},
        {"SIGTERM", SIGTERM, nullptr, 143},
        {"SIGHUP", SIGHUP, nullptr, 129},
        {"SIGINT", SIGINT, nullptr, 130},
        {"SIGQUIT", SIGQUIT, nullptr, 131},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Start();
        terminal_->RecordOutput();
        terminal_->SendKeys({"IC"});  // block cursor
        ASSERT_TRUE(terminal_->WaitForText("keys: -82")) << terminal_->Screen();
        EXPECT_EQ(terminal_->Format("#{alternate_on}"), "1");
        if (c.signal != 0) {
            std::string screen = terminal_->Screen();
            auto at = screen.find("pid: ");
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(kill(std::stoi(screen.substr(at + 5)), c.signal), 0);
        } else {
            terminal_->SendKeys({c.key});
        }
        EXPECT_EQ(terminal_->WaitForExit(), c.status);
        EXPECT_TRUE(terminal_->ModesRestored());
        EXPECT_EQ(terminal_->Format("#{alternate_on} #{cursor_flag}"), "0 1");
        std::string output = terminal_->RecordedOutput();
        if (std::string(GetParam().term) != "screen") {
            // The block cursor was set, and the terminal's own shape given back after it.
            auto block = output.find("\x1b[1 q");
            EXPECT_NE(block, std::string::npos);
            EXPECT_NE(output.find("\x1b[2 q", block), std::string::npos);
        }
        terminal_.reset();
    }
}

TEST_P(KeyEchoTest, ShowsANoticeWhileTooSmallAndRedrawsWhenLargeAgain) {
    Start();
    terminal_->Resize(60, 20);
    ASSERT_TRUE(terminal_->WaitForText("at least 80 x 25 (it is 60 x 20)")) << terminal_->Screen();
    EXPECT_EQ(terminal_->Screen().find("Zapok key echo"), std::string::npos);
    terminal_->SendKeys({"Home"});  // typed blind: dropped
    terminal_->Resize(80, 25);
    ASSERT_TRUE(terminal_->WaitForText("Zapok key echo")) << terminal_->Screen();
    terminal_->SendKeys({"End"});
    ASSERT_TRUE(terminal_->WaitForText("keys: -79\n")) << terminal_->Screen();
    std::string screen = terminal_->Screen();
    EXPECT_NE(screen.find("Zapok key echo"), std::string::npos);
    EXPECT_NE(screen.find("☺☻♥♦♣♠"), std::string::npos);
    EXPECT_EQ(screen.find("at least"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terms, KeyEchoTest,
                         ::testing::Values(TermCase{"tmux-256color", true},
                                           TermCase{"xterm-256color", true},
                                           TermCase{"screen", false}),
                         [](const auto& info) {
                             std::string name = info.param.term;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST(KeyEchoFallbackTest, DrawsLineDrawingAndAsciiOutsideUtf8) {
    TmuxTerminal terminal(KeyEcho, "tmux-256color", "C");
    ASSERT_TRUE(terminal.WaitForText("keys:")) << terminal.Screen();
    auto cells = terminal.Cells();
    ASSERT_GE(cells.size(), 9u);
    std::string box;
    for (int column = 4; column < 9; ++column) {
        box += cells[2][column].glyph;
        EXPECT_TRUE(cells[2][column].line_drawing);
    }
    EXPECT_EQ(box, "lqqqk");  // the VT100 letters of a box top
    std::string glyphs;
    for (int column = 4; column < 22; ++column) glyphs += cells[8][column].glyph;
    EXPECT_EQ(glyphs, "@@****^v><aa  e}Bf");  // the shades as checker boards, then
    for (int column : {16, 17}) {             // the dark shade and the block filled
        EXPECT_EQ(cells[8][column].background, 10) << "column " << column + 1;
    }
    terminal.SendKeys({"Home"});
    EXPECT_TRUE(terminal.WaitForText("keys: -71")) << terminal.Screen();
}

TEST(KeyEchoMonochromeTest, ReportsNoColourAndShowsDarkOnLightReversed) {
    TmuxTerminal terminal(KeyEcho, "vt100");
    ASSERT_TRUE(terminal.WaitForText("colour: no")) << terminal.Screen();
    auto cells = terminal.Cells();
    EXPECT_TRUE(cells[6][19].reverse);   // 0 on 7
    EXPECT_FALSE(cells[6][13].reverse);  // 7 on 0
    EXPECT_TRUE(cells[0][33].bold);      // 15 on 1
}

pid_t PidOnScreen(TmuxTerminal& terminal) {
    std::string screen = terminal.Screen();
    auto at = screen.find("pid: ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::stoi(screen.substr(at + 5)));
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A window change that leaves the size as it was sends nothing; one that changes it sends the
// screen once.
TEST(KeyEchoWindowChangeTest, SendsTheScreenOnlyWhenTheSizeChanged) {
    TmuxTerminal terminal(KeyEcho, "tmux-256color");
    ASSERT_TRUE(terminal.WaitForText("keys:")) << terminal.Screen();
    const pid_t pid = PidOnScreen(terminal);
    ASSERT_GT(pid, 0);
    terminal.RecordOutput();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(kill(pid, SIGWINCH), 0);
    terminal.SendKeys({"Home"});
    ASSERT_TRUE(terminal.WaitForOutput("-71")) << terminal.Screen();
    EXPECT_LT(terminal.RecordedOutput().size(), 100u);  // the key's code, and nothing else

    terminal.Resize(100, 30);
    terminal.SendKeys({"End"});
    ASSERT_TRUE(terminal.WaitForOutput("-79")) << terminal.Screen();
    EXPECT_EQ(Occurrences(terminal.RecordedOutput(), "Zapok key echo"), 1u);
}

// The bytes of a cursor key that a slow link delivers 40 ms apart are still the key; a
// shorter ESCDELAY makes them Esc and text, as asked.
TEST(KeyEchoEscapeTest, ASplitSequenceIsOneKeyWithinTheEscapeDelay) {
    struct Case {
        std::vector<std::string> environment;
        const char* codes;
    };
    const Case cases[] = {
        {{"LC_ALL=C.UTF-8", "ESCDELAY"}, "keys: -75\n"},
        {{"LC_ALL=C.UTF-8", "ESCDELAY=10"}, "keys: 27 91 68\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        TmuxTerminal terminal(KeyEcho, {"xterm-256color", c.environment});
        ASSERT_TRUE(terminal.WaitForText("keys:")) << terminal.Screen();
        terminal.SendTextWithPause("\x1b", std::chrono::milliseconds(40), "[D");
        EXPECT_TRUE(terminal.WaitForText(c.codes)) << terminal.Screen();
    }
}

// Where terminfo has no cursor shape sequence, insert mode's block is the very visible cursor
// and overwrite mode the normal one.
TEST(KeyEchoCursorTest, InsertModeUsesTheVeryVisibleCursorWithoutAShapeSequence) {
    struct Case {
        const char* term;
        const char* very_visible;  // cvvis
        const char* normal;        // cnorm
    };
    const Case cases[] = {
        {"screen", "\x1b[34l", "\x1b[34h"},
        {"linux", "\x1b[?8c", "\x1b[?0c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        TmuxTerminal terminal(KeyEcho, c.term);
        ASSERT_TRUE(terminal.WaitForText("keys:")) << terminal.Screen();
        terminal.RecordOutput();
        terminal.SendKeys({"IC"});
        ASSERT_TRUE(terminal.WaitForOutput(c.very_visible)) << terminal.RecordedOutput();
        terminal.SendKeys({"IC"});
        ASSERT_TRUE(terminal.WaitForText("keys: -82 -82")) << terminal.Screen();
        ASSERT_TRUE(terminal.WaitUntil([&] {
            const std::string output = terminal.RecordedOutput();
            return output.find(c.normal, output.find(c.very_visible)) != std::string::npos;
        })) << terminal.RecordedOutput();
    }
}

// Typed text in single-byte locales: each byte one character of the locale's set (in KOI8-R
// A0h and A1h are double lines, which Latin-1 would read as other characters).
TEST(KeyEchoLocaleTest, ReadsTypedTextInTheLocalesCharacterSet) {
    struct Case {
        const char* locale;
        const char* source;
        const char* charmap;
        const char* typed;
        const char* codes;
    };
    const Case cases[] = {
        {"en_US.ISO-8859-1", "en_US", "ISO-8859-1",
         "a\xe9\xdf\xfc\xbd"
         "b",  // a é ß ü ½ b
         "keys: 97 130 225 129 171 98\n"},
        {"ru_RU.KOI8-R", "ru_RU", "KOI8-R", "\xa0\xa1", "keys: 205 186\n"},  // ═ ║
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        std::string why;
        auto locale = testing_support::MadeLocale(c.locale, c.source, c.charmap, why);
        if (!locale) {
            skipped += why + "\n";
            continue;
        }
        TmuxTerminal terminal(KeyEcho, {"xterm-256color", *locale});
        ASSERT_TRUE(terminal.WaitForText("keys:")) << terminal.Screen();
        terminal.SendText(c.typed);
        EXPECT_TRUE(terminal.WaitForText(c.codes)) << terminal.Screen();
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace

// A real terminal for the end-to-end tests: a private tmux server (its own socket, killed at
// the end) with one window (80 x 25 unless asked otherwise) that runs a shell command under a
// chosen TERM and environment. Tests send keys by tmux's names, answer questions as they come
// on the screen, read the screen as text or as cells with their colours and attributes, wait
// for text with a timeout, find the process of a program that the command runs, and read the
// command's exit status and whether the terminal's modes were the same after it as before.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/host.h"

namespace testing_support {

// One cell as tmux shows it. Colours are terminal colour numbers (0..7, 8..15 for the bright
// ones, up to 255); -1 is the terminal's default colour.
struct TerminalCell {
    std::string glyph = " ";  // the cell's character in UTF-8
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool line_drawing = false;  // drawn from the VT100 line-drawing set
};

// The terminal type, the environment of the command ("NAME=value" sets a variable, a bare
// "NAME" removes it) and the window's size.
struct TerminalSetup {
    std::string term;
    std::vector<std::string> environment;
    int columns = 80;
    int rows = 25;
};

class TmuxTerminal {
  public:
    using Milliseconds = std::chrono::milliseconds;

    // Starts `command` (a shell command line) with TERM=`term` and LC_ALL=`locale`. Throws
    // std::runtime_error when tmux cannot start it.
    TmuxTerminal(const std::string& command, const std::string& term,
                 const std::string& locale = "C.UTF-8");
    TmuxTerminal(const std::string& command, const TerminalSetup& setup);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // Keys by tmux's names ("Enter", "C-Left", "F1", "a").
    void SendKeys(const std::vector<std::string>& keys);
    // Text typed literally, byte for byte.
    void SendText(std::string_view text);
    // `first`, then after `pause` `second`, as a slow link delivers the bytes of one key.
    void SendTextWithPause(std::string_view first, Milliseconds pause, std::string_view second);
    // Resizes the window; returns once the command's terminal has the new size.
    void Resize(int columns, int rows);
    // From now on keeps every byte that the command writes to the terminal.
    void RecordOutput();
    std::string RecordedOutput();

    // The screen's rows as text, trailing blanks removed.
    std::vector<std::string> Lines();
    // The screen's cells, row by row (25 rows of 80 cells in the normal window).
    std::vector<std::vector<TerminalCell>> Cells();
    // A tmux format of the window's pane ("#{alternate_on}").
    std::string Format(const std::string& format);

    // Waits until `text` stands somewhere on the screen; false after `timeout`.
    bool WaitForText(std::string_view text, Milliseconds timeout = Milliseconds(20000));
    // Waits until `condition` holds (it is asked again every few milliseconds); false after
    // `timeout`.
    bool WaitUntil(const std::function<bool()>& condition,
                   Milliseconds timeout = Milliseconds(20000));
    // Waits until the recorded output holds `text`; false after `timeout`.
    bool WaitForOutput(std::string_view text, Milliseconds timeout = Milliseconds(20000));
    // The process below the window's shell that runs the executable `program`; nothing when
    // there is none.
    std::optional<pid_t> ProcessOf(const std::string& program);
    // Waits until the command has ended and returns its exit status (128 + n after signal n);
    // nothing after `timeout`.
    std::optional<int> WaitForExit(Milliseconds timeout = Milliseconds(20000));
    // After WaitForExit: true when the terminal's modes (stty -g) after the command are those
    // before it.
    bool ModesRestored();

    // The whole screen as one text, rows separated by line ends, for failure messages.
    std::string Screen();

  private:
    std::string Tmux(const std::vector<std::string>& arguments);

    std::string File(const char* name) const { return (folder_ / name).string(); }

    std::string socket_;
    TempFolder folder_;
};

// A question on the screen and its answer: `text` typed, then `key` (by tmux's name).
struct Answer {
    std::string_view question;
    std::string_view text = "";
    std::string_view key = "Enter";
};
// Answers the questions in turn, each once it stands on the screen (a question asked twice in
// a row: once the first has gone). Fails with the question and the screen when one does not
// come within `timeout`.
::testing::AssertionResult AnswerInTurn(
    TmuxTerminal& terminal, const std::vector<Answer>& answers,
    TmuxTerminal::Milliseconds timeout = TmuxTerminal::Milliseconds(20000));

// Waits until the process `pid` is stopped (SIGSTOP); false after `timeout`, or when it ends.
bool WaitUntilStopped(pid_t pid,
                      TmuxTerminal::Milliseconds timeout = TmuxTerminal::Milliseconds(20000));

}  // namespace testing_support

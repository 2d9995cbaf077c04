// The console backend of a real terminal, on ncurses: it shows the 80 x 25 cells (code page
// 437 in the glyphs of the locale's character set, with line drawing, colour fills and ASCII
// where the set lacks them, cell_style.h; the 16 PC colours, or 8 with bright foregrounds
// bold, or none), the cursor with its shape, and a notice while the terminal is smaller than
// 80 x 25, under which typed keys are dropped; it reads the keyboard in raw mode and decodes
// the keys in the locale's character set (key_decoder.h), waiting ESCDELAY milliseconds
// (default 100) for the rest of a sequence after an Esc. The terminal is given back as it was found
// when the backend is destroyed, at exit(), on SIGTERM, SIGHUP, SIGINT and SIGQUIT (the program
// then ends with status 128 + the signal's number; a program that defers stops, stop_request.h, is
// told instead and gives the terminal back itself), and on a crash (abort, SIGSEGV, ...) before the
// crash takes its course.
#pragma once

#include <memory>
#include <string>

#include "platform/console/console.h"

namespace platform {

class TerminalBackend : public ConsoleBackend {
  public:
    // Takes over the terminal of standard input and output. Nothing when it cannot show the
    // screen (standard input or output not a terminal, TERM unset, "dumb" or unknown);
    // `error` then says why in one line and the terminal is untouched.
    // REQUIRES: no other TerminalBackend is open.
    static std::unique_ptr<TerminalBackend> Open(std::string& error);
    // True when standard input and standard output are both a terminal.
    static bool StandardStreamsAreTerminals();
    ~TerminalBackend() override;

    // Shows the console; a window change since the last present is taken first (the screen
    // is then drawn whole, or the notice).
    void Present(const Console& console) override;
    // Blocks in the terminal read for at most `timeout` (a little longer while an escape
    // sequence is still arriving); nothing when no key came.
    std::optional<Key> ReadKey(std::chrono::milliseconds timeout) override;
    bool HasColour() const override;
    // Waits `pause` while the terminal is read as ReadKey reads it (a window change is taken, a
    // stop ends the wait); keys that come meanwhile are dropped, since the program is typing.
    void Pause(std::chrono::milliseconds pause) override;

    // Gives the terminal back now: cursor shown in its own shape, normal screen, original
    // modes. Later calls do nothing; the backend shows nothing afterwards.
    void Restore();

    struct State;

  private:
    explicit TerminalBackend(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform

// The ncurses console backend. The keys are read straight from standard input (ncurses never
// reads), so that the wait blocks in poll() with the caller's timeout and the decoding stays
// in key_decoder.cc. Window size changes arrive through SIGWINCH, which notes whether the size
// really changed and wakes the key wait through a self-pipe; the redraw happens at the next
// present or in the key wait, whichever comes first.
#include "platform/terminal/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/console/cell_style.h"
#include "platform/console/code_page.h"
#include "platform/console/key_decoder.h"
#include "platform/console/stop_request.h"

namespace platform {

namespace {

// How long a lone Esc waits for the rest of a key's sequence before it counts as the Esc key:
// long enough for the bytes of one key that a slow link splits, short enough to feel at once.
// ESCDELAY (milliseconds, 0 to 10000) sets another wait, as it does for curses programs.
constexpr int DefaultEscapeDelayMs = 100;
constexpr int LongestEscapeDelayMs = 10000;
constexpr int TerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Crashes: the terminal is given back, then the signal takes its course (a handler that was
// there before, such as a sanitizer's, or the default action).
constexpr int FatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The notice shown while the window is smaller than the screen, wrapped into `columns` at its
// blanks, a size such as "80 x 25" kept on one line where it fits, a word wider than the window
// cut into pieces; at most `rows` lines.
std::vector<std::string> SizeNoticeLines(int columns, int rows) {
    const std::string wanted =
        std::to_string(Console::Columns) + " x " + std::to_string(Console::Rows);
    const std::string actual = std::to_string(columns) + " x " + std::to_string(rows);
    const std::vector<std::string> pieces = {"Please", "make", "the", "terminal", "at",
                                             "least",  wanted, "(it", "is",       actual + ")"};
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
    std::vector<std::string> lines;
    std::string line;
    auto put = [&](std::string piece) {
        if (!line.empty() && line.size() + 1 + piece.size() <= width) {
            line += ' ' + piece;
            return;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        // A size wider than the window breaks at its blanks; any word wider still is cut.
        while (piece.size() > width) {
            std::size_t cut = piece.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) {
                lines.push_back(piece.substr(0, width));
                piece.erase(0, width);
            } else {
                lines.push_back(piece.substr(0, cut));
                piece.erase(0, cut + 1);
            }
        }
        line = piece;
    };
    for (const std::string& piece : pieces) put(piece);
    if (!line.empty()) lines.push_back(line);
    if (lines.size() > static_cast<std::size_t>(std::max(rows, 1))) {
        lines.resize(static_cast<std::size_t>(std::max(rows, 1)));
    }
    return lines;
}

// What a signal handler may touch: the bytes that give the terminal back, its original modes
// and the wake-up pipe of the key wait.
struct SavedTerminal {
    termios original{};
    std::array<char, 512> restore{};
    std::size_t restore_length = 0;
    volatile std::sig_atomic_t armed = 0;
    int wake_read = -1;
    int wake_write = -1;
    // The size that the screen was last drawn for, and whether a window change since has
    // brought another one.
    volatile std::sig_atomic_t rows = 0;
    volatile std::sig_atomic_t columns = 0;
    volatile std::sig_atomic_t size_changed = 0;
    std::array<struct sigaction, std::size(FatalSignals)> fatal_previous{};
};
SavedTerminal saved;

void WriteAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Gives the terminal back without curses; safe in a signal handler.
void RestoreRaw() {
    if (!saved.armed) return;
    saved.armed = 0;
    WriteAll(saved.restore.data(), saved.restore_length);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.original);
}

// Every signal the backend catches ends here. A window change notes whether the size is another
// (a change back and forth between two looks still counts) and wakes the key wait.
// A termination signal, when the program defers stops, is recorded and wakes the key wait: the
// program puts its files right, gives the terminal back and ends with 128 + the signal.
// Otherwise it gives the terminal back and ends the program with 128 + the signal at once.
extern "C" void OnSignal(int number) {
    int saved_errno = errno;
    if (number != SIGWINCH && !StopsDeferred()) {
        RestoreRaw();
        _exit(128 + number);
    }
    if (number != SIGWINCH) RequestStop(number);
    winsize size{};
    if (number == SIGWINCH && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        (size.ws_row != saved.rows || size.ws_col != saved.columns)) {
        saved.size_changed = 1;
    }
    char byte = 0;
    if (saved.wake_write >= 0) (void)!write(saved.wake_write, &byte, 1);
    errno = saved_errno;
}

extern "C" void OnFatalSignal(int number, siginfo_t* info, void* context) {
    RestoreRaw();
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        if (FatalSignals[i] != number) continue;
        const struct sigaction& previous = saved.fatal_previous[i];
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(number, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(number);
            return;
        }
    }
    signal(number, SIG_DFL);
    raise(number);  // delivered when this handler returns
}

extern "C" void RestoreAtExit() { RestoreRaw(); }

// In raw mode the terminal's interrupt character (Ctrl-C, as a sysop sets it with stty intr)
// stays the interrupt, at every moment, a record loop included: SIGINT, which puts the files
// right and ends the program, as Ctrl-C ends a program under DOS. The other characters that
// raise a signal stay keys (Ctrl-Z suspends nothing, Ctrl-\ quits nothing), and the interrupt
// leaves what is on its way to the screen alone. Curses keeps these modes as the program's own
// (def_prog_mode), so that they are what it puts back after giving the terminal back for a
// while.
void KeepTheInterruptCharacter() {
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
    modes.c_lflag |= ISIG | NOFLSH;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &modes) == 0) def_prog_mode();
}

// A terminfo string, or "" when the terminal lacks it. Padding ("$<5>") is removed, since the
// string is written without tputs.
std::string Capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    std::string text;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        text += *p;
    }
    return text;
}

// True when the locale's name says UTF-8: "de_DE.UTF-8", "en_US.utf8", or the bare "UTF-8"
// that some systems send over SSH.
bool NamesUtf8(const char* name) {
    std::string lower;
    for (const char* p = name; *p != '\0'; ++p) {
        lower += *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    }
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// Takes the locale of the environment for the character set of the screen and the keyboard
// and returns that set's name (nl_langinfo's). A locale that is not installed but names UTF-8
// stands for a UTF-8 terminal: the C library's own UTF-8 locale is taken instead. The rest of
// the program treats text as bytes and calls no function that the locale changes.
std::string ChooseCharset() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        const char* asked = nullptr;
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') {
                asked = value;
                break;
            }
        }
        if (asked == nullptr || !NamesUtf8(asked) ||
            std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            std::setlocale(LC_CTYPE, "C");
        }
    }
    return nl_langinfo(CODESET);
}

// A character that the locale's character set has, one cell wide.
bool LocaleShows(char32_t character) {
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    const auto wide = static_cast<wchar_t>(character);
    return std::wcrtomb(bytes, wide, &state) != static_cast<std::size_t>(-1) && wcwidth(wide) == 1;
}

// The letters of the terminal's line-drawing set: the first character of each pair of acsc.
std::string LineDrawingLetters() {
    std::string pairs = Capability("acsc");
    std::string letters;
    for (std::size_t i = 0; i < pairs.size(); i += 2) letters += pairs[i];
    return letters;
}

int EscapeDelay() {
    const char* text = std::getenv("ESCDELAY");
    if (text == nullptr || *text == '\0') return DefaultEscapeDelayMs;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > LongestEscapeDelayMs) {
        return DefaultEscapeDelayMs;
    }
    return static_cast<int>(value);
}

// Why the terminal cannot show the screen, or empty when it can.
std::string Refusal() {
    if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        return "TERM is not set, so the terminal cannot show the screen";
    }
    if (std::strcmp(term, "dumb") == 0) return "the terminal (TERM=dumb) cannot show the screen";
    return "";
}

// The actions of the termination signals, then of SIGWINCH, as they were before ours.
using PreviousActions = std::array<struct sigaction, std::size(TerminationSignals) + 1>;

// Installed before curses starts, so that ncurses leaves these signals to us.
void InstallSignalHandlers(PreviousActions& previous) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(TerminationSignals); ++i) {
        sigaction(TerminationSignals[i], &action, &previous[i]);
    }
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previous.back());
    struct sigaction fatal {};
    fatal.sa_sigaction = OnFatalSignal;
    fatal.sa_flags = SA_SIGINFO;
    sigemptyset(&fatal.sa_mask);
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        sigaction(FatalSignals[i], &fatal, &saved.fatal_previous[i]);
    }
}

void RestoreSignalHandlers(const PreviousActions& previous) {
    for (std::size_t i = 0; i < std::size(TerminationSignals); ++i) {
        sigaction(TerminationSignals[i], &previous[i], nullptr);
    }
    sigaction(SIGWINCH, &previous.back(), nullptr);
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        sigaction(FatalSignals[i], &saved.fatal_previous[i], nullptr);
    }
}

// The colours the terminal has, with a pair made for each attribute and fill colour.
ColourDepth StartColours() {
    ColourDepth depth = ColourDepth::None;
    if (!has_colors() || start_color() != OK) return depth;
    if (COLORS >= 16 && COLOR_PAIRS >= PairsNeeded(ColourDepth::Sixteen)) {
        depth = ColourDepth::Sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= PairsNeeded(ColourDepth::Eight)) {
        depth = ColourDepth::Eight;
    }
    for (int attribute = 0; attribute < 256; ++attribute) {
        CellStyle style = StyleOf(static_cast<std::uint8_t>(attribute), depth);
        if (style.pair != 0) init_pair(style.pair, style.foreground, style.background);
    }
    for (int colour = 0; colour < 16; ++colour) {
        CellStyle style = FillStyleOf(colour, depth);
        if (style.pair != 0) init_pair(style.pair, style.foreground, style.background);
    }
    if (depth != ColourDepth::None) {
        wbkgdset(stdscr, ' ' | COLOR_PAIR(StyleOf(0x07, depth).pair));
    }
    return depth;
}

// The keys' sequences: the terminal's own, then the ones every terminal may send.
KeyDecoder DecoderFor(const std::string& charset) {
    std::vector<KeySequence> sequences;
    for (const KeyCapability& capability : KeyCapabilities()) {
        std::string bytes = Capability(capability.name);
        if (!bytes.empty()) sequences.push_back({bytes, capability.key});
    }
    for (auto& sequence : StandardKeySequences()) sequences.push_back(std::move(sequence));
    return KeyDecoder(std::move(sequences), charset);
}

// The screen's size and what puts the terminal back as it was, kept where the signal
// handlers and the exit find them.
void ArmRestore(const std::string& reset_cursor_style) {
    winsize size{};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    saved.rows = known ? size.ws_row : LINES;
    saved.columns = known ? size.ws_col : COLS;
    saved.size_changed = 0;

    std::string restore = reset_cursor_style + Capability("sgr0") + Capability("op") +
                          Capability("cnorm") + Capability("rmkx") + Capability("rmcup");
    saved.restore_length = std::min(restore.size(), saved.restore.size());
    std::memcpy(saved.restore.data(), restore.data(), saved.restore_length);
    saved.armed = 1;
    static bool at_exit_registered = false;
    if (!at_exit_registered) at_exit_registered = std::atexit(RestoreAtExit) == 0;
}

}  // namespace

struct TerminalBackend::State {
    SCREEN* screen = nullptr;
    std::string charset;
    GlyphTable glyphs{};
    ColourDepth depth = ColourDepth::None;
    KeyDecoder decoder{{}, "UTF-8"};
    int escape_delay_ms = DefaultEscapeDelayMs;
    std::string set_cursor_style;    // Ss, with the DECSCUSR number as its parameter
    std::string reset_cursor_style;  // Se
    // Without Ss: insert mode's block is the very visible cursor (cvvis), where the terminal
    // has one that differs from the normal cursor (cnorm).
    bool block_is_very_visible = false;
    PreviousActions previous{};
    bool restored = false;

    // The screen as the console last presented it, and as the terminal shows it.
    std::array<Cell, Console::Rows * Console::Columns> wanted{};
    std::array<Cell, Console::Rows * Console::Columns> shown{};
    bool have_screen = false;
    bool full_redraw = true;
    bool too_small = false;
    int cursor_row = 1;
    int cursor_column = 1;
    bool cursor_visible = true;
    int cursor_style = 0;  // DECSCUSR: 1 blinking block, 3 blinking underline
    int shown_cursor_style = -1;
    int shown_cursor_visibility = -1;  // curs_set's: 0 hidden, 1 normal, 2 very visible

    void Draw();
    void DrawCell(int index);
    bool TakeResize();
};

std::unique_ptr<TerminalBackend> TerminalBackend::Open(std::string& error) {
    if (std::string refusal = Refusal(); !refusal.empty()) {
        error = std::move(refusal);
        return nullptr;
    }
    const char* term = std::getenv("TERM");

    auto state = std::make_unique<State>();
    state->charset = ChooseCharset();
    state->escape_delay_ms = EscapeDelay();
    if (tcgetattr(STDIN_FILENO, &saved.original) != 0) {
        error = "cannot read the terminal's modes";
        return nullptr;
    }
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        error = "cannot make a pipe for the key wait";
        return nullptr;
    }
    saved.wake_read = pipe_ends[0];
    saved.wake_write = pipe_ends[1];

    InstallSignalHandlers(state->previous);

    state->screen = newterm(nullptr, stdout, stdin);
    if (state->screen == nullptr) {
        RestoreSignalHandlers(state->previous);
        close(saved.wake_read);
        close(saved.wake_write);
        saved.wake_read = saved.wake_write = -1;
        error = std::string("unknown terminal type \"") + term + "\"";
        return nullptr;
    }
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    KeepTheInterruptCharacter();
    keypad(stdscr, TRUE);  // only for the keypad-transmit mode; ncurses reads no keys

    state->depth = StartColours();
    state->decoder = DecoderFor(state->charset);
    if (state->charset == "UTF-8") {
        state->glyphs = GlyphsFor({[](char32_t) { return true; }, ""});
    } else {
        state->glyphs = GlyphsFor({LocaleShows, LineDrawingLetters()});
    }

    state->set_cursor_style = Capability("Ss");
    state->reset_cursor_style = Capability("Se");
    if (state->set_cursor_style.empty()) state->reset_cursor_style.clear();
    const std::string very_visible = Capability("cvvis");
    state->block_is_very_visible = state->set_cursor_style.empty() && !very_visible.empty() &&
                                   very_visible != Capability("cnorm");

    ArmRestore(state->reset_cursor_style);

    return std::unique_ptr<TerminalBackend>(new TerminalBackend(std::move(state)));
}

TerminalBackend::TerminalBackend(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminalBackend::~TerminalBackend() { Restore(); }

void TerminalBackend::Restore() {
    State& state = *state_;
    if (state.restored) return;
    state.restored = true;
    saved.armed = 0;
    if (state.shown_cursor_style >= 0) {
        WriteAll(state.reset_cursor_style.data(), state.reset_cursor_style.size());
    }
    curs_set(1);
    endwin();
    delscreen(state.screen);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved.original);
    for (std::size_t i = 0; i < std::size(TerminationSignals); ++i) {
        sigaction(TerminationSignals[i], &state.previous[i], nullptr);
    }
    sigaction(SIGWINCH, &state.previous.back(), nullptr);
    for (std::size_t i = 0; i < std::size(FatalSignals); ++i) {
        sigaction(FatalSignals[i], &saved.fatal_previous[i], nullptr);
    }
    close(saved.wake_read);
    close(saved.wake_write);
    saved.wake_read = saved.wake_write = -1;
}

bool TerminalBackend::HasColour() const { return state_->depth != ColourDepth::None; }

void TerminalBackend::Present(const Console& console) {
    State& state = *state_;
    if (state.restored) return;
    for (int row = 1; row <= Console::Rows; ++row) {
        for (int column = 1; column <= Console::Columns; ++column) {
            state.wanted[(row - 1) * Console::Columns + column - 1] = console.At(row, column);
        }
    }
    state.cursor_row = console.CursorRow();
    state.cursor_column = console.CursorColumn();
    state.cursor_visible = console.CursorVisible();
    // A cursor from high up to the bottom scan line is a block (insert); a thin one at the
    // bottom an underline (overwrite).
    state.cursor_style = console.CursorStop() - console.CursorStart() >= 2 ? 1 : 3;
    state.have_screen = true;
    state.TakeResize();  // a change during a loop shows at its next present
    state.Draw();
}

void TerminalBackend::State::Draw() {
    if (!have_screen) return;
    if (LINES < Console::Rows || COLS < Console::Columns) {
        if (!too_small) {
            werase(stdscr);
            const std::vector<std::string> notice = SizeNoticeLines(COLS, LINES);
            for (std::size_t row = 0; row < notice.size(); ++row) {
                mvwaddnstr(stdscr, static_cast<int>(row), 0, notice[row].c_str(), COLS);
            }
            curs_set(0);
            shown_cursor_visibility = 0;
            wnoutrefresh(stdscr);
            doupdate();
            too_small = true;
        }
        return;
    }
    if (too_small) {
        too_small = false;
        full_redraw = true;
    }
    if (full_redraw) {
        werase(stdscr);
        clearok(stdscr, TRUE);
    }
    for (int index = 0; index < Console::Rows * Console::Columns; ++index) {
        if (full_redraw || wanted[index] != shown[index]) DrawCell(index);
    }
    full_redraw = false;
    const bool block = cursor_style == 1;
    const int visibility = !cursor_visible ? 0 : block && block_is_very_visible ? 2 : 1;
    if (shown_cursor_visibility != visibility) {
        curs_set(visibility);
        shown_cursor_visibility = visibility;
    }
    wmove(stdscr, cursor_row - 1, cursor_column - 1);
    wnoutrefresh(stdscr);
    doupdate();
    if (!set_cursor_style.empty() && cursor_style != shown_cursor_style) {
        const char* sequence = tparm(set_cursor_style.c_str(), cursor_style);
        if (sequence != nullptr) WriteAll(sequence, std::strlen(sequence));
        shown_cursor_style = cursor_style;
    }
}

void TerminalBackend::State::DrawCell(int index) {
    Cell cell = wanted[index];
    shown[index] = cell;
    CellLook look = LookOf(cell, glyphs, depth);
    attr_t attributes = A_NORMAL;
    if (look.style.bold) attributes |= A_BOLD;
    if (look.style.blink) attributes |= A_BLINK;
    if (look.style.reverse) attributes |= A_REVERSE;
    int y = index / Console::Columns;
    int x = index % Console::Columns;
    if (look.line_drawing) {
        mvwaddch(stdscr, y, x,
                 NCURSES_ACS(static_cast<char>(look.character)) | attributes |
                     COLOR_PAIR(look.style.pair));
    } else {
        wchar_t text[2] = {static_cast<wchar_t>(look.character), L'\0'};
        cchar_t wide;
        setcchar(&wide, text, attributes, static_cast<short>(look.style.pair), nullptr);
        mvwadd_wch(stdscr, y, x, &wide);
    }
}

// After a window change: true when the size is another than the one the screen was drawn for,
// which is then drawn again whole (the notice, or every cell).
bool TerminalBackend::State::TakeResize() {
    if (saved.size_changed == 0) return false;
    saved.size_changed = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return false;
    }
    saved.rows = size.ws_row;
    saved.columns = size.ws_col;
    resize_term(size.ws_row, size.ws_col);
    full_redraw = true;
    too_small = false;
    return true;
}

std::optional<Key> TerminalBackend::ReadKey(std::chrono::milliseconds timeout) {
    State& state = *state_;
    if (state.restored) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (StopSignal() != 0) return std::nullopt;
        if (auto key = state.decoder.Next(false)) {
            return key;
        }
        int wait_ms = state.escape_delay_ms;
        if (!state.decoder.Holding()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {saved.wake_read, POLLIN, 0}};
        int ready = poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (ready == 0) {
            if (!state.decoder.Holding()) return std::nullopt;
            if (auto key = state.decoder.Next(true)) return key;
            continue;
        }
        // The keys first: those typed while the notice still covered the screen are dropped,
        // since the screen under it is not what the user saw.
        if (fds[0].revents != 0) {
            char bytes[256];
            ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
            if (got > 0) {
                state.decoder.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
                if (state.too_small) state.decoder.Discard();
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The terminal is gone: as on a hang-up.
                OnSignal(SIGHUP);
                if (StopSignal() != 0) return std::nullopt;
            }
        }
        if (fds[1].revents != 0) {
            char drain[64];
            while (read(saved.wake_read, drain, sizeof drain) > 0) {
            }
            if (state.TakeResize()) state.Draw();
        }
    }
}

void TerminalBackend::Pause(std::chrono::milliseconds pause) {
    const auto deadline = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || StopSignal() != 0 || state_->restored) return;
        (void)ReadKey(left);
    }
}

bool TerminalBackend::StandardStreamsAreTerminals() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

}  // namespace platform

// The terminal figures: the real program in a pseudo-terminal of 80 x 25, every byte it sends
// counted, its prompts answered by keys written to the terminal. To know which prompt is up,
// the output is played on a small model of the terminal's screen (cursor movement, erasing
// and text; colours and modes are skipped), whose rows are searched for the prompt's text.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// The pseudo-terminal is opened with this same size, so the model and the program agree on where
// lines wrap and scroll.
constexpr int Rows = 25;
constexpr int Columns = 80;

// The characters of the terminal's screen: ASCII as it came, any other glyph as '?'.
class ScreenModel {
  public:
    // Each row is kept exactly Columns characters long. Put and Erase index into the rows without
    // checking, so whatever changes a row's length must restore it.
    ScreenModel() {
        for (std::string& row : rows_) row.assign(Columns, ' ');
    }

    void Feed(std::string_view bytes) {
        for (char c : bytes) Feed(static_cast<unsigned char>(c));
    }

    // Rows are searched one by one, so a text that runs over the end of a row is not found.
    bool Shows(std::string_view text) const {
        for (const std::string& row : rows_) {
            if (row.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::string Text() const {
        std::string text;
        for (const std::string& row : rows_) text += row + "\n";
        return text;
    }

  private:
    // What the next byte belongs to. The mode lives in the object and not in a call, so a sequence
    // split between two reads of the terminal goes on where it stopped.
    enum class Mode { Text, Escape, Csi, Osc, OscEscape, Charset, Utf8 };

    void Feed(unsigned char c) {
        switch (mode_) {
            case Mode::Text:
                return Plain(c);
            case Mode::Escape:
                return Escape(c);
            case Mode::Csi:
                // A byte from 0x40 to 0x7E ends a control sequence and names its action; the bytes
                // before it are collected as parameters.
                if (c >= 0x40 && c <= 0x7E) {
                    mode_ = Mode::Text;
                    Csi(static_cast<char>(c));
                } else {
                    csi_ += static_cast<char>(c);
                }
                return;
            case Mode::Osc:
                // An operating system command, such as a window title, is dropped up to its end:
                // either BEL, or ESC and the one byte after it, which OscEscape swallows.
                if (c == 0x07) mode_ = Mode::Text;
                if (c == 0x1B) mode_ = Mode::OscEscape;
                return;
            case Mode::OscEscape:
                mode_ = Mode::Text;
                return;
            case Mode::Charset:
                mode_ = Mode::Text;
                return;
            case Mode::Utf8:
                // One glyph becomes one '?'. For E2 94 80 the lead byte sets utf8_left_ to 2, 94
                // lowers it to 1 and returns, and 80 lowers it to 0 and puts the '?'. A byte that
                // is no continuation cuts the glyph short and is handled as plain input; the mode
                // is reset first because Plain may set a new one.
                if ((c & 0xC0) == 0x80 && --utf8_left_ > 0) return;
                mode_ = Mode::Text;
                if ((c & 0xC0) != 0x80) return Plain(c);
                return Put('?');
        }
    }

    void Plain(unsigned char c) {
        // ESC is left out because it may start a colour change, which must keep the pending wrap.
        // Csi decides once it knows the final byte.
        if (c < 0x20 && c != 0x1B) wrap_pending_ = false;
        if (c == 0x1B) {
            mode_ = Mode::Escape;
        } else if (c == '\r') {
            column_ = 0;
        } else if (c == '\n') {
            LineFeed();
        } else if (c == '\b') {
            column_ = std::max(column_ - 1, 0);
        } else if (c == '\t') {
            // Tab stops are every 8 columns: column 10 goes to 16, and column 75 would go to 80
            // but stops at 79.
            column_ = std::min((column_ / 8 + 1) * 8, Columns - 1);
        } else if (c >= 0xC0) {
            mode_ = Mode::Utf8;
            // The number of continuation bytes that follow, told from the lead byte: 3 from 0xF0,
            // 2 from 0xE0, else 1.
            utf8_left_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        } else if (c >= 0x20 && c < 0x7F) {
            Put(static_cast<char>(c));
        }
    }

    void Escape(unsigned char c) {
        mode_ = Mode::Text;
        if (c == '[') {
            mode_ = Mode::Csi;
            csi_.clear();
        } else if (c == ']') {
            mode_ = Mode::Osc;
        } else if (c == '(' || c == ')' || c == '*' || c == '+') {
            mode_ = Mode::Charset;
        } else if (c == 'M') {  // reverse index
            // The mirror image of LineFeed: at the top of the scrolling region the text moves
            // down, elsewhere the cursor moves up.
            if (row_ == top_) {
                Scroll(top_, bottom_, -1);
            } else {
                row_ = std::max(row_ - 1, 0);
            }
        } else if (c == 'D') {
            LineFeed();
        } else if (c == '7') {
            saved_ = {row_, column_};
        } else if (c == '8') {
            row_ = saved_[0];
            column_ = saved_[1];
        }
    }

    // The n-th number of the control sequence, `fallback` when it is missing or 0.
    int Parameter(std::size_t n, int fallback) const {
        // Each round moves `start` past one more ';'. With "5;12" and n = 1 it ends at index 2 and
        // atoi reads 12; with n = 0 atoi reads 5 and stops at the ';'. Callers for which 0 has a
        // meaning of its own, such as K and J, pass 0 as the fallback.
        std::size_t start = 0;
        std::string_view params = csi_;
        if (!params.empty() && (params[0] == '?' || params[0] == '>')) params.remove_prefix(1);
        for (std::size_t i = 0; i < n; ++i) {
            start = params.find(';', start);
            if (start == std::string_view::npos) return fallback;
            ++start;
        }
        const int value = std::atoi(std::string(params.substr(start)).c_str());
        return value > 0 ? value : fallback;
    }

    void LineFeed() {
        // Only the bottom row of the scrolling region scrolls. A cursor below the region moves
        // down until the last row and stays there.
        if (row_ == bottom_) {
            Scroll(top_, bottom_, 1);
        } else {
            row_ = std::min(row_ + 1, Rows - 1);
        }
    }

    // Moves rows `top` to `bottom` up by `lines` (down when negative); blank rows come in.
    void Scroll(int top, int bottom, int lines) {
        // Rows are copied starting at the edge where text leaves, so each is read before it is
        // overwritten. The loop below runs the other way for the same reason. With top equal to
        // bottom nothing is copied and the row is just blanked.
        for (; lines > 0; --lines) {
            for (int row = top; row < bottom; ++row) rows_[Index(row)] = rows_[Index(row + 1)];
            rows_[Index(bottom)].assign(Columns, ' ');
        }
        for (; lines < 0; ++lines) {
            for (int row = bottom; row > top; --row) rows_[Index(row)] = rows_[Index(row - 1)];
            rows_[Index(top)].assign(Columns, ' ');
        }
    }

    static std::size_t Index(int row) { return static_cast<std::size_t>(row); }

    void Erase(int row, int from, int to) {
        // `to` is exclusive. Both ends are clamped, so a count that reaches past the right edge is
        // harmless.
        for (int column = std::max(from, 0); column < std::min(to, Columns); ++column) {
            rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = ' ';
        }
    }

    void Csi(char final) {
        if (!csi_.empty() && csi_[0] == '?') return;  // modes
        if (final != 'm') wrap_pending_ = false;      // a wrap waits for the next character only
        switch (final) {
            case 'H':
            case 'f':
                // Positions are 1-based on the wire and 0-based here: "12;40H" gives row 11,
                // column 39, and a bare "H" gives the top left corner.
                row_ = std::clamp(Parameter(0, 1) - 1, 0, Rows - 1);
                column_ = std::clamp(Parameter(1, 1) - 1, 0, Columns - 1);
                break;
            case 'A':
                row_ = std::max(row_ - Parameter(0, 1), 0);
                break;
            case 'B':
                row_ = std::min(row_ + Parameter(0, 1), Rows - 1);
                break;
            case 'C':
                column_ = std::min(column_ + Parameter(0, 1), Columns - 1);
                break;
            case 'D':
                column_ = std::max(column_ - Parameter(0, 1), 0);
                break;
            case 'G':
                column_ = std::clamp(Parameter(0, 1) - 1, 0, Columns - 1);
                break;
            case 'd':
                row_ = std::clamp(Parameter(0, 1) - 1, 0, Rows - 1);
                break;
            case 'X':
                Erase(row_, column_, column_ + Parameter(0, 1));
                break;
            case 'r':
                top_ = std::clamp(Parameter(0, 1) - 1, 0, Rows - 1);
                // "5;20r" sets rows 4 to 19, and a bare "r" the whole screen. The lower limit top_
                // keeps the region at least one row high, which Scroll relies on.
                bottom_ = std::clamp(Parameter(1, Rows) - 1, top_, Rows - 1);
                row_ = 0;
                column_ = 0;
                break;
            case 'S':
                Scroll(top_, bottom_, Parameter(0, 1));
                break;
            case 'T':
                Scroll(top_, bottom_, -Parameter(0, 1));
                break;
            case 'L':
                // Inserting lines is a scroll down of the part from the cursor's row to the bottom
                // of the region; deleting lines, below, is the same part scrolled up. Outside the
                // region both do nothing.
                if (row_ >= top_ && row_ <= bottom_) Scroll(row_, bottom_, -Parameter(0, 1));
                break;
            case 'M':
                if (row_ >= top_ && row_ <= bottom_) Scroll(row_, bottom_, Parameter(0, 1));
                break;
            case 'b':
                // Repeats go through Put, so they advance the cursor and wrap as typed characters
                // do.
                for (int i = Parameter(0, 1); i > 0; --i) Put(last_);
                break;
            case 'K': {
                const int how = Parameter(0, 0);
                if (how == 0) Erase(row_, column_, Columns);
                // The cursor's own cell is erased too, hence the + 1 for the exclusive end.
                if (how == 1) Erase(row_, 0, column_ + 1);
                if (how == 2) Erase(row_, 0, Columns);
                break;
            }
            case 'J': {
                const int how = Parameter(0, 0);
                if (how == 0) {
                    Erase(row_, column_, Columns);
                    for (int row = row_ + 1; row < Rows; ++row) Erase(row, 0, Columns);
                } else {
                    for (int row = 0; row < Rows; ++row) Erase(row, 0, Columns);
                }
                break;
            }
            case '@': {
                std::string& row = rows_[static_cast<std::size_t>(row_)];
                // The insertion pushes the rest of the row to the right, and the resize cuts off
                // what went past the last column.
                row.insert(static_cast<std::size_t>(column_),
                           static_cast<std::size_t>(Parameter(0, 1)), ' ');
                row.resize(Columns);
                break;
            }
            case 'P': {
                std::string& row = rows_[static_cast<std::size_t>(row_)];
                // The rest of the row moves left and the resize fills the right end with blanks. A
                // count beyond the end of the row erases only what is there.
                row.erase(static_cast<std::size_t>(column_),
                          static_cast<std::size_t>(Parameter(0, 1)));
                row.resize(Columns, ' ');
                break;
            }
            default:
                break;  // colours, scrolling regions and the rest
        }
    }

    void Put(char c) {
        // The wrap is delayed: a character in column 79 leaves the cursor there and sets the flag,
        // and only the next character moves to column 0 of the next row. A program can thus fill a
        // row to its end and then place the cursor without an extra line.
        if (wrap_pending_) {
            wrap_pending_ = false;
            column_ = 0;
            row_ = std::min(row_ + 1, Rows - 1);
        }
        rows_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
        last_ = c;
        if (column_ == Columns - 1) {
            wrap_pending_ = true;
        } else {
            ++column_;
        }
    }

    std::array<std::string, Rows> rows_;
    int row_ = 0;
    int column_ = 0;
    int top_ = 0;  // the scrolling region
    int bottom_ = Rows - 1;
    // True only while the cursor stands on column 79 after a character was put there.
    bool wrap_pending_ = false;
    std::array<int, 2> saved_{};
    // The last character put, which the repeat sequence 'b' writes again.
    char last_ = ' ';
    Mode mode_ = Mode::Text;
    std::string csi_;
    int utf8_left_ = 0;
};

// CPU time of the process so far, in seconds: its run time from the scheduler's statistics,
// or its user and system ticks.
double CpuSeconds(pid_t pid) {
    // The first number of schedstat is the time spent on the CPU in nanoseconds, much finer than
    // the clock ticks of the fallback, which matters for a program that is nearly idle.
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    if (schedstat >> nanoseconds) return nanoseconds / 1e9;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or ')', so counting starts
    // after the last one. Skipping ") " leads to field 3, the state; fields 14 and 15 are the user
    // and system ticks. At 100 ticks a second, 250 ticks give 2.5 seconds.
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A prompt of the installation and the keys that answer it.
struct Answer {
    const char* prompt;
    const char* keys;
};

// The entries must stand in the order in which the program asks, since RunTerminal waits for them
// one after another. Each prompt is a piece of text that has to appear within one row of the
// screen, and the first entry is also where the idle figures are taken.
constexpr Answer Script[] = {
    {"Enter Drive letter of CD-ROM", "E\r"},
    {"Enter the Drive Letter to create", "C\r"},
    {"Minimum Security Level to use", "10\r"},
    {"Upload File Area Path", "C:\\BBS\\UPLOAD\r"},
    {"Directory for Index Files", "C:\\BBS\\INDEX\r"},
    {"Start Inserting CDROM File Areas", "251\r"},
    {"Create File Area Index Files Now", "Y\r"},
    {"Add another Night Owl CDROM Disk Now", "N\r"},
};

// The driver's end of the pseudo-terminal. Everything the program sends passes through Read, which
// counts it, traces it and plays it on the screen model; WaitFor and Type are built on it. The
// session does not own the descriptor or the process: RunTerminal closes the one and reaps the
// other.
class Session {
  public:
    Session(int master, pid_t pid) : master_(master), pid_(pid) {
        // ZAPOK_BENCH_TRACE names a file that receives every byte the program sends.
        if (const char* trace = std::getenv("ZAPOK_BENCH_TRACE")) trace_ = std::fopen(trace, "wb");
    }
    ~Session() {
        if (trace_ != nullptr) std::fclose(trace_);
    }
    // A copy would close the trace file a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads what the program sends for at most `seconds`; false once it has closed the
    // terminal (it ended).
    bool Read(double seconds) {
        const auto start = std::chrono::steady_clock::now();
        while (!ended_) {
            const double left = seconds - SecondsSince(start);
            if (left <= 0) return true;
            pollfd fd = {master_, POLLIN, 0};
            // The extra millisecond rounds up: a rest of 0.4 ms would otherwise become a timeout
            // of 0 and the loop would spin.
            const int ready = poll(&fd, 1, static_cast<int>(left * 1000) + 1);
            if (ready < 0 && errno == EINTR) continue;
            // A timeout is not an end: only a failed or empty read sets ended_.
            if (ready <= 0) return true;
            char buffer[65536];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) {  // EIO: the program closed the terminal
                ended_ = true;
                break;
            }
            bytes_ += static_cast<std::uint64_t>(got);
            if (trace_ != nullptr) std::fwrite(buffer, 1, static_cast<std::size_t>(got), trace_);
            screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            last_output_ = std::chrono::steady_clock::now();
        }
        return false;
    }

    // Reads until `text` shows and then nothing came for a moment (the program waits for a
    // key); false when the program ended or `timeout` passed first.
    bool WaitFor(std::string_view text, double timeout) {
        const auto start = std::chrono::steady_clock::now();
        while (SecondsSince(start) < timeout) {
            // Short slices let both conditions be checked often. The text alone is not enough, as
            // the program may still be drawing: if the prompt shows at 2.00 s and the last byte
            // comes at 2.10 s, the wait ends no earlier than 2.40 s.
            if (!Read(0.05)) return false;
            if (screen_.Shows(text) && SecondsSince(last_output_) >= 0.3) return true;
        }
        return false;
    }

    // Types `keys` one at a time, as an operator would; false when the program ended before
    // the last one.
    bool Type(std::string_view keys) {
        for (char key : keys) {
            if (ended_ || write(master_, &key, 1) != 1) return false;
            // Reading between keys takes in the echo and keeps the terminal's buffer from filling
            // up. The result is not needed here, because an end is noticed through ended_ at the
            // next key. An end after the last key still counts as typed.
            Read(0.02);
        }
        return true;
    }

    bool Ended() const { return ended_; }

    std::uint64_t Bytes() const { return bytes_; }
    const ScreenModel& Screen() const { return screen_; }

  private:
    int master_;
    pid_t pid_;
    std::uint64_t bytes_ = 0;
    bool ended_ = false;
    std::FILE* trace_ = nullptr;
    ScreenModel screen_;
    std::chrono::steady_clock::time_point last_output_ = std::chrono::steady_clock::now();
};

}  // namespace

TerminalFigures RunTerminal(const fs::path& zapok, const fs::path& workspace, double idle_seconds,
                            double prompt_timeout) {
    TerminalFigures figures;
    // The settings name directories that exist, so that no question to make them comes up.
    fs::create_directories(DriveCOf(workspace) / "BBS" / "UPLOAD");
    fs::create_directories(DriveCOf(workspace) / "BBS" / "INDEX");
    // Both strings are built before the fork, so the child only has to pass them on.
    const std::string drive = "C=" + DriveCOf(workspace).string();
    const std::string cdrom = "E=" + CdOf(workspace).string();
    const fs::path start_dir = DriveCOf(workspace) / "START";

    winsize size{};
    size.ws_row = Rows;
    size.ws_col = Columns;
    int master = -1;
    // The clock starts before the fork, so the total covers the program's start, the idle wait and
    // the quiet moment after each prompt.
    const auto start = std::chrono::steady_clock::now();
    // The child gets the terminal as its standard input, output and error, already at the right
    // size when it starts.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        figures.failure = "no pseudo-terminal";
        return figures;
    }
    if (pid == 0) {
        // The codes 126 and 127 tell a missing start directory from a program that cannot be run.
        // In both cases the terminal closes, so the wait for the first prompt fails and the code
        // ends up in exit_code.
        if (chdir(start_dir.c_str()) != 0) _exit(126);
        // A fixed terminal type and locale keep the byte counts independent of the caller's
        // environment. LC_ALL has to go because it would override LANG.
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        // The argument list is variadic, so the final null must be cast to a pointer.
        execl(zapok.c_str(), zapok.c_str(), "--drive", drive.c_str(), "--cdrom", cdrom.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }

    Session session(master, pid);
    bool ok = true;
    for (const Answer& answer : Script) {
        if (!session.WaitFor(answer.prompt, prompt_timeout)) {
            figures.failure = std::string("no prompt \"") + answer.prompt + "\"; the screen:\n" +
                              session.Screen().Text();
            ok = false;
            break;
        }
        // The address tells the first entry, which works only because the loop takes the entries
        // by reference.
        if (&answer == &Script[0]) {
            // The first prompt: the program waits for a key while nothing changes.
            const double cpu = CpuSeconds(pid);
            const std::uint64_t bytes = session.Bytes();
            const auto idle_start = std::chrono::steady_clock::now();
            // The figures are differences between before and after this wait. It is cut short when
            // the program ends, so the time is measured and not copied from the argument.
            session.Read(idle_seconds);
            figures.idle_seconds = SecondsSince(idle_start);
            figures.idle_cpu_seconds = CpuSeconds(pid) - cpu;
            figures.idle_bytes = session.Bytes() - bytes;
        }
        if (!session.Type(answer.keys)) {
            figures.failure = std::string("the program ended at \"") + answer.prompt + "\"";
            ok = false;
            break;
        }
    }
    // The closing: read until the program has gone, then collect its exit status.
    while (ok && !session.Ended() && SecondsSince(start) < 3600) session.Read(1.0);
    // After a missing prompt or the time limit the program may still be running, and waitpid would
    // then block. A killed program gets exit code -1 below.
    if (!session.Ended()) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    figures.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    figures.ran = ok && figures.exit_code == 0;
    // Set only when every prompt was answered, so that an earlier and more precise reason is not
    // overwritten.
    if (ok && !figures.ran) figures.failure = "exit code " + std::to_string(figures.exit_code);
    // Closed only after the program was reaped, since closing the master side hangs up the
    // terminal and would signal a program still running on it.
    close(master);
    figures.bytes = session.Bytes();
    figures.seconds = SecondsSince(start);
    return figures;
}

}  // namespace bench

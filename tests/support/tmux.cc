/*
 * Drives a private tmux server by running the tmux client once for each operation, and learns what
 * happened from three places: the text the client prints, /proc, and files in the terminal's own
 * folder. The constructor writes a shell script there that runs the command between two records of
 * the terminal's modes and then leaves its exit status, which WaitForExit and ModesRestored read.
 * Nothing here is notified of a change, so the waits poll until a condition holds or a deadline
 * passes. Recorded output exists only from RecordOutput on, so that call comes before a wait for
 * output.
 */
#include "support/tmux.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

// The pause between two checks in every wait here. A check often starts a tmux client or walks
// /proc, so a much shorter pause would load the machine that the tested command runs on.
constexpr auto PollInterval = std::chrono::milliseconds(20);

// A process as /proc tells of it.
struct ProcessStat {
    pid_t pid = 0;
    char state = 0;  // 'R', 'S', 'T' (stopped), 'Z' (ended, not yet waited for), ...
    pid_t parent = 0;
    pid_t session = 0;
};

// The process `pid`; nothing when there is none. (Its name, in parentheses, may hold blanks
// and parentheses itself.)
std::optional<ProcessStat> StatOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis ends the name, whatever the name holds: from "7 (a) b) S 1 7 7" the
    // fields read are state S, parent 1, group 7 and session 7. The group is read only to get past
    // it.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    ProcessStat process{pid};
    pid_t group = 0;
    std::istringstream fields(stat.substr(name_end + 1));
    if (!(fields >> process.state >> process.parent >> group >> process.session)) {
        return std::nullopt;
    }
    return process;
}

// Every process there is.
std::vector<ProcessStat> Processes() {
    std::vector<ProcessStat> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the entries of /proc named by a number are processes. One that ends between the
        // listing and the reading gives no stat and is left out.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (auto process = StatOf(std::stoi(name))) processes.push_back(*process);
    }
    return processes;
}

// The cells of one row of `capture-pane -e` output. The graphic state runs on from row to row
// as tmux writes it.
std::vector<TerminalCell> ParseRow(const std::string& line, TerminalCell& state) {
    std::vector<TerminalCell> cells;
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            // The sequence runs to its final byte, 0x40 to 0x7E. Only those ending in 'm' change
            // the state; others are passed over without making a cell. One cut off by the end of
            // the line leaves `end` at the line's size, which ends the loop.
            std::size_t end = i + 2;
            while (end < line.size() && (line[end] < 0x40 || line[end] > 0x7E)) ++end;
            if (end < line.size() && line[end] == 'm') {
                std::vector<int> codes;
                std::stringstream parameters(line.substr(i + 2, end - i - 2));
                std::string code;
                while (std::getline(parameters, code, ';')) {
                    // A parameter left empty counts as 0, and a sequence with none at all, ESC [
                    // m, becomes the single code 0, a reset.
                    codes.push_back(code.empty() ? 0 : std::stoi(code));
                }
                if (codes.empty()) codes.push_back(0);
                for (std::size_t k = 0; k < codes.size(); ++k) {
                    int n = codes[k];
                    if (n == 0) {
                        // Line drawing is switched by the shift characters below, not by these
                        // codes, so a reset must not end it.
                        bool line_drawing = state.line_drawing;
                        state = TerminalCell();
                        state.line_drawing = line_drawing;
                    } else if (n == 1) {
                        state.bold = true;
                    } else if (n == 5) {
                        state.blink = true;
                    } else if (n == 7) {
                        state.reverse = true;
                    } else if (n == 22) {
                        state.bold = false;
                    } else if (n == 25) {
                        state.blink = false;
                    } else if (n == 27) {
                        state.reverse = false;
                    } else if (n >= 30 && n <= 37) {
                        state.foreground = n - 30;
                    } else if (n >= 40 && n <= 47) {
                        state.background = n - 40;
                    } else if (n >= 90 && n <= 97) {
                        state.foreground = n - 90 + 8;
                    } else if (n >= 100 && n <= 107) {
                        state.background = n - 100 + 8;
                    } else if (n == 39) {
                        state.foreground = -1;
                    } else if (n == 49) {
                        state.background = -1;
                    } else if ((n == 38 || n == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
                        (n == 38 ? state.foreground : state.background) = codes[k + 2];
                        // The colour number and its selector are used up here, or they would be
                        // read as codes of their own: in "38;5;1;7" the foreground becomes 1, bold
                        // stays as it was, and the loop goes on with 7, reverse.
                        k += 2;
                    } else if ((n == 38 || n == 48) && k + 1 < codes.size() && codes[k + 1] == 2) {
                        k += 4;  // a direct colour: not used by the backend
                    }
                }
            }
            i = end + 1;
            continue;
        }
        if (c == '\x0e' || c == '\x0f') {  // shift out to line drawing, and back
            state.line_drawing = c == '\x0e';
            ++i;
            continue;
        }
        // The lead byte tells how many bytes of UTF-8 make one glyph, so that a box character such
        // as E2 94 80 gives one cell and not three.
        std::size_t length = 1;
        auto lead = static_cast<unsigned char>(c);
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        TerminalCell cell = state;
        cell.glyph = line.substr(i, length);
        cells.push_back(cell);
        i += length;
    }
    return cells;
}

}  // namespace

TmuxTerminal::TmuxTerminal(const std::string& command, const std::string& term,
                           const std::string& locale)
    : TmuxTerminal(command, TerminalSetup{term, {"LC_ALL=" + locale}}) {}

TmuxTerminal::TmuxTerminal(const std::string& command, const TerminalSetup& setup) {
    // The process id keeps test programs that run at once apart, and the counter keeps the
    // terminals of one program apart, so that no two share a server.
    static std::atomic<int> sessions{0};
    socket_ = "zapok-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
    const auto file = [&](const char* name) { return ShellQuote(File(name)); };
    // The order in the script matters. The modes after the command are stored before the status,
    // so whoever sees the status can compare them. The status is written under another name and
    // moved into place, so a poll can't read a half-written file. The final sleep keeps the pane
    // open, with its screen still readable, once the command has ended.
    std::ofstream script(File("run.sh"));
    // The terminal's interrupt character reaches the shell too, which stays to record the
    // command's status, as an interactive shell would (the command gets the default action).
    script << "trap : INT\n"
           << "stty -g > " << file("before") << "\n"
           << command << "\n"
           << "status=$?\n"
           << "stty -g > " << file("after") << "\n"
           << "echo $status > " << file("status.new") << "\n"
           << "mv " << file("status.new") << " " << file("status") << "\n"
           << "exec sleep 600\n";
    // Closing writes out what is buffered; the shell in the pane may read the script as soon as
    // tmux starts.
    script.close();
    // env takes its options (the removals) before the settings.
    std::string removals, settings;
    // A text without '=' is a removal. Quoting aside, {"LC_ALL=C", "LANG"} gives "env -u LANG
    // LC_ALL=C".
    for (const std::string& setting : setup.environment) {
        (setting.find('=') == std::string::npos ? removals += " -u " : settings += " ") +=
            ShellQuote(setting);
    }
    std::string pane_command = "env" + removals + settings;
    // TERM is set inside the pane because tmux puts its own value there, and it stands last so
    // that it also wins over a TERM among the settings.
    pane_command += " TERM=" + ShellQuote(setup.term) + " sh " + ShellQuote(File("run.sh"));
    // The empty configuration keeps the user's own tmux settings out. The lone ";" separates two
    // tmux commands in one call, and the status line is turned off so that it takes no row from
    // the window.
    auto result =
        RunProgramCapturing({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
                             std::to_string(setup.columns), "-y", std::to_string(setup.rows),
                             pane_command, ";", "set", "-g", "status", "off"});
    if (result.status != 0) {
        throw std::runtime_error("tmux did not start: " + result.err);
    }
}

TmuxTerminal::~TmuxTerminal() {
    // The command gets SIGHUP with the server and may still put its files right: the test's
    // folder goes only after every process of the window's session has ended (one that a stop
    // point holds is continued to take the signal).
    const std::string pane = Format("#{pane_pid}");
    // The pane's process id has to be asked for before this, since no server is left to answer
    // afterwards. That process leads its session, so its id is also the session id compared below.
    RunProgramCapturing({"tmux", "-L", socket_, "kill-server"});
    if (pane.empty()) return;
    const pid_t session = std::stoi(pane);
    WaitUntil(
        [&] {
            // A pass that finds a process alive, even one it has just continued, counts as
            // running, so the wait ends only on a pass that finds none. Ended processes not yet
            // waited for don't count, as they no longer touch files. After ten seconds the
            // destructor goes on regardless.
            bool running = false;
            for (const ProcessStat& process : Processes()) {
                if (process.session != session || process.state == 'Z') continue;
                if (process.state == 'T') kill(process.pid, SIGCONT);
                running = true;
            }
            return !running;
        },
        Milliseconds(10000));
}

// Only the standard output comes back. The exit status is dropped, so a command that fails without
// printing looks like empty text, which callers that need a value test for.
std::string TmuxTerminal::Tmux(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"tmux", "-L", socket_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgramCapturing(argv).out;
}

void TmuxTerminal::SendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", "0"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    Tmux(arguments);
}

void TmuxTerminal::SendText(std::string_view text) {
    // With -l tmux doesn't look the text up as a key name: "Enter" is typed as five letters.
    Tmux({"send-keys", "-t", "0", "-l", std::string(text)});
}

void TmuxTerminal::SendTextWithPause(std::string_view first, Milliseconds pause,
                                     std::string_view second) {
    // One tmux command line, so that only the pause lies between the two.
    const std::string sleep = "sleep " + std::to_string(pause.count() / 1000.0);
    // run-shell without -b holds up the commands after it until the sleep ends. A pause of 50
    // milliseconds becomes "sleep 0.050000".
    Tmux({"send-keys", "-t", "0", "-l", std::string(first), ";", "run-shell", sleep, ";",
          "send-keys", "-t", "0", "-l", std::string(second)});
}

void TmuxTerminal::Resize(int columns, int rows) {
    Tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    // tmux gives the pane its size a moment later: the wait ends once the terminal has it (and
    // the command has been sent its SIGWINCH).
    const int tty = open(Format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (tty < 0) return;
    // The terminal itself is asked for its size, not tmux. The result isn't passed on: after the
    // default timeout Resize returns even if the size never came.
    WaitUntil([&] {
        winsize size{};
        return ioctl(tty, TIOCGWINSZ, &size) == 0 && size.ws_col == columns && size.ws_row == rows;
    });
    close(tty);
}

void TmuxTerminal::RecordOutput() {
    // The bytes reach the file through a separate cat and can lag behind the screen, so a test
    // should wait with WaitForOutput before it examines them.
    Tmux({"pipe-pane", "-t", "0", "-O", "cat > " + ShellQuote(File("output"))});
}

std::string TmuxTerminal::RecordedOutput() { return ReadFile(File("output")); }

std::vector<std::string> TmuxTerminal::Lines() {
    std::vector<std::string> lines;
    std::stringstream text(Tmux({"capture-pane", "-t", "0", "-p"}));
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
}

std::vector<std::vector<TerminalCell>> TmuxTerminal::Cells() {
    std::vector<std::vector<TerminalCell>> rows;
    // -e writes the colours and attributes as escape sequences, and -N keeps trailing blanks,
    // without which rows would come out shorter than the window.
    std::stringstream text(Tmux({"capture-pane", "-t", "0", "-p", "-e", "-N"}));
    std::string line;
    TerminalCell state;
    while (std::getline(text, line)) rows.push_back(ParseRow(line, state));
    return rows;
}

std::string TmuxTerminal::Format(const std::string& format) {
    std::string value = Tmux({"display-message", "-t", "0", "-p", format});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

std::string TmuxTerminal::Screen() {
    std::string screen;
    for (const auto& line : Lines()) screen += line + "\n";
    return screen;
}

bool TmuxTerminal::WaitUntil(const std::function<bool()>& condition, Milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the clock, so it is asked at least once even with a
        // timeout of zero. A slow condition can carry the wait past its deadline.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

bool TmuxTerminal::WaitForText(std::string_view text, Milliseconds timeout) {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, timeout);
}

bool TmuxTerminal::WaitForOutput(std::string_view text, Milliseconds timeout) {
    return WaitUntil([&] { return RecordedOutput().find(text) != std::string::npos; }, timeout);
}

std::optional<int> TmuxTerminal::WaitForExit(Milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string status = ReadFile(File("status"));
        // The file has no content until the script moves it into place, so empty means still
        // running. The line end after the number doesn't disturb stoi.
        if (!status.empty()) return std::stoi(status);
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(PollInterval);
    }
}

std::optional<pid_t> TmuxTerminal::ProcessOf(const std::string& program) {
    const std::string pane = Format("#{pane_pid}");
    if (pane.empty()) return std::nullopt;
    std::multimap<pid_t, pid_t> children;
    for (const ProcessStat& process : Processes()) children.emplace(process.parent, process.pid);
    std::error_code error;
    // The exe links in /proc hold resolved paths, so `program` is resolved too, or a path through
    // a symbolic link would never match.
    const auto wanted = std::filesystem::canonical(program, error);
    // Walks down the process tree from the pane's shell, with `below` holding those whose children
    // are still to be looked at. A process whose link can't be read is no match, but its children
    // are still searched.
    std::vector<pid_t> below = {std::stoi(pane)};
    while (!below.empty()) {
        const pid_t parent = below.back();
        below.pop_back();
        for (auto [at, end] = children.equal_range(parent); at != end; ++at) {
            const auto exe = std::filesystem::read_symlink(
                "/proc/" + std::to_string(at->second) + "/exe", error);
            if (!error && exe == wanted) return at->second;
            below.push_back(at->second);
        }
    }
    return std::nullopt;
}

bool TmuxTerminal::ModesRestored() {
    std::string before = ReadFile(File("before"));
    // An empty record means the script hasn't stored the modes yet; without this test two missing
    // records would count as equal.
    return !before.empty() && before == ReadFile(File("after"));
}

::testing::AssertionResult AnswerInTurn(TmuxTerminal& terminal, const std::vector<Answer>& answers,
                                        TmuxTerminal::Milliseconds timeout) {
    std::string_view previous;
    for (const Answer& answer : answers) {
        const auto shown = [&] { return terminal.Screen().find(answer.question); };
        // Without this wait the text left from the first asking would be taken for the second, and
        // the answer would be typed too early.
        if (answer.question == previous &&
            !terminal.WaitUntil([&] { return shown() == std::string::npos; }, timeout)) {
            return ::testing::AssertionFailure() << "still asked: " << answer.question << "\n"
                                                 << terminal.Screen();
        }
        if (!terminal.WaitUntil([&] { return shown() != std::string::npos; }, timeout)) {
            return ::testing::AssertionFailure() << "not asked: " << answer.question << "\n"
                                                 << terminal.Screen();
        }
        // An answer without text sends its key alone, which takes whatever the program offers.
        if (!answer.text.empty()) terminal.SendText(answer.text);
        terminal.SendKeys({std::string(answer.key)});
        previous = answer.question;
    }
    return ::testing::AssertionSuccess();
}

bool WaitUntilStopped(pid_t pid, TmuxTerminal::Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto process = StatOf(pid);
        // An ended process can never stop, so the wait gives up at once and doesn't use up its
        // timeout.
        if (!process || process->state == 'Z') return false;
        if (process->state == 'T') return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

}  // namespace testing_support

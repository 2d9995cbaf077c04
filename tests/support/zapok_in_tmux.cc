/*
 * Builds the shell lines that start zapok in a TmuxTerminal, and steps its test build from stop to
 * stop. The build stops itself; FirstStop finds its process and waits for that, and NextStop
 * continues it and waits again, so FirstStop's result is what NextStop takes. The answer lists go
 * to AnswerInTurn.
 */
#include "support/zapok_in_tmux.h"

#include <signal.h>

namespace testing_support {

std::string ZapokCommand(const std::filesystem::path& start,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& stops) {
    if (stops.empty()) return ZapokCommand(ZAPOK_BINARY, start, arguments);
    std::string texts;
    // The stops {"A", "B"} become the one value "A|B", set for this command alone.
    for (const std::string& text : stops) texts += (texts.empty() ? "" : "|") + text;
    std::vector<std::string> words = {ZAPOK_FAULTY_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return "cd " + ShellQuote(start.string()) + " && ZAPOK_STOP_AT=" + ShellQuote(texts) + " " +
           CommandLine(words);
}

std::string ZapokCommand(const std::filesystem::path& zapok, const std::filesystem::path& start,
                         const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {zapok.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return "cd " + ShellQuote(start.string()) + " && " + CommandLine(words);
}

std::optional<pid_t> FirstStop(TmuxTerminal& terminal) {
    std::optional<pid_t> zapok;
    // The shell in the pane needs a moment to start the program, so its process is awaited first,
    // and only then its stop.
    if (!terminal.WaitUntil(
            [&] { return (zapok = terminal.ProcessOf(ZAPOK_FAULTY_BINARY)).has_value(); }) ||
        !WaitUntilStopped(*zapok)) {
        return std::nullopt;
    }
    return zapok;
}

bool NextStop(pid_t zapok) { return kill(zapok, SIGCONT) == 0 && WaitUntilStopped(zapok); }

const std::vector<Answer> UpToTheInsertionPoint = {
    {"Enter Drive letter of CD-ROM", "E"},
    {"Enter the Drive Letter to create this directory on", "C"},
    {"Minimum Security Level to use", "10"},
    {"Enter Default Upload File Area Path", "C:\\UPLOAD"},
    {"Make This Directory", ""},
    {"Enter Directory for Index Files", "C:\\IDX"},
    {"Make This Directory", ""},
};

// Copies the list above during static initialisation, which follows the order of definition within
// a file. Moved above that list, it would copy it before it was filled.
const std::vector<Answer> UpToTheRecordLoops = [] {
    std::vector<Answer> answers = UpToTheInsertionPoint;
    answers.push_back({"Enter File Area Number to Start Inserting", "2"});
    return answers;
}();

}  // namespace testing_support

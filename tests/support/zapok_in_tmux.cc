/*
 * Builds the shell line that starts zapok in a folder and leads its test build from one stop to
 * the next. FirstStop finds the process that such a line has started, and NextStop takes the pid
 * it returned. The answer lists have the form that AnswerInTurn takes.
 */
#include "support/zapok_in_tmux.h"

#include <signal.h>

namespace testing_support {

std::string ZapokCommand(const std::filesystem::path& start,
                         const std::vector<std::string>& arguments,
                         const std::vector<std::string>& stops) {
    // With "&&" zapok does not start in some other folder when cd fails.
    std::string command = "cd " + ShellQuote(start.string()) + " && ";
    if (stops.empty()) {
        command += ZAPOK_BINARY;
    } else {
        std::string texts;
        for (const std::string& text : stops) texts += (texts.empty() ? "" : "|") + text;
        command += "ZAPOK_STOP_AT=" + ShellQuote(texts) + " " + ZAPOK_FAULTY_BINARY;
    }
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    return command;
}

std::optional<pid_t> FirstStop(TmuxTerminal& terminal) {
    std::optional<pid_t> zapok;
    // The shell needs a moment to start the program, so it is looked for again and again; `zapok`
    // is read only once it holds a pid.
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

// Copies the list above and so must stay below it: the globals of one file are initialised in the
// order of their definitions.
const std::vector<Answer> UpToTheRecordLoops = [] {
    std::vector<Answer> answers = UpToTheInsertionPoint;
    answers.push_back({"Enter File Area Number to Start Inserting", "2"});
    return answers;
}();

}  // namespace testing_support

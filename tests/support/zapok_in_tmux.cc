#include "support/zapok_in_tmux.h"

namespace testing_support {

std::string ZapokCommand(const std::filesystem::path& start,
                         const std::vector<std::string>& arguments) {
    std::string command = "cd " + ShellQuote(start.string()) + " && " + ZAPOK_BINARY;
    for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
    return command;
}

std::string StopAt(const std::vector<std::string>& texts) {
    std::string setting = "ZAPOK_STOP_AT=";
    for (const std::string& text : texts) {
        setting += (&text == &texts.front() ? "" : "|") + text;
    }
    return setting;
}

const std::vector<Answer> UpToTheInsertionPoint = {
    {"Enter Drive letter of CD-ROM", "E"},
    {"Enter the Drive Letter to create this directory on", "C"},
    {"Minimum Security Level to use", "10"},
    {"Enter Default Upload File Area Path", "C:\\UPLOAD"},
    {"Make This Directory", ""},
    {"Enter Directory for Index Files", "C:\\IDX"},
    {"Make This Directory", ""},
};

const std::vector<Answer> UpToTheRecordLoops = [] {
    std::vector<Answer> answers = UpToTheInsertionPoint;
    answers.push_back({"Enter File Area Number to Start Inserting", "2"});
    return answers;
}();

}  // namespace testing_support

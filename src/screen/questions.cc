// The Y/n question and the drive letter prompt.
#include "screen/questions.h"

#include "platform/disk/dos_names.h"
#include "screen/edit_field.h"
#include "screen/failure_box.h"

namespace screen {

// Asks for a single character through EditAnswer and returns it in upper case. The Y/n question
// passes on whatever was typed, while the drive question loops until it has C to Z or Esc. An
// empty field, which a typed blank also leaves, gives the default in the first and a new round in
// the second.
std::string AskYesNo(int row, int column, std::string_view by_default, std::int16_t& key_code,
                     Question question) {
    std::string answer;
    EditAnswer(answer, row, column, column, key_code, AnswerEnd::Enter, question);
    if (answer.empty()) return std::string(by_default);
    return platform::UpperCase(answer);
}

std::optional<char> AskDriveLetter(const std::function<void()>& draw_prompt, int row, int column,
                                   std::int16_t& key_code,
                                   const std::function<void()>& while_refused, Question question) {
    for (;;) {
        draw_prompt();
        std::string answer;
        EditAnswer(answer, row, column, column, key_code, AnswerEnd::EnterOrEscape, question);
        if (key_code == KeyEscape) return std::nullopt;
        if (answer.empty()) continue;

        const char letter = platform::UpperCase(answer.substr(0, 1))[0];
        if (letter == 'A' || letter == 'B') {
            DrawFailureBox(FloppyRefusal);
            if (while_refused) while_refused();
            // The key only closes the box: Esc here does not give up the question, which is drawn
            // and asked again.
            AwaitKeyAndClear();
            continue;
        }
        if (letter >= 'C' && letter <= 'Z') return letter;
    }
}

}  // namespace screen

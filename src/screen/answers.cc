// The answer book of the run.
#include "screen/answers.h"

#include <cstdlib>

namespace screen {

namespace {
// Indexed by the numeric value of Question, so the order must follow the enum; entries 5 and 7
// share a name, so a name alone does not identify one question.
constexpr std::string_view Names[QuestionCount] = {
    "",
    "cd-drive",
    "list-drive",
    "security-level",
    "upload-path",
    "make-directories",
    "index-path",
    "make-directories",
    "insert-at",
    "create-index-files",
    "install-again",
    "add-another",
};
}  // namespace

std::string_view QuestionName(Question question) { return Names[static_cast<int>(question)]; }

void AnswerBook::Give(Question question, std::function<std::string()> text) {
    Entry& entry = entries_[static_cast<int>(question)];
    entry.text = std::move(text);
    // Lets Take hand out the new text even when an earlier answer was already typed on this disk.
    entry.typed_in_disk = false;
}

bool AnswerBook::Has(Question question) const {
    return static_cast<bool>(entries_[static_cast<int>(question)].text);
}

std::optional<std::string> AnswerBook::Take(Question question) {
    Entry& entry = entries_[static_cast<int>(question)];
    if (question == Question::None || !entry.text || entry.typed_in_disk) return std::nullopt;
    // Set before the text is computed, so the answer counts as used even if computing it throws.
    entry.typed_in_disk = true;
    entry.typed = entry.text();
    entry.boxes_before = boxes_;
    return entry.typed;
}

void AnswerBook::NewDisk() {
    // Only the flag is reset; Typed keeps returning the previous disk's answer until the next
    // Take.
    for (Entry& entry : entries_) entry.typed_in_disk = false;
}

const std::string& AnswerBook::Typed(Question question) const {
    return entries_[static_cast<int>(question)].typed;
}

void AnswerBook::SetUnattended(std::function<void(Question)> unanswered) {
    unanswered_ = std::move(unanswered);
}

void AnswerBook::Unanswered(Question question) {
    unanswered_(question);
    std::abort();  // the handler ends the disk and never returns here
}

std::string AnswerBook::RefusalOf(Question question) const {
    const Entry& entry = entries_[static_cast<int>(question)];
    // With 3 boxes counted at typing, a fourth makes 4 > 3 and its message is returned; at 3 the
    // older message is withheld.
    return boxes_ > entry.boxes_before ? last_box_ : "";
}

void AnswerBook::RedBoxDrawn(std::string_view message) {
    ++boxes_;
    last_box_ = message;
    while (!last_box_.empty() && last_box_.back() == ' ') last_box_.pop_back();
}

// Also resets the box count and drops the unattended handler.
void AnswerBook::Clear() { *this = AnswerBook(); }

AnswerBook& Answers() {
    static AnswerBook book;
    return book;
}

}  // namespace screen

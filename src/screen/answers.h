// The answer book: answers given before the run (zapok --answers) to the questions of every
// disk, which the question routines type into their fields themselves, key by key, through the
// console's keys typed ahead, as a person watching would see them typed. Each answer is typed
// once per disk at each place where its question is asked: a question asked again there (its
// answer was refused) is the operator's, or, without a terminal, ends the disk.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace screen {

// The questions of a disk, each at the place where it is asked; the make-directory question is
// asked for the upload path and for the index path.
enum class Question {
    None,  // not a question of the book
    CdDrive,
    ListDrive,
    SecurityLevel,
    UploadPath,
    MakeUploadDirectory,
    IndexPath,
    MakeIndexDirectory,
    InsertAt,
    CreateIndexFiles,
    InstallAgain,
    AddAnother,  // answered by the run itself without a terminal, never by a file
};
inline constexpr int QuestionCount = static_cast<int>(Question::AddAnother) + 1;

// The name of `question` in an answers file ("cd-drive", "make-directories"); "add-another"
// for the one a file does not answer.
std::string_view QuestionName(Question question);

class AnswerBook {
  public:
    // The text to type for `question`, computed when the question is asked (the insertion
    // point "end" is the number after the last area then). Replaces an earlier answer, and
    // the answer may be typed again.
    void Give(Question question, std::function<std::string()> text);
    bool Has(Question question) const;
    // The text to type now, once per disk; nothing when the book has no answer or it was
    // typed at this place of the disk already.
    std::optional<std::string> Take(Question question);
    // A new disk: every answer may be typed once again.
    void NewDisk();
    // The answer last typed for `question` ("" before it was typed).
    const std::string& Typed(Question question) const;

    // No person is at the console: a question that the book cannot answer calls
    // `unanswered`, which does not return (it ends the disk).
    void SetUnattended(std::function<void(Question)> unanswered);
    bool Unattended() const { return static_cast<bool>(unanswered_); }
    // REQUIRES: Unattended().
    [[noreturn]] void Unanswered(Question question);

    // The message of the last red box drawn since `question` was last typed, for why an answer
    // was refused; "" when none was drawn.
    std::string RefusalOf(Question question) const;
    // A red box with `message` (its first line) is drawn.
    void RedBoxDrawn(std::string_view message);

    // Every answer forgotten; attended again.
    void Clear();

  private:
    struct Entry {
        std::function<std::string()> text;
        bool typed_in_disk = false;
        std::string typed;
        int boxes_before = 0;  // red boxes drawn when it was typed last
    };
    std::array<Entry, QuestionCount> entries_;
    std::function<void(Question)> unanswered_;
    int boxes_ = 0;
    std::string last_box_;
};

// The book of the run; empty unless the program was given answers.
AnswerBook& Answers();

}  // namespace screen

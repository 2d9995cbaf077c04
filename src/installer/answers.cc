// The answers file, checked by the rules of the fields that its answers are typed into.
#include "installer/answers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "bbsdata/numeric_value.h"
#include "installer/command_line.h"
#include "installer/settings.h"
#include "platform/disk/dos_names.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"

namespace installer {

namespace {

using screen::Question;

// The failures met when each answer was last typed.
std::array<unsigned long, screen::QuestionCount> failures_when_typed{};

// How a value is checked and what it types.
enum class Kind { DriveLetter, YesNo, SecurityLevel, Path, AreaNumber };

// One row of the answers file: the name, the check for its value and the questions it answers.
// UnansweredNames takes the first question of a row, so the list must not be empty.
struct Name {
    std::string_view name;
    Kind kind;
    std::vector<Question> questions;  // where the answer is typed
};

// A row's position is its index into `given_on` of ParseAnswers, and UnansweredNames reports in
// this order.
const std::vector<Name>& Names() {
    static const std::vector<Name> names = {
        {"cd-drive", Kind::DriveLetter, {Question::CdDrive}},
        {"list-drive", Kind::DriveLetter, {Question::ListDrive}},
        {"make-directories",
         Kind::YesNo,
         {Question::MakeUploadDirectory, Question::MakeIndexDirectory}},
        {"security-level", Kind::SecurityLevel, {Question::SecurityLevel}},
        {"upload-path", Kind::Path, {Question::UploadPath}},
        {"index-path", Kind::Path, {Question::IndexPath}},
        {"insert-at", Kind::AreaNumber, {Question::InsertAt}},
        {"create-index-files", Kind::YesNo, {Question::CreateIndexFiles}},
        {"install-again", Kind::YesNo, {Question::InstallAgain}},
    };
    return names;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The '\r' goes too, so a file with CR LF line ends reads the same: "yes\r" becomes "yes".
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The widths of the fields.
constexpr std::size_t SecurityWidth = 4, PathWidth = 30, AreaWidth = 5;

// What to type for `value` of `kind`, or nothing when the field would refuse it; `rule` then
// says what the field takes.
std::optional<std::function<std::string()>> Typed(Kind kind, const std::string& value,
                                                  std::string& rule) {
    // The fields take the characters 32 to 254 of the code page.
    for (char c : value) {
        // Where char is signed, a byte from 128 up would be negative and fail the test below 32,
        // so the comparison is made unsigned.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 255) {
            rule = "characters of the code page from 32 to 254";
            return std::nullopt;
        }
    }
    // The upper-case copy serves the drive letter, yes/no and "end"; levels, paths and area
    // numbers are typed as the file spells them.
    const std::string upper = platform::UpperCase(value);
    // Wraps a fixed text in a function, so that it has the same type as the answer to "end", which
    // is worked out later.
    const auto text = [](std::string typed) {
        return [typed = std::move(typed)] { return typed; };
    };
    switch (kind) {
        case Kind::DriveLetter:
            // "e" is typed as "E"; "E:" has two characters and is refused.
            if (upper.size() == 1 && upper[0] >= 'C' && upper[0] <= 'Z') return text(upper);
            rule = "a drive letter C to Z";
            return std::nullopt;
        case Kind::YesNo:
            if (upper == "YES" || upper == "Y") return text("Y");
            if (upper == "NO" || upper == "N") return text("N");
            rule = "yes or no (y, n)";
            return std::nullopt;
        case Kind::SecurityLevel: {
            std::int16_t level = 0;
            // `level` merely receives the number that the check reads; what is typed is the text.
            if (value.size() <= SecurityWidth && AcceptedSecurityText(value, level)) {
                return text(value);
            }
            rule = "a security level from 0 to 32767, at most 4 characters from a digit on";
            return std::nullopt;
        }
        case Kind::Path:
            if (value.size() <= PathWidth && AcceptedPath(value)) return text(value);
            rule =
                "a directory path of at most 30 characters, as C:\\BBS\\UPLOAD, each of its "
                "names a DOS name of at most 8 characters";
            return std::nullopt;
        case Kind::AreaNumber:
            // The area after the last one the BBS has when the question is asked.
            if (upper == "END") return [] { return std::to_string(runtime::AreaCount + 1); };
            if (value.size() <= AreaWidth) {
                // Text that gives no whole number, zero and negative numbers fall through to the
                // refusal.
                if (const auto number = bbsdata::WholeNumberValue(value); number && *number >= 1) {
                    return text(value);
                }
            }
            rule = "a file area number from 1, at most 5 characters, or end";
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

platform::Status ParseAnswers(std::string_view text, std::string_view file,
                              screen::AnswerBook& book) {
    // Answers go into a copy, so a refusal on a later line leaves `book` as it was. The copy
    // starts from `book`, so answers it already holds for other questions are kept.
    screen::AnswerBook parsed = book;
    // The line on which each name was given. Lines count from 1, so 0 means not given yet.
    std::vector<int> given_on(Names().size(), 0);
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        // The last line may lack its newline; `end + 1` would then wrap to 0, nothing would be
        // removed and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A "#" further on does not start a comment: "list-drive = D # x" has the value "D # x",
        // which is refused.
        if (line.empty() || line.front() == '#') continue;

        const std::string at = "zapok: " + std::string(file) + ":" + std::to_string(number) + ": ";
        // The first "=" divides the line; later ones belong to the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return UsageRefusal(at + "expected NAME = VALUE, not '" + std::string(line) + "'");
        }
        const std::string name = platform::UpperCase(Trimmed(line.substr(0, equals)));
        const std::string value(Trimmed(line.substr(equals + 1)));
        std::size_t index = 0;
        while (index < Names().size() && platform::UpperCase(Names()[index].name) != name) {
            ++index;
        }
        if (index == Names().size()) {
            std::string known;
            for (const Name& n : Names())
                known += (known.empty() ? "" : ", ") + std::string(n.name);
            return UsageRefusal(at + "unknown question '" +
                                std::string(Trimmed(line.substr(0, equals))) +
                                "' (the questions are " + known + ")");
        }
        const Name& entry = Names()[index];
        // A second answer is refused instead of replacing the first, and the message gives the
        // line of the first.
        if (given_on[index] != 0) {
            return UsageRefusal(at + std::string(entry.name) + " is answered twice (also on line " +
                                std::to_string(given_on[index]) + ")");
        }
        given_on[index] = number;
        std::string rule;
        const auto typed = Typed(entry.kind, value, rule);
        if (!typed) {
            return UsageRefusal(at + std::string(entry.name) + " = " + value +
                                ": the field takes " + rule);
        }
        for (Question question : entry.questions) {
            // Each question gets its own function with its own copy of the text. The failures are
            // noted when the answer is typed, not here, so FailuresWhenTyped gives the count of
            // that moment.
            parsed.Give(question, [question, text = *typed] {
                failures_when_typed[static_cast<int>(question)] = runtime::FailuresMet();
                return text();
            });
        }
    }
    // Reached when every line has passed.
    book = std::move(parsed);
    return platform::Status::Ok();
}

std::vector<std::string> UnansweredNames(const screen::AnswerBook& book) {
    std::vector<std::string> names;
    for (const Name& entry : Names()) {
        // One question stands for the row, since ParseAnswers gives all questions of a row
        // together.
        if (!book.Has(entry.questions.front())) names.emplace_back(entry.name);
    }
    return names;
}

unsigned long FailuresWhenTyped(Question question) {
    // The counts are kept per question for the whole program, not per book.
    return failures_when_typed[static_cast<int>(question)];
}

}  // namespace installer

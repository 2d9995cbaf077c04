// The line edit field on the console of the attached machine.
#include "screen/edit_field.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/machine.h"

namespace screen {

using platform::Con;

namespace {

// The adapter byte of a monochrome adapter (its CRT controller at port 3B4h).
constexpr std::uint8_t MonochromeAdapter = 0xB4;

// Index (1-based) of the last non-blank character of `text`, 0 when it is all blank.
int LastNonBlank(const std::string& text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string::npos ? 0 : static_cast<int>(last) + 1;
}

// Whether the 1-based cell of the field's text is blank; a cell past the end is not.
bool BlankAt(const std::string& work, int index) {
    return index <= static_cast<int>(work.size()) &&
           work[static_cast<std::size_t>(index - 1)] == ' ';
}

// Ctrl+Left: to the start of the word before the cursor.
int WordLeft(const std::string& work, int position) {
    if (position < 3) return position;
    // Standing on the first letter of a word, the word before it is meant.
    const int start =
        (!BlankAt(work, position) && BlankAt(work, position - 1)) ? position - 1 : position;
    for (int i = start - 1; i >= 2; --i) {
        if (BlankAt(work, i) && !BlankAt(work, i + 1)) return i + 1;
    }
    return 1;
}

// Ctrl+Right: to the start of the word after the cursor. A cell past the end counts as not
// blank: a blank last cell with no word after the cursor moves the position past the field,
// which ends the edit.
int WordRight(const std::string& work, int position) {
    const int width = static_cast<int>(work.size());
    for (int i = position; i <= width + 1; ++i) {
        if (BlankAt(work, i) && !BlankAt(work, i + 1)) return i + 1;
    }
    return position;
}

}  // namespace

void EditField(std::string& text, int left, int right, std::int16_t& key_code) {
    bool insert_mode = false;
    // The bottom scan line of the cursor.
    const int bottom_line = Con().AdapterByte() == MonochromeAdapter ? 12 : 7;

    const int width = right - left + 1;
    if (width < 1) return;
    std::string work = text.substr(0, static_cast<std::size_t>(width));
    work.resize(static_cast<std::size_t>(width), ' ');
    const int row = Con().CursorRow();
    int position = std::clamp(Con().CursorColumn() - left + 1, 1, width);

    // Positions and cells of the working text are 1-based, like the field's columns.
    auto cell = [&](int index) -> char& { return work[static_cast<std::size_t>(index - 1)]; };
    auto print_from = [&](int index) {
        Con().Print(work.substr(static_cast<std::size_t>(index - 1)));
    };

    Con().Locate(row, left);
    Con().Print(work);

    while (position >= 1 && position <= width) {
        Con().Locate(row, left + position - 1);
        Con().ShowCursor(true);
        key_code = static_cast<std::int16_t>(Con().WaitKey().Code());
        const int code = key_code;

        if (code == KeyBackspace) {
            // Backspace erases the last character of the text wherever the cursor stands.
            position = LastNonBlank(work);
            // On a field at column 1 the column left of it does not exist.
            Con().Locate(row, std::max(1, left + position - 1));
            Con().ShowCursor(false);
            if (position > 0) {
                cell(position) = ' ';
                print_from(position);
            }
        } else if (code == KeyTab || code == KeyEnter || code == KeyEscape || code == KeyUp ||
                   code == KeyDown) {
            break;
        } else if (code == KeyPageUp || code == KeyPageDown) {
            Con().ShowCursor(false);
            break;
        } else if (code >= 32 && code <= 254) {
            Con().ShowCursor(false);
            const char character = static_cast<char>(code);
            if (insert_mode) {
                work.insert(work.begin() + (position - 1), character);
                work.pop_back();  // the field's last character is lost
                print_from(position);
            } else {
                cell(position) = character;
                Con().Print(std::string(1, character));
            }
            if (position < width) ++position;
        } else if (code == KeyLeft) {
            --position;
        } else if (code == KeyRight) {
            ++position;
        } else if (code == KeyCtrlLeft) {
            position = WordLeft(work, position);
        } else if (code == KeyCtrlRight) {
            position = WordRight(work, position);
        } else if (code == KeyHome) {
            position = 1;
        } else if (code == KeyEnd) {
            position = std::min(LastNonBlank(work) + 1, width);
        } else if (code == KeyInsert) {
            insert_mode = !insert_mode;
            if (insert_mode) {
                Con().CursorShape(0, bottom_line);  // a full block
            } else {
                Con().CursorShape(bottom_line - 1, bottom_line);  // an underline
            }
        } else if (code == KeyDelete) {
            work.erase(static_cast<std::size_t>(position - 1), 1);
            work.push_back(' ');
            Con().ShowCursor(false);
            print_from(position);
        } else {
            // Control characters, character 255, function keys and every other extended key.
            break;
        }
    }

    // Only blanks are removed; a NUL typed or given stays.
    text = work.substr(0, static_cast<std::size_t>(LastNonBlank(work)));
}

namespace {

// The keys with which a person replaces `text` in a field of `width` cells by `answer`:
// Backspace for every character of the text (each erases the last one), Home, the answer,
// Enter. Enter alone when the field holds the answer already.
std::vector<platform::Key> KeysReplacing(const std::string& text, int width,
                                         const std::string& answer) {
    std::vector<platform::Key> keys;
    const std::string shown = text.substr(0, static_cast<std::size_t>(width));
    if (shown.substr(0, static_cast<std::size_t>(LastNonBlank(shown))) != answer) {
        for (char c : shown) {
            if (c != ' ') keys.push_back({KeyBackspace, 0});
        }
        keys.push_back({0, static_cast<std::uint8_t>(-KeyHome)});
        for (char c : answer) keys.push_back({static_cast<std::uint8_t>(c), 0});
    }
    keys.push_back({KeyEnter, 0});
    return keys;
}

}  // namespace

void EditAnswer(std::string& text, int row, int left, int right, std::int16_t& key_code,
                AnswerEnd end, Question question) {
    if (std::optional<std::string> answer = Answers().Take(question)) {
        Con().TypeAhead(KeysReplacing(text, right - left + 1, *answer));
    } else if (Answers().Unattended()) {
        Answers().Unanswered(question);
    }
    const auto ends = [&] {
        return key_code == KeyEnter || (end == AnswerEnd::EnterOrEscape && key_code == KeyEscape);
    };
    do {
        Con().Locate(row, left);
        Con().ShowCursor(true);
        Con().Color(0, 7);
        EditField(text, left, right, key_code);
    } while (!ends());
}

}  // namespace screen

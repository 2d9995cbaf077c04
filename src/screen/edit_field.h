// The one-line edit field through which the operator types every answer, and the key codes:
// an ordinary key gives its character code (8 Backspace, 9 Tab, 13 Enter, 27 Esc), an extended
// key minus its scan code.
#pragma once

#include <cstdint>
#include <string>

#include "screen/answers.h"

namespace screen {

enum KeyCodes : int {
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 13,
    KeyEscape = 27,
    KeyF1 = -59,
    KeyHome = -71,
    KeyUp = -72,
    KeyPageUp = -73,
    KeyLeft = -75,
    KeyRight = -77,
    KeyEnd = -79,
    KeyDown = -80,
    KeyPageDown = -81,
    KeyInsert = -82,
    KeyDelete = -83,
    KeyCtrlLeft = -115,
    KeyCtrlRight = -116,
};

// Edits `text` in the field from column `left` to column `right` on the cursor's row, until a
// key that the field does not handle arrives or the cursor leaves the field. On return `text`
// holds the edited text without trailing blanks (at most right - left + 1 characters) and
// `key_code` the code of the key that ended the edit.
// REQUIRES: the caller has put the cursor on the field's first column and set the colours;
// left <= right (otherwise nothing happens).
void EditField(std::string& text, int left, int right, std::int16_t& key_code);

// The keys that end an answer; every other key that leaves the field re-enters it.
enum class AnswerEnd { Enter, EnterOrEscape };

// An answer typed into the field from column `left` to column `right` of row `row`: EditField
// on `text`, with the cursor put on the field's first column and shown and the colours 0 on 7
// set before each call, until the field is left with a key that `end` allows, which `key_code`
// then holds. When the answer book (answers.h) answers `question` here, its answer is typed
// into the field first, key by key: the text there erased, the answer, Enter. Without a
// terminal, a question that the book does not answer ends the disk (AnswerBook::Unanswered).
void EditAnswer(std::string& text, int row, int left, int right, std::int16_t& key_code,
                AnswerEnd end = AnswerEnd::Enter, Question question = Question::None);

}  // namespace screen

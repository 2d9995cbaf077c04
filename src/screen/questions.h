// The two questions that several steps ask in a one-character field: a Y/n question, and the
// drive letter of a hard disk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "screen/answers.h"

namespace screen {

// The answer to a Y/n question, typed into the one-character field at `row`, `column` and left
// with Enter (`key_code` then holds it): upper-cased, `by_default` when nothing was typed. The
// answer book's answer to `question`, if any, is typed first (EditAnswer).
std::string AskYesNo(int row, int column, std::string_view by_default, std::int16_t& key_code,
                     Question question = Question::None);

// A hard-disk drive letter, asked until one is given: `draw_prompt` draws the question, then
// the one-character field at `row`, `column` takes the answer, left with Enter or Esc
// (`key_code` holds the key). A or B is refused in the floppy box, `while_refused` running
// while it is up, before its key; nothing typed, or a character that is not a letter, asks
// again. Returns the letter C to Z in upper case; nothing after Esc. The answer book's answer
// to `question`, if any, is typed first (EditAnswer).
std::optional<char> AskDriveLetter(const std::function<void()>& draw_prompt, int row, int column,
                                   std::int16_t& key_code,
                                   const std::function<void()>& while_refused = {},
                                   Question question = Question::None);

}  // namespace screen

// The answers file of `zapok --answers FILE`: the answers to the questions of every disk, one
// "name = value" a line, read and checked whole before anything is touched, into the answer
// book that the question routines type from (screen/answers.h).
//
//     cd-drive = E                   a drive letter C to Z
//     list-drive = D                 a drive letter C to Z
//     make-directories = yes         yes or no (y, n), for the upload and the index path
//     security-level = 10            as the prompt takes it: 4 characters, from a digit
//     upload-path = C:\BBS\UPLOAD    as the prompt takes it: 30 characters, DOS names
//     index-path = C:\BBS\INDEX
//     insert-at = end                a file area number, or end: after the last area then
//     create-index-files = yes
//     install-again = no
//
// Blank lines and lines that begin with "#" are ignored; names are matched without regard to
// case, and blanks around a name and a value are dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/status.h"
#include "screen/answers.h"

namespace installer {

// Reads `text`, the contents of the file that the command line names `file`, into `book`.
// A usage error (UsageRefusal) at the first line that is not a comment, a blank line or an
// answer a field would take, naming the file, the line and what is wrong
// ("zapok: answers.txt:3: unknown question 'cdrom'"); `book` is then unchanged.
platform::Status ParseAnswers(std::string_view text, std::string_view file,
                              screen::AnswerBook& book);

// The names of the file's questions that `book` does not answer, in the order above.
std::vector<std::string> UnansweredNames(const screen::AnswerBook& book);

// How many failures the run had met (runtime::FailuresMet) when the answer of `question` from
// the book of ParseAnswers was last typed; 0 before it was.
unsigned long FailuresWhenTyped(screen::Question question);

}  // namespace installer

// The answers file: what it types for each question, and each line it refuses, word for word.
#include "installer/answers.h"

#include <gtest/gtest.h>

#include "runtime/state.h"

namespace {

using screen::Question;

// Whether `status` is ok; its detail (the usage message) into `error`.
bool Ok(const platform::Status& status, std::string& error) {
    // The detail is copied on success too, so `error` holds the text of the latest call and
    // nothing of an earlier one.
    error = status.detail();
    return status.ok();
}

// One file answers all the questions but install-again, then each answer is taken as the field
// would get it. The input mixes in a comment, a blank line, a name in mixed case, spaces around a
// value, and a CRLF among plain line ends.
TEST(AnswersTest, EachAnswerTypesWhatItsFieldTakes) {
    screen::AnswerBook book;
    std::string error;
    // The upload path ends in a backslash right before the line end. It must stay part of the
    // value and not join the next line to it, or index-path would be lost.
    ASSERT_TRUE(Ok(installer::ParseAnswers("# comment\n\n  CD-Drive =  e \r\nlist-drive=D\n"
                                           "make-directories = Yes\nsecurity-level = 7.5\n"
                                           "upload-path = c:\\bbs\\up\\\nindex-path = C:\\IDX\n"
                                           "insert-at = END\ncreate-index-files = n\n",
                                           "a.txt", book),
                   error))
        << error;
    // The file gives a lower-case e with spaces and a CR behind it; the field gets a bare capital.
    EXPECT_EQ(book.Take(Question::CdDrive), "E");
    EXPECT_EQ(book.Take(Question::ListDrive), "D");
    // The single line make-directories answers both directory questions, and its "Yes" is cut to
    // the one letter that each field takes.
    EXPECT_EQ(book.Take(Question::MakeUploadDirectory), "Y");
    EXPECT_EQ(book.Take(Question::MakeIndexDirectory), "Y");
    EXPECT_EQ(book.Take(Question::SecurityLevel), "7.5");
    // Unlike the drive letter and the yes or no, a path keeps its lower case.
    EXPECT_EQ(book.Take(Question::UploadPath), "c:\\bbs\\up\\");
    runtime::AreaCount = 41;  // "end" is after the last area when the question is asked
    // The count is set after the parse, so 41 + 1 = 42 shows that "end" is worked out in Take and
    // not when the file is read.
    EXPECT_EQ(book.Take(Question::InsertAt), "42");
    EXPECT_EQ(book.Take(Question::CreateIndexFiles), "N");
    // index-path was given but not taken here, and it is not listed either: a question counts as
    // answered once the file gives it.
    EXPECT_EQ(installer::UnansweredNames(book), std::vector<std::string>{"install-again"});
}

TEST(AnswersTest, ABadLineIsAUsageErrorThatNamesIt) {
    struct Case {
        // The text under test, which may hold two lines; the fault is then on the second.
        const char* line;
        // What follows the "zapok: a.txt:LINE: " that the loop puts in front.
        const char* error;
    } cases[] = {
        {"cd-rom = E",
         "unknown question 'cd-rom' (the questions are cd-drive, list-drive, "
         "make-directories, security-level, upload-path, index-path, insert-at, "
         "create-index-files, install-again)"},
        {"cd-drive E", "expected NAME = VALUE, not 'cd-drive E'"},
        {"cd-drive = E\ncd-drive = F", "cd-drive is answered twice (also on line 2)"},
        {"cd-drive = A", "cd-drive = A: the field takes a drive letter C to Z"},
        {"list-drive = DE", "list-drive = DE: the field takes a drive letter C to Z"},
        {"install-again = maybe", "install-again = maybe: the field takes yes or no (y, n)"},
        {"make-directories =", "make-directories = : the field takes yes or no (y, n)"},
        {"security-level = 12345",
         "security-level = 12345: the field takes a security level from 0 to 32767, at most 4 "
         "characters from a digit on"},
        {"security-level = 9E9",
         "security-level = 9E9: the field takes a security level from 0 to 32767, at most 4 "
         "characters from a digit on"},
        {"security-level = x1",
         "security-level = x1: the field takes a security level from 0 to 32767, at most 4 "
         "characters from a digit on"},
        {"upload-path = C:\\ABCDEFGHI",
         "upload-path = C:\\ABCDEFGHI: the field takes a directory path of at most 30 "
         "characters, as C:\\BBS\\UPLOAD, each of its names a DOS name of at most 8 characters"},
        {"index-path = C:IDX",
         "index-path = C:IDX: the field takes a directory path of at most 30 characters, as "
         "C:\\BBS\\UPLOAD, each of its names a DOS name of at most 8 characters"},
        {"index-path = C:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L\\M\\N\\O",
         "index-path = C:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L\\M\\N\\O: the field takes a "
         "directory "
         "path of at most 30 characters, as C:\\BBS\\UPLOAD, each of its names a DOS name of at "
         "most 8 characters"},
        {"insert-at = 0",
         "insert-at = 0: the field takes a file area number from 1, at most 5 characters, or end"},
        {"insert-at = 123456",
         "insert-at = 123456: the field takes a file area number from 1, at most 5 characters, "
         "or end"},
        {"upload-path = C:\\U\x01",
         "upload-path = C:\\U\x01: the field takes characters of the code page from 32 to 254"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        screen::AnswerBook book;
        // The book starts with an answer that no case gives, so the last check can tell an
        // untouched book from one that was partly filled. It also shows that an answer already in
        // the book is not taken for a duplicate within the file.
        book.Give(Question::CdDrive, [] { return std::string("Q"); });
        std::string error;
        EXPECT_FALSE(
            Ok(installer::ParseAnswers(std::string("# first\n") + c.line + "\n", "a.txt", book),
               error));
        const int line = std::string(c.line).find('\n') == std::string::npos ? 2 : 3;
        EXPECT_EQ(error, "zapok: a.txt:" + std::to_string(line) + ": " + c.error);
        // For the duplicate, the first line alone is a good answer, E. Getting Q here means that
        // the parser gives the book nothing until the whole file has passed.
        EXPECT_EQ(book.Take(Question::CdDrive), "Q");  // the book as it was
    }
}

}  // namespace

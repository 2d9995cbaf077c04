// The default settings that every new file area of a disk receives: the minimum security
// level, the upload path and the directory of the index files, asked for once per disk. The
// paths are checked and missing directories made on request. Runs in ContinueMode: a failing
// drive or directory operation only sets StatusCode, which the prompts test themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// Main-line variables of the prompts; their values carry over to the next disk as defaults.
extern std::string SecurityText;
extern std::string TypedPath;
extern int PathRejected;

// Asks for the three settings; leaves MinSecurity, UploadPath, IndexPath and SecurityText set
// and the current drive equal to the drive of LaunchDir.
void PromptDefaultSettings();

// Whether the security level prompt accepts `text` (trailing blanks removed): a text that
// begins with a digit and whose value, rounded, is a level from 0 to 32767, then `value`.
bool AcceptedSecurityText(std::string_view text, std::int16_t& value);
// Whether a typed path has the form of one: a drive letter, ":\" and at least one character.
bool HasPathForm(std::string_view path);
// Whether the path prompts accept `path` as a directory path to try: its form, and every
// component a DOS directory name (CheckDirPath).
bool AcceptedPath(std::string_view path);

// Upper-cases `path` in place, drops one trailing backslash, and sets `rejected` to -1 when a
// component is not a valid DOS directory name (a component longer than 8 characters is first
// shown on row 21 and a key awaited), else 0.
void CheckDirPath(std::string& path, int& rejected);

// Makes every missing directory of `path` (a checked path, as C:\A\B) and returns the current
// drive and directory to where they were. StatusCode is 75 when a directory could not be made
// because the disk refuses writing.
void MakeDirPath(const std::string& path);

}  // namespace installer

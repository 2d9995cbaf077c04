// The host side of the tests: a fresh temporary folder, whole host files read and written,
// programs run with their output captured, and sample trees from the project's generator.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk/checksum.h"

namespace testing_support {

// A fresh folder below the temporary directory (or below `parent`), removed with everything in
// it at the end. Throws std::runtime_error when none can be made.
class TempFolder {
  public:
    TempFolder();
    explicit TempFolder(const std::filesystem::path& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& below) const {
        return path_ / below;
    }

  private:
    std::filesystem::path path_;
};

// The bytes of a host file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes a host file (parents created) with exactly `bytes`.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// The length and CRC-32 of `bytes`, as the journal and the history record a file's contents.
platform::FileContents ContentsOf(std::string_view bytes);
// Every ordinary file directly in the host folder `dir` by its name, with its bytes.
std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir);

// Runs a program with `arguments`, standard input from `stdin_path`, and returns its exit
// status (128 + n after signal n) with what it wrote on standard output and standard error.
// `environment` entries "NAME=value" set a variable, a bare "NAME" removes it.
struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};
ProgramResult RunProgramCapturing(const std::vector<std::string>& arguments,
                                  const std::string& stdin_path = "/dev/null",
                                  const std::vector<std::string>& environment = {});

// `text` as one word of a shell command line.
std::string ShellQuote(const std::string& text);
// `words` as a shell command line, each word quoted.
std::string CommandLine(const std::vector<std::string>& words);

// Runs `command` with the shell, its output discarded; true when it exits with status 0.
bool Shell(const std::string& command);
// Runs a program with `arguments` (no shell), its output discarded; true when it exits with
// status 0.
bool Succeeds(const std::vector<std::string>& arguments);

// What jq's `filter` gives for the JSON text `json` (`jq -r`: strings without their quotes),
// each result a line; nothing when jq refuses it, for instance when `json` is not one valid
// JSON text. The test parses JSON with jq, never with the code it tests.
std::optional<std::string> JqOf(std::string_view json, const std::string& filter);

// Sets or clears file attributes on `path` with chattr (`flags` such as "+i"); false when that
// does not work there (a file system without them, or no right to set them).
bool Chattr(const std::string& flags, const std::filesystem::path& path);

// Runs the sample generator (build/zapok_sample) to make a sample of `kind` ("bbs" or "cd") in
// `folder`, with `options`, words separated by blanks ("--areas 4 --users 5"). Throws
// std::runtime_error with its message when it fails.
void Generate(std::string_view kind, const std::filesystem::path& folder,
              std::string_view options = "");

// What a test runs as another user (a copy of a program of the build, the fixtures it reads)
// goes below this folder: the temporary directory when every user may pass through it and
// through each folder above it, otherwise /tmp when every user may pass through that. Nothing
// when neither. (The build tree is no such place: a clone may lie in a folder that only its
// owner may enter.)
std::optional<std::filesystem::path> PlaceEveryUserReaches();
// Copies the program `program` into the folder `folder` under the same name, mode 0755, and
// returns the copy's path. Throws std::filesystem::filesystem_error when it cannot.
std::filesystem::path CopyProgram(const std::filesystem::path& program,
                                  const std::filesystem::path& folder);

}  // namespace testing_support

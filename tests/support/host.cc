/*
 * Gives tests their dealings with the host: temporary folders, whole-file reads and writes, and
 * child programs whose output is captured. One function forks, sends the child's output into files
 * of a temporary folder and reads them back once the child has ended; the generator, jq and chattr
 * helpers build on it and judge by its status. A separate helper hands a whole command line to the
 * shell. A temporary folder lives as long as its object, so work on its files must finish within
 * that scope.
 */
#include "support/host.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

TempFolder::TempFolder() : TempFolder(fs::temp_directory_path()) {}

TempFolder::TempFolder(const fs::path& parent) {
    std::string pattern = (parent / "zapok-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the name of the folder
    // it made.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // A test may have taken the owner's rights away from the folder itself.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // Errors go into `ignored` because an exception leaving a destructor would end the test
    // program.
    fs::remove_all(path_, ignored);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

platform::FileContents ContentsOf(std::string_view bytes) {
    return {bytes.size(),
            platform::Crc32(
                0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))};
}

std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry);
    }
    return files;
}

ProgramResult RunProgramCapturing(const std::vector<std::string>& arguments,
                                  const std::string& stdin_path,
                                  const std::vector<std::string>& environment) {
    TempFolder folder;
    const std::string out_path = folder / "out";
    const std::string err_path = folder / "err";
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // O_RDWR means the input file must be writable as well as readable; otherwise the child
        // ends with status 127 before the program starts.
        int in = open(stdin_path.c_str(), O_RDWR);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // These changes touch the child alone. The first '=' splits an entry: "A=b=c" sets A to
        // "b=c", "A=" sets it to an empty value, and "A" removes it.
        for (const auto& setting : environment) {
            auto equals = setting.find('=');
            if (equals == std::string::npos) {
                unsetenv(setting.c_str());
            } else {
                setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
            }
        }
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached when execvp fails. _exit skips destructors, so the child does not delete the
        // folder that the parent still reads.
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramResult result;
    // A child killed by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string CommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + ShellQuote(word);
    return line;
}

void Generate(std::string_view kind, const fs::path& folder, std::string_view options) {
    std::vector<std::string> arguments = {ZAPOK_SAMPLE, std::string(kind), folder.string()};
    std::istringstream words{std::string(options)};
    // The split is at blanks with no regard to quotes, so one option word cannot hold a blank.
    for (std::string word; words >> word;) arguments.push_back(word);
    const ProgramResult result = RunProgramCapturing(arguments);
    if (result.status != 0) {
        throw std::runtime_error(CommandLine(arguments) + ": status " +
                                 std::to_string(result.status) + ": " + result.err);
    }
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool Succeeds(const std::vector<std::string>& arguments) {
    return RunProgramCapturing(arguments).status == 0;
}

std::optional<std::string> JqOf(std::string_view json, const std::string& filter) {
    TempFolder folder;
    WriteFile(folder / "input.json", json);
    // Without -e the status says only whether jq could read the text and run the filter.
    const ProgramResult result =
        RunProgramCapturing({"jq", "-r", filter}, (folder / "input.json").string());
    // A jq that is not installed ends here too, through status 127.
    if (result.status != 0 || !result.err.empty()) return std::nullopt;
    return result.out;
}

// A file left immutable by "+i" also survives the TempFolder destructor, so the flag has to be
// cleared before the folder goes.
bool Chattr(const std::string& flags, const fs::path& path) {
    return Succeeds({"chattr", flags, path.string()});
}

namespace {

// Whether every user may pass through `folder` and through each folder above it.
bool EveryUserPassesThrough(const fs::path& folder) {
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    if (error) return false;
    for (fs::path at = real;; at = at.parent_path()) {
        struct stat status;
        if (stat(at.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
        // The root is its own parent, so the walk has to stop here, after the root itself was
        // checked: /tmp/x, /tmp, then /.
        if (at == at.root_path()) return true;
    }
}

}  // namespace

std::optional<fs::path> PlaceEveryUserReaches() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (!error && EveryUserPassesThrough(temp)) return temp;
    if (EveryUserPassesThrough("/tmp")) return fs::path("/tmp");
    return std::nullopt;
}

fs::path CopyProgram(const fs::path& program, const fs::path& folder) {
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    // Sets the mode outright, so neither the source's mode nor the umask matters.
    fs::permissions(copy, fs::perms(0755));
    return copy;
}

}  // namespace testing_support

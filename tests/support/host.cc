/*
 * Gives tests temporary folders, whole-file reads and writes, and host programs to run.
 * RunProgramCapturing redirects a child's output to files in a TempFolder and reads them once the
 * child has ended. Generate builds on it through sh, so its arguments are split by the shell and a
 * failure becomes an exception. Shell and Chattr report only whether a command succeeded.
 */
#include "support/host.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zapok-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // A test may have taken the owner's rights away from the folder itself.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

// A file that is missing, cannot be opened or is empty gives "" in each case, without an error.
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

ProgramResult RunProgramCapturing(const std::vector<std::string>& arguments,
                                  const std::string& stdin_path,
                                  const std::vector<std::string>& environment) {
    TempFolder folder;
    // Files rather than pipes: a program that writes much to both outputs cannot block on a full
    // pipe that nobody reads.
    const std::string out_path = folder / "out";
    const std::string err_path = folder / "err";
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int in = open(stdin_path.c_str(), O_RDWR);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& setting : environment) {
            // Split at the first '=', so "A=b=c" sets A to "b=c". A setting without '=' removes
            // the variable.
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
        // Reached only if execvp failed; 127 is also what a shell returns for a command it cannot
        // find.
        _exit(127);
    }
    int status = 0;
    // A signal handled by the parent can interrupt the wait, which is then repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    return result;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

void Generate(const std::string& arguments) {
    const std::string command = std::string(ZAPOK_SAMPLE) + " " + arguments;
    const ProgramResult result = RunProgramCapturing({"sh", "-c", command});
    if (result.status != 0) {
        throw std::runtime_error(command + ": status " + std::to_string(result.status) + ": " +
                                 result.err);
    }
}

bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool Chattr(const std::string& flags, const fs::path& path) {
    return Shell("chattr " + flags + " " + ShellQuote(path.string()));
}

}  // namespace testing_support

// Child processes, their peak memory, and durable writes on the host.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bench.h"

namespace bench {

// Starts and times child processes, flushes and counts files on the host, and builds the file sets
// that the image and crowd workloads need. The driver runs the generator, stages and floors
// through RunChild, while the stage runner flushes its output with SyncFile and checks it with
// BytesIn. Crowd and IsCrowd must agree on one name pattern, and MakeImageTree and
// ImageTreeEntries on one count. Failures come back as return values.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ChildResult RunChild(const std::vector<std::string>& argv, const fs::path& stdout_file) {
    ChildResult result;
    int pipe_fds[2] = {-1, -1};
    const bool collect = stdout_file.empty();
    if (collect && pipe(pipe_fds) != 0) return result;

    std::vector<char*> args;
    // The pointers borrow the strings of `argv`, which outlive the call; execvp needs the null
    // entry after them.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        int out = -1;
        if (collect) {
            out = pipe_fds[1];
            close(pipe_fds[0]);
        } else {
            out = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        }
        // _exit skips the exit handlers and stdio buffers copied from the parent, so pending table
        // output is not printed twice. The descriptor that dup2 makes stays open across exec, even
        // when `out` is close-on-exec.
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        execvp(args[0], args.data());
        std::fprintf(stderr, "zapok_bench: cannot run %s\n", args[0]);
        _exit(127);
    }
    // While the parent holds a write end, the read loop below would never see end of file.
    if (collect) close(pipe_fds[1]);
    if (pid < 0) {
        if (collect) close(pipe_fds[0]);
        return result;
    }
    // Drained before the wait: a child that fills the pipe blocks until someone reads, and would
    // never exit.
    if (collect) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
            if (got > 0) {
                result.output.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        close(pipe_fds[0]);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child, so one run's peak memory does not carry over into the
    // next.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.seconds = SecondsSince(start);
    result.max_rss_kib = usage.ru_maxrss;  // Linux reports kilobytes
    // A child ended by a signal gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool SyncFile(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fdatasync(fd) == 0;
    close(fd);
    return synced;
}

void SyncFilesIn(const fs::path& dir) {
    std::error_code error;
    // With `error` passed, a directory that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (entry.is_regular_file()) SyncFile(entry.path());
    }
}

std::string AreaDirName(int area) {
    char name[8];
    // Area 7 gives "007A".
    std::snprintf(name, sizeof name, "%03dA", area);
    return name;
}

fs::path CrowdDirOf(const std::string& stage, const fs::path& workspace) {
    // Every stage but index gets the list directory, so callers check the stage or the crowd
    // first.
    if (stage == "index") return DriveCOf(workspace) / "BBS" / "INDEX";
    return DriveCOf(workspace) / (std::string("NOP") + VolumeTag);
}

bool IsCrowd(const std::string& name) {
    // Matches O000042.V16: one letter, six digits and four characters of extension make 11, with
    // the dot at position 7. The stages' own files end in VolumeTag, so they do not match.
    return name.size() == 11 && name[0] == 'O' && name.compare(7, 4, ".V16") == 0;
}

bool Crowd(const fs::path& dir, long crowd) {
    std::error_code error;
    fs::create_directories(dir, error);
    bool ok = !error;
    for (long i = 0; ok && i < crowd; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "O%06ld.V16", i);
        // Without O_TRUNC, an existing file is kept as it is.
        const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ok = fd >= 0;
        if (fd >= 0) close(fd);
    }
    return ok;
}

std::uint64_t BytesIn(const fs::path& dir, int* files) {
    std::uint64_t bytes = 0;
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (!entry.is_regular_file()) continue;
        bytes += entry.file_size();
        ++count;
    }
    if (files != nullptr) *files = count;
    return bytes;
}

std::vector<fs::path> InputsOf(const std::string& stage, const fs::path& workspace) {
    std::vector<fs::path> inputs;
    if (stage == "convert") {
        for (int area = 1; area <= CdAreas; ++area) {
            inputs.push_back(CdOf(workspace) / "NIGHT" / "TEXT" / ("DIR" + std::to_string(area)));
        }
    } else if (stage == "farea") {
        inputs.push_back(MworkOf(workspace) / "FAREA.DAT");
    } else if (stage == "users") {
        inputs.push_back(MworkOf(workspace) / "USERS.SUP");
    } else if (stage == "image") {
        inputs.push_back(ImageOf(workspace));
    }
    return inputs;
}

namespace {

// The directories of the deep chain, and the names in other scripts.
constexpr int ChainDepth = 12;
constexpr int ScriptNames = 100;

bool Touch(const fs::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

}  // namespace

bool MakeImageTree(const fs::path& tree, long files) {
    std::error_code error;
    fs::create_directories(tree / "many", error);
    bool ok = !error;
    for (long i = 0; ok && i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "a file with a long name, number %06ld.text", i);
        ok = Touch(tree / "many" / name);
    }
    fs::path deep = tree;
    for (int level = 1; ok && level <= ChainDepth; ++level) {
        // `deep` grows at each pass: level 1/level 2 and so on down to level 12.
        deep /= "level " + std::to_string(level);
        fs::create_directories(deep, error);
        ok = !error;
    }
    ok = ok && Touch(deep / "at the end of the chain.text");
    fs::create_directories(tree / "scripts", error);
    for (int i = 0; ok && i < ScriptNames; ++i) {
        // The literal is split because a hex escape would otherwise swallow the "b" that follows
        // as another digit.
        ok = Touch(tree / "scripts" /
                   ("\xC3\x9C"
                    "berblick \xD0\xBE\xD0\xB1\xD0\xB7\xD0\xBE\xD1\x80 " +
                    std::to_string(i) + ".text"));
    }
    return ok && !error;
}

// 300 files give 1 + 300 + 12 + 1 + 1 + 100 = 415; `tree` itself is not counted.
long ImageTreeEntries(long files) {
    // many/ and its files, the chain and its file, scripts/ and its names.
    return 1 + files + ChainDepth + 1 + 1 + ScriptNames;
}

}  // namespace bench

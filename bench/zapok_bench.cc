// zapok_bench: where the installer stands against the machine it runs on.
//
//   zapok_bench run [--size tiny|full] [--only STAGE,...] [--repeat N] [--dir DIR]
//                   [--idle-seconds S] [--seconds]
//     Generates each workload in a fresh directory below DIR (default: $TMPDIR or /var/tmp),
//     runs its stage in a child process and compares the time with that of its floor (the
//     same input bytes read, written and flushed once; for the CD image listing, bsdtar's
//     listing of the image) measured alike in a child; then the index step and the conversion
//     against the other files their directory holds; then runs a whole installation through a
//     pseudo-terminal and counts the bytes sent to the terminal. Prints tables. STAGE is
//     convert, farea, users, index, image, crowd or terminal. Each workload's directory is
//     deleted after it.
//
//   zapok_bench stage NAME WORKSPACE [N]
//     Runs one stage (see bench.h); the driver's child.
//
// The figures are ratios and sizes; nothing is asserted about time.
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench.h"

#ifndef ZAPOK_BINARY
#define ZAPOK_BINARY "zapok"
#endif
#ifndef ZAPOK_SAMPLE
#define ZAPOK_SAMPLE "zapok_sample"
#endif

namespace bench {

namespace {

struct Options {
    bool tiny = false;
    std::vector<std::string> only;
    int repeat = 0;  // 0: by size (3 for full, 1 for tiny)
    fs::path dir;
    double idle_seconds = -1;  // < 0: by size (10 for full, 1 for tiny)
    bool seconds = false;
    fs::path self;
};

// The stages that --only may name: the measured workloads' and the terminal figures.
constexpr std::string_view StageNames[] = {"convert", "farea", "users",   "index",
                                           "image",   "crowd", "terminal"};

// One measured workload: a stage at one size.
struct Workload {
    std::string stage;  // the stage runner's name
    std::string title;
    std::string size;  // what the size is, for the table
    long n = 0;        // lines, areas, users or files per area
    long crowd = 0;    // other files already in the directory that the stage writes into
};

// What was measured of a workload.
struct Row {
    Workload workload;
    std::uint64_t input_bytes = 0;
    double copy_seconds = 0;
    double stage_seconds = 0;
    std::int64_t max_rss_kib = 0;
    std::string failure;
};

std::string Grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<std::size_t>(i), ",");
    }
    return digits;
}

std::vector<Workload> WorkloadsOf(const Options& options) {
    std::vector<Workload> all;
    const auto add = [&](const char* stage, const char* title, const char* unit,
                         std::initializer_list<long> sizes) {
        for (long n : sizes) all.push_back({stage, title, Grouped(n) + " " + unit, n});
    };
    if (options.tiny) {
        add("convert", "File list conversion", "lines", {600});
        add("farea", "FAREA.DAT insertion", "areas", {10});
        add("users", "USERS.SUP extension", "users", {100});
        add("index", "Index files (60 areas)", "files/area", {3});
        add("image", "CD image listing", "files", {300});
    } else {
        add("convert", "File list conversion", "lines", {20000, 100000, 500000});
        add("farea", "FAREA.DAT insertion", "areas", {1000, 10000, 30000});
        add("users", "USERS.SUP extension", "users", {10000, 100000, 300000});
        add("index", "Index files (60 areas)", "files/area", {250, 1000, 2000});
        add("image", "CD image listing", "files", {100000});
    }
    std::vector<Workload> chosen;
    for (const Workload& workload : all) {
        if (options.only.empty() || std::find(options.only.begin(), options.only.end(),
                                              workload.stage) != options.only.end()) {
            chosen.push_back(workload);
        }
    }
    return chosen;
}

bool Wanted(const Options& options, const std::string& stage) {
    return options.only.empty() ||
           std::find(options.only.begin(), options.only.end(), stage) != options.only.end();
}

// Runs the sample generator; false (with a message) when it fails.
bool Generate(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ZAPOK_SAMPLE);
    if (RunChild(arguments).exit_code == 0) return true;
    std::fprintf(stderr, "zapok_bench: zapok_sample %s failed\n", arguments[1].c_str());
    return false;
}

std::string Arg(long n) { return std::to_string(n); }

// Writes the workload's CD and BBS into `workspace`.
bool GenerateWorkload(const Workload& workload, const fs::path& workspace) {
    const std::string cd = CdOf(workspace).string();
    const std::string c = DriveCOf(workspace).string();
    fs::create_directories(CdOf(workspace));
    fs::create_directories(DriveCOf(workspace) / "START");
    const std::string areas = Arg(CdAreas);
    if (workload.stage == "convert") {
        return Generate({"cd", cd, "--areas", areas, "--lines", Arg(workload.n), "--no-files"});
    }
    if (workload.stage == "farea") {
        return Generate({"cd", cd, "--areas", areas, "--files", "1", "--no-files"}) &&
               Generate(
                   {"bbs", c, "--areas", Arg(workload.n), "--conferences", "0", "--users", "0"});
    }
    if (workload.stage == "users") {
        return Generate({"bbs", c, "--areas", Arg(SupplementAreas), "--conferences",
                         Arg(SupplementConferences), "--users", Arg(workload.n)});
    }
    if (workload.stage == "index") {
        return Generate({"cd", cd, "--areas", areas, "--files", Arg(workload.n)}) &&
               Generate({"bbs", c, "--areas", "0", "--conferences", "0", "--users", "0"});
    }
    if (workload.stage == "image") {
        // Written by genisoimage with Rock Ridge and Joliet names (and ISO 9660 names of up to
        // 207 characters, which it need not make unique by numbers, as it must the 8.3 names of
        // so many names that begin alike); the tree goes once it is in the image.
        const fs::path tree = workspace / "tree";
        const bool made = MakeImageTree(tree, workload.n) &&
                          RunChild({"genisoimage", "-quiet", "-iso-level", "4", "-R", "-J", "-o",
                                    ImageOf(workspace).string(), tree.string()})
                                  .exit_code == 0;
        fs::remove_all(tree);
        return made;
    }
    return false;
}

std::uint64_t BytesOf(const std::vector<fs::path>& files) {
    std::uint64_t bytes = 0;
    for (const fs::path& file : files) bytes += fs::file_size(file);
    return bytes;
}

// The machine's own floor, measured by the stage runner in a child of its own as the stage is
// (zapok_bench stage floor-STAGE): both sides pay the same process start, outside their time.
std::optional<double> TimeFloor(const Options& options, const Workload& workload,
                                const fs::path& workspace) {
    sync();
    const ChildResult result =
        RunChild({options.self.string(), "stage", "floor-" + workload.stage, workspace.string()});
    double seconds = 0;
    std::istringstream report(result.output);
    std::string word;
    if (result.exit_code != 0 || !(report >> word >> seconds) || word != "seconds") {
        return std::nullopt;
    }
    return seconds;
}

// Puts the files back as they were before the stage ran.
void ResetWorkload(const Workload& workload, const fs::path& workspace) {
    const fs::path mwork = MworkOf(workspace);
    const auto restore = [&](const char* live, const char* backup) {
        if (!fs::exists(mwork / backup)) return;
        fs::remove(mwork / live);
        fs::rename(mwork / backup, mwork / live);
    };
    if (workload.crowd > 0) {
        // The other files stay from one run to the next, as they stay on a BBS: only what the
        // stage wrote goes. Deleting and making them again before every run would leave the
        // file system tens of thousands of just-freed inodes to step over at every creation.
        const fs::path dir = CrowdDirOf(workload.stage, workspace);
        std::vector<fs::path> written;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            if (!IsCrowd(entry.path().filename().string())) written.push_back(entry.path());
        }
        for (const fs::path& path : written) fs::remove_all(path, error);
    } else if (workload.stage == "convert") {
        fs::remove_all(DriveCOf(workspace) / (std::string("NOP") + VolumeTag));
    } else if (workload.stage == "farea") {
        restore("FAREA.DAT", "FAREA.OLD");
    } else if (workload.stage == "users") {
        restore("USERS.SUP", "USERS.OLD");
    } else if (workload.stage == "index") {
        fs::remove_all(DriveCOf(workspace) / "BBS" / "INDEX");
    }
}

// Runs the stage in a child; its time as it reports it, its peak memory as wait4 reports it.
bool TimeStage(const Options& options, const Workload& workload, const fs::path& workspace,
               Row& row) {
    ResetWorkload(workload, workspace);
    // The other files are made (before the first run) and flushed before the stage starts,
    // outside its time.
    const fs::path crowd_dir = CrowdDirOf(workload.stage, workspace);
    if (workload.crowd > 0 && !fs::exists(crowd_dir) && !Crowd(crowd_dir, workload.crowd)) {
        row.failure = "the other files could not be made";
        return false;
    }
    sync();
    std::vector<std::string> argv = {options.self.string(), "stage", workload.stage,
                                     workspace.string()};
    if (workload.stage == "farea") argv.push_back(Arg(workload.n / 2 + 1));
    if (workload.stage == "index" || workload.stage == "image") argv.push_back(Arg(workload.n));
    if (workload.stage == "convert") argv.push_back(Arg(workload.crowd));
    if (workload.stage == "index") argv.push_back(Arg(workload.crowd));
    const ChildResult result = RunChild(argv);
    double seconds = 0;
    std::istringstream report(result.output);
    std::string word;
    if (result.exit_code != 0 || !(report >> word >> seconds) || word != "seconds") {
        row.failure = "the stage failed (exit code " + std::to_string(result.exit_code) + ")";
        return false;
    }
    row.stage_seconds = std::min(row.stage_seconds, seconds);
    row.max_rss_kib = std::max(row.max_rss_kib, result.max_rss_kib);
    return true;
}

fs::path NewWorkspace(const Options& options) {
    std::string pattern = (options.dir / "zapok-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "zapok_bench: cannot make a directory in %s\n", options.dir.c_str());
        std::exit(1);
    }
    return pattern;
}

Row Measure(const Options& options, const Workload& workload, int repeat) {
    Row row;
    row.workload = workload;
    row.copy_seconds = std::numeric_limits<double>::infinity();
    row.stage_seconds = std::numeric_limits<double>::infinity();
    const fs::path workspace = NewWorkspace(options);
    if (!GenerateWorkload(workload, workspace)) {
        row.failure = "the workload could not be generated";
    } else {
        const std::vector<fs::path> inputs = InputsOf(workload.stage, workspace);
        row.input_bytes = BytesOf(inputs);
        for (int run = 0; run < repeat && row.failure.empty(); ++run) {
            const std::optional<double> floor = TimeFloor(options, workload, workspace);
            if (!floor) {
                row.failure = "the copy failed";
                break;
            }
            row.copy_seconds = std::min(row.copy_seconds, *floor);
            TimeStage(options, workload, workspace, row);
        }
    }
    fs::remove_all(workspace);
    return row;
}

std::string Fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Mebibytes(double bytes) { return Fixed(bytes / (1024.0 * 1024.0), 1) + " MiB"; }

// Targets of the stage-to-floor ratio, for the file system that the workloads are on.
std::string TargetOf(const std::string& stage, bool tmpfs) {
    if (stage == "farea") return "<= 1.3";
    if (stage == "users") return "<= 1.5";
    if (stage == "convert") return tmpfs ? "<= 2.5" : "<= 1.5";
    if (stage == "index") return "<= 1.3";
    if (stage == "image") return "<= 1.0";
    return "-";
}

bool OnTmpfs(const fs::path& dir) {
    struct statfs st {};
    return statfs(dir.c_str(), &st) == 0 && st.f_type == TMPFS_MAGIC;
}

void PrintRow(const Options& options, const Row& row) {
    std::printf("%-24s %-18s %11s ", row.workload.title.c_str(), row.workload.size.c_str(),
                row.workload.stage == "index" ? "-" : Mebibytes(row.input_bytes).c_str());
    if (!row.failure.empty()) {
        std::printf("  %s\n", row.failure.c_str());
    } else {
        std::printf("%10s %8s %12s", Fixed(row.stage_seconds / row.copy_seconds, 2).c_str(),
                    TargetOf(row.workload.stage, OnTmpfs(options.dir)).c_str(),
                    Mebibytes(static_cast<double>(row.max_rss_kib) * 1024).c_str());
        if (options.seconds) {
            std::printf("   stage %.3f s, copy %.3f s", row.stage_seconds, row.copy_seconds);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// What a stage adds from its smallest to its largest size against what its floor adds: the
// part of its time that grows with the work, apart from a fixed cost that the ratio of a small
// row shows (the commit's flushes and waits).
void PrintGrowth(const std::vector<Row>& rows) {
    bool first = true;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i;
        while (end < rows.size() && rows[end].workload.stage == rows[i].workload.stage) ++end;
        const Row& small = rows[i];
        const Row& large = rows[end - 1];
        const double floor_added = large.copy_seconds - small.copy_seconds;
        if (end - i >= 2 && small.failure.empty() && large.failure.empty() && floor_added > 0) {
            if (first) {
                std::printf(
                    "Growth from the smallest to the largest size, the stage's added time over "
                    "the floor's:\n");
                first = false;
            }
            const double fixed =
                small.stage_seconds -
                small.copy_seconds * (large.stage_seconds - small.stage_seconds) / floor_added;
            std::printf("  %-24s %6s   (the rest, a fixed cost: %s s)\n",
                        small.workload.title.c_str(),
                        Fixed((large.stage_seconds - small.stage_seconds) / floor_added, 2).c_str(),
                        Fixed(fixed, 3).c_str());
        }
        i = end;
    }
}

bool RunTerminalFigures(const Options& options) {
    const long lines = options.tiny ? 600 : 500000;
    const long users = options.tiny ? 100 : 300000;
    const double idle =
        options.idle_seconds >= 0 ? options.idle_seconds : (options.tiny ? 1.0 : 10.0);
    std::printf(
        "\nWhole installation through a pseudo-terminal: a disk of %s lines in %d "
        "lists, a BBS of\n%d areas, %d conferences and %s users.\n",
        Grouped(static_cast<std::uint64_t>(lines)).c_str(), CdAreas, SupplementAreas,
        SupplementConferences, Grouped(static_cast<std::uint64_t>(users)).c_str());
    std::fflush(stdout);
    const fs::path workspace = NewWorkspace(options);
    TerminalFigures figures;
    fs::create_directories(CdOf(workspace));
    if (Generate(
            {"cd", CdOf(workspace).string(), "--areas", Arg(CdAreas), "--lines", Arg(lines)}) &&
        Generate({"bbs", DriveCOf(workspace).string(), "--areas", Arg(SupplementAreas),
                  "--conferences", Arg(SupplementConferences), "--users", Arg(users)})) {
        sync();
        figures = RunTerminal(ZAPOK_BINARY, workspace, idle, options.tiny ? 60 : 1800);
    } else {
        figures.failure = "the workload could not be generated";
    }
    fs::remove_all(workspace);
    if (!figures.ran) {
        std::printf("  the installation did not run to its end: %s\n", figures.failure.c_str());
        return false;
    }
    std::printf("  %-44s %12s bytes   target <= 65,536\n", "Bytes written to the terminal",
                Grouped(figures.bytes).c_str());
    std::printf(
        "  %-44s %12s s       target < 0.1\n",
        ("CPU time while waiting " + Fixed(figures.idle_seconds, 0) + " s at a prompt").c_str(),
        Fixed(figures.idle_cpu_seconds, 3).c_str());
    std::printf("  %-44s %12s bytes\n", "Bytes written meanwhile",
                Grouped(figures.idle_bytes).c_str());
    if (options.seconds) std::printf("  the whole run took %.1f s\n", figures.seconds);
    return true;
}

// The index step and the conversion against the other files that the directory they write
// into holds already: each time divided by that of the same stage into an empty directory.
bool RunCrowdAxis(const Options& options, int repeat) {
    const std::vector<long> crowds = options.tiny
                                         ? std::vector<long>{0, 100}
                                         : std::vector<long>{0, 1000, 4000, 16000, 20000, 64000};
    const Workload stages[] = {
        {"index", "Index files (60 areas)", "250 files/area", options.tiny ? 3 : 250, 0},
        {"convert", "File list conversion", "20,000 lines", options.tiny ? 600 : 20000, 0}};
    std::printf(
        "\nAgainst the other files already in the index directory or the list directory "
        "(best of %d):\n\n%-16s",
        repeat, "Other files");
    for (const Workload& stage : stages) {
        std::printf(" %24s", (stage.title.substr(0, 10) + " / empty").c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
    bool ok = true;
    double empty[2] = {0, 0};
    for (long crowd : crowds) {
        std::printf("%-16s", Grouped(static_cast<std::uint64_t>(crowd)).c_str());
        for (int s = 0; s < 2; ++s) {
            Workload workload = stages[s];
            workload.crowd = crowd;
            const Row row = Measure(options, workload, repeat);
            if (!row.failure.empty()) {
                std::printf(" %24s", row.failure.c_str());
                ok = false;
                continue;
            }
            if (crowd == 0) empty[s] = row.stage_seconds;
            std::string figure = Fixed(row.stage_seconds / empty[s], 2);
            if (options.seconds) figure += " (" + Fixed(row.stage_seconds, 3) + " s)";
            std::printf(" %24s", figure.c_str());
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::printf("Target: the index step at most 1.2 at 20,000 other files.\n");
    return ok;
}

int Run(const Options& options) {
    const int repeat = options.repeat > 0 ? options.repeat : (options.tiny ? 1 : 5);
    const std::vector<Workload> workloads = WorkloadsOf(options);
    bool ok = true;
    if (!workloads.empty()) {
        std::printf(
            "Each stage's time divided by its floor, the time to read and write its input once "
            "and flush it,\nboth measured alike in a child process (best of %d); the floor of "
            "the CD image listing is\nbsdtar -tf listing the same image.\n\n",
            repeat);
        std::printf("%-24s %-18s %11s %10s %8s %12s\n", "Stage", "Size", "Input", "Stage/floor",
                    "Target", "Peak memory");
        std::vector<Row> rows;
        for (const Workload& workload : workloads) {
            rows.push_back(Measure(options, workload, repeat));
            PrintRow(options, rows.back());
            ok = ok && rows.back().failure.empty();
        }
        std::printf(
            "\nPeak memory: maximum resident set size of the stage's process; target "
            "<= 32 MiB.\n");
        PrintGrowth(rows);
    }
    // The rows against the other files are stages of a few hundredths of a second, compared
    // with each other rather than with a floor: on a busy machine they need more runs.
    const int crowd_repeat = options.repeat > 0 ? options.repeat : (options.tiny ? 1 : 11);
    if (Wanted(options, "crowd")) ok = RunCrowdAxis(options, crowd_repeat) && ok;
    if (Wanted(options, "terminal")) ok = RunTerminalFigures(options) && ok;
    return ok ? 0 : 1;
}

[[noreturn]] void Usage() {
    std::fputs(
        "usage: zapok_bench run [--size tiny|full] [--only STAGE,...] [--repeat N] "
        "[--dir DIR]\n"
        "                       [--idle-seconds S] [--seconds]\n"
        "       zapok_bench stage NAME WORKSPACE [N]\n",
        stderr);
    std::exit(2);
}

fs::path DefaultDir() {
    const char* temp = std::getenv("TMPDIR");
    return temp != nullptr && *temp != '\0' ? fs::path(temp) : fs::path("/var/tmp");
}

Options ParseRun(int argc, char** argv) {
    Options options;
    options.dir = DefaultDir();
    options.self = fs::canonical("/proc/self/exe");
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (option == "--size") {
            const std::string size = value();
            if (size != "tiny" && size != "full") Usage();
            options.tiny = size == "tiny";
        } else if (option == "--only") {
            std::stringstream list(value());
            std::string stage;
            while (std::getline(list, stage, ',')) {
                if (std::find(std::begin(StageNames), std::end(StageNames), stage) ==
                    std::end(StageNames)) {
                    std::fprintf(stderr,
                                 "zapok_bench: no stage named \"%s\"; the stages:", stage.c_str());
                    for (std::string_view name : StageNames) {
                        std::fprintf(stderr, " %.*s", static_cast<int>(name.size()), name.data());
                    }
                    std::fputc('\n', stderr);
                    Usage();
                }
                options.only.push_back(stage);
            }
        } else if (option == "--repeat") {
            options.repeat = std::atoi(value().c_str());
            if (options.repeat < 1) Usage();
        } else if (option == "--dir") {
            options.dir = value();
        } else if (option == "--idle-seconds") {
            options.idle_seconds = std::atof(value().c_str());
        } else if (option == "--seconds") {
            options.seconds = true;
        } else {
            Usage();
        }
    }
    return options;
}

}  // namespace

}  // namespace bench

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        return bench::Run(bench::ParseRun(argc, argv));
    }
    if (argc >= 2 && std::strcmp(argv[1], "stage") == 0) {
        return bench::RunStage(std::vector<std::string>(argv + 2, argv + argc));
    }
    bench::Usage();
}

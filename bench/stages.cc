// The stage runner: one stage of the installation, run through the installer's own routine on
// the headless machine, with the installer state as the earlier steps of a disk leave it. The
// time covers the routine and making what it wrote durable, as the copy it is compared with
// does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bbsdata/area_insertion.h"
#include "bbsdata/file_area.h"
#include "bbsdata/user_supplement.h"
#include "bench.h"
#include "filelists/index_files.h"
#include "filelists/list_conversion.h"
#include "platform/cdimage/iso_image_drive.h"
#include "platform/console/console.h"
#include "platform/console/headless.h"
#include "platform/disk/file_system.h"
#include "platform/disk/files.h"
#include "platform/disk/host_drive.h"
#include "platform/machine/machine.h"
#include "recovery/disk_update.h"
#include "runtime/dispatch.h"
#include "runtime/state.h"

namespace bench {

namespace {

// Exit codes of the stage runner.
constexpr int BadArguments = 2;
constexpr int ProgramFailure = 3;
constexpr int WrongOutput = 4;

constexpr const char* BbsRoot = "C:\\BBS";
constexpr const char* IndexPath = "C:\\BBS\\INDEX";

// Drive C and the CD in drive E, the headless console, and the installer state of a disk that
// has been identified: what every stage starts from.
struct Machine {
    explicit Machine(const fs::path& workspace) {
        file_system.Map('C', platform::MakeHostDrive(DriveCOf(workspace).string(), false));
        file_system.Map('E', platform::MakeHostDrive(CdOf(workspace).string(), true));
        platform::Attach(file_system, console);
        runtime::ResetInstallerState();
        runtime::ArmProgramHandler([](int code) {
            std::fprintf(stderr, "zapok_bench: the stage failed with status %d\n", code);
            std::exit(ProgramFailure);
            return runtime::Outcome::EndRun;
        });
        runtime::BbsRoot = BbsRoot;
        runtime::LaunchDir = "C:\\BBS";
        runtime::CdRoot = "E:\\";
        runtime::StartDir = "C:\\";
        runtime::VolumeTag = VolumeTag;
        runtime::CdAreaCount = CdAreas;
        runtime::ListDir = std::string("C:\\NOP") + VolumeTag;
        runtime::MinSecurity = 10;
        runtime::UploadPath = "C:\\BBS\\UPLOAD";
        runtime::IndexPath = IndexPath;
    }

    platform::FileSystem file_system;
    platform::HeadlessBackend keys;
    platform::Console console{keys};
};

// Runs `routine`, then `make_durable`; prints and returns the seconds both took.
double Timed(const std::function<void()>& routine, const std::function<void()>& make_durable) {
    const auto start = std::chrono::steady_clock::now();
    routine();
    make_durable();
    const double seconds = SecondsSince(start);
    std::printf("seconds %.6f\n", seconds);
    return seconds;
}

bool Expect(bool holds, const std::string& what) {
    if (!holds) std::fprintf(stderr, "zapok_bench: wrong output: %s\n", what.c_str());
    return holds;
}

std::uint64_t SizeOf(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Flushes the files that the stage wrote into `dir`, named as the stage names them: the other
// files there were there before, and listing them all would be the bench's work, not the
// stage's.
bool SyncStageFiles(const fs::path& dir, const std::vector<std::string>& names) {
    bool ok = true;
    for (const std::string& name : names) ok = SyncFile(dir / name) && ok;
    return ok;
}

// The file lists of the CD into C:\NOPV17, through the drive prompt (answered C).
int ConvertLists(const fs::path& workspace, int crowd) {
    Machine machine(workspace);
    machine.keys.Type("C\r");
    const fs::path list_dir = CrowdDirOf("convert", workspace);
    std::vector<std::string> lists;
    for (int n = 1; n <= CdAreas; ++n) {
        lists.push_back("QOR" + std::to_string(n) + "." + VolumeTag);
    }
    bool synced = false;
    recovery::DiskUpdate update;
    Timed([&update] { filelists::ConvertFileLists(update); },
          [&] { synced = SyncStageFiles(list_dir, lists); });
    int files = 0;
    const std::uint64_t bytes = BytesIn(list_dir, &files);
    files -= crowd;
    const bool ok = Expect(synced, "the lists as named") &&
                    Expect(files == CdAreas, std::to_string(files) + " lists written") &&
                    Expect(bytes > 0 && bytes % 78 == 0, std::to_string(bytes) + " list bytes");
    return ok ? 0 : WrongOutput;
}

// The CD's 60 areas into FAREA.DAT at `insert_at`, typed at the prompt.
int InsertAreas(const fs::path& workspace, int insert_at) {
    Machine machine(workspace);
    const fs::path farea = MworkOf(workspace) / "FAREA.DAT";
    const std::uint64_t old_areas = SizeOf(farea) / bbsformat::FileAreaRecordLength;
    machine.keys.Type(std::to_string(insert_at) + "\r");
    // The stage ends with the commit that puts the new file in place.
    recovery::DiskUpdate update;
    Timed(
        [&update] {
            bbsdata::InsertFileAreas(update);
            recovery::CommitBbsUpdate(update);
        },
        [&] { SyncFile(farea); });
    const std::uint64_t expected = (old_areas + CdAreas) * bbsformat::FileAreaRecordLength;
    return Expect(SizeOf(farea) == expected, "FAREA.DAT of " + std::to_string(SizeOf(farea)) +
                                                 " bytes, not " + std::to_string(expected))
               ? 0
               : WrongOutput;
}

// Entries for the 60 new areas, inserted in the middle, into every user's record.
int ExtendSupplement(const fs::path& workspace) {
    Machine machine(workspace);
    const fs::path supplement = MworkOf(workspace) / "USERS.SUP";
    constexpr std::size_t OldLength = 10 * SupplementConferences + 2 * SupplementAreas;
    constexpr std::size_t NewLength = OldLength + 2 * CdAreas;
    const std::uint64_t users = SizeOf(supplement) / OldLength;
    runtime::AreaCount = SupplementAreas;
    runtime::InsertAt = SupplementAreas / 2 + 1;
    recovery::DiskUpdate update;
    Timed(
        [users, &update] {
            bbsdata::ExtendUserSupplement(update, SupplementConferences, SupplementAreas,
                                          runtime::InsertAt, CdAreas,
                                          static_cast<std::int32_t>(users));
            recovery::CommitBbsUpdate(update);
        },
        [&] { SyncFile(supplement); });
    return Expect(SizeOf(supplement) == users * NewLength,
                  "USERS.SUP of " + std::to_string(SizeOf(supplement)) + " bytes for " +
                      std::to_string(users) + " users")
               ? 0
               : WrongOutput;
}

// Writes FAREA.DAT with the records of the CD's areas as the insertion would, when it does
// not hold them yet.
void PrepareAreaRecords(const fs::path& workspace) {
    if (SizeOf(MworkOf(workspace) / "FAREA.DAT") >= CdAreas * bbsformat::FileAreaRecordLength) {
        return;
    }
    platform::RecordFile farea;
    bool ok = farea
                  .Open(platform::Dos(), std::string(BbsRoot) + "\\MWORK\\FAREA.DAT",
                        bbsformat::FileAreaRecordLength, platform::Sharing::Exclusive)
                  .ok();
    for (int area = 1; ok && area <= CdAreas; ++area) {
        bbsdata::MakeNewAreaRecord(area, "Area " + std::to_string(area));
        ok = farea.Write(static_cast<std::uint32_t>(area), bbsdata::AreaRecordBuffer).ok();
    }
    if (!ok || !farea.Close().ok()) {
        std::fprintf(stderr, "zapok_bench: cannot write FAREA.DAT\n");
        std::exit(ProgramFailure);
    }
}

// The index files of the CD's areas, each area directory holding `files` files.
int CreateIndexes(const fs::path& workspace, int files, int crowd) {
    Machine machine(workspace);
    PrepareAreaRecords(workspace);
    const fs::path index_dir = CrowdDirOf("index", workspace);
    fs::create_directories(index_dir);
    std::vector<std::string> indexes;
    for (int area = 1; area <= CdAreas; ++area)
        indexes.push_back(AreaDirName(area) + "." + VolumeTag);
    runtime::FirstNewArea = 1;
    runtime::LastNewArea = CdAreas;
    bool synced = false;
    recovery::DiskUpdate update;
    Timed([&update] { filelists::CreateIndexFiles(update); },
          [&] { synced = SyncStageFiles(index_dir, indexes); });
    int written = 0;
    const std::uint64_t bytes = BytesIn(index_dir, &written);
    written -= crowd;
    const std::uint64_t expected =
        static_cast<std::uint64_t>(CdAreas) * static_cast<std::uint64_t>(files) * 15;
    const bool ok = Expect(synced, "the index files as named") &&
                    Expect(written == CdAreas, std::to_string(written) + " index files") &&
                    Expect(bytes == expected,
                           std::to_string(bytes) + " index bytes, not " + std::to_string(expected));
    return ok ? 0 : WrongOutput;
}

// The image of the workspace opened as a CD-ROM drive, as zapok opens it, and every directory
// of it listed, as DOS sees them.
int ListImage(const fs::path& workspace, long files) {
    long entries = 0;
    std::string problem;
    bool listed = true;
    Timed(
        [&] {
            std::unique_ptr<platform::Drive> drive =
                platform::MakeIsoImageDrive(ImageOf(workspace).string(), problem);
            std::vector<platform::DrivePath> directories = {{}};
            std::vector<platform::DirEntry> listing;
            while (listed && !directories.empty()) {
                const platform::DrivePath dir = std::move(directories.back());
                directories.pop_back();
                listed = drive->List(dir, listing).ok();
                entries += static_cast<long>(listing.size());
                for (const platform::DirEntry& entry : listing) {
                    if (!entry.directory) continue;
                    directories.push_back(dir);
                    directories.back().push_back(entry.name);
                }
            }
        },
        [] {});
    const bool ok =
        Expect(problem.empty(), "the image: " + problem) &&
        Expect(listed, "a directory that could not be listed") &&
        Expect(entries >= ImageTreeEntries(files), std::to_string(entries) + " entries listed");
    return ok ? 0 : WrongOutput;
}

// Another reader's listing of the image, from its start to its end: the program started,
// the image read and every name written (to nothing).
bool OtherReaderLists(const fs::path& image) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(127);
        execlp("bsdtar", "bsdtar", "-tf", image.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The floor of a stage, timed as the stage is: its input read and written once and flushed.
int Floor(const std::string& stage, const fs::path& workspace) {
    if (stage == "image") {
        bool ok = false;
        Timed([&] { ok = OtherReaderLists(ImageOf(workspace)); }, [] {});
        return ok ? 0 : ProgramFailure;
    }
    const fs::path copy = workspace / "copy";
    fs::remove_all(copy);
    fs::create_directories(copy);
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    const auto copy_file = [&](const fs::path& from) {
        const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int out =
            open((copy / from.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = ok && in >= 0 && out >= 0;
        for (ssize_t got = 0; ok && (got = read(in, buffer.data(), buffer.size())) > 0;) {
            ok = write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
        }
        ok = ok && fdatasync(out) == 0;
        if (in >= 0) close(in);
        if (out >= 0) close(out);
    };
    const auto list_areas = [&] {
        std::string listing;
        for (int area = 1; area <= CdAreas; ++area) {
            const fs::path dir = CdOf(workspace) / AreaDirName(area);
            DIR* stream = opendir(dir.c_str());
            if (stream == nullptr) {
                ok = false;
                continue;
            }
            while (const dirent* entry = readdir(stream)) {
                struct stat st {};
                if (fstatat(dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode)) {
                    continue;
                }
                listing += entry->d_name;
                listing += ' ';
                listing += std::to_string(st.st_size);
                listing += '\n';
            }
            closedir(stream);
        }
        const int out =
            open((copy / "LISTING").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = ok && out >= 0 &&
             write(out, listing.data(), listing.size()) == static_cast<ssize_t>(listing.size()) &&
             fdatasync(out) == 0;
        if (out >= 0) close(out);
    };
    Timed(
        [&] {
            if (stage == "index") {
                list_areas();
            } else {
                for (const fs::path& input : InputsOf(stage, workspace)) copy_file(input);
            }
        },
        [] {});
    fs::remove_all(copy);
    return ok ? 0 : ProgramFailure;
}

int Number(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

int RunStage(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return BadArguments;
    const std::string& name = arguments[0];
    const fs::path workspace = arguments[1];
    const int number = arguments.size() > 2 ? Number(arguments[2]) : -1;
    const int crowd = arguments.size() > 3 ? Number(arguments[3]) : 0;
    if (crowd < 0) return BadArguments;
    try {
        if (name.rfind("floor-", 0) == 0) return Floor(name.substr(6), workspace);
        if (name == "convert") return ConvertLists(workspace, std::max(number, 0));
        if (name == "farea" && number >= 1) return InsertAreas(workspace, number);
        if (name == "users") return ExtendSupplement(workspace);
        if (name == "index" && number >= 1) return CreateIndexes(workspace, number, crowd);
        if (name == "image" && number >= 0) return ListImage(workspace, number);
    } catch (const std::exception& error) {
        // A routine that waits for a key after a failure runs out of the scripted keys.
        std::fprintf(stderr, "zapok_bench: stage %s: %s\n", name.c_str(), error.what());
        return ProgramFailure;
    }
    return BadArguments;
}

}  // namespace bench

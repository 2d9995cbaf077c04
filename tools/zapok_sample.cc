// zapok_sample: writes sample trees for the demo, the tests and the benchmarks.
//
//   zapok_sample cd DIR [--volume V] [--areas N] [--files F] [--lines L] [--no-files]
//                       [--seed S]
//     A Night Owl CD: DIR/NIGHT/TEXT/DIR0 (the header line "Night Owl's V<vv> ..." and one
//     line per area), DIR/NIGHT/TEXT/DIR1..DIR<N> (the file list of each area) and the area
//     directories DIR/001A..DIR/<NNN>A holding the files that the lists name.
//     --lines L gives the lists L lines in all instead of F files each (spread evenly over
//     the areas; a list ends where its share is reached, possibly within a description).
//     --no-files leaves the area directories empty (for large lists, whose files would only
//     fill the disk).
//
//   zapok_sample bbs DIR [--areas K] [--conferences C] [--users U] [--drive L]
//     A BBS for drive L (default C) mapped to DIR: DIR/START/ZAPOK.CFG naming the BBS root
//     L:\BBS, and in DIR/BBS/MWORK the files FAREA.DAT (K records of 1280 bytes), MCONF.DAT
//     (C records of 256), USERS.DAT (U records of 256) and USERS.SUP (U records of
//     10 x C + 2 x K bytes).
//
// The same options give the same bytes. Existing files of the same names are replaced.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1. REQUIRES: n > 0.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }

  private:
    std::uint64_t state_;
};

// A file written through a large buffer; a failure to write it ends the program.
class Output {
  public:
    explicit Output(const fs::path& path) : path_(path) {
        fs::create_directories(path.parent_path());
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) Fail("cannot create");
        buffer_ = std::make_unique_for_overwrite<char[]>(BufferSize);
        std::setvbuf(file_, buffer_.get(), _IOFBF, BufferSize);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (file_ != nullptr && std::fclose(file_) != 0) Fail("cannot write");
    }

    void Write(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
            Fail("cannot write");
        }
    }
    void Line(std::string_view text) {
        Write(text);
        Write("\r\n");
    }

  private:
    static constexpr std::size_t BufferSize = 1 << 20;

    [[noreturn]] void Fail(const char* what) const {
        std::fprintf(stderr, "zapok_sample: %s %s: %s\n", what, path_.c_str(),
                     std::strerror(errno));
        std::exit(1);
    }

    fs::path path_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
};

// A small file in one write, without the large buffer.
void WriteWholeFile(const fs::path& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if ((file != nullptr && std::fclose(file) != 0) || !written) {
        std::fprintf(stderr, "zapok_sample: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        std::exit(1);
    }
}

// ---------------------------------------------------------------------------------------------
// The CD

constexpr const char* AreaThemes[] = {
    "Games - Arcade",
    "Games - Adventure",
    "Games - Strategy",
    "Utilities - Disk",
    "Utilities - Files",
    "Programming - C/C++",
    "Programming - Pascal",
    "Programming - BASIC",
    "Graphics - GIF Images",
    "Graphics - Viewers",
    "Communications",
    "BBS Doors",
    "BBS Utilities",
    "Windows 3.1 Utilities",
    "Windows 3.1 Games",
    "Business - Spreadsheets",
    "Business - Accounting",
    "Education",
    "Music - MOD Files",
    "Sound Blaster",
    "Ham Radio",
    "Virus Protection",
    "Text Files",
    "OS/2",
    "Desktop Publishing",
    "Fonts",
    "Printer Utilities",
    "Screen Savers",
    "Databases",
    "Word Processing",
    "Science & Math",
    "Home & Hobby",
    "Astronomy",
    "Genealogy",
    "Cooking & Recipes",
    "Sports",
};

constexpr const char* NameStems[] = {
    "GAME", "UTIL", "DISK", "EDIT", "VIEW", "TERM", "DOOR", "FONT", "SAVE", "PLAY",
    "CALC", "BASE", "TOOL", "ARC",  "SORT", "FIND", "LIST", "MENU", "ZIP",  "SCAN",
};

constexpr const char* Extensions[] = {"ZIP", "ZIP", "ZIP", "ARJ", "LZH", "EXE", "TXT", "GIF"};

constexpr const char* Openers[] = {
    "A fast",      "The best",       "Shareware",  "Freeware",   "A small", "Full featured",
    "Menu driven", "An easy to use", "The latest", "A powerful", "A tiny",  "Public domain",
};

constexpr const char* Things[] = {
    "file manager",     "text editor",   "space shooter", "adventure game",  "disk cache",
    "terminal program", "BBS door game", "GIF viewer",    "font collection", "screen saver",
    "database program", "spreadsheet",   "virus scanner", "archive utility", "directory sorter",
    "menu system",      "MOD player",    "calculator",    "typing tutor",    "mail reader",
};

constexpr const char* Features[] = {
    "with mouse support",
    "for VGA and SVGA",
    "with Sound Blaster support",
    "for DOS and Windows",
    "with online help",
    "that runs from floppy disk",
    "with full source code",
    "for 286 and up",
    "with pull-down menus",
    "supporting EMS and XMS memory",
    "for RemoteAccess and Holvan",
    "with FOSSIL support",
};

constexpr const char* Extras[] = {
    "Registration unlocks all levels.",
    "Includes documentation and sample files.",
    "Version 2.1, fixes several bugs of the last release.",
    "Requires 640K and a hard disk.",
    "Uploaded by the author.",
    "Supports long lists of up to 5000 entries.",
    "New features: macros, split screen, undo.",
    "Works with any Hayes compatible modem at up to 14400 baud.",
    "Reviewed in the last issue of the shareware journal.",
    "Compressed with the archiver's maximum setting.",
};

std::string Pad(std::string text, std::size_t width) {
    text.resize(width < text.size() ? text.size() : width, ' ');
    return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Description(Random& random) {
    // One draw per statement: the order in which operands of + are evaluated is unspecified.
    std::string text = random.Pick(Openers);
    text += std::string(" ") + random.Pick(Things);
    text += std::string(" ") + random.Pick(Features) + ".";
    for (std::size_t extra = random.Below(4); extra > 0; --extra) {
        text += std::string(" ") + random.Pick(Extras);
    }
    return text;
}

// Breaks `text` at blanks into pieces of at most `width` characters (a longer word is a piece
// of its own).
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!piece.empty() && piece.size() + 1 + word.size() > width) {
            pieces.push_back(piece);
            piece.clear();
        }
        piece += (piece.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// `number` in decimal with leading zeros to `width` digits.
std::string ZeroPadded(std::size_t number, std::size_t width) {
    const std::string digits = std::to_string(number);
    return digits.size() >= width ? digits : std::string(width - digits.size(), '0') + digits;
}

std::string AreaDirName(int position) {
    return ZeroPadded(static_cast<std::size_t>(position), 3) + "A";
}

struct CdOptions {
    int volume = 17;
    int areas = 5;
    int files = 12;
    long lines = 0;  // lines of all lists together; 0: `files` entries per list
    bool write_files = true;
    std::uint64_t seed = 1;
};

// The number of lines of the list of `area` when the lists hold `options.lines` in all: the
// first lists take one more line each when the total does not divide evenly.
long LinesOfArea(int area, const CdOptions& options) {
    const long share = options.lines / options.areas;
    return share + (area <= options.lines % options.areas ? 1 : 0);
}

// One file list "DIR" + n: entry lines (name in columns 1-12, size 15-21, date 24-31,
// description from 34) and "|" continuation lines; the files themselves in the area directory.
void WriteArea(const fs::path& cd, int area, const CdOptions& options, Random& random) {
    Output list(cd / "NIGHT" / "TEXT" / ("DIR" + std::to_string(area)));
    const fs::path area_dir = cd / AreaDirName(area);
    fs::create_directories(area_dir);
    std::string contents;
    const long lines = options.lines > 0 ? LinesOfArea(area, options) : 0;
    long written = 0;
    for (int number = 1; options.lines > 0 ? written < lines : number <= options.files; ++number) {
        const std::string stem = random.Pick(NameStems);
        const std::string name =
            stem + ZeroPadded(static_cast<std::size_t>(number), 4) + "." + random.Pick(Extensions);
        const std::size_t size = 32 + random.Below(993);
        const std::string month = ZeroPadded(1 + random.Below(12), 2);
        const std::string day = ZeroPadded(1 + random.Below(28), 2);
        const std::string date = month + "-" + day + "-" + ZeroPadded(92 + random.Below(4), 2);

        // Most lists wrap at 45 columns; some carry long lines of up to 60.
        const std::size_t width = random.Below(4) == 0 ? 60 : 45;
        const std::vector<std::string> pieces = Wrap(Description(random), width);
        list.Line(Pad(name, 12) + "  " + RightAligned(std::to_string(size), 7) + "  " + date +
                  "  " + pieces.front());
        ++written;
        for (std::size_t i = 1; i < pieces.size() && (options.lines == 0 || written < lines); ++i) {
            list.Line(std::string(31, ' ') + "| " + pieces[i]);
            ++written;
        }

        if (!options.write_files) continue;
        contents.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            contents[i] = static_cast<char>('A' + (i + static_cast<std::size_t>(number)) % 26);
        }
        WriteWholeFile(area_dir / name, contents);
    }
}

void WriteCd(const fs::path& cd, const CdOptions& options) {
    Random random(options.seed);
    Output area_list(cd / "NIGHT" / "TEXT" / "DIR0");
    area_list.Line("Night Owl's V" + ZeroPadded(static_cast<std::size_t>(options.volume), 2) +
                   " CDROM Shareware Collection");
    constexpr int ThemeCount = sizeof AreaThemes / sizeof AreaThemes[0];
    for (int area = 1; area <= options.areas; ++area) {
        std::string title = AreaThemes[(area - 1) % ThemeCount];
        if (area > ThemeCount) title += " (" + std::to_string((area - 1) / ThemeCount + 1) + ")";
        area_list.Line(Pad(title, 30) + "  " + AreaDirName(area) + "  " +
                       std::to_string(options.files) + " files");
        WriteArea(cd, area, options, random);
    }
}

// ---------------------------------------------------------------------------------------------
// The BBS

struct BbsOptions {
    int areas = 8;
    int conferences = 4;
    int users = 25;
    char drive = 'C';
};

constexpr std::size_t FileAreaRecordLength = 1280;
constexpr std::size_t ConferenceRecordLength = 256;
constexpr std::size_t UserRecordLength = 256;

void PutWord(std::string& record, std::size_t offset, std::uint16_t value) {
    record[offset] = static_cast<char>(value & 0xFF);
    record[offset + 1] = static_cast<char>(value >> 8);
}

// A text field as the BBS writes it: the text, one NUL, blanks up to the width.
void PutText(std::string& record, std::size_t offset, std::size_t width, std::string_view text) {
    std::string field(text.substr(0, width));
    if (field.size() < width) field.push_back('\0');
    field.resize(width, ' ');
    record.replace(offset, width, field);
}

std::string FileAreaRecord(const std::string& root, int area) {
    const std::string n = std::to_string(area);
    std::string record(FileAreaRecordLength, ' ');
    PutWord(record, 0, 10);
    PutWord(record, 2, 1);
    PutWord(record, 4, 0);
    PutText(record, 6, 41, "Local Files " + n);
    PutText(record, 47, 81, root + "\\FILES\\AREA" + n);
    PutText(record, 128, 81, root + "\\UPLOAD");
    PutText(record, 209, 81, root + "\\FILES\\AREA" + n + "\\FILES.LST");
    PutText(record, 290, 81, root + "\\UPLOAD\\FILES.LST");
    PutWord(record, 371, 1);
    PutWord(record, 373, 0);
    PutText(record, 375, 81, root + "\\INDEX\\AREA" + n + ".IDX");
    for (std::size_t i = 0; i < 10; ++i) PutText(record, 456 + 81 * i, 81, "");
    PutText(record, 1266, 14, "");
    return record;
}

void WriteBbs(const fs::path& dir, const BbsOptions& options) {
    const std::string root = std::string(1, options.drive) + ":\\BBS";
    Output(dir / "START" / "ZAPOK.CFG").Line(root);
    const fs::path mwork = dir / "BBS" / "MWORK";

    {
        Output farea(mwork / "FAREA.DAT");
        for (int area = 1; area <= options.areas; ++area) farea.Write(FileAreaRecord(root, area));
    }
    {
        Output mconf(mwork / "MCONF.DAT");
        std::string record(ConferenceRecordLength, ' ');
        for (int conference = 1; conference <= options.conferences; ++conference) {
            PutText(record, 0, ConferenceRecordLength, "Conference " + std::to_string(conference));
            mconf.Write(record);
        }
    }
    {
        Output users(mwork / "USERS.DAT");
        std::string record(UserRecordLength, ' ');
        for (int user = 1; user <= options.users; ++user) {
            PutText(record, 0, UserRecordLength, "Sample User " + std::to_string(user));
            users.Write(record);
        }
    }
    {
        // Per user: 10 bytes per conference, then a 16-bit word per area holding the area's
        // number, so that where new areas were put in shows in the file.
        Output supplement(mwork / "USERS.SUP");
        const std::size_t conference_bytes = 10 * static_cast<std::size_t>(options.conferences);
        std::string record(conference_bytes + 2 * static_cast<std::size_t>(options.areas), '\0');
        for (int user = 1; user <= options.users; ++user) {
            for (std::size_t i = 0; i < conference_bytes; ++i) {
                record[i] = static_cast<char>((static_cast<std::size_t>(user) + i) % 251 + 1);
            }
            for (int area = 1; area <= options.areas; ++area) {
                PutWord(record, conference_bytes + 2 * static_cast<std::size_t>(area - 1),
                        static_cast<std::uint16_t>(area));
            }
            supplement.Write(record);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Options

[[noreturn]] void Usage() {
    std::fputs(
        "usage: zapok_sample cd DIR [--volume V] [--areas N] [--files F] [--lines L] "
        "[--no-files] [--seed S]\n"
        "       zapok_sample bbs DIR [--areas K] [--conferences C] [--users U] [--drive L]\n",
        stderr);
    std::exit(2);
}

long Number(const char* text, long lowest, long highest) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < lowest || value > highest) {
        std::fprintf(stderr, "zapok_sample: %s is not a number from %ld to %ld\n", text, lowest,
                     highest);
        std::exit(2);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Usage();
    // The value of the option at argv[i]; the option and its value are consumed.
    int i = 3;
    const auto value = [&]() -> const char* {
        if (i + 1 >= argc) Usage();
        i += 2;
        return argv[i - 1];
    };
    const std::string_view kind = argv[1];
    const fs::path dir = argv[2];
    try {
        if (kind == "cd") {
            CdOptions options;
            while (i < argc) {
                const std::string_view option = argv[i];
                if (option == "--volume") {
                    options.volume = static_cast<int>(Number(value(), 0, 99));
                } else if (option == "--areas") {
                    options.areas = static_cast<int>(Number(value(), 0, 999));
                } else if (option == "--files") {
                    options.files = static_cast<int>(Number(value(), 1, 9999));
                } else if (option == "--lines") {
                    options.lines = Number(value(), 0, 100000000);
                } else if (option == "--no-files") {
                    options.write_files = false;
                    ++i;
                } else if (option == "--seed") {
                    options.seed = static_cast<std::uint64_t>(Number(value(), 0, 1L << 62));
                } else {
                    Usage();
                }
            }
            WriteCd(dir, options);
        } else if (kind == "bbs") {
            BbsOptions options;
            while (i < argc) {
                const std::string_view option = argv[i];
                if (option == "--areas") {
                    options.areas = static_cast<int>(Number(value(), 0, 32000));
                } else if (option == "--conferences") {
                    options.conferences = static_cast<int>(Number(value(), 0, 3000));
                } else if (option == "--users") {
                    options.users = static_cast<int>(Number(value(), 0, 1000000));
                } else if (option == "--drive") {
                    const char* letter = value();
                    if (std::strlen(letter) != 1 || letter[0] < 'C' || letter[0] > 'Z') Usage();
                    options.drive = letter[0];
                } else {
                    Usage();
                }
            }
            WriteBbs(dir, options);
        } else {
            Usage();
        }
    } catch (const fs::filesystem_error& error) {
        std::fprintf(stderr, "zapok_sample: %s\n", error.what());
        return 1;
    }
    return 0;
}

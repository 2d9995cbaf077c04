// The history of the disks: its text, written and read line by line, and its work file.
#include "recovery/disk_history.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "bbsformat/file_area_record.h"
#include "platform/disk/files.h"
#include "platform/machine/machine.h"
#include "recovery/measuring.h"

namespace recovery {

using namespace bbsformat;

namespace {

using platform::Status;

constexpr std::string_view LineEnd = "\r\n";

std::string Hex(std::uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08" PRIX32, crc);
    return text;
}

std::string ContentsText(const FileContents& contents) {
    return std::to_string(contents.length) + " bytes CRC-32 " + Hex(contents.crc);
}

std::string FileLine(std::string_view kind, const WrittenFile& file) {
    return "  " + std::string(kind) + ": " + ContentsText(file.contents) + ", " + file.dos_path +
           " = " + file.host_path + std::string(LineEnd);
}

// "780 bytes CRC-32 1A2B3C4D" at the start of `text`; the rest is left in `text`.
bool TakeContents(std::string_view& text, FileContents& contents) {
    unsigned long long length = 0;
    unsigned crc = 0;
    int used = 0;
    const std::string copy(text.substr(0, 40));
    if (std::sscanf(copy.c_str(), "%llu bytes CRC-32 %8X%n", &length, &crc, &used) != 2) {
        return false;
    }
    contents = {length, crc};
    text.remove_prefix(static_cast<std::size_t>(used));
    return true;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "list: 780 bytes CRC-32 1A2B3C4D, C:\X\QOR1.15 = /host/path".
bool ParseFileLine(std::string_view text, WrittenFile& file) {
    if (!TakeContents(text, file.contents) || !TakePrefix(text, ", ")) return false;
    const std::size_t equals = text.find(" = ");
    if (equals == std::string_view::npos) return false;
    file.dos_path = std::string(text.substr(0, equals));
    file.host_path = std::string(text.substr(equals + 3));
    return !file.dos_path.empty() && !file.host_path.empty();
}

constexpr std::string_view ListDirectoryPrefix = "list directory made: ";

// One indented line of an entry.
bool ParseEntryLine(std::string_view text, DiskEntry& entry) {
    const std::string copy(text);
    const char* c = copy.c_str();
    int used = 0;
    if (std::sscanf(c, "areas %d to %d (%d), inserted at %d%n", &entry.first_new_area,
                    &entry.last_new_area, &entry.new_areas, &entry.insert_at, &used) == 4) {
        return c[used] == 0;
    }
    if (std::sscanf(c, "layout: %d areas before, %d conferences, %ld users%n", &entry.areas_before,
                    &entry.conferences, &entry.users, &used) == 3) {
        return c[used] == 0;
    }
    for (const auto& [name, before, after] :
         {std::tuple{"FAREA.DAT: ", &entry.farea_before, &entry.farea_after},
          std::tuple{"USERS.SUP: ", &entry.users_before, &entry.users_after}}) {
        std::string_view rest = text;
        if (!TakePrefix(rest, name)) continue;
        return TakeContents(rest, *before) && TakePrefix(rest, " before, ") &&
               TakeContents(rest, *after) && rest == " after";
    }
    int area = 0;
    unsigned crc = 0;
    if (std::sscanf(c, "area %d: record CRC-32 %8X%n", &area, &crc, &used) == 2) {
        if (c[used] != 0 ||
            area != entry.first_new_area + static_cast<int>(entry.record_crcs.size())) {
            return false;
        }
        entry.record_crcs.push_back(crc);
        return true;
    }
    std::string_view rest = text;
    if (TakePrefix(rest, ListDirectoryPrefix)) {
        if (rest.empty() || !entry.list_directory.empty()) return false;
        entry.list_directory = std::string(rest);
        return true;
    }
    for (const auto& [kind, files] :
         {std::pair{"list: ", &entry.lists}, std::pair{"index: ", &entry.index_files}}) {
        rest = text;
        if (!TakePrefix(rest, kind)) continue;
        WrittenFile file;
        if (!ParseFileLine(rest, file)) return false;
        files->push_back(file);
        return true;
    }
    return false;
}

// Whether `entry` says all that an entry must.
bool Complete(const DiskEntry& entry) {
    return entry.new_areas >= 0 && entry.first_new_area >= 1 &&
           entry.last_new_area == entry.first_new_area + entry.new_areas - 1 &&
           static_cast<int>(entry.record_crcs.size()) == entry.new_areas;
}

constexpr std::string_view CheckPrefix = "# check: CRC-32 ";

std::uint32_t TextCrc(std::string_view text) {
    return platform::Crc32(
        0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::string HistoryCheckLine(std::string_view above) {
    return std::string(CheckPrefix) + Hex(TextCrc(above)) + " of the lines above" +
           std::string(LineEnd);
}

std::string HistoryHeader() {
    return std::string("# The disks that zapok installed into this BBS, one entry per disk.") +
           std::string(LineEnd) +
           "# zapok --undo takes out the last disk still installed; do not edit this file." +
           std::string(LineEnd);
}

std::string EntryText(const DiskEntry& entry) {
    const std::string end(LineEnd);
    std::string text = "disk " + std::to_string(entry.number) + ": installed " + entry.installed +
                       ", volume " + entry.volume + end;
    text += "  areas " + std::to_string(entry.first_new_area) + " to " +
            std::to_string(entry.last_new_area) + " (" + std::to_string(entry.new_areas) +
            "), inserted at " + std::to_string(entry.insert_at) + end;
    text += "  layout: " + std::to_string(entry.areas_before) + " areas before, " +
            std::to_string(entry.conferences) + " conferences, " + std::to_string(entry.users) +
            " users" + end;
    text += "  FAREA.DAT: " + ContentsText(entry.farea_before) + " before, " +
            ContentsText(entry.farea_after) + " after" + end;
    text += "  USERS.SUP: " + ContentsText(entry.users_before) + " before, " +
            ContentsText(entry.users_after) + " after" + end;
    for (std::size_t j = 0; j < entry.record_crcs.size(); ++j) {
        text += "  area " + std::to_string(entry.first_new_area + static_cast<int>(j)) +
                ": record CRC-32 " + Hex(entry.record_crcs[j]) + end;
    }
    for (const WrittenFile& file : entry.lists) text += FileLine("list", file);
    if (!entry.list_directory.empty()) {
        text += "  " + std::string(ListDirectoryPrefix) + entry.list_directory + end;
    }
    return text + IndexFilesText(entry.index_files);
}

std::string IndexFilesText(const std::vector<WrittenFile>& files) {
    std::string text;
    for (const WrittenFile& file : files) text += FileLine("index", file);
    return text;
}

std::string UndoneText(int number, std::string_view when) {
    return "disk " + std::to_string(number) + " undone " + std::string(when) + std::string(LineEnd);
}

bool ParseHistory(std::string_view text, std::vector<DiskEntry>& entries, std::string& error) {
    entries.clear();
    const std::string_view whole = text;
    // A zapok writes a check line last at every commit: a history without one is an earlier
    // zapok's; one whose check lines do not match, or with a line behind the last, was edited.
    bool checked = false;
    int line_number = 0;
    DiskEntry* current = nullptr;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(line_number) + ": " + why;
        return false;
    };
    while (!text.empty()) {
        ++line_number;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with(CheckPrefix)) {
            const std::size_t at = static_cast<std::size_t>(line.data() - whole.data());
            if (std::string(line) + std::string(LineEnd) != HistoryCheckLine(whole.substr(0, at))) {
                return fail("edited by hand since zapok wrote it: its check line does not match");
            }
            checked = true;
            continue;
        }
        if (line.empty() || line.starts_with('#')) continue;
        if (checked) {
            return fail("edited by hand since zapok wrote it: a line follows its check line");
        }
        if (line.starts_with("  ")) {
            if (current == nullptr || !current->undone.empty() ||
                !ParseEntryLine(line.substr(2), *current)) {
                return fail("not understood");
            }
            continue;
        }
        if (current != nullptr && !Complete(*current)) return fail("an entry is incomplete");
        const std::string copy(line);
        int number = 0;
        int used = 0;
        char when[20] = {};
        if (std::sscanf(copy.c_str(), "disk %d undone %19[^\n]%n", &number, when, &used) == 2) {
            DiskEntry* undone = nullptr;
            for (DiskEntry& entry : entries) {
                if (entry.number == number) undone = &entry;
            }
            if (undone == nullptr || !undone->undone.empty()) {
                return fail("disk " + std::to_string(number) + " cannot be undone here");
            }
            undone->undone = when;
            current = nullptr;
            continue;
        }
        if (std::sscanf(copy.c_str(), "disk %d: installed %19[^,], volume %n", &number, when,
                        &used) == 2 &&
            used > 0) {
            if (!entries.empty() && number <= entries.back().number) {
                return fail("disk " + std::to_string(number) + " out of order");
            }
            entries.emplace_back();
            current = &entries.back();
            current->number = number;
            current->installed = when;
            current->volume = copy.substr(static_cast<std::size_t>(used));
            continue;
        }
        return fail("not understood");
    }
    if (current != nullptr && !Complete(*current)) {
        return fail("an entry is incomplete");
    }
    return true;
}

std::string HistoryTime() {
    const std::tm local = platform::LocalTimeNow();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::uint32_t RecordCrc(std::span<const std::uint8_t> record) { return platform::Crc32(0, record); }

std::optional<int> FindDiskRecords(const DiskEntry& entry,
                                   const std::vector<std::uint32_t>& record_crcs,
                                   std::string& wrong) {
    const std::vector<std::uint32_t>& own = entry.record_crcs;
    if (own.empty()) return entry.first_new_area;
    const std::size_t first = static_cast<std::size_t>(entry.first_new_area) - 1;
    auto at = [&](std::size_t position) {
        return position + own.size() <= record_crcs.size() &&
               std::equal(own.begin(), own.end(), record_crcs.begin() + position);
    };
    if (at(first)) return entry.first_new_area;
    for (std::size_t position = 0; position + own.size() <= record_crcs.size(); ++position) {
        if (at(position)) return static_cast<int>(position) + 1;
    }
    if (first + own.size() > record_crcs.size()) {
        wrong = "FAREA.DAT holds " + std::to_string(record_crcs.size()) +
                " areas, fewer than its last area " + std::to_string(entry.last_new_area);
        return std::nullopt;
    }
    for (std::size_t j = 0; j < own.size(); ++j) {
        if (record_crcs[first + j] == own[j]) continue;
        const int area = entry.first_new_area + static_cast<int>(j);
        // The disk's record found further on: an area was put in before it.
        if (std::find(record_crcs.begin() + static_cast<std::ptrdiff_t>(first + j),
                      record_crcs.end(), own[j]) != record_crcs.end()) {
            wrong = "a new area was inserted among its areas, at area " + std::to_string(area);
        } else {
            wrong = "the record of area " + std::to_string(area) + " was edited";
        }
        return std::nullopt;
    }
    return std::nullopt;
}

Status ReadRecordCrcs(const MworkDirectory& mwork, std::vector<std::uint32_t>& crcs) {
    crcs.clear();
    platform::RecordFile file;
    Status status = file.Open(mwork.Files(), mwork.PathOf(FareaNames.live), FileAreaRecordLength,
                              platform::Sharing::DenyNone, platform::OpenMode::ReadExisting);
    std::uint32_t length = 0;
    if (status.ok()) status = file.Length(length);
    std::vector<std::uint8_t> record(FileAreaRecordLength);
    for (std::uint32_t r = 1; status.ok() && r <= length / FileAreaRecordLength; ++r) {
        status = file.Read(r, record);
        crcs.push_back(RecordCrc(record));
    }
    (void)file.Close();
    return status;
}

Status ReadHistory(const MworkDirectory& mwork, std::string& text) {
    text.clear();
    bool exists = false;
    if (Status status = mwork.Exists(HistoryNames.live, exists); !status.ok() || !exists) {
        return status;
    }
    platform::StreamFile file;
    Status status = file.Open(mwork.Files(), mwork.PathOf(HistoryNames.live),
                              platform::OpenMode::ReadExisting, platform::Sharing::DenyNone);
    std::uint64_t length = 0;
    if (status.ok()) status = file.Length(length);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (status.ok()) status = file.Read(bytes);
    if (!status.ok()) return status;
    (void)file.Close();
    text.assign(bytes.begin(), bytes.end());
    return Status::Ok();
}

Status BuildHistoryWork(const MworkDirectory& mwork, UpdateFiles& files,
                        const std::function<std::string(std::string_view)>& added) {
    (void)files.History.Close();
    (void)files.HistoryWork.Close();
    files.HistoryRead = {};
    Status status =
        files.History.Open(mwork.Files(), mwork.PathOf(HistoryNames.live),
                           platform::OpenMode::ReadWriteCreate, platform::Sharing::DenyNone);
    // Taken once the clock has left the tick of its last change, so that a later write shows.
    if (status.ok()) {
        status = IdentifyPastTick(
            [&](platform::FileIdentity& found) { return files.History.Identify(found); },
            files.HistoryRead);
    }
    std::uint64_t length = 0;
    if (status.ok()) status = files.History.Length(length);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (status.ok()) status = files.History.Read(bytes);
    if (!status.ok()) return status;
    const std::string text(bytes.begin(), bytes.end());
    // The check line of the last commit goes, where it matches, and a new one closes the text;
    // one that does not match stays, so that the edit stays seen.
    std::string_view kept = text;
    const std::size_t last = kept.rfind(CheckPrefix);
    if (last != std::string_view::npos &&
        kept.substr(last) == HistoryCheckLine(kept.substr(0, last))) {
        kept = kept.substr(0, last);
    }
    std::string contents = kept.empty() ? HistoryHeader() : std::string(kept);
    contents += added(text);
    contents += HistoryCheckLine(contents);
    // Made new, so that no other name of an existing file is written through.
    if (status = mwork.KillIfThere(HistoryNames.work); !status.ok()) return status;
    status = files.HistoryWork.Open(mwork.Files(), mwork.PathOf(HistoryNames.work),
                                    platform::OpenMode::CreateNew, platform::Sharing::DenyNone);
    if (!status.ok()) return status;
    return files.HistoryWork.Write(
        std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
}

}  // namespace recovery

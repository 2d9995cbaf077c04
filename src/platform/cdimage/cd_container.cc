// The shared pieces of the container readers.
#include "platform/cdimage/cd_container.h"

namespace platform {

const NamedTrackMode* FindTrackMode(std::span<const NamedTrackMode> modes, std::string_view name) {
    for (const NamedTrackMode& mode : modes) {
        if (name == mode.name) return &mode;
    }
    return nullptr;
}

bool InOwnFolder(std::string_view name) {
    // The explicit length of 3 keeps the NUL in the set of refused characters; a plain literal
    // would end before it.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string OwnFolderName(std::string_view name) {
    // Blanks go first, so that "D:\Rips\disc.bin " gives "disc.bin". A name of blanks alone, or
    // one that ends in a slash, comes out empty.
    const std::size_t end = name.find_last_not_of(" \t");
    name = end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return InOwnFolder(name) ? std::string(name) : std::string();
}

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) break;
        std::size_t end;
        if (line[pos] == '"') {
            end = line.find('"', pos + 1);
            // Without a closing quote the word takes the rest of the line. An empty pair of quotes
            // still counts as a word, an empty one.
            words.emplace_back(line.substr(
                pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1));
            // Past the closing quote, or the next round would take it for an opening one.
            if (end != std::string_view::npos) ++end;
        } else {
            end = line.find_first_of(" \t", pos);
            words.emplace_back(line.substr(pos, end - pos));
        }
        if (end == std::string_view::npos) break;
        pos = end;
    }
    return words;
}

bool ParseMsf(std::string_view text, std::uint64_t& frames) {
    unsigned part[3] = {0, 0, 0};
    int index = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ':') {
            // A third colon fails here, before `index` could reach past the end of `part`.
            if (digits == 0 || ++index > 2) return false;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 4) {
            // At most four digits a field, so the sum cannot overflow.
            part[index] = part[index] * 10 + unsigned(c - '0');
            ++digits;
        } else {
            return false;
        }
    }
    // Minutes have no limit but their digits; seconds and frames must be below 60 and 75.
    if (index != 2 || digits == 0 || part[1] >= 60 || part[2] >= 75) return false;
    // "00:02:16" is (0 * 60 + 2) * 75 + 16 = 166 frames.
    frames = (std::uint64_t(part[0]) * 60 + part[1]) * 75 + part[2];
    return true;
}

std::string WithExtension(std::string_view name, std::string_view extension) {
    // Without a dot `substr` takes the whole name, and the extension is just appended.
    const std::size_t dot = name.rfind('.');
    return std::string(name.substr(0, dot)) + std::string(extension);
}

}  // namespace platform

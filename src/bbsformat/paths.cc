// The paths of an area's directory, list and index file.
#include "bbsformat/paths.h"

#include <cstdio>

namespace bbsformat {

// The width of three pads but does not cut: 7 gives 007A, while 1000 would give 1000A.
std::string AreaDirName(int position) {
    char name[16];
    std::snprintf(name, sizeof name, "%03dA", position);
    return name;
}

std::string ListFilePath(std::string_view list_dir, int n, std::string_view volume_tag) {
    return std::string(list_dir) + "\\QOR" + std::to_string(n) + "." + std::string(volume_tag);
}

std::string KeptListPath(std::string_view list_path) {
    // Without a backslash rfind gives npos, and adding 1 wraps it to 0, the start of the path.
    const std::size_t name = list_path.rfind('\\') + 1;
    // Searching from the name on keeps a dot in a directory from being taken for the extension's.
    const std::size_t dot = list_path.find('.', name);
    return std::string(list_path.substr(0, dot)) + ".ZBK";
}

std::string IndexFilePath(std::string_view index_dir, int position, std::string_view volume_tag) {
    return std::string(index_dir) + "\\" + AreaDirName(position) + "." + std::string(volume_tag);
}

std::string AreaDirOfIndexFile(std::string_view index_path) {
    const std::size_t name = index_path.find_last_of(":\\") + 1;  // 0 when there is neither
    // Without a dot the count runs past the end, and substr stops at the last character.
    return std::string(index_path.substr(name, index_path.find('.', name) - name));
}

}  // namespace bbsformat

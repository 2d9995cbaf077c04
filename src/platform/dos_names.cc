// DOS 8.3 names and the short aliases of host names.
#include "platform/dos_names.h"

#include <algorithm>
#include <map>
#include <set>

namespace platform {

namespace {

bool IsNameCharacter(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '-':
        case '@':
        case '^':
        case '_':
        case '`':
        case '{':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

// A host name's characters as they may appear in an alias: upper case, blanks and dots left
// out, every other character that DOS does not allow replaced by "_".
std::string AliasCharacters(std::string_view part) {
    std::string result;
    for (char c : UpperCase(part)) {
        if (c == ' ' || c == '.') continue;
        result.push_back(IsNameCharacter(static_cast<unsigned char>(c)) ? c : '_');
    }
    return result;
}

}  // namespace

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

bool IsDosName(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    if (dot != std::string_view::npos && extension.empty()) return false;
    for (std::string_view part : {base, extension}) {
        for (char c : part) {
            if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
        }
    }
    return true;
}

std::string DosComponent(std::string_view component) {
    const std::string upper = UpperCase(component);
    const std::size_t dot = upper.find('.');
    if (dot == std::string::npos) return upper.substr(0, 8);
    // "NAME." is the name without an extension.
    const std::string extension = upper.substr(dot + 1, 3);
    std::string base = upper.substr(0, std::min<std::size_t>(dot, 8));
    return extension.empty() ? base : base + "." + extension;
}

std::vector<std::string> AssignDosNames(const std::vector<std::string>& host_names) {
    std::vector<std::string> names(host_names.size());
    std::set<std::string> taken;
    // Valid names first, so that no alias ever takes the name of a host file that has it.
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        std::string upper = UpperCase(host_names[i]);
        if (IsDosName(upper) && taken.insert(upper).second) names[i] = std::move(upper);
    }
    // Aliases are numbered in byte order of the names, whatever order they are listed in.
    std::vector<std::size_t> aliased;
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        if (names[i].empty()) aliased.push_back(i);
    }
    std::stable_sort(aliased.begin(), aliased.end(),
                     [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });
    // Where the search for a free number goes on for each base and extension: every number
    // below it is taken already, so a directory of many similar names is not searched again
    // from 1 for each.
    std::map<std::pair<std::string, std::string>, unsigned> next_number;
    for (std::size_t i : aliased) {
        const std::string& host = host_names[i];
        const std::size_t dot = host.rfind('.');
        const bool has_extension = dot != std::string::npos && dot > 0;
        std::string base = AliasCharacters(has_extension ? host.substr(0, dot) : host);
        std::string extension =
            has_extension ? AliasCharacters(host.substr(dot + 1)).substr(0, 3) : "";
        if (base.empty()) base = "_";
        unsigned& number = next_number.try_emplace({base, extension}, 1).first->second;
        for (;; ++number) {
            const std::string tail = "~" + std::to_string(number);
            std::string alias = base.substr(0, 8 - std::min<std::size_t>(tail.size(), 7)) + tail;
            if (!extension.empty()) alias += "." + extension;
            if (taken.insert(alias).second) {
                names[i] = std::move(alias);
                break;
            }
        }
    }
    return names;
}

}  // namespace platform

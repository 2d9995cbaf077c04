// DOS 8.3 names and the short aliases of host names.
#include "platform/disk/dos_names.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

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

// Compares two names as their upper-case spellings compare in byte order.
int CompareUpperCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto upper = [](char c) {
            return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        };
        if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A name's place in a sort by its order key, then by the whole name.
struct Keyed {
    std::uint64_t key = 0;
    std::uint32_t index = 0;
};

}  // namespace

std::uint64_t OrderKey(std::string_view name, bool upper) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        auto c = static_cast<unsigned char>(i < name.size() ? name[i] : '\0');
        if (upper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        key = key << 8 | c;
    }
    return key;
}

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
    AssignDosNames(
        host_names.size(), [&](std::size_t i) -> std::string_view { return host_names[i]; },
        [&](std::size_t i, std::string_view dos) { names[i] = dos; });
    return names;
}

void AssignDosNames(std::size_t count, const std::function<std::string_view(std::size_t)>& name_of,
                    const std::function<void(std::size_t, std::string_view)>& assign) {
    // Valid names first, so that no alias ever takes the name of a host file that has it. Of
    // the spellings of one name, the first in order takes it.
    std::vector<Keyed> keyed;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string upper = UpperCase(name_of(i));
        if (IsDosName(upper)) keyed.push_back({OrderKey(upper), static_cast<std::uint32_t>(i)});
    }
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;
        const int order = CompareUpperCase(name_of(a.index), name_of(b.index));
        return order != 0 ? order < 0 : a.index < b.index;
    });
    std::vector<bool> named(count, false);
    std::vector<std::uint32_t> valid;
    valid.reserve(keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        if (k > 0 && keyed[k - 1].key == keyed[k].key &&
            CompareUpperCase(name_of(keyed[k - 1].index), name_of(keyed[k].index)) == 0) {
            continue;
        }
        named[keyed[k].index] = true;
        assign(keyed[k].index, UpperCase(name_of(keyed[k].index)));
        valid.push_back(keyed[k].index);
    }
    keyed = std::vector<Keyed>();
    // Whether a valid name has the alias already. No other alias can: see below.
    const auto taken = [&](const std::string& alias) {
        const auto at = std::lower_bound(valid.begin(), valid.end(), alias,
                                         [&](std::uint32_t a, const std::string& text) {
                                             return CompareUpperCase(name_of(a), text) < 0;
                                         });
        return at != valid.end() && CompareUpperCase(name_of(*at), alias) == 0;
    };
    // Aliases are numbered in byte order of the names, whatever order they are listed in.
    std::vector<std::uint32_t> aliased;
    for (std::size_t i = 0; i < count; ++i) {
        if (!named[i]) aliased.push_back(static_cast<std::uint32_t>(i));
    }
    std::stable_sort(aliased.begin(), aliased.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::make_pair(OrderKey(name_of(a)), name_of(a)) <
               std::make_pair(OrderKey(name_of(b)), name_of(b));
    });
    // An alias is the start of its base, "~", a number of `width` digits and the extension:
    // the base's first 7 - width characters (fewer in a shorter base). Its last "~" tells the
    // start and the number apart, so aliases of different starts, extensions or widths never
    // coincide, and those of one start, extension and width are numbered from one place: where
    // the search for a free number of that width goes on, every number below it taken already,
    // so that a directory of many names that begin alike is not searched again from 1 for each.
    // The first free number is the smallest that no valid name nor earlier alias has, as a
    // search of every number from 1 finds it.
    std::unordered_map<std::string, unsigned> next_number;
    std::string key, alias;
    for (std::uint32_t i : aliased) {
        const std::string_view host = name_of(i);
        const std::size_t dot = host.rfind('.');
        const bool has_extension = dot != std::string_view::npos && dot > 0;
        std::string base = AliasCharacters(has_extension ? host.substr(0, dot) : host);
        const std::string extension =
            has_extension ? AliasCharacters(host.substr(dot + 1)).substr(0, 3) : "";
        if (base.empty()) base = "_";
        unsigned first = 1;  // the smallest number of the width
        for (int width = 1;; ++width, first *= 10) {
            // (Past seven digits, which no directory that the readers take in needs, the
            // aliases are no 8.3 names, but still names of their own.)
            const std::string_view start =
                std::string_view(base).substr(0, width < 7 ? 7 - width : 0);
            // "|" is no character of an alias.
            key.assign(start).append("|").append(extension).push_back(char('0' + width));
            unsigned& number = next_number.try_emplace(key, first).first->second;
            for (; number < first * 10; ++number) {
                alias.assign(start).append("~").append(std::to_string(number));
                if (!extension.empty()) alias.append(".").append(extension);
                if (!taken(alias)) break;
            }
            if (number < first * 10) {
                assign(i, alias);
                ++number;
                break;
            }
        }
    }
}

}  // namespace platform

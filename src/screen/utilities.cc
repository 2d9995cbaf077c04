// The string utility.
#include "screen/utilities.h"

#include <string>

namespace screen {

// Builds small strings: a text cut back from its end, and a count joined to its noun.
std::string TrimTrailing(std::string_view text) {
    std::string copy(text);
    // At most one pass per character, so back() is not called on an emptied string.
    for (std::size_t n = text.size(); n > 0; --n) {
        if (copy.back() == ' ') {
            copy.pop_back();
        } else if (copy.back() == '\0') {
            copy.pop_back();
        } else {
            break;
        }
    }
    return copy;
}

std::string Counted(long long count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace screen

// Small string utilities that several steps share.
#pragma once

#include <string>
#include <string_view>

namespace screen {

// `text` without its trailing blanks and NUL characters.
std::string TrimTrailing(std::string_view text);

// `count` and the noun that goes with it: "1 user", "2 users", "0 users" (`one` for 1, `many`
// for every other count).
std::string Counted(long long count, std::string_view one, std::string_view many);

}  // namespace screen

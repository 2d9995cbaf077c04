// A small string utility that several steps share.
#pragma once

#include <string>
#include <string_view>

namespace screen {

// `text` without its trailing blanks and NUL characters.
std::string TrimTrailing(std::string_view text);

}  // namespace screen

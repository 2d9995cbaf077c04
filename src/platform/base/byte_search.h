// Searches of a run of characters for one character, by the C library's routines where it has
// them: those compare many bytes at a time, where a loop over the bytes one by one costs a
// mispredicted branch at the place where it ends.
#pragma once

#include <cstring>
#include <string_view>

namespace platform {

// The place of the last `c` in `text`; npos when there is none.
inline std::size_t LastIndexOf(std::string_view text, char c) {
#if defined(__GLIBC__)
    if (text.empty()) return std::string_view::npos;
    const void* found = memrchr(text.data(), static_cast<unsigned char>(c), text.size());
    return found == nullptr
               ? std::string_view::npos
               : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
#else
    return text.rfind(c);
#endif
}

}  // namespace platform

// A fresh folder for the files a fuzz target writes, made once for the whole run.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fuzzing {

// Ends the run with the reason when no folder can be made: there is nothing to fuzz then, and
// it is no finding of the target's.
inline std::filesystem::path MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zapok-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "zapok fuzz: no folder can be made like %s: %s\n", pattern.c_str(),
                     std::strerror(errno));
        std::exit(1);
    }
    return pattern;
}

}  // namespace fuzzing

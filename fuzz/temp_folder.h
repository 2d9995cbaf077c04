// A fresh folder for the files a fuzz target writes, made once for the whole run.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fuzzing {

inline std::filesystem::path MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zapok-fuzz-XXXXXX").string();
    return mkdtemp(pattern.data());
}

}  // namespace fuzzing

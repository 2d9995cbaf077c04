#include "support/locales.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "support/tmux.h"

namespace testing_support {

namespace {

struct LocaleFolder {
    std::filesystem::path path;
    ~LocaleFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::optional<std::vector<std::string>> MadeLocale(const std::string& name,
                                                   const std::string& source,
                                                   const std::string& charmap, std::string& why) {
    static LocaleFolder folder;
    static std::map<std::string, std::string> failures;
    if (folder.path.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zapok-locales-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            why = "cannot make a folder for the locales";
            return std::nullopt;
        }
        folder.path = pattern;
    }
    const std::filesystem::path made = folder.path / name;
    if (!std::filesystem::exists(made) && failures.count(name) == 0) {
        auto result = RunProgramCapturing({"localedef", "-i", source, "-f", charmap, made});
        if (!std::filesystem::exists(made)) {  // warnings give a status of 1 but a locale
            failures[name] = "localedef cannot make " + name + " (status " +
                             std::to_string(result.status) +
                             "): " + result.err.substr(0, result.err.find('\n'));
        }
    }
    if (failures.count(name) != 0) {
        why = failures[name];
        return std::nullopt;
    }
    return std::vector<std::string>{"LOCPATH=" + folder.path.string(), "LC_ALL=" + name};
}

}  // namespace testing_support

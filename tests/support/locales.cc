/*
 * Makes each requested locale at most once per process, in a shared temporary folder, and returns
 * the variables that select it or the remembered reason for a failure.
 */
#include "support/locales.h"

#include <filesystem>
#include <map>

#include "support/tmux.h"

namespace testing_support {

std::optional<std::vector<std::string>> MadeLocale(const std::string& name,
                                                   const std::string& source,
                                                   const std::string& charmap, std::string& why) {
    static const TempFolder folder;
    static std::map<std::string, std::string> failures;
    const std::filesystem::path made = folder / name;
    // The name alone decides: a later call with the same name but another source or character map
    // gets the first result.
    if (!std::filesystem::exists(made) && failures.count(name) == 0) {
        auto result = RunProgramCapturing({"localedef", "-i", source, "-f", charmap, made});
        if (!std::filesystem::exists(made)) {  // warnings give a status of 1 but a locale
            // When the error text has no line break, find gives npos and substr keeps all of it.
            failures[name] = "localedef cannot make " + name + " (status " +
                             std::to_string(result.status) +
                             "): " + result.err.substr(0, result.err.find('\n'));
        }
    }
    if (failures.count(name) != 0) {
        why = failures[name];
        return std::nullopt;
    }
    return std::vector<std::string>{"LOCPATH=" + folder.path().string(), "LC_ALL=" + name};
}

}  // namespace testing_support

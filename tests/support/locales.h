// Locales that the machine may lack, made for the tests with localedef from the C library's
// locale sources into a folder of this test program's own (removed at its end); the C library
// finds them through LOCPATH.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The environment settings that select locale `name` ("en_US.ISO-8859-1"), made from the
// sources of `source` ("en_US") in character map `charmap` ("ISO-8859-1"): LOCPATH and LC_ALL.
// Nothing when it cannot be made; `why` then says why in one line.
std::optional<std::vector<std::string>> MadeLocale(const std::string& name,
                                                   const std::string& source,
                                                   const std::string& charmap, std::string& why);

}  // namespace testing_support

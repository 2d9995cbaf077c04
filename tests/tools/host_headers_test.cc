// The build step that keeps the host's headers in src/platform/ (src/check_host_headers.cmake):
// run as the build runs it, on a small tree of its own, and the list of files the build gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunProgramCapturing;
using testing_support::TempFolder;
using testing_support::WriteFile;

// The check over the files of `listed` below `source`, as the build runs it.
testing_support::ProgramResult Check(const fs::path& source, const std::string& listed,
                                     const fs::path& stamp) {
    const fs::path list = source.parent_path() / "list.txt";
    WriteFile(list, listed);
    // The definitions stand before -P because cmake hands a script only those given ahead of it.
    return RunProgramCapturing(
        {ZAPOK_CMAKE, "-DSOURCE_DIR=" + source.string(), "-DSOURCES=" + list.string(),
         "-DSTAMP=" + stamp.string(), "-P",
         (fs::path(ZAPOK_SOURCE_DIR) / "src/check_host_headers.cmake").string()});
}

TEST(HostHeaderCheckTest, RefusesEveryHostHeaderAboveThePlatformByItsFileAndLine) {
    TempFolder temp;
    const fs::path source = temp / "src", stamp = temp / "checked";
    fs::create_directories(source / "screen");
    WriteFile(source / "screen/box.h", "#pragma once\n#include <vector>\n");
    // These four lines must pass. The brackets and semicolon in the comment are there because
    // CMake treats them specially in lists, and they mustn't upset the line count.
    const std::string good =
        "// The box; its parts [a; b].\n#include \"screen/box.h\"\n\n#include <cstdio>\n";
    // The added lines are numbers 5 to 10 of the file: 5 has blanks around the '#', 6 names a host
    // header in quotes, 7 is plain code that must bring no error, and 10 names its header by a
    // macro.
    WriteFile(source / "screen/box.cc", good +
                                            "  #  include <unistd.h>\n"
                                            "#include \"unistd.h\"\n"
                                            "int parts;\n"
                                            "#include <sys/stat.h>\n"
                                            "#include \"../../box.h\"\n"
                                            "#include HEADER\n");
    // "../../box.h" from src/screen/ leads to this file, so that include is refused for leaving
    // src/ and not because the file is missing.
    WriteFile(temp / "box.h", "");  // beside src/, not in it

    const auto refused = Check(source, "screen/box.h\nscreen/box.cc\n", stamp);
    EXPECT_NE(refused.status, 0);
    const std::string rule =
        ": only src/platform/ (and src/testaids/) may include the host's headers; the rest of "
        "src/ reaches the host through the platform layer\n";
    for (const char* line :
         {"src/screen/box.cc:5: error: <unistd.h> is not a header of the C++ standard library",
          "src/screen/box.cc:6: error: \"unistd.h\" is not a header of src/",
          "src/screen/box.cc:8: error: <sys/stat.h> is not a header of the C++ standard library",
          "src/screen/box.cc:9: error: \"../../box.h\" is not a header of src/",
          "src/screen/box.cc:10: error: the include names no header"}) {
        // The whole message is compared, with file, line number and rule, so a miscounted line
        // fails the test as well.
        EXPECT_NE(refused.err.find(std::string(line) + rule), std::string::npos) << line << "\n"
                                                                                 << refused.err;
    }
    EXPECT_EQ(refused.err.find("src/screen/box.h:"), std::string::npos) << refused.err;
    // A refused run must leave no stamp, since the stamp marks a check that passed.
    EXPECT_FALSE(fs::exists(stamp));

    // The same tree with only the added lines taken away now passes, which shows that the refusal
    // came from them.
    WriteFile(source / "screen/box.cc", good);
    const auto passed = Check(source, "screen/box.h\nscreen/box.cc\n", stamp);
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_TRUE(fs::exists(stamp));
}

// The build checks every file of src/ but those of platform/ and testaids/.
TEST(HostHeaderCheckTest, TheBuildChecksEveryFileOfSrcOutsideThePlatform) {
    // The names looked for end in a line end, so a longer name that merely begins the same way
    // doesn't count. The two searches for directories go over the whole text, so a single listed
    // path holding either one fails the test.
    const std::string listed = ReadFile(fs::path(ZAPOK_BUILD_DIR) / "src/host_header_sources.txt");
    for (const char* file : {"main.cc\n", "faulty_main.cc\n", "installer/command_line.cc\n",
                             "screen/edit_field.h\n", "bbsformat/journal.h\n"}) {
        EXPECT_NE(listed.find(file), std::string::npos) << file << listed;
    }
    EXPECT_EQ(listed.find("platform/"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("testaids/"), std::string::npos) << listed;
}

}  // namespace

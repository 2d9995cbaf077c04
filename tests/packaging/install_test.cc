// zapok as Linux software: what `cmake --install` puts under a prefix and that the installed
// program runs, the manual page as man renders it, and the Debian package of scripts/package
// read back with dpkg-deb and checked by lintian.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/host.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunProgramCapturing;
using testing_support::TempFolder;

// The regular files below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The long options that --help lists ("--drive"), in its order.
std::vector<std::string> OptionsOfHelp(const std::string& help) {
    std::vector<std::string> options;
    for (const std::string& line : Lines(help)) {
        if (line.starts_with("  --")) options.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return options;
}

TEST(InstallTest, PutsTheProgramItsPageAndTheReadmeUnderThePrefix) {
    TempFolder prefix;
    auto install = RunProgramCapturing(
        {ZAPOK_CMAKE, "--install", ZAPOK_BUILD_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // Nothing of the tests, the test build, the bench or the sample generator.
    EXPECT_EQ(FilesBelow(prefix.path()),
              (std::set<std::string>{"bin/zapok", "share/doc/zapok/README.md",
                                     "share/man/man1/zapok.1"}));
    EXPECT_EQ(ReadFile(prefix / "share/doc/zapok/README.md"),
              ReadFile(fs::path(ZAPOK_SOURCE_DIR) / "README.md"));

    const std::string installed = (prefix / "bin/zapok").string();
    auto version = RunProgramCapturing({installed, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zapok " ZAPOK_VERSION "\n");
    auto help = RunProgramCapturing({installed, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, RunProgramCapturing({ZAPOK_BINARY, "--help"}).out);
    EXPECT_NE(help.out.find("ZAPOK.CFG"), std::string::npos) << help.out;
}

TEST(ManualPageTest, RendersWithoutWarningsAndDocumentsEveryOption) {
    const std::string page = std::string(ZAPOK_BUILD_DIR) + "/zapok.1";
    auto check = RunProgramCapturing({"groff", "-man", "-ww", "-z", page});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");

    auto rendered = RunProgramCapturing({"groff", "-man", "-Tascii", "-P-cbou", page});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const std::string& text = rendered.out;
    EXPECT_NE(text.find("zapok " ZAPOK_VERSION), std::string::npos) << text;
    std::size_t at = 0;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
        const std::size_t found = text.find("\n" + std::string(section) + "\n", at);
        EXPECT_NE(found, std::string::npos) << section << " missing or out of order:\n" << text;
        if (found != std::string::npos) at = found;
    }
    // Every option that the program has, as a tagged paragraph of OPTIONS.
    const std::size_t options = text.find("\nOPTIONS\n"), end = text.find("\nEXIT STATUS\n");
    ASSERT_LT(options, end);
    const std::string section = text.substr(options, end - options);
    const auto help_options = OptionsOfHelp(RunProgramCapturing({ZAPOK_BINARY, "--help"}).out);
    EXPECT_EQ(help_options.size(), 9u);
    for (const std::string& option : help_options) {
        EXPECT_NE(section.find("\n       " + option), std::string::npos) << option << section;
    }
    for (const char* variable : {"TERM", "LANG", "LC_ALL", "LC_CTYPE", "ESCDELAY"}) {
        EXPECT_NE(text.find(variable), std::string::npos) << variable;
    }
}

TEST(PackageTest, HoldsTheProgramPageAndDocsWithTheLibrariesItLinks) {
    TempFolder output;
    auto package = RunProgramCapturing(
        {std::string(ZAPOK_SOURCE_DIR) + "/scripts/package", output.path().string()}, "/dev/null",
        {"ZAPOK_PACKAGE_BUILD=" ZAPOK_BUILD_DIR});
    ASSERT_EQ(package.status, 0) << package.out << package.err;
    // The path of zapok_VERSION_ARCH.deb, in the folder asked for.
    const std::string deb = Lines(package.out).back();
    EXPECT_EQ(fs::path(deb).parent_path(), output.path());
    EXPECT_TRUE(fs::path(deb).filename().string().starts_with("zapok_" ZAPOK_VERSION "_")) << deb;
    ASSERT_TRUE(fs::exists(deb)) << package.out;

    auto contents = RunProgramCapturing({"dpkg-deb", "--contents", deb});
    ASSERT_EQ(contents.status, 0) << contents.err;
    std::set<std::string> files;
    for (const std::string& line : Lines(contents.out)) {
        if (line.starts_with("-")) files.insert(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(files, (std::set<std::string>{"./usr/bin/zapok", "./usr/share/doc/zapok/README.md",
                                            "./usr/share/doc/zapok/changelog.gz",
                                            "./usr/share/doc/zapok/copyright",
                                            "./usr/share/man/man1/zapok.1.gz"}))
        << contents.out;

    auto version = RunProgramCapturing({"dpkg-deb", "--field", deb, "Version"});
    EXPECT_EQ(version.out, ZAPOK_VERSION "\n");
    // Found by dpkg-shlibdeps from the program's libraries, each with its least version.
    auto depends = RunProgramCapturing({"dpkg-deb", "--field", deb, "Depends"});
    for (const char* library :
         {"libc6 (", "libstdc++6 (", "libncursesw6 (", "libtinfo6 (", "libisal2 (", "zlib1g ("}) {
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << depends.out;
    }
    // Debian's changelog names the version that the package has.
    EXPECT_TRUE(ReadFile(fs::path(ZAPOK_SOURCE_DIR) / "packaging/changelog")
                    .starts_with("zapok (" ZAPOK_VERSION ") "));

    auto lintian = RunProgramCapturing({"lintian", "--fail-on", "error", deb});
    EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
    EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;
}

}  // namespace

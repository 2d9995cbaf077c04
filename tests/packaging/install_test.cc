// zapok as Linux software: what `cmake --install` puts under a prefix and that the installed
// program runs, the manual page as man renders it, every option of the command line's table in
// the page, the README and the completion, the bash completion in a real bash, and the
// Debian packages of scripts/package read back, checked by lintian and hardening-check, and
// built again from the source package to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "support/host.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::RunProgramCapturing;
using testing_support::ShellQuote;
using testing_support::TempFolder;
using testing_support::TmuxTerminal;
using testing_support::WriteFile;
using Milliseconds = std::chrono::milliseconds;

// The regular files below `root`, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The iterator's order is unspecified; the set sorts the paths, so that tests can compare
        // them with a fixed list.
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

// A newline at the end gives no extra empty line, and an empty text gives no lines at all, so a
// caller that takes back() must know that there was output.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names of the command line's options ("--drive"), in the order of --help.
std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const auto& option : installer::CommandLineOptions()) names.emplace_back(option.name);
    return names;
}

// The forms of the options that --help gives a paragraph ("--check BBSROOT"), in its order.
std::vector<std::string> FormsOfHelp(const std::string& help) {
    std::vector<std::string> forms;
    for (const std::string& line : Lines(help)) {
        if (line.starts_with("  --")) forms.push_back(line.substr(2, line.find("  ", 2) - 2));
    }
    return forms;
}

// The manual page as man shows it on a terminal.
std::string RenderedPage() {
    const std::string page = std::string(ZAPOK_BUILD_DIR) + "/zapok.1";
    auto rendered = RunProgramCapturing({"groff", "-man", "-Tascii", "-P-cbou", page});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    return rendered.out;
}

// True when `text` names `option` as a word of its own ("--drive", not "--drive-x").
bool Names(const std::string& text, const std::string& option) {
    const std::regex word(option + "(?![a-z-])");
    return std::regex_search(text, word);
}

TEST(InstallTest, PutsTheProgramItsPageTheReadmeAndTheCompletionUnderThePrefix) {
    TempFolder prefix;
    auto install = RunProgramCapturing(
        {ZAPOK_CMAKE, "--install", ZAPOK_BUILD_DIR, "--prefix", prefix.path().string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // Nothing of the tests, the test build, the bench or the sample generator.
    EXPECT_EQ(FilesBelow(prefix.path()),
              (std::set<std::string>{"bin/zapok", "share/bash-completion/completions/zapok",
                                     "share/doc/zapok/README.md", "share/man/man1/zapok.1"}));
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

TEST(ManualPageTest, RendersWithoutWarningsInItsSections) {
    const std::string page = std::string(ZAPOK_BUILD_DIR) + "/zapok.1";
    auto check = RunProgramCapturing({"groff", "-man", "-ww", "-z", page});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");

    const std::string text = RenderedPage();
    EXPECT_NE(text.find("zapok " ZAPOK_VERSION), std::string::npos) << text;
    std::size_t at = 0;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
        const std::size_t found = text.find("\n" + std::string(section) + "\n", at);
        EXPECT_NE(found, std::string::npos) << section << " missing or out of order:\n" << text;
        if (found != std::string::npos) at = found;
    }
    for (const char* variable : {"TERM", "LANG", "LC_ALL", "LC_CTYPE", "ESCDELAY"}) {
        EXPECT_NE(text.find(variable), std::string::npos) << variable;
    }
}

// Every option of the program's table is documented wherever a user looks: the manual page's
// OPTIONS has a tagged paragraph for each form that --help gives one (and names the others),
// the README names each, and the bash completion offers each and completes no option as the
// value of one that takes a value.
TEST(OptionTableTest, EveryOptionIsInThePageTheReadmeAndTheCompletion) {
    const std::string text = RenderedPage();
    const std::size_t options = text.find("\nOPTIONS\n"), end = text.find("\nEXIT STATUS\n");
    ASSERT_LT(options, end);
    const std::string section = text.substr(options, end - options);
    const auto forms = FormsOfHelp(RunProgramCapturing({ZAPOK_BINARY, "--help"}).out);
    EXPECT_FALSE(forms.empty());
    for (const std::string& form : forms) {
        const bool tagged = section.find("\n       " + form + " ") != std::string::npos ||
                            section.find("\n       " + form + "\n") != std::string::npos;
        EXPECT_TRUE(tagged) << form << section;
    }
    const std::string readme = ReadFile(fs::path(ZAPOK_SOURCE_DIR) / "README.md");
    for (const std::string& option : OptionNames()) {
        EXPECT_TRUE(Names(section, option)) << option << section;
        EXPECT_TRUE(Names(readme, option)) << option << " is not in README.md";
    }

    // The words that the completion offers, and the options after which it completes a value.
    const std::string completion =
        ReadFile(fs::path(ZAPOK_SOURCE_DIR) / "packaging/zapok-completion.bash");
    std::smatch offered;
    ASSERT_TRUE(std::regex_search(completion, offered, std::regex("compgen -W '([^']*)'")));
    std::set<std::string> words;
    std::istringstream in(offered[1].str());
    for (std::string word; in >> word;) words.insert(word);
    const std::vector<std::string> names = OptionNames();
    EXPECT_EQ(words, std::set<std::string>(names.begin(), names.end()));
    std::set<std::string> valued;
    const std::regex pattern(R"(^ +(--[a-z-]+( \| --[a-z-]+)*)\)$)");
    for (const std::string& line : Lines(completion)) {
        if (!std::regex_match(line, pattern)) continue;
        std::istringstream alternatives(line);
        for (std::string word; alternatives >> word;) {
            if (word.starts_with("--")) valued.insert(word.substr(0, word.find(')')));
        }
    }
    for (const auto& option : installer::CommandLineOptions()) {
        if (option.value != installer::OptionValue::None) {
            EXPECT_TRUE(valued.contains(std::string(option.name))) << option.name;
        }
    }
}

// The completion as bash-completion loads it, by the command's name, from an installed tree,
// in an interactive bash in a real terminal: Tab completes an option, a host directory after
// --drive X=, --check and --undo, and a CD image (not another file) after --cdrom X=.
TEST(CompletionTest, CompletesOptionsDirectoriesAndCdImagesInBash) {
    if (!fs::exists("/usr/share/bash-completion/bash_completion")) {
        GTEST_SKIP() << "bash-completion is not installed";
    }
    TempFolder temp;
    auto install = RunProgramCapturing(
        {ZAPOK_CMAKE, "--install", ZAPOK_BUILD_DIR, "--prefix", (temp / "usr").string()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file : {"cds/disc13.iso", "cds/disc13.txt", "cds/DISC14.CUE"}) {
        WriteFile(temp / file, "");
    }
    fs::create_directory(temp / "cds/mnt");
    TmuxTerminal terminal("cd " + ShellQuote(temp.path().string()) + " && bash --norc --noprofile",
                          {"xterm",
                           {"XDG_DATA_DIRS=" + (temp / "usr/share").string(),
                            "BASH_COMPLETION_USER_DIR=" + (temp / "none").string(),
                            "HOME=" + temp.path().string(), "PS1=$ "},
                           120,
                           25});
    terminal.SendText("source /usr/share/bash-completion/bash_completion\n");
    ASSERT_TRUE(terminal.WaitForText("$ source")) << terminal.Screen();

    // The '#' typed after Tab shows where the completion ended: a word ends with a blank, a
    // directory with its '/'.
    struct Case {
        const char* typed;
        const char* completed;
    };
    const Case cases[] = {
        {"zapok --dri", "zapok --drive #"},
        {"zapok --ver", "zapok --version #"},
        {"zapok --drive C=cd", "zapok --drive C=cds/#"},
        {"zapok --drive=c=cds/", "zapok --drive=c=cds/mnt/#"},
        {"zapok --cdrom E=cds/disc", "zapok --cdrom E=cds/disc13.iso #"},
        {"zapok --cdrom=E=cds/D", "zapok --cdrom=E=cds/DISC14.CUE #"},
        {"zapok --check c", "zapok --check cds/#"},
        {"zapok --undo cds/", "zapok --undo cds/mnt/#"},
        {"zapok --undo --dry", "zapok --undo --dry-run #"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        terminal.SendText(c.typed);
        terminal.SendKeys({"Tab"});
        terminal.SendText("#");
        EXPECT_TRUE(terminal.WaitForText(std::string("$ ") + c.completed, Milliseconds(5000)))
            << terminal.Screen();
        terminal.SendKeys({"C-u", "C-l"});
    }

    // Tab twice lists the choices: every option of the program, and no file that is not an
    // image.
    const std::vector<std::string> names = OptionNames();
    const std::set<std::string> options(names.begin(), names.end());
    std::set<std::string> listed;
    terminal.SendText("zapok --");
    terminal.SendKeys({"Tab", "Tab"});
    EXPECT_TRUE(terminal.WaitUntil(
        [&] {
            listed.clear();
            for (const std::string& line : terminal.Lines()) {
                if (line.starts_with("$ ")) continue;  // the command line typed
                std::istringstream words(line);
                for (std::string word; words >> word;) {
                    if (word.starts_with("--")) listed.insert(word);
                }
            }
            return listed == options;
        },
        Milliseconds(5000)))
        << terminal.Screen();
    terminal.SendKeys({"C-u", "C-l"});
    terminal.SendText("zapok --cdrom E=cds/");
    terminal.SendKeys({"Tab", "Tab"});
    EXPECT_TRUE(terminal.WaitForText("DISC14.CUE", Milliseconds(5000))) << terminal.Screen();
    const std::string screen = terminal.Screen();
    EXPECT_NE(screen.find("disc13.iso"), std::string::npos) << screen;
    EXPECT_NE(screen.find("mnt/"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("disc13.txt"), std::string::npos) << screen;
}

// True when every package named is installed.
bool Installed(const std::vector<std::string>& packages) {
    for (const std::string& package : packages) {
        auto status = RunProgramCapturing({"dpkg-query", "-W", "-f=${Status}", package});
        if (status.out.find("install ok installed") == std::string::npos) return false;
    }
    return true;
}

// The entries of `dpkg-deb --contents` for the files of a package: path and owner.
std::map<std::string, std::string> FilesOfPackage(const std::string& deb) {
    auto contents = RunProgramCapturing({"dpkg-deb", "--contents", deb});
    std::map<std::string, std::string> files;
    for (const std::string& line : Lines(contents.out)) {
        std::istringstream fields(line);
        std::string mode, owner;
        fields >> mode >> owner;
        if (mode.starts_with("-")) files[line.substr(line.rfind(' ') + 1)] = owner;
    }
    return files;
}

// hardening-check's verdict for each protection ("Immediate binding" -> "yes").
std::map<std::string, std::string> HardeningVerdicts(const std::string& report) {
    std::map<std::string, std::string> verdicts;
    for (const std::string& line : Lines(report)) {
        const std::size_t colon = line.find(": ");
        if (line.starts_with(" ") && colon != std::string::npos) {
            verdicts[line.substr(1, colon - 1)] =
                line.substr(colon + 2, line.find(' ', colon + 2) - colon - 2);
        }
    }
    return verdicts;
}

// The Debian packages of scripts/package, built twice with dpkg-buildpackage: once from the
// work tree, once from the source package of the first build in another folder with other
// build options, umask and time zone. The two .deb files are the same byte for byte.
TEST(PackageTest, BuildsTheSourceAndBinaryPackagesHardenedAndReproducibly) {
    // The package builds from the sources alone, whatever build runs this test.
    if (ReadFile(fs::path(ZAPOK_BUILD_DIR) / "CMakeCache.txt").find("\nZAPOK_SANITIZE:BOOL=ON\n") !=
        std::string::npos) {
        GTEST_SKIP() << "the sanitizer build: the package is built by the normal build's tests";
    }
    if (!Installed({"debhelper", "devscripts", "build-essential"})) {
        GTEST_SKIP() << "building the package needs debhelper, devscripts and build-essential";
    }
    // As many jobs as the cores that this test may use (nproc counts them as scripts/test does).
    const std::string cores = RunProgramCapturing({"nproc"}).out;
    const std::string parallel = "parallel=" + cores.substr(0, cores.find('\n'));
    const fs::path source(ZAPOK_SOURCE_DIR);
    TempFolder first;
    auto package = RunProgramCapturing({(source / "scripts/package").string(), first.path()},
                                       "/dev/null", {"DEB_BUILD_OPTIONS=" + parallel});
    ASSERT_EQ(package.status, 0) << package.out << package.err;
    // The path of zapok_VERSION_ARCH.deb, beside the source package and the .changes.
    const std::string deb = Lines(package.out).back();
    const std::string name = fs::path(deb).filename().string();
    EXPECT_TRUE(name.starts_with("zapok_" ZAPOK_VERSION "_")) << deb;
    const std::string arch = name.substr(name.rfind('_') + 1, name.size() - name.rfind('_') - 5);
    const std::string changes = (first / ("zapok_" ZAPOK_VERSION "_" + arch + ".changes")).string();
    const fs::path dsc = first / "zapok_" ZAPOK_VERSION ".dsc";
    for (const fs::path& file :
         {fs::path(deb), fs::path(changes), dsc, first / "zapok_" ZAPOK_VERSION ".tar.xz"}) {
        ASSERT_TRUE(fs::exists(file)) << file << "\n" << package.out;
    }

    {
        SCOPED_TRACE("the source package holds the files of the work tree, no more");
        const std::string fields = ReadFile(dsc);
        EXPECT_TRUE(fields.starts_with("Format: 3.0 (native)\n")) << fields;
        EXPECT_NE(fields.find("\nVersion: " ZAPOK_VERSION "\n"), std::string::npos) << fields;
        // The files that git tracks or would track, as scripts/package copies them, less those
        // of git itself, which dpkg-source leaves out.
        auto tracked = RunProgramCapturing(
            {"git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"});
        ASSERT_EQ(tracked.status, 0) << tracked.err;
        std::set<std::string> missing;  // what is not in the tarball, once it has been read
        std::istringstream names(tracked.out);
        for (std::string file; std::getline(names, file, '\0');) {
            if (fs::exists(source / file) &&
                !fs::path(file).filename().string().starts_with(".git")) {
                missing.insert("zapok-" ZAPOK_VERSION "/" + file);
            }
        }
        std::set<std::string> extra;
        auto tar = RunProgramCapturing(
            {"tar", "-tJf", (first / "zapok_" ZAPOK_VERSION ".tar.xz").string()});
        for (const std::string& entry : Lines(tar.out)) {
            if (!entry.ends_with("/") && missing.erase(entry) == 0) extra.insert(entry);
        }
        EXPECT_EQ(missing, std::set<std::string>{});
        EXPECT_EQ(extra, std::set<std::string>{});
    }

    {
        SCOPED_TRACE("what the package installs, owned by root");
        const auto files = FilesOfPackage(deb);
        std::set<std::string> paths;
        for (const auto& [path, owner] : files) {
            paths.insert(path);
            EXPECT_EQ(owner, "root/root") << path;
        }
        EXPECT_EQ(paths,
                  (std::set<std::string>{
                      "./usr/bin/zapok", "./usr/share/bash-completion/completions/zapok",
                      "./usr/share/doc/zapok/README.md.gz", "./usr/share/doc/zapok/changelog.gz",
                      "./usr/share/doc/zapok/copyright", "./usr/share/man/man1/zapok.1.gz"}));
        TempFolder root;
        ASSERT_EQ(RunProgramCapturing({"dpkg-deb", "--extract", deb, root.path()}).status, 0);
        const fs::path doc = root / "usr/share/doc/zapok";
        EXPECT_EQ(RunProgramCapturing({"gzip", "-dc", doc / "README.md.gz"}).out,
                  ReadFile(source / "README.md"));
        EXPECT_EQ(ReadFile(doc / "copyright"), ReadFile(source / "debian/copyright"));
        EXPECT_EQ(ReadFile(root / "usr/share/bash-completion/completions/zapok"),
                  ReadFile(source / "packaging/zapok-completion.bash"));
        EXPECT_EQ(RunProgramCapturing({(root / "usr/bin/zapok").string(), "--version"}).out,
                  "zapok " ZAPOK_VERSION "\n");

        // Every protection that hardening-check can tell. It finds stack clash probes only as
        // the loop of a frame of many pages (this program's frames are probed page by page),
        // and the linker keeps the marks of control-flow protection only where the C library's
        // start files carry them too (Debian 12's do not): the compile commands of the build
        // log show that every source was compiled with both.
        auto hardening = RunProgramCapturing({"hardening-check", root / "usr/bin/zapok"});
        const auto verdicts = HardeningVerdicts(hardening.out);
        for (const char* protection :
             {"Position Independent Executable", "Stack protected", "Fortify Source functions",
              "Read-only relocations", "Immediate binding"}) {
            EXPECT_EQ(verdicts.count(protection) ? verdicts.at(protection) : "", "yes")
                << protection << "\n"
                << hardening.out;
        }
        int compiled = 0;
        for (const std::string& line : Lines(package.err)) {
            if (line.find(" -c ") == std::string::npos || !line.ends_with(".cc")) continue;
            ++compiled;
            EXPECT_NE(line.find(" -fstack-clash-protection"), std::string::npos) << line;
            if (arch == "amd64") {
                EXPECT_NE(line.find(" -fcf-protection"), std::string::npos) << line;
            }
        }
        EXPECT_GT(compiled, 10) << package.err;
    }

    {
        SCOPED_TRACE("the control fields and the changelog");
        auto version = RunProgramCapturing({"dpkg-deb", "--field", deb, "Version"});
        EXPECT_EQ(version.out, ZAPOK_VERSION "\n");
        // Found by dpkg-shlibdeps from the program's libraries, each with its least version.
        auto depends = RunProgramCapturing({"dpkg-deb", "--field", deb, "Depends"});
        for (const char* library : {"libc6 (", "libstdc++6 (", "libncursesw6 (", "libtinfo6 (",
                                    "libisal2 (", "zlib1g ("}) {
            EXPECT_NE(depends.out.find(library), std::string::npos) << library << depends.out;
        }
        // The version of the project is the newest of Debian's changelog.
        EXPECT_TRUE(
            ReadFile(source / "debian/changelog").starts_with("zapok (" ZAPOK_VERSION ") "));
    }

    {
        SCOPED_TRACE("lintian, every tag shown; each override says why");
        auto lintian = RunProgramCapturing({"lintian", "--pedantic", "-I", "-E", changes});
        EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
        EXPECT_EQ(lintian.out, "");
        for (const char* overrides :
             {"debian/zapok.lintian-overrides", "debian/source/lintian-overrides"}) {
            bool explained = false;
            for (const std::string& line : Lines(ReadFile(source / overrides))) {
                if (!line.empty() && !line.starts_with("#")) {
                    EXPECT_TRUE(explained) << overrides << ": " << line;
                }
                explained = line.starts_with("#");
            }
        }
    }

    {
        SCOPED_TRACE("built again from the source package, elsewhere, the same .deb");
        TempFolder second;
        const fs::path tree = second / "deeper/src";
        fs::create_directory(second / "deeper");
        auto unpack = RunProgramCapturing({"dpkg-source", "-x", dsc, tree});
        ASSERT_EQ(unpack.status, 0) << unpack.out << unpack.err;
        auto rebuild = RunProgramCapturing(
            {"sh", "-c", "umask 002 && cd \"$1\" && exec dpkg-buildpackage -us -uc -b", "sh", tree},
            "/dev/null",
            {"DEB_BUILD_OPTIONS=nocheck " + parallel, "TZ=Pacific/Kiritimati", "LC_ALL=C.UTF-8"});
        ASSERT_EQ(rebuild.status, 0) << rebuild.out << rebuild.err;
        for (const std::string& built : {name, "zapok-dbgsym_" ZAPOK_VERSION "_" + arch + ".deb"}) {
            const std::string again = ReadFile(second / "deeper" / built);
            EXPECT_FALSE(again.empty()) << built;
            EXPECT_TRUE(again == ReadFile(first / built))
                << built << " differs:\n"
                << RunProgramCapturing({"dpkg-deb", "--contents", first / built}).out << "\n"
                << RunProgramCapturing({"dpkg-deb", "--contents", second / "deeper" / built}).out;
        }
    }
}

}  // namespace

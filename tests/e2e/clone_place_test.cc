// The tests from any place that a clone may lie in: a copy of build/zapok at a path with blanks
// and characters that a shell treats specially, below a folder that only its owner may enter,
// with the temporary directory at such a path too and no HOME. zapok starts there through the
// command lines that the terminal tests build, and as another user from the folder that the
// rights tests use.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/host.h"
#include "support/zapok_in_tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProgramCapturing;

// Sets the environment variable `name` to `value`, or removes it for nothing, until the end of
// the scope.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        Set(name_, value);
    }
    ~ScopedVariable() { Set(name_, old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    static void Set(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

class ClonePlaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(clone_ / "build");
        fs::create_directories(temp_dir_);
        ASSERT_EQ(chmod(private_.c_str(), 0700), 0);
        ASSERT_EQ(chmod(temp_dir_.c_str(), 0700), 0);
        zapok_ = testing_support::CopyProgram(ZAPOK_BINARY, clone_ / "build");
    }

    testing_support::TempFolder temp_;
    const fs::path private_ = temp_ / "private";
    const fs::path clone_ = private_ / "My Projects" / "zapok (copy) it's \"$HOME\"; a&b|c*";
    const fs::path temp_dir_ = private_ / "tmp dir (2)";
    fs::path zapok_;
};

TEST_F(ClonePlaceTest, TheTerminalTestsStartZapokAtAPathThatAShellWouldSplit) {
    const ScopedVariable temp_dir("TMPDIR", temp_dir_.string()), home("HOME", std::nullopt);
    testing_support::TmuxTerminal terminal(
        testing_support::ZapokCommand(zapok_, clone_, {"--drive", "C=" + clone_.string()}),
        "tmux-256color");
    ASSERT_TRUE(terminal.WaitForText("Zapok.CFG File Not Found!")) << terminal.Screen();
    terminal.SendKeys({"x"});
    EXPECT_EQ(terminal.WaitForExit(), 1) << terminal.Screen();
    EXPECT_TRUE(terminal.WaitForText(
        "zapok: the run ended at start-up: C:\\ZAPOK.CFG: not found (error 53)"))
        << terminal.Screen();
    EXPECT_FALSE(fs::is_empty(temp_dir_)) << "the window's script is not below TMPDIR";
}

TEST_F(ClonePlaceTest, AnotherUserRunsTheCopyInTheFolderThatEveryUserReaches) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
    const ScopedVariable temp_dir("TMPDIR", temp_dir_.string()), home("HOME", std::nullopt);
    // What the rights test's terminal does: the user's shell starts the program.
    const auto as_sysop = [](const fs::path& program) {
        return RunProgramCapturing({"setpriv", "--reuid=64031", "--regid=64031", "--clear-groups",
                                    "sh", "-c",
                                    testing_support::CommandLine({program, "--version"})});
    };
    const testing_support::ProgramResult refused = as_sysop(zapok_);
    EXPECT_EQ(refused.status, 126) << refused.err;
    EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;

    // TMPDIR lets only its owner in: the place is /tmp.
    const auto place = testing_support::PlaceEveryUserReaches();
    if (!place) GTEST_SKIP() << "/tmp does not let every user in";
    EXPECT_EQ(*place, fs::path("/tmp"));
    const testing_support::TempFolder shared(*place);
    ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
    const testing_support::ProgramResult run =
        as_sysop(testing_support::CopyProgram(zapok_, shared.path()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "zapok " ZAPOK_VERSION "\n");
}

}  // namespace

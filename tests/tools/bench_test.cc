// The benchmark at its tiny size: every workload is generated, its stage runs through the
// installer's routines and the whole installation runs in a pseudo-terminal, so that the
// bench keeps working as the program changes. Nothing is asserted about time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host.h"

namespace {

namespace fs = std::filesystem;

TEST(BenchTest, EveryWorkloadRunsAtTheTinySize) {
    const testing_support::TempFolder temp;
    const fs::path& dir = temp.path();
    const testing_support::ProgramResult run = testing_support::RunProgramCapturing(
        {ZAPOK_BENCH, "run", "--size", "tiny", "--dir", dir.string()});
    const std::string output = run.out + run.err;

    EXPECT_EQ(run.status, 0) << output;
    for (const char* row : {"File list conversion", "FAREA.DAT insertion", "USERS.SUP extension",
                            "Index files (60 areas)", "CD image listing",
                            "Bytes written to the terminal", "CPU time while waiting"}) {
        EXPECT_NE(output.find(row), std::string::npos) << row << " missing in\n" << output;
    }
    EXPECT_EQ(output.find("failed"), std::string::npos) << output;
    // Every workload's directory is gone.
    EXPECT_TRUE(fs::is_empty(dir));
}

// A stage name that the bench does not know ("lists" for "convert") is a usage error, not a
// run that quietly leaves its rows out.
TEST(BenchTest, AnUnknownStageIsRefused) {
    const testing_support::TempFolder temp;
    const testing_support::ProgramResult result =
        testing_support::RunProgramCapturing({ZAPOK_BENCH, "run", "--size", "tiny", "--only",
                                              "farea,lists", "--dir", temp.path().string()});
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("lists"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace

// The main of every test program: gtest's own, with a listener that fails each test which gtest
// skips because the set-up of its suite failed. gtest reports such a test as skipped, with the
// "[  SKIPPED ]" that ctest takes for a skipped test (gtest_discover_tests), and a sweep whose
// sample tree could not be made counted as skipped, not failed.
#include <gtest/gtest.h>

namespace {

class FailTestsOfAFailedSuiteSetUp : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        const ::testing::TestSuite* suite =
            ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
            ADD_FAILURE() << "not run: the set-up of " << suite->name() << " failed";
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailTestsOfAFailedSuiteSetUp);
    return RUN_ALL_TESTS();
}

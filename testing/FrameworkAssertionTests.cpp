#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// In the builds that keep the framework's assertions, one that fires fails the test
// it fires in.
TEST (FrameworkAssertions, FailTheRunningTest)
{
#if JUCE_LOG_ASSERTIONS
    EXPECT_NONFATAL_FAILURE (jassertfalse, "the framework asserted: JUCE Assertion failure in");
#else
    GTEST_SKIP() << "this build compiles the framework's assertions out";
#endif
}

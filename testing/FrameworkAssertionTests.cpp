#include "ToleratedAssertions.h"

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

// A place a program declares harmless is reported and passes; any other still fails.
TEST (FrameworkAssertions, OnlyTheToleratedPlacePasses)
{
#if JUCE_LOG_ASSERTIONS
    const juce::String here = juce::String ("FrameworkAssertionTests.cpp:") + juce::String (__LINE__ + 2);
    suite::testing::ToleratedAssertions::add (here, "this test's own");
    jassertfalse;
    EXPECT_NONFATAL_FAILURE (jassertfalse, "the framework asserted: JUCE Assertion failure in");
#else
    GTEST_SKIP() << "this build compiles the framework's assertions out";
#endif
}

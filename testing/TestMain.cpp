#include "ToleratedAssertions.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <mutex>

namespace
{
// With JUCE_LOG_ASSERTIONS (the sanitizer builds) the framework's jasserts stay in
// a release build and report through the current logger. Each report fails the
// test that is running, on whatever thread it came from; everything else the
// framework logs goes to stderr as before. A program may name assertions that are
// harmless where it runs (ToleratedAssertions); those are reported, not failed.
class AssertionsFailTests final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        std::cerr << message << std::endl;
        if (message.startsWith ("JUCE Assertion failure"))
        {
            if (const auto reason = suite::testing::ToleratedAssertions::reasonFor (message); reason.isNotEmpty())
            {
                std::cerr << "  (tolerated: " << reason << ")" << std::endl;
                return;
            }

            ++assertions;
            ADD_FAILURE() << "the framework asserted: " << message;
        }
    }

    int assertions = 0;

private:
    std::mutex lock;
};
} // namespace

// One message manager for the whole run, so editors can be created and
// attachments can deliver their asynchronous updates.
int main (int argc, char** argv)
{
    // Editors render off-screen and need no display. With DISPLAY unset the
    // framework would try ":0", which may be some other process's short-lived server;
    // name one that cannot exist, so every run is headless alike.
    ::setenv ("DISPLAY", ":no-display", 0);

    ::testing::InitGoogleTest (&argc, argv);

    AssertionsFailTests assertionsFailTests;
    juce::Logger::setCurrentLogger (&assertionsFailTests);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceGui;
        result = RUN_ALL_TESTS();
        assertionsFailTests.assertions = 0;
    }
    juce::Logger::setCurrentLogger (nullptr);

    // The framework shutting down (editors and windows left behind) is no test's,
    // but it must not assert either.
    return assertionsFailTests.assertions > 0 ? 1 : result;
}

#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <vector>

// Framework assertions a test program knows to be harmless where it runs, and why.
// The test logger (TestMain.cpp) lets a report through when it names one of these
// places; every other assertion still fails the running test.
namespace suite::testing
{
struct ToleratedAssertion
{
    juce::String location; // "file.cpp:line", as the framework's report names it
    juce::String reason;
};

class ToleratedAssertions
{
public:
    static void add (const juce::String& location, const juce::String& reason)
    {
        auto& list = instance();
        const std::lock_guard<std::mutex> guard (list.lock);
        for (const auto& entry : list.entries)
            if (entry.location == location)
                return;
        list.entries.push_back ({ location, reason });
    }

    // The reason when `report` names a tolerated place; empty otherwise.
    static juce::String reasonFor (const juce::String& report)
    {
        auto& list = instance();
        const std::lock_guard<std::mutex> guard (list.lock);
        for (const auto& entry : list.entries)
            if (report.endsWith (" " + entry.location))
                return entry.reason;
        return {};
    }

private:
    static ToleratedAssertions& instance()
    {
        static ToleratedAssertions list;
        return list;
    }

    std::mutex lock;
    std::vector<ToleratedAssertion> entries;
};
} // namespace suite::testing

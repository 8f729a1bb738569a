#pragma once

#include <juce_events/juce_events.h>

// The framework's own step of its message loop. The suite builds the framework
// without modal loops, so MessageManager::runDispatchLoopUntil is not there; this
// is the function it runs.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace suite::testing
{
// Runs the message loop on the calling thread (the message thread) for at least
// `milliseconds`, delivering posted messages, asynchronous updates and timer
// callbacks, as an application's loop would between a user's actions.
inline void runMessageLoop (int milliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

// Runs the message loop until `condition` holds, checking it after every round of
// messages, for at most `limitMilliseconds`; returns whether it held. The limit is
// far above what a timer needs on a loaded machine: a test that waits for a
// timer's effect this way neither races the timer nor passes without it. Assert
// the result, so a condition that never comes fails the test:
//     ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.count > 0; })) << "the timer repaints";
template <typename Condition> bool runMessageLoopUntil (Condition&& condition, int limitMilliseconds = 5000)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto end = juce::Time::getMillisecondCounterHiRes() + limitMilliseconds;
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (condition())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (1);
    }
}
} // namespace suite::testing

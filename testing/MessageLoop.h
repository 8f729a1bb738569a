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
} // namespace suite::testing

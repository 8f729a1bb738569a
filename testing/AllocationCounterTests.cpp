#include "AllocationCounter.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <mutex>
#include <vector>

// Keeps the optimiser from eliding an allocation whose result is never used.
void* volatile escape = nullptr;

// The counter must see every way code reaches the heap, or a "no allocation"
// check proves nothing.
TEST (AllocationCounter, SeesEveryKindOfHeapAllocation)
{
    using suite::testing::ScopedAllocationCounter;

    struct Case
    {
        const char* name;
        std::function<void()> allocate;
    };

    const std::vector<Case> cases {
        { "operator new",
          []
          {
              auto* p = new int (3);
              escape = p;
              delete p;
          } },
        { "std::vector",
          []
          {
              std::vector<float> v (100);
              escape = v.data();
          } },
        { "juce::HeapBlock",
          []
          {
              juce::HeapBlock<float> block (512);
              escape = block.get();
          } },
        { "AudioBuffer::setSize",
          []
          {
              juce::AudioBuffer<float> b;
              b.setSize (2, 4096);
          } },
        { "MidiBuffer growth",
          []
          {
              juce::MidiBuffer m;
              m.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
          } },
        { "juce::String", [] { juce::String s ("a string long enough to need the heap"); } },
        { "std::realloc",
          []
          {
              auto* p = std::realloc (std::malloc (8), 4096);
              escape = p;
              std::free (p);
          } },
    };

    // Under a sanitizer the C allocator is the sanitizer's own and only operator new
    // is counted; the real-time checks of those builds see what goes through it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const juce::StringArray countedThere { "operator new", "std::vector", "juce::String" };
#endif

    for (const auto& c : cases)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (! countedThere.contains (c.name))
            continue;
#endif
        ScopedAllocationCounter counter;
        c.allocate();
        EXPECT_GT (counter.getCount(), 0u) << c.name;
    }

    ScopedAllocationCounter counter;
    float onTheStack[64] {};
    juce::FloatVectorOperations::fill (onTheStack, 1.0f, 64);
    EXPECT_EQ (counter.getCount(), 0u);
}

// The lock counter must see the locks audio code could take, and leave out only
// the ones a processor names as its own.
TEST (LockCounter, SeesMutexesAndCriticalSectionsButNotTheAllowedOnes)
{
    using suite::testing::ScopedLockCounter;
    if (! ScopedLockCounter::isActive())
        GTEST_SKIP() << "ThreadSanitizer keeps pthread_mutex_lock for itself";

    std::mutex standardMutex;
    juce::CriticalSection criticalSection, allowedSection;
    juce::SpinLock spinLock;

    {
        ScopedLockCounter counter;
        {
            const std::lock_guard<std::mutex> guard (standardMutex);
        }
        EXPECT_EQ (counter.getCount(), 1u) << "std::mutex";
        {
            const juce::ScopedLock guard (criticalSection);
        }
        EXPECT_EQ (counter.getCount(), 2u) << "juce::CriticalSection";
    }

    {
        ScopedLockCounter counter { &allowedSection };
        {
            const juce::ScopedLock guard (allowedSection);
        }
        EXPECT_EQ (counter.getCount(), 0u) << "an allowed lock";
        {
            const juce::ScopedLock guard (criticalSection);
        }
        EXPECT_EQ (counter.getCount(), 1u) << "another lock beside an allowed one";
    }

    // Spinning never sleeps in the kernel, so a spin lock is not a wait.
    ScopedLockCounter counter;
    {
        const juce::SpinLock::ScopedLockType guard (spinLock);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}

#include "AllocationCounter.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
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

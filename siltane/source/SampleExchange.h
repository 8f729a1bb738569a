#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

// Passes loaded samples from the thread that loads them to the audio thread without
// a lock, and never frees one on the audio thread or while it may still be read.
//
// One thread at a time publishes (the processor serialises loading); only the audio
// thread acquires. A published sample waits in `pending` until the audio thread takes
// it at the start of a block; the sample it replaces goes back through a small queue
// and is freed by the next publish, or when the exchange goes.
class SampleExchange
{
public:
    using Sample = juce::AudioBuffer<float>;

    SampleExchange() = default;
    ~SampleExchange()
    {
        freeRetired();
        delete pending.exchange (nullptr);
        delete current;
    }

    // Loading thread. A sample published before the audio thread took the previous
    // one replaces it; that one was never seen and is freed at once.
    void publish (std::unique_ptr<Sample> sample)
    {
        freeRetired();
        delete pending.exchange (sample.release(), std::memory_order_acq_rel);
    }

    // Loading thread: frees the samples the audio thread has let go of.
    void freeRetired()
    {
        const auto scope = retired.read (retired.getNumReady());
        scope.forEach (
            [this] (int index)
            {
                delete retiredSamples[(size_t) index];
                retiredSamples[(size_t) index] = nullptr;
            });
    }

    // Audio thread, at the start of a block: the newest published sample (null before
    // the first). The queue has room for every sample retired between two publishes;
    // should it ever be full, the switch waits for a later block.
    const Sample* acquire() noexcept
    {
        if (pending.load (std::memory_order_relaxed) == nullptr || retired.getFreeSpace() == 0)
            return current;

        auto* incoming = pending.exchange (nullptr, std::memory_order_acq_rel);
        if (incoming == nullptr)
            return current;

        if (current != nullptr)
        {
            const auto scope = retired.write (1);
            scope.forEach ([this] (int index) { retiredSamples[(size_t) index] = current; });
        }

        current = incoming;
        return current;
    }

private:
    std::atomic<Sample*> pending { nullptr };
    Sample* current = nullptr; // the audio thread's own

    static constexpr int queueSize = 8;
    juce::AbstractFifo retired { queueSize };
    std::array<Sample*, queueSize> retiredSamples {};

    JUCE_DECLARE_NON_COPYABLE (SampleExchange)
};

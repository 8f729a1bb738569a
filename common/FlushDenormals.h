#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace suite
{
// As juce::ScopedNoDenormals (denormals flushed to zero and read as zero, the
// status register as it was afterwards), inline, and without writing the register
// when the flags are set already, as a host's or a wrapper's callback leaves them.
class FlushDenormals
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    FlushDenormals() noexcept : before (_mm_getcsr())
    {
        if ((before & flags) != flags)
            _mm_setcsr (before | flags);
    }
    ~FlushDenormals()
    {
        if (_mm_getcsr() != before)
            _mm_setcsr (before);
    }

private:
    static constexpr unsigned int flags = 0x8040; // flush to zero, denormals are zero
    const unsigned int before;
#else
private:
    juce::ScopedNoDenormals scoped;
#endif
    JUCE_DECLARE_NON_COPYABLE (FlushDenormals)
};
} // namespace suite

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace suite::testing
{
// A host transport the tests can set directly.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    double ppqPosition = 0.0;
    bool playing = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppqPosition);
        info.setIsPlaying (playing);
        return info;
    }
};
} // namespace suite::testing

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

// The host's transport as an LV2 plug-in learns it: time:Position objects, which a
// host sends when something changed (Ardour 7.3: at a cycle's start after a locate,
// a tempo change or a start or stop, and at tempo-map points inside a cycle), not
// with every block. The position is therefore kept between them and moved on by the
// frames played, so the processor's play head always tells where the host is.
namespace suite::lv2
{
class Transport : public juce::AudioPlayHead
{
public:
    void prepare (LV2_URID_Map& map, double sampleRate) noexcept;

    // Takes the fields a time:Position object holds; others keep their values.
    // False for any other atom, which is left alone.
    bool read (const LV2_Atom& atom) noexcept;
    // Moves the position on by frames played at the current speed and tempo.
    void advance (std::int64_t frames) noexcept
    {
        if (known && speed != 0.0 && frames > 0)
            move (frames);
    }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    void move (std::int64_t frames) noexcept;

    double sampleRate = 48000.0;
    bool known = false; // no position until the host has sent one
    double bar = 0.0, barBeat = 0.0, beatsPerBar = 4.0, beatUnit = 4.0;
    double bpm = 120.0, speed = 0.0;
    double frame = 0.0;

    LV2_URID position = 0, barKey = 0, barBeatKey = 0, beatKey = 0, beatUnitKey = 0, beatsPerBarKey = 0, bpmKey = 0,
             speedKey = 0, frameKey = 0;
    LV2_URID atomObject = 0, atomBlank = 0, atomInt = 0, atomLong = 0, atomFloat = 0, atomDouble = 0;
};
} // namespace suite::lv2

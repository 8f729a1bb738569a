/*
 * Applies a block's events in order, later ones overriding earlier ones; their sample positions
 * are ignored.
 */
#include "MidiHandler.h"

#include "Oscillator.h"

#include <cmath>

void MidiHandler::process (const juce::MidiBuffer& midiMessages, Oscillator& oscillator) const noexcept
{
    const auto holding = isHolding();

    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes <= 0)
            continue;

        const auto* bytes = metadata.data;
        const auto status = bytes[0] & 0xf0;
        const auto data1 = metadata.numBytes > 1 ? bytes[1] : 0;
        const auto data2 = metadata.numBytes > 2 ? bytes[2] : 0;

        // The mask drops the channel; a note-on with velocity 0 counts as a release.
        if ((status == 0x90 && data2 != 0) || status == 0xe0)
        {
            oscillator.setActive (true);

            // Note 69 gives 440 Hz, note 81 gives 880 Hz.
            const auto frequency = (float) (440.0 * std::pow (2.0, (data1 - 69) / 12.0));
            // At or above half the sample rate, the previous target stays.
            if (sampleRate * 0.5 > frequency)
                oscillator.setFrequencyTarget (frequency);
        }
        else if (! holding)
        {
            oscillator.setActive (false);
        }
    }
}

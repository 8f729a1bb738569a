/*
 * Repaints on a timer and reads every registered position afresh through its pointer, so each
 * atomic must stay alive until its slot is set to null or the meter is gone.
 */
#include "Meter.h"

Meter::Meter()
{
    startTimer (refreshMilliseconds);
}

Meter::~Meter()
{
    stopTimer();
}

void Meter::setPosition (int voice, int grain, const std::atomic<float>* position) noexcept
{
    jassert (juce::isPositiveAndBelow (voice, numVoices) && juce::isPositiveAndBelow (grain, numGrains));
    positions[voice][grain] = position;
}

void Meter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    for (auto& voice : positions)
        for (const auto* position : voice)
            if (position != nullptr)
            {
                g.setColour (juce::Colour (markerColour));
                // Relaxed order is enough, as each marker depends on one value alone.
                g.fillRect (
                    juce::Rectangle<float> (width * position->load (std::memory_order_relaxed), 0.0f, 1.0f, height));
            }
}

#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

// What a parameter move does to the sound, measured as an engineer listens for a
// click: the processor plays a steady signal, the parameter moves from one value to
// another, either at once between two blocks (a host's automation in steps, a preset,
// a click on a switch) or in a ramp of small steps, and the output is compared with
// its own steady state.
//
// - The step ratio: the largest sample-to-sample step in the 200 ms after the move,
//   over the largest one in the steady signal before it and after it (1.0: the move
//   adds no step of its own; a click stands far above).
// - The high peak: the output's peak after the move, high-passed at 4 kHz (fourth
//   order), in dBFS; a click's broadband energy shows there over a low tone.
namespace suite::testing
{
struct MoveMeasurement
{
    double stepRatio = 0.0;
    double highPeakDecibels = -300.0;
};

struct MoveSettings
{
    double sampleRate = 48000.0;
    int blockSize = 256;
    double settleSeconds = 0.5; // before the move, and again after it
    double rampSeconds = 0.0;   // 0: a jump between two blocks
    int rampBlockSize = 32;     // the blocks a ramp is played in, one step each
    int heldNote = -1;          // for an instrument: a note held from the first frame
};

// The processor is prepared here; `prepare`, when given, runs first (to set the rest
// of its parameters). The input: sample n of channel ch.
inline MoveMeasurement measureMove (juce::AudioProcessor& processor, const juce::String& parameterId, float from,
                                    float to, const std::function<float (int ch, int n)>& input,
                                    const MoveSettings& settings = {})
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (
        [&]() -> juce::AudioProcessorParameter*
        {
            for (auto* p : processor.getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
                    withId && withId->paramID == parameterId)
                    return p;
            return nullptr;
        }());
    jassert (parameter != nullptr);
    if (parameter == nullptr)
        return {};

    auto setValue = [parameter] (float value) { parameter->setValueNotifyingHost (parameter->convertTo0to1 (value)); };

    setValue (from);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);

    const auto numChannels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    const auto settle = (int) (settings.settleSeconds * settings.sampleRate);
    const auto rampLength = (int) (settings.rampSeconds * settings.sampleRate);
    const auto moveAt = settle - settle % settings.blockSize;
    const auto total = moveAt + rampLength + settle;

    std::vector<std::vector<float>> output ((size_t) numChannels, std::vector<float> ((size_t) total));
    juce::AudioBuffer<float> block (numChannels, settings.blockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < total;)
    {
        const auto ramping = done >= moveAt && done < moveAt + rampLength;
        const auto length = juce::jmin (total - done, ramping ? settings.rampBlockSize : settings.blockSize,
                                        done < moveAt ? moveAt - done : total - done);
        if (done == moveAt && rampLength == 0)
            setValue (to);
        if (ramping)
            setValue (from + (to - from) * (float) (done - moveAt + length) / (float) rampLength);

        block.setSize (numChannels, length, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                block.setSample (ch, i, ch < processor.getTotalNumInputChannels() ? input (ch, done + i) : 0.0f);
        midi.clear();
        if (done == 0 && settings.heldNote >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, settings.heldNote, 0.8f), 0);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                output[(size_t) ch][(size_t) (done + i)] = block.getSample (ch, i);
        done += length;
    }

    // The largest step in a stretch of every channel.
    auto largestStep = [&] (int start, int end)
    {
        double largest = 0.0;
        for (const auto& channel : output)
            for (int n = juce::jmax (1, start); n < end; ++n)
                largest = juce::jmax (largest, (double) std::abs (channel[(size_t) n] - channel[(size_t) n - 1]));
        return largest;
    };

    const auto after = (int) (0.2 * settings.sampleRate);
    const auto steady = juce::jmax (largestStep (moveAt / 2, moveAt), largestStep (total - settle / 2, total));

    MoveMeasurement result;
    result.stepRatio =
        steady > 0.0 ? largestStep (moveAt, juce::jmin (total, moveAt + rampLength + after)) / steady : 0.0;

    // Two high-pass sections at 4 kHz, Butterworth's fourth order.
    double highPeak = 0.0;
    for (const auto& channel : output)
    {
        struct Section
        {
            double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        };
        std::vector<Section> sections;
        for (const auto q : { 0.5411961, 1.3065630 })
        {
            const auto w = juce::MathConstants<double>::twoPi * 4000.0 / settings.sampleRate;
            const auto alpha = std::sin (w) / (2.0 * q), cosw = std::cos (w), a0 = 1.0 + alpha;
            sections.push_back ({ (1.0 + cosw) / 2.0 / a0, -(1.0 + cosw) / a0, (1.0 + cosw) / 2.0 / a0,
                                  -2.0 * cosw / a0, (1.0 - alpha) / a0 });
        }
        for (int n = 0; n < total; ++n)
        {
            auto x = (double) channel[(size_t) n];
            for (auto& s : sections)
            {
                const auto y = s.b0 * x + s.z1;
                s.z1 = s.b1 * x - s.a1 * y + s.z2;
                s.z2 = s.b2 * x - s.a2 * y;
                x = y;
            }
            if (n >= moveAt)
                highPeak = juce::jmax (highPeak, std::abs (x));
        }
    }
    result.highPeakDecibels = juce::Decibels::gainToDecibels (highPeak, -300.0);
    return result;
}

// One row of a move table, printed and checked: the jump adds no step of its own
// (a step ratio of 1.5 at most, or within a tenth of the ramp's where the ramp's own
// steps are larger: a move that sweeps a filter across the tone passes levels above
// both ends), and what it puts above 4 kHz is within 10 dB of what the ramp puts
// there. A switch has no ramp: its jump alone.
inline void expectNoClick (const juce::String& name, const MoveMeasurement& jump, const MoveMeasurement* ramp = nullptr)
{
    SCOPED_TRACE (name.toStdString());
    std::cout << name << ": step ratio " << jump.stepRatio << ", high peak " << jump.highPeakDecibels << " dBFS";
    if (ramp == nullptr)
    {
        std::cout << "\n";
        EXPECT_LE (jump.stepRatio, 1.5);
        return;
    }
    std::cout << " (50 ms ramp: " << ramp->stepRatio << ", " << ramp->highPeakDecibels << " dBFS)\n";
    EXPECT_LE (jump.stepRatio, juce::jmax (1.5, 1.1 * ramp->stepRatio));
    EXPECT_LE (jump.highPeakDecibels, ramp->highPeakDecibels + 10.0);
}

// One row of a table of moves: the parameter, where it moves from and to, whether it
// is a switch (no ramp), and the other settings made before.
template <typename Id> struct Move
{
    Id id;
    float from, to;
    bool isSwitch;
    std::vector<std::pair<Id, float>> setting;
};

// Every row of a table of moves: `measure (move, rampSeconds)` plays one, `nameOf
// (move)` names it, and `move.isSwitch` says it has no ramp.
template <typename Moves, typename NameOf, typename Measure>
void expectNoMoveClicks (const Moves& moves, NameOf&& nameOf, Measure&& measure)
{
    for (const auto& move : moves)
    {
        const auto jump = measure (move, 0.0);
        if (move.isSwitch)
        {
            expectNoClick (nameOf (move), jump);
            continue;
        }
        const auto ramp = measure (move, 0.05);
        expectNoClick (nameOf (move), jump, &ramp);
    }
}

// A sine of `amplitude` at `frequency` on every channel, at `sampleRate`.
inline std::function<float (int, int)> sineInput (double frequency, float amplitude, double sampleRate = 48000.0)
{
    return [=] (int, int n)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * n / sampleRate); };
}
} // namespace suite::testing

#include "PhaseOscillator.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
inline double stepPhase (double phase, double step) noexcept
{
    const auto y = phase + step;
    return y - std::trunc (y);
}

inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits (std::uint64_t bits) noexcept
{
    double x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

} // namespace

void PhaseOscillator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    phaseOffset.reset (newSampleRate, 0.04);
    modulationDepth.reset (newSampleRate, 0.04);

    // Until the LFO runs fast enough for its own cutoff the filter smooths at the
    // lowest one, which keeps the waveform of a slow LFO and only softens its jumps.
    updateSmoothingFilter (lowestSmoothingCutoff);
    smoothingFilter.v1 = smoothingFilter.v2 = 0.0f;

    updateStep();
}

void PhaseOscillator::setFrequency (double newFrequency)
{
    frequency = newFrequency;

    const auto cutoff = 10.0 * newFrequency;
    if (cutoff > lowestSmoothingCutoff && cutoff <= sampleRate * 0.5)
        updateSmoothingFilter (cutoff);

    updateStep();
}

void PhaseOscillator::updateSmoothingFilter (double cutoff)
{
    if (cutoff > sampleRate * 0.5)
        return;

    coefficients = juce::IIRCoefficients::makeLowPass (sampleRate, cutoff, (double) 0.707f);
    std::copy (std::begin (coefficients.coefficients), std::end (coefficients.coefficients), smoothingFilter.c);
}

void PhaseOscillator::updateStep() noexcept
{
    phaseStep = frequency / sampleRate;

    // A whole number of samples between two held values, at least one; an LFO slow
    // enough to need more than an int can count holds for as long as one can.
    const auto samplesPerCycle = std::round (sampleRate / frequency);
    if (! (samplesPerCycle >= 1.0))
        holdLength = samplesPerCycle < 1.0 ? 1 : std::numeric_limits<int>::max();
    else
        holdLength = samplesPerCycle >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                                 : (int) samplesPerCycle;
}

void PhaseOscillator::render (int shape, Cycle state, double* out, int numSamples) const noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        out[i] = shapeAt (shape, state.phase, state);
        stepCycle (state);
    }
}

double PhaseOscillator::shapeAt (int shape, double p, Cycle& state) const noexcept
{
    switch (shape)
    {
        case 0: return amplitude * std::sin (juce::MathConstants<double>::twoPi * p);
        case 1: return amplitude * (4.0 * std::abs (p - 0.5) - 1.0);
        case 2: return amplitude * (2.0 * p - 1.0);
        case 3: return amplitude * (1.0 - 2.0 * p);
        case 4: return p > 0.5 ? 1.0 : (p < 0.5 ? -1.0 : 0.0);
        case 5:
            if (state.holdCounter + 1 >= holdLength)
                state.heldValue = state.random.nextDouble() * 2.0 - 1.0;
            return state.heldValue;
        case 6: return amplitude * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * p));
        default: return 0.0;
    }
}

// The counter runs whatever the waveform, so switching to sample and hold picks up
// the count where it stands.
void PhaseOscillator::stepCycle (Cycle& state) const noexcept
{
    state.holdCounter =
        state.holdCounter + 1 < holdLength ? state.holdCounter + 1 : (state.holdCounter + 1) % holdLength;
    state.phase = stepPhase (state.phase, phaseStep);
}

double PhaseOscillator::nextSample (bool useInput, double input) noexcept
{
    const auto offset = phaseOffset.getNextValue();
    const auto depth = modulationDepth.getNextValue();

    const auto x = cycle.phase + offset + (useInput ? (input + 1.0) * depth * 0.5 : 0.0);
    const auto output = waveformAt (x - std::trunc (x), cycle);
    stepCycle (cycle);
    return output;
}

void PhaseOscillator::process (juce::AudioBuffer<double>& buffer, int numSamples, const double* modulation) noexcept
{
    auto* out = buffer.getWritePointer (outputChannel);

    // An LFO, its phase neither offset nor modulated: the phases first, one after the
    // other, then the waveform of all of them at once.
    const auto plain = modulation == nullptr && ! phaseOffset.isSmoothing() && ! modulationDepth.isSmoothing() &&
                       phaseOffset.getCurrentValue() == 0.0 && modulationDepth.getCurrentValue() == 0.0 &&
                       waveform >= 0 && waveform <= 4 && phaseStep >= 0.0 && phaseStep < 1.0;
    if (plain && numSamples > 0)
    {
        const auto phase = fillPhases (cycle.phase, phaseStep, out, numSamples);
        advanceHold (cycle, numSamples);
        cycle.phase = phase;

        switch (waveform)
        {
            case 0:
                for (int i = 0; i < numSamples; ++i)
                    out[i] = amplitude * sineOfCycle (out[i]);
                break;
            case 1:
                for (int i = 0; i < numSamples; ++i)
                    out[i] = amplitude * (4.0 * std::abs (out[i] - 0.5) - 1.0);
                break;
            case 2:
                for (int i = 0; i < numSamples; ++i)
                    out[i] = amplitude * (2.0 * out[i] - 1.0);
                break;
            case 3:
                for (int i = 0; i < numSamples; ++i)
                    out[i] = amplitude * (1.0 - 2.0 * out[i]);
                break;
            default:
                for (int i = 0; i < numSamples; ++i)
                    out[i] = out[i] > 0.5 ? 1.0 : (out[i] < 0.5 ? -1.0 : 0.0);
                break;
        }
        return;
    }

    if (modulation != nullptr)
        for (int i = 0; i < numSamples; ++i)
            out[i] = nextSample (true, modulation[i]);
    else
        for (int i = 0; i < numSamples; ++i)
            out[i] = nextSample (false, 0.0);
}

double PhaseOscillator::advancePhase (double phase, double step, juce::int64 numSamples) noexcept
{
    if (numSamples <= 0)
        return phase;

    // Strides pay only for small steps from a phase in its range; anything else goes
    // one step at a time.
    if (! (step > 0.0 && step < 0.25 && phase >= 0.0 && phase < 1.0))
    {
        for (juce::int64 i = 0; i < numSamples; ++i)
            phase = stepPhase (phase, step);
        return phase;
    }

    // Within one binade of the phase, [2^e, 2^(e+1)), every double is a whole multiple
    // k of the spacing u = 2^(e−52), and k·u + step lies within half a spacing of
    // (k + r)·u, r = step / u (exact: u is a power of two). Unless r ends in exactly
    // one half (a tie, which rounds to even and so depends on k), every step inside
    // the binade therefore adds the same whole number d = round (r) to k, for as long
    // as the sum stays below the binade's top, which in the highest binade is the
    // wrap at 1. Those steps are one integer addition; the step that crosses into
    // the next binade, and everything near the top, below the normal range or at a
    // tie, moves one real step at a time.
    constexpr std::uint64_t mantissa = (std::uint64_t (1) << 52) - 1;
    constexpr std::uint64_t hidden = std::uint64_t (1) << 52;
    constexpr std::int64_t top = std::int64_t (1) << 53;
    constexpr double rounder = 4503599627370496.0; // 2^52: r + 2^52 − 2^52 rounds r, below 2^51

    while (numSamples > 0)
    {
        const auto bits = bitsOf (phase);
        const auto exponent = bits >> 52; // the phase is not negative: no sign bit
        if (exponent > 52)
        {
            const auto spacing = fromBits ((exponent - 52) << 52);
            const auto r = step / spacing;
            if (r < rounder / 2)
            {
                const auto d = (std::int64_t) ((r + rounder) - rounder);
                if (d == 0 && std::abs (r) < 0.5)
                    return phase; // the step is lost in this binade's rounding: the phase stands

                const auto k = (std::int64_t) ((bits & mantissa) | hidden);
                const auto strides = d > 0 && std::abs (r - (double) d) != 0.5
                                         ? std::min<std::int64_t> ((top - 1 - k) / d, numSamples)
                                         : 0;
                if (strides > 0)
                {
                    phase = fromBits ((bits & ~mantissa) | ((std::uint64_t) (k + strides * d) & mantissa));
                    numSamples -= strides;
                    continue;
                }
            }
        }

        phase = stepPhase (phase, step);
        --numSamples;
    }
    return phase;
}

double PhaseOscillator::fillPhases (double phase, double step, double* phases, int numSamples) noexcept
{
    // As in advancePhase: inside a binade, away from ties, every step adds the same
    // d spacings, so the phases there are the first plus j · d spacings, each exact
    // and none waiting for the one before.
    constexpr std::uint64_t mantissa = (std::uint64_t (1) << 52) - 1;
    constexpr std::uint64_t hidden = std::uint64_t (1) << 52;
    constexpr std::int64_t top = std::int64_t (1) << 53;
    constexpr double rounder = 4503599627370496.0; // 2^52

    int i = 0;
    const auto strides = step > 0.0 && step < 0.25 && phase >= 0.0 && phase < 1.0;
    while (i < numSamples)
    {
        if (strides)
        {
            const auto bits = bitsOf (phase);
            const auto exponent = bits >> 52;
            if (exponent > 52)
            {
                const auto spacing = fromBits ((exponent - 52) << 52);
                const auto r = step / spacing;
                if (r < rounder / 2)
                {
                    const auto d = (std::int64_t) ((r + rounder) - rounder);
                    if (d == 0 && std::abs (r) < 0.5)
                    {
                        // The step is lost in this binade's rounding: the phase stands.
                        std::fill (phases + i, phases + numSamples, phase);
                        return phase;
                    }

                    const auto k = (std::int64_t) ((bits & mantissa) | hidden);
                    const auto run = d > 0 && std::abs (r - (double) d) != 0.5
                                         ? (int) std::min<std::int64_t> ((top - 1 - k) / d, numSamples - i)
                                         : 0;
                    if (run > 0)
                    {
                        const auto stride = (double) d * spacing;
                        auto* out = phases + i;
                        for (int j = 0; j < run; ++j)
                            out[j] = phase + (double) j * stride;
                        phase += (double) run * stride;
                        i += run;
                        continue;
                    }
                }
            }
        }

        phases[i++] = phase;
        phase = stepPhase (phase, step);
    }
    return phase;
}

void PhaseOscillator::advanceCycle (Cycle& state, juce::int64 numSamples) const noexcept
{
    if (numSamples <= 0)
        return;

    advanceHold (state, numSamples);
    state.phase = advancePhase (state.phase, phaseStep, numSamples);
}

void PhaseOscillator::drawHeld (Cycle& state, juce::int64 numSamples) const noexcept
{
    // A new value at every sample whose count reaches the hold length, drawn in
    // order; the samples between only count.
    for (auto remaining = numSamples; remaining > 0;)
    {
        if (state.holdCounter + 1 >= holdLength)
        {
            state.heldValue = state.random.nextDouble() * 2.0 - 1.0;
            state.holdCounter = (state.holdCounter + 1) % holdLength;
            --remaining;
            continue;
        }

        const auto quiet = std::min (remaining, (juce::int64) holdLength - 1 - state.holdCounter);
        state.holdCounter += (int) quiet;
        remaining -= quiet;
    }
}

void PhaseOscillator::advance (juce::int64 numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // A glide ends within a second: as many steps as an int counts see it out.
    advanceGlides ((int) std::min (numSamples, (juce::int64) std::numeric_limits<int>::max()));
    advanceCycle (cycle, numSamples);
}

void PhaseOscillator::stepGlides (int numSamples) noexcept
{
    // One step at a time, as their rounding would.
    for (int i = 0; i < numSamples && phaseOffset.isSmoothing(); ++i)
        phaseOffset.getNextValue();
    for (int i = 0; i < numSamples && modulationDepth.isSmoothing(); ++i)
        modulationDepth.getNextValue();
}

void PhaseOscillator::smooth (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    if (frequency == 0.0)
        return;

    auto* samples = buffer.getWritePointer (0);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = (double) smoothingFilter.process ((float) samples[i]);
}

void PhaseOscillator::advanceSmoothed (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Without a frequency nothing is smoothed.
    if (frequency == 0.0)
    {
        advance (numSamples);
        return;
    }

    // With the phase neither offset nor modulated, the waveforms that are smoothed
    // are worked out from the phase alone, in loops of their own.
    const auto plain = ! phaseOffset.isSmoothing() && ! modulationDepth.isSmoothing() &&
                       phaseOffset.getCurrentValue() == 0.0 && modulationDepth.getCurrentValue() == 0.0;
    if (! plain || waveform < 2 || waveform > 5 || ! (phaseStep >= 0.0 && phaseStep < 1.0))
    {
        for (int i = 0; i < numSamples; ++i)
            smoothingFilter.process ((float) nextSample (false, 0.0));
        return;
    }

    auto filter = smoothingFilter;
    auto phase = cycle.phase;
    const auto step = phaseStep;
    const auto next = [step] (double p)
    {
        const auto y = p + step;
        return y - (double) (juce::int64) y;
    };

    switch (waveform)
    {
        case 2:
            for (int i = 0; i < numSamples; ++i, phase = next (phase))
                filter.process ((float) (amplitude * (2.0 * phase - 1.0)));
            break;
        case 3:
            for (int i = 0; i < numSamples; ++i, phase = next (phase))
                filter.process ((float) (amplitude * (1.0 - 2.0 * phase)));
            break;
        case 4:
            for (int i = 0; i < numSamples; ++i, phase = next (phase))
                filter.process (phase > 0.5 ? 1.0f : (phase < 0.5 ? -1.0f : 0.0f));
            break;
        default:
        {
            // Sample and hold: a constant between draws.
            auto held = (float) cycle.heldValue;
            for (int i = 0; i < numSamples;)
            {
                if (cycle.holdCounter + 1 >= holdLength)
                {
                    cycle.heldValue = cycle.random.nextDouble() * 2.0 - 1.0;
                    held = (float) cycle.heldValue;
                    filter.process (held);
                    cycle.holdCounter = (cycle.holdCounter + 1) % holdLength;
                    ++i;
                    continue;
                }

                const auto quiet =
                    (int) std::min ((juce::int64) (numSamples - i), (juce::int64) holdLength - 1 - cycle.holdCounter);
                for (int j = 0; j < quiet; ++j)
                    filter.process (held);
                cycle.holdCounter += quiet;
                i += quiet;
            }
            phase = advancePhase (phase, step, numSamples);
            break;
        }
    }

    if (waveform != 5)
        advanceHold (cycle, numSamples);
    cycle.phase = phase;
    smoothingFilter = filter;
}

bool PhaseOscillator::movesInStepWith (const PhaseOscillator& other) const noexcept
{
    const auto settledAlike = [] (const juce::SmoothedValue<double>& a, const juce::SmoothedValue<double>& b)
    { return ! a.isSmoothing() && ! b.isSmoothing() && a.getCurrentValue() == b.getCurrentValue(); };
    const auto& f = smoothingFilter;
    const auto& g = other.smoothingFilter;

    return waveform != 5 && waveform == other.waveform && sampleRate == other.sampleRate &&
           frequency == other.frequency && phaseStep == other.phaseStep && holdLength == other.holdLength &&
           amplitude == other.amplitude && cycle.phase == other.cycle.phase &&
           cycle.holdCounter == other.cycle.holdCounter && settledAlike (phaseOffset, other.phaseOffset) &&
           settledAlike (modulationDepth, other.modulationDepth) && std::memcmp (f.c, g.c, sizeof (f.c)) == 0 &&
           std::memcmp (&f.v1, &g.v1, sizeof (f.v1)) == 0 && std::memcmp (&f.v2, &g.v2, sizeof (f.v2)) == 0;
}

void PhaseOscillator::followMovementOf (const PhaseOscillator& other) noexcept
{
    cycle.phase = other.cycle.phase;
    cycle.holdCounter = other.cycle.holdCounter;
    phaseOffset = other.phaseOffset;
    modulationDepth = other.modulationDepth;
    smoothingFilter.v1 = other.smoothingFilter.v1;
    smoothingFilter.v2 = other.smoothingFilter.v2;
}

bool PhaseOscillator::movesOnHeldValues() const noexcept
{
    return waveform == 5 && frequency != 0.0 && ! phaseOffset.isSmoothing() && ! modulationDepth.isSmoothing() &&
           phaseOffset.getCurrentValue() == 0.0 && modulationDepth.getCurrentValue() == 0.0 && phaseStep >= 0.0 &&
           phaseStep < 1.0;
}

void PhaseOscillator::advanceHeldTogether (PhaseOscillator* const* oscillators, int count, int numSamples) noexcept
{
    using Lanes = juce::dsp::SIMDRegister<float>;
    constexpr auto width = (int) Lanes::SIMDNumElements;
    constexpr int maxGroups = 4;
    if (numSamples <= 0 || count <= 0)
        return;

    if (count > maxGroups * width)
    {
        advanceHeldTogether (oscillators, maxGroups * width, numSamples);
        advanceHeldTogether (oscillators + maxGroups * width, count - maxGroups * width, numSamples);
        return;
    }

    // Lanes beyond the oscillators given repeat the first one's and are thrown away.
    struct Group
    {
        Lanes c0, c1, c2, c3, c4, state1, state2, in;
        // c0, c1 and c2 times the held input: the same products for as long as it holds.
        Lanes inC0, inC1, inC2;

        void hold (Lanes value) noexcept
        {
            in = value;
            inC0 = c0 * in;
            inC1 = c1 * in;
            inC2 = c2 * in;
        }
    };

    const auto groups = (count + width - 1) / width;
    Group group[maxGroups];
    PhaseOscillator* lane[maxGroups * width] {};
    int counter[maxGroups * width] {}, length[maxGroups * width] {};

    for (int g = 0; g < groups; ++g)
    {
        alignas (16) float c[5][width], v1[width], v2[width], held[width];
        for (int l = 0; l < width; ++l)
        {
            const auto index = g * width + l;
            auto& o = *(lane[index] = oscillators[index < count ? index : 0]);
            for (int k = 0; k < 5; ++k)
                c[k][l] = o.smoothingFilter.c[k];
            v1[l] = o.smoothingFilter.v1;
            v2[l] = o.smoothingFilter.v2;
            held[l] = (float) o.cycle.heldValue;
            counter[index] = o.cycle.holdCounter;
            length[index] = o.holdLength;
        }

        auto& each = group[g];
        each.c0 = Lanes::fromRawArray (c[0]);
        each.c1 = Lanes::fromRawArray (c[1]);
        each.c2 = Lanes::fromRawArray (c[2]);
        each.c3 = Lanes::fromRawArray (c[3]);
        each.c4 = Lanes::fromRawArray (c[4]);
        each.state1 = Lanes::fromRawArray (v1);
        each.state2 = Lanes::fromRawArray (v2);
        each.hold (Lanes::fromRawArray (held));
    }

    // SmoothingFilter::process, lane by lane: |out| ≤ 1e-8 (or NaN) is snapped to 0,
    // the same test as out < −1e-8 || out > 1e-8.
    const auto magnitude = juce::dsp::SIMDRegister<juce::uint32>::expand (0x7fffffffu);
    const auto threshold = Lanes::expand (1.0e-8f);
    const auto step = [&] (Group& each)
    {
        auto out = each.inC0 + each.state1;
        out = out & Lanes::greaterThan (out & magnitude, threshold);
        each.state1 = each.inC1 - each.c3 * out + each.state2;
        each.state2 = each.inC2 - each.c4 * out;
    };

    // One group at a time, its state in registers through each stretch between draws.
    for (int g = 0; g < groups; ++g)
    {
        auto each = group[g];
        const auto first = g * width;
        const auto used = juce::jmin (width, count - first);

        for (int i = 0; i < numSamples;)
        {
            // Until the next draw in any lane every lane holds its value.
            auto quiet = numSamples - i;
            for (int l = 0; l < used; ++l)
                quiet = juce::jmin (quiet, length[first + l] - 1 - counter[first + l]);

            if (quiet > 0)
            {
#pragma GCC unroll 4
                for (int j = 0; j < quiet; ++j)
                    step (each);
                for (int l = 0; l < used; ++l)
                    counter[first + l] += quiet;
                i += quiet;
                continue;
            }

            auto in = each.in;
            for (int l = 0; l < used; ++l)
            {
                const auto index = first + l;
                if (counter[index] + 1 >= length[index])
                {
                    auto& state = lane[index]->cycle;
                    state.heldValue = state.random.nextDouble() * 2.0 - 1.0;
                    in.set ((size_t) l, (float) state.heldValue);
                    counter[index] = (counter[index] + 1) % length[index];
                }
                else
                {
                    ++counter[index];
                }
            }
            each.hold (in);
            step (each);
            ++i;
        }
        group[g] = each;
    }

    for (int index = 0; index < count; ++index)
    {
        auto& o = *lane[index];
        const auto& each = group[index / width];
        o.smoothingFilter.v1 = each.state1.get ((size_t) (index % width));
        o.smoothingFilter.v2 = each.state2.get ((size_t) (index % width));
        o.cycle.holdCounter = counter[index];
        o.cycle.phase = advancePhase (o.cycle.phase, o.phaseStep, numSamples);
    }
}

/*
 * Turns the JACK transport's bars, beats and ticks into the quarter-note position a processor
 * reads in its block. The device callbacks publish the client and the sample rate through two
 * atomics, which getPosition() loads without a lock. Unusable bars and beats give no position at
 * all, not a partial one.
 */
#include "JackTransportPlayHead.h"

#include "JackDeviceClient.h"

#include <cmath>
#include <jack/transport.h>

JackTransportPlayHead::JackTransportPlayHead (juce::AudioDeviceManager& manager, const JackCycle& jackCycle)
    : DeviceListener (manager), cycle (jackCycle)
{
    // Called here, not in the base's constructor: by now the atomics exist and virtual calls reach
    // this class's overrides.
    startListening();
}

JackTransportPlayHead::~JackTransportPlayHead()
{
    // Waits for a cycle that may still be reading the transport.
    stopListening();
}

void JackTransportPlayHead::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The rate goes first: the release store of the client publishes it, so a reader that acquires
    // this client also sees its rate.
    sampleRate.store (device != nullptr ? device->getCurrentSampleRate() : 0.0, std::memory_order_relaxed);
    client.store (device != nullptr ? suite::jack_device::clientOf (*device) : nullptr, std::memory_order_release);
}

void JackTransportPlayHead::audioDeviceStopped()
{
    client.store (nullptr, std::memory_order_release);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> JackTransportPlayHead::getPosition() const
{
    auto* jackClient = client.load (std::memory_order_acquire);
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    // Written as a negation so that a NaN rate is refused too; the rate divides below.
    if (jackClient == nullptr || ! (rate > 0.0))
        return {};

    jack_position_t position {};
    const auto state = jack_transport_query (jackClient, &position);

    // Bars and beats come only from a timebase master; what another client wrote there
    // is checked before it reaches the processor.
    const auto finitePositive = [] (double x) { return std::isfinite (x) && x > 0.0; };
    if ((position.valid & JackPositionBBT) == 0 || position.bar < 1 || position.beat < 1 ||
        ! finitePositive (position.beats_per_bar) || ! finitePositive (position.beat_type) ||
        ! finitePositive (position.ticks_per_beat) || ! finitePositive (position.beats_per_minute) ||
        ! std::isfinite (position.tick))
        return {};

    const auto rolling = state == JackTransportRolling;
    // In 6/8 at 180 eighths a minute, bar 3, beat 4, tick 0: a beat is 0.5 quarters, the tempo 90,
    // the bar starts at 2 * 6 * 0.5 = 6 and the beat adds 1.5, giving 7.5.
    const auto quartersPerBeat = 4.0 / (double) position.beat_type;
    const auto quarterTempo = position.beats_per_minute * quartersPerBeat;
    const auto barStart = (double) (position.bar - 1) * (double) position.beats_per_bar * quartersPerBeat;
    const auto inBar = ((double) (position.beat - 1) + position.tick / position.ticks_per_beat) * quartersPerBeat;

    // The transport gives the cycle's start; a block later in the cycle is that far on.
    const auto offset = rolling ? cycle.currentBlockStart (jackClient) : 0u;
    // Widened before adding, so a frame near the 32-bit limit does not wrap.
    const auto frame = (juce::int64) position.frame + (juce::int64) offset;
    const auto ppq = barStart + inBar + (double) offset / rate * quarterTempo / 60.0;

    PositionInfo info;
    info.setIsPlaying (rolling);
    info.setBpm (quarterTempo);
    info.setTimeSignature (
        TimeSignature { (int) std::lround (position.beats_per_bar), (int) std::lround (position.beat_type) });
    info.setBarCount ((juce::int64) position.bar - 1);
    info.setPpqPositionOfLastBarStart (barStart);
    info.setPpqPosition (ppq);
    info.setTimeInSamples (frame);
    info.setTimeInSeconds ((double) frame / rate);
    return info;
}

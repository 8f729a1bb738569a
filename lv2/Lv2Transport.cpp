/*
 * Decodes the host's position objects into bar, beat, tempo, speed and frame, moves these on
 * between objects, and hands them to the processor as a JUCE position. The URIs must be mapped by
 * prepare before read can recognise an atom. Bars and beats are kept in the meter's own beat unit
 * and turned into quarter notes only when the position is asked for.
 */
#include "Lv2Transport.h"

// The LV2 utilities' macros trip the compiler's parentheses warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/time/time.h>

#include <cmath>

namespace suite::lv2
{
void Transport::prepare (LV2_URID_Map& map, double rate) noexcept
{
    const auto urid = [&] (const char* uri) { return map.map (map.handle, uri); };
    sampleRate = rate;
    position = urid (LV2_TIME__Position);
    barKey = urid (LV2_TIME__bar);
    barBeatKey = urid (LV2_TIME__barBeat);
    beatKey = urid (LV2_TIME__beat);
    beatUnitKey = urid (LV2_TIME__beatUnit);
    beatsPerBarKey = urid (LV2_TIME__beatsPerBar);
    bpmKey = urid (LV2_TIME__beatsPerMinute);
    speedKey = urid (LV2_TIME__speed);
    frameKey = urid (LV2_TIME__frame);
    atomObject = urid (LV2_ATOM__Object);
    atomBlank = urid (LV2_ATOM__Blank);
    atomInt = urid (LV2_ATOM__Int);
    atomLong = urid (LV2_ATOM__Long);
    atomFloat = urid (LV2_ATOM__Float);
    atomDouble = urid (LV2_ATOM__Double);
}

bool Transport::read (const LV2_Atom& atom) noexcept
{
    // The size is checked before the cast, as a shorter atom would have no complete otype to read.
    // Blank is the older atom type for the same object layout.
    if ((atom.type != atomObject && atom.type != atomBlank) || atom.size < sizeof (LV2_Atom_Object_Body))
        return false;
    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (atom);
    if (object.body.otype != position)
        return false;

    const LV2_Atom *barAtom = nullptr, *barBeatAtom = nullptr, *beatAtom = nullptr, *unitAtom = nullptr,
                   *perBarAtom = nullptr, *bpmAtom = nullptr, *speedAtom = nullptr, *frameAtom = nullptr;
    // A key of 0 ends this list, so the keys have to be mapped by now. Fields the object lacks
    // leave their pointers null.
    lv2_atom_object_get (&object, barKey, &barAtom, barBeatKey, &barBeatAtom, beatKey, &beatAtom, beatUnitKey,
                         &unitAtom, beatsPerBarKey, &perBarAtom, bpmKey, &bpmAtom, speedKey, &speedAtom, frameKey,
                         &frameAtom, 0);

    // Any numeric atom, as hosts differ in the types they send.
    const auto number = [this] (const LV2_Atom* field, double& value)
    {
        // False for a missing field, a non-numeric one, a NaN or an infinity. The value may
        // already be overwritten by then, so it counts only when the result is true.
        if (field == nullptr)
            return false;
        if (field->type == atomFloat)
            value = (double) reinterpret_cast<const LV2_Atom_Float*> (field)->body;
        else if (field->type == atomDouble)
            value = reinterpret_cast<const LV2_Atom_Double*> (field)->body;
        else if (field->type == atomInt)
            value = (double) reinterpret_cast<const LV2_Atom_Int*> (field)->body;
        else if (field->type == atomLong)
            value = (double) reinterpret_cast<const LV2_Atom_Long*> (field)->body;
        else
            return false;
        return std::isfinite (value);
    };

    double value = 0.0;
    // The meter is taken before the beats, which are divided by it below. Only positive values get
    // in, so neither beatUnit nor beatsPerBar can become a zero divisor.
    if (number (unitAtom, value) && value > 0.0)
        beatUnit = value;
    if (number (perBarAtom, value) && value > 0.0)
        beatsPerBar = value;
    if (number (bpmAtom, value) && value > 0.0)
        bpm = value;
    if (number (speedAtom, value))
        speed = value;
    if (number (frameAtom, value))
        frame = value;

    // The place in the music: the beats since the start where the host gives them
    // (a double), else the bar and the beat within it (all Ardour 7.3 sends).
    double barValue = 0.0, barBeatValue = 0.0, beatValue = 0.0;
    const bool hasBar = number (barAtom, barValue);
    const bool hasBarBeat = number (barBeatAtom, barBeatValue);
    if (number (beatAtom, beatValue))
    {
        // In 4 beats to the bar, beat 9.5 is bar 2, beat 1.5; floor puts beat -1 in bar -1, at
        // beat 3.
        bar = std::floor (beatValue / beatsPerBar);
        barBeat = beatValue - bar * beatsPerBar;
        known = true;
    }
    else if (hasBar || hasBarBeat)
    {
        // Where only one of the two is sent, the other keeps its last value.
        if (hasBar)
            bar = barValue;
        if (hasBarBeat)
            barBeat = barBeatValue;
        known = true;
    }
    else if (bpmAtom != nullptr || speedAtom != nullptr)
    {
        // Tempo or speed alone is enough for a position; bar and beat stay as they were, zero at
        // first.
        known = true;
    }
    return true;
}

void Transport::move (std::int64_t frames) noexcept
{
    frame += (double) frames * speed;
    // At speed 1, 120 bpm and 48000 Hz, 24000 frames add one beat. A negative speed takes beats
    // away.
    barBeat += (double) frames * speed * bpm / 60.0 / sampleRate;
    if (barBeat >= beatsPerBar || barBeat < 0.0)
    {
        // Floor carries whole bars either way: in 4 beats, 5.5 becomes 1.5 one bar on, and -0.5
        // becomes 3.5 one bar back.
        const auto bars = std::floor (barBeat / beatsPerBar);
        bar += bars;
        barBeat -= bars * beatsPerBar;
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::getPosition() const
{
    if (! known)
        return {};

    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { juce::roundToInt (beatsPerBar), juce::roundToInt (beatUnit) });
    // Beats of the bar's unit in quarter notes.
    const auto quarters = 4.0 / beatUnit;
    // In 6/8, quarters is 0.5, so bar 2, beat 3 lies at (12 + 3) * 0.5 = 7.5 quarter notes, and
    // its bar starts at 6.
    info.setPpqPosition ((bar * beatsPerBar + barBeat) * quarters);
    info.setPpqPositionOfLastBarStart (bar * beatsPerBar * quarters);
    info.setBarCount ((juce::int64) bar);
    info.setTimeInSamples ((juce::int64) frame);
    info.setTimeInSeconds (frame / sampleRate);
    // Playing backwards, at a negative speed, counts as playing too.
    info.setIsPlaying (speed != 0.0);
    return info;
}
} // namespace suite::lv2

// What "Load a saved state or preset..." reads from a file: a saved state as it is,
// the component state of a VST3 preset, and nothing from a damaged preset file, which
// then changes nothing.

#include "FactoryPresetBrowser.h"

#include <cstring>
#include <gtest/gtest.h>

namespace
{
// A VST3 preset as hosts write one: header, the component state, the chunk list.
juce::MemoryBlock presetFile (const juce::MemoryBlock& state, const char* chunkId = "Comp")
{
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write ("ABCDEF019182FAEB546E6472486C766E", 32);
    out.writeInt64 (48 + (juce::int64) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write (chunkId, 4);
    out.writeInt64 (48);
    out.writeInt64 ((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

const juce::MemoryBlock someState ("VC2!\x05\0\0\0<a/>\0", 13);

TEST (StandaloneStateFile, ReadsASavedStateAndAVst3Preset)
{
    EXPECT_EQ (suite::standalone::stateFromFile (someState), someState);
    EXPECT_EQ (suite::standalone::stateFromFile (presetFile (someState)), someState);
    EXPECT_EQ (suite::standalone::stateRootTag (someState), "a");
    EXPECT_EQ (suite::standalone::stateRootTag (juce::MemoryBlock ("<a/>", 4)), "") << "not the binary form";
}

TEST (StandaloneStateFile, ADamagedVst3PresetHoldsNothing)
{
    const auto good = presetFile (someState);
    const auto poke64 = [] (juce::MemoryBlock file, size_t at, juce::int64 value)
    {
        std::memcpy (static_cast<char*> (file.getData()) + at, &value, 8);
        return file;
    };
    const auto listAt = (size_t) 48 + someState.getSize();

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
    };
    const Case cases[] = {
        { "cut inside the header", juce::MemoryBlock (good.getData(), 44) },
        { "cut inside the chunk list", juce::MemoryBlock (good.getData(), listAt + 10) },
        { "no component chunk", presetFile (someState, "Cont") },
        { "the list before the header's end", poke64 (good, 40, 8) },
        { "the list past the file's end", poke64 (good, 40, 1 << 30) },
        { "a negative list offset", poke64 (good, 40, -4) },
        { "the chunk past the file's end", poke64 (good, listAt + 12, 1 << 30) },
        { "a chunk longer than the file", poke64 (good, listAt + 20, (juce::int64) 1 << 40) },
        { "a negative chunk length", poke64 (good, listAt + 20, -1) },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (suite::standalone::stateFromFile (c.file).isEmpty()) << c.what;
}
} // namespace

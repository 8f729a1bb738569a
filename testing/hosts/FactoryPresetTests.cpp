// An application's factory presets as hosts find them: the LV2 bundle lists each by
// name and restores it, and each VST3 preset file loads through the framework's VST3
// hosting; either way the plug-in then holds the values the preset list names and
// sounds (finite, not silent) on noise. suite_add_host_tests() compiles this file
// into every <Product>HostTests; the cases are <Product>FactoryPresets.*, for an
// application that has a preset list (<application>/presets/factory.xml).

#include "HostTestConfig.h"
#include "Lv2TestHost.h"
#include "MessageLoop.h"

#include <FactoryPresetBrowser.h>
#include <gtest/gtest.h>
#include <Lv2Symbols.h>
#include <map>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#ifdef SUITE_HOST_FACTORY_PRESETS_SUITE

namespace
{
using namespace suite::hosts;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct ListedPreset
{
    juce::String name;
    std::map<juce::String, float> values; // by parameter id, in its units
};

std::vector<ListedPreset> readPresetList()
{
    std::vector<ListedPreset> presets;
    const auto xml = juce::XmlDocument::parse (juce::File (built::factoryPresetList));
    if (xml == nullptr)
        return presets;
    for (const auto* element : xml->getChildWithTagNameIterator ("preset"))
    {
        ListedPreset preset { element->getStringAttribute ("name"), {} };
        for (const auto* param : element->getChildWithTagNameIterator ("param"))
            preset.values[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value");
        presets.push_back (preset);
    }
    return presets;
}

// The parameters of a processor holding `state`, by id, in their units.
std::map<juce::String, float> parameterValuesOf (const juce::MemoryBlock& state)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setStateInformation (state.getData(), (int) state.getSize());
    std::map<juce::String, float> values;
    // Parameters that are not a RangedAudioParameter have no units to convert to and are left out,
    // so a preset naming one fails in expectValues.
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

// Every value the preset names, as a parameter holds it (snapped to its step).
void expectValues (const std::map<juce::String, float>& held, const ListedPreset& preset)
{
    std::unique_ptr<juce::AudioProcessor> reference (createPluginFilter());
    for (const auto& [id, value] : preset.values)
    {
        const auto found = held.find (id);
        ASSERT_NE (found, held.end()) << id;
        float expected = value;
        for (auto* parameter : reference->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                ranged && ranged->getParameterID() == id)
                expected = ranged->convertFrom0to1 (ranged->convertTo0to1 (value));
        EXPECT_NEAR (found->second, expected, 1.0e-4f * juce::jmax (1.0f, std::abs (expected))) << id;
    }
}

// The fixed seed makes calls of the same size return the same samples, between -0.5 and 0.5, so
// runs are repeatable.
juce::AudioBuffer<float> noise (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::Random random (7);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

void expectSounds (const juce::AudioBuffer<float>& output)
{
    float loudest = 0.0f;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const auto s = output.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (s)) << "channel " << ch << ", frame " << i;
            loudest = juce::jmax (loudest, std::abs (s));
        }
    // 0.001 is 60 dB below full scale; an output with no channels also counts as silent.
    EXPECT_GT (loudest, 1.0e-3f) << "silent";
}

TEST (SUITE_HOST_FACTORY_PRESETS_SUITE, TheLv2BundleListsAndRestoresEach)
{
    const auto listed = readPresetList();
    ASSERT_GE (listed.size(), 8u);

    const auto plugin = builtLv2Plugin();
    Lv2TestHost host ({ plugin.lv2Path, plugin.uri, sampleRate, blockSize, false });
    const auto found = host.listPresets();
    EXPECT_EQ (found.size(), listed.size());

    const auto stateKey = plugin.uri + ":StateString";
    for (const auto& preset : listed)
    {
        SCOPED_TRACE (preset.name);
        const auto match = std::find_if (found.begin(), found.end(),
                                         [&] (const auto& p) { return p.label == preset.name.toStdString(); });
        ASSERT_NE (match, found.end()) << "not listed";

        host.loadPreset (match->uri);

        // The host's own controls show the preset, every one of them (a parameter the
        // preset leaves out at its default), as Ardour shows them after loading it.
        std::map<juce::String, float> shown;
        std::unique_ptr<juce::AudioProcessor> fresh (createPluginFilter());
        for (auto* parameter : fresh->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                shown[ranged->getParameterID()] =
                    host.getControlInput (suite::lv2::symbolFor (ranged->getParameterID()).toStdString());
        expectValues (shown, preset);
        for (auto* parameter : fresh->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                ranged != nullptr && preset.values.count (ranged->getParameterID()) == 0)
                EXPECT_NEAR (shown[ranged->getParameterID()], ranged->convertFrom0to1 (ranged->getDefaultValue()),
                             1.0e-5f)
                    << ranged->getParameterID();

        const auto state = host.saveState();
        const auto saved = state.find (stateKey);
        ASSERT_NE (saved, state.end());
        juce::MemoryBlock blob;
        ASSERT_TRUE (blob.fromBase64Encoding (juce::String (saved->second.data.data())));
        expectValues (parameterValuesOf (blob), preset);

        const auto ins = host.getNumAudioInputs(), outs = host.getNumAudioOutputs();
        auto input = noise (juce::jmax (1, ins), blockSize);
        juce::AudioBuffer<float> output (outs, blockSize), heard (outs, 16 * blockSize);
        for (int block = 0; block < 16; ++block)
        {
            host.run (input.getArrayOfReadPointers(), output.getArrayOfWritePointers(), blockSize);
            for (int ch = 0; ch < outs; ++ch)
                heard.copyFrom (ch, block * blockSize, output, ch, 0, blockSize);
        }
        expectSounds (heard);
    }
}

TEST (SUITE_HOST_FACTORY_PRESETS_SUITE, EachVst3PresetFileLoads)
{
    const auto listed = readPresetList();
    const juce::File folder (built::vst3Presets);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), (int) listed.size());

    for (const auto& preset : listed)
    {
        SCOPED_TRACE (preset.name);
        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (preset.name + ".vstpreset").loadFileAsData (file));

        auto instance = builtVst3 (sampleRate, blockSize);
        ASSERT_NE (instance, nullptr);

        struct Loader final : juce::ExtensionsVisitor
        {
            explicit Loader (const juce::MemoryBlock& d) : data (d) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
            const juce::MemoryBlock& data;
            bool loaded = false;
        } loader (file);
        instance->getExtensions (loader);
        ASSERT_TRUE (loader.loaded) << "the framework's VST3 hosting refused the file";
        suite::testing::runMessageLoop (100);

        // What the plug-in then saves, read back by our processor.
        juce::MemoryBlock hostState;
        instance->getStateInformation (hostState);
        expectValues (parameterValuesOf (vst3ComponentState (hostState)), preset);

        instance->prepareToPlay (sampleRate, blockSize);
        const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> heard (channels, 16 * blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < 16; ++block)
        {
            auto in = noise (channels, blockSize);
            instance->processBlock (in, midi);
            for (int ch = 0; ch < instance->getTotalNumOutputChannels(); ++ch)
                heard.copyFrom (ch, block * blockSize, in, ch, 0, blockSize);
        }
        heard.setSize (instance->getTotalNumOutputChannels(), heard.getNumSamples(), true);
        expectSounds (heard);
        instance->releaseResources();
    }
}

// The standalone program's preset menu: the list's presets by name, in its order,
// each holding the very state the VST3 preset file carries; loading one leaves every
// parameter it does not name at its default, whatever was loaded before, and the
// menu shows the preset until a control moves.
TEST (SUITE_HOST_FACTORY_PRESETS_SUITE, TheStandaloneMenuLoadsEachByName)
{
    const auto listed = readPresetList();
    FactoryPresetBrowser browser (suite::factoryPresets());
    const auto& offered = browser.getPresets();
    ASSERT_EQ (offered.size(), listed.size());

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter()), fresh (createPluginFilter());
    EXPECT_FALSE (browser.load (0)) << "nothing to load into";
    browser.attach (processor.get());
    EXPECT_EQ (browser.describe(), "Presets");

    const juce::File folder (built::vst3Presets);
    for (size_t i = 0; i < listed.size(); ++i)
    {
        const auto& preset = listed[i];
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (offered[i].name, preset.name);

        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (preset.name + ".vstpreset").loadFileAsData (file));
        EXPECT_EQ (suite::standalone::stateFromFile (file), offered[i].state) << "the VST3 preset holds another state";

        ASSERT_TRUE (browser.load ((int) i));
        EXPECT_EQ (browser.getLoadedIndex(), (int) i);
        EXPECT_EQ (browser.describe(), "Preset: " + preset.name);
        EXPECT_FALSE (browser.isEdited());

        juce::MemoryBlock state;
        processor->getStateInformation (state);
        const auto held = parameterValuesOf (state);
        expectValues (held, preset);
        for (auto* parameter : fresh->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                ranged != nullptr && preset.values.count (ranged->getParameterID()) == 0)
                EXPECT_NEAR (held.at (ranged->getParameterID()), ranged->convertFrom0to1 (ranged->getDefaultValue()),
                             1.0e-5f)
                    << ranged->getParameterID() << " kept a value from the preset before";
    }

    // A control moves: the menu says so; the next preset shows again.
    auto* moved = processor->getParameters()[0];
    moved->setValueNotifyingHost (moved->getValue() > 0.5f ? 0.0f : 1.0f);
    EXPECT_TRUE (browser.isEdited());
    EXPECT_EQ (browser.describe(), "Preset: " + listed.back().name + " (edited)");

    ASSERT_TRUE (browser.loadNext());
    EXPECT_EQ (browser.getLoadedIndex(), 0) << "the next after the last is the first";
    ASSERT_TRUE (browser.loadPrevious());
    EXPECT_EQ (browser.getLoadedIndex(), (int) listed.size() - 1) << "the previous before the first is the last";

    // A reset makes a new processor, which holds no preset.
    std::unique_ptr<juce::AudioProcessor> renewed (createPluginFilter());
    browser.attach (renewed.get());
    EXPECT_EQ (browser.getLoadedIndex(), -1);
    ASSERT_TRUE (browser.loadPrevious());
    EXPECT_EQ (browser.getLoadedIndex(), (int) listed.size() - 1);
}
} // namespace

#endif

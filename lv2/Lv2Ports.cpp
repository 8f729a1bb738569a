/*
 * Builds the application's processor with its buses settled, then walks it to fill the port tables
 * whose sizes give the header its port indices. Buses are read as they stand when a layout is
 * constructed, so they must be set up beforehand. The controls follow the processor's own
 * parameter order and hold raw parameter pointers, valid only while that processor lives.
 */
#include "Lv2Ports.h"

#include <lv2/port-groups/port-groups.h>

namespace suite::lv2
{
std::unique_ptr<juce::AudioProcessor> createLv2Processor()
{
    // The AudioProcessor constructor picks up this type, so it has to be set before
    // createPluginFilter runs, and put back afterwards so that a processor made later does not
    // pass for an LV2 one.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

#ifdef JucePlugin_PreferredChannelConfigurations
    constexpr short configurations[][2] { JucePlugin_PreferredChannelConfigurations };
    processor->setPlayConfigDetails (configurations[0][0], configurations[0][1], 44100.0, 1024);
#else
    processor->enableAllBuses();
#endif
    return processor;
}

juce::String stateKey()
{
    return juce::String (JucePlugin_LV2URI) + ":StateString";
}

namespace
{
juce::String designationFor (juce::AudioChannelSet::ChannelType type)
{
    if (type == juce::AudioChannelSet::left)
        return LV2_PORT_GROUPS__left;
    if (type == juce::AudioChannelSet::right)
        return LV2_PORT_GROUPS__right;
    if (type == juce::AudioChannelSet::centre)
        return LV2_PORT_GROUPS__center;
    return {};
}

// "SideChain" reads "Side chain" in a host's list.
juce::String readableBusName (const juce::String& name)
{
    return name == "SideChain" ? juce::String ("Side chain") : name;
}

juce::String channelSuffix (const juce::AudioChannelSet& set, int channel)
{
    // One channel needs no suffix to tell its port apart. Beyond left and right the channel's
    // place is used, counted from 1: a centre in third place reads " 3".
    if (set.size() == 1)
        return {};
    const auto type = set.getTypeOfChannel (channel);
    if (type == juce::AudioChannelSet::left)
        return " L";
    if (type == juce::AudioChannelSet::right)
        return " R";
    return " " + juce::String (channel + 1);
}
} // namespace

PortLayout::PortLayout (juce::AudioProcessor& processor)
{
    hasMidiInput = processor.acceptsMidi();

    for (const bool isInput : { true, false })
    {
        // Counts on across the buses of one direction: a stereo main bus and a mono side chain
        // give audio_in_1 to audio_in_3.
        int portNumber = 0;
        for (int b = 0; b < processor.getBusCount (isInput); ++b)
        {
            const auto* bus = processor.getBus (isInput, b);
            const auto set = bus->getCurrentLayout();
            // A disabled bus adds no group or port, yet b still counts it, so the other groups
            // keep their numbers.
            if (set.isDisabled())
                continue;
            const juce::String groupSymbol =
                juce::String (isInput ? "input_group_" : "output_group_") + juce::String (b + 1);
            groups.push_back ({ groupSymbol, readableBusName (bus->getName()), isInput, b == 0 });
            for (int ch = 0; ch < set.size(); ++ch)
            {
                AudioPort port;
                port.symbol = juce::String (isInput ? "audio_in_" : "audio_out_") + juce::String (++portNumber);
                port.name = readableBusName (bus->getName()) + channelSuffix (set, ch);
                port.group = groupSymbol;
                port.designation = designationFor (set.getTypeOfChannel (ch));
                port.isSideChain = isInput && b > 0;
                (isInput ? audioInputs : audioOutputs).push_back (port);
            }
        }
    }

    juce::StringArray taken { "midi_in", "time_in", "latency", "enabled", "freeWheeling" };
    for (auto* p : processor.getParameters())
    {
        // A parameter of another kind gets no port, so an index into controls can differ from the
        // parameter's own index.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr)
            continue;

        ControlPort port;
        port.parameter = parameter;
        port.symbol = symbolFor (parameter->getParameterID());
        // Different ids can give one symbol: "a b" and then "a_b" become a_b and a_b_2. The fixed
        // ports' names are taken from the start, so a parameter "latency" becomes latency_2.
        for (int n = 2; taken.contains (port.symbol); ++n)
            port.symbol = symbolFor (parameter->getParameterID()) + "_" + juce::String (n);
        taken.add (port.symbol);
        port.name = parameter->getName (1024);

        const auto& range = parameter->getNormalisableRange();
        port.minimum = range.start;
        port.maximum = range.end;
        port.defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        port.toggled = parameter->isBoolean();
        port.unit = unitForLabel (parameter->getLabel());

        // A discrete parameter a host can list: each step named and valued in the
        // parameter's own range.
        const auto steps = parameter->getNumSteps();
        // Needing two steps also keeps the division by steps - 1 below from dividing by zero.
        port.enumeration = parameter->isDiscrete() && steps >= 2 && steps < 1000;
        port.integer = parameter->isDiscrete() && range.interval == 1.0f && range.start == std::floor (range.start);
        if (port.enumeration)
            for (int step = 0; step < steps; ++step)
            {
                // Steps are spread evenly from 0 to 1: four of them give 0, 1/3, 2/3 and 1.
                const auto normalised = (float) step / (float) (steps - 1);
                port.scalePoints.emplace_back (parameter->getText (normalised, 1024),
                                               parameter->convertFrom0to1 (normalised));
            }
        controls.push_back (port);
    }
}
} // namespace suite::lv2

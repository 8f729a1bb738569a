#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>
#include <string>
#include <vector>

// What an LV2 host reads from a bundle's description (its .ttl files), read with
// lilv as hosts read it.
namespace suite::hosts
{
struct Lv2ScalePoint
{
    std::string label;
    float value = 0.0f;
};

// A parameter the plug-in lists as patch:writable (JUCE's LV2 wrapper sends and
// receives its parameters as patch:Set messages on the control atom port).
struct Lv2ParameterDescription
{
    std::string uri;
    std::string label;
    std::optional<float> minimum, maximum, defaultValue;
    std::string unit; // a units: URI, or empty
    bool readable = false;
    bool enumeration = false, toggled = false;
    std::vector<Lv2ScalePoint> scalePoints;
};

struct Lv2PortDescription
{
    unsigned index = 0;
    std::string symbol, name;
    bool isInput = false, isAudio = false, isControl = false;
    bool isSideChain = false, isConnectionOptional = false;
    std::optional<float> minimum, maximum, defaultValue;
    std::string unit;
};

struct Lv2Description
{
    std::vector<Lv2ParameterDescription> parameters; // the patch:writable ones, in no order
    std::vector<Lv2PortDescription> ports;           // by index
};

// Reads the description of the plug-in `pluginUri` found on `lv2Path`; throws
// std::runtime_error when there is no such plug-in.
Lv2Description describeLv2Plugin (const std::string& lv2Path, const std::string& pluginUri);

// The units: URI a host should show for a parameter with this label, or empty.
std::string lv2UnitForLabel (const juce::String& label);

// Checks, with GoogleTest expectations, that the description lists every parameter
// of `processor` as the host must see it: its symbol (the parameter id), name,
// range, default, unit, and for a discrete parameter a scale point per step, with
// the step's text and the value that selects it.
void expectLv2ParametersMatch (const Lv2Description& description, const std::string& pluginUri,
                               juce::AudioProcessor& processor);
} // namespace suite::hosts

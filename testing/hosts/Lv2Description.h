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

// A parameter as the plug-in offers it: a control input port that no designation
// claims (the latency, the host's bypass and free-wheeling have theirs).
struct Lv2ParameterDescription
{
    std::string symbol;
    std::string label;
    std::optional<float> minimum, maximum, defaultValue;
    std::string unit; // a units: URI, or empty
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
    bool designated = false; // an lv2:designation (latency, enabled, freeWheeling)
    bool toggled = false, enumeration = false, integer = false;
    std::vector<Lv2ScalePoint> scalePoints;
};

struct Lv2Description
{
    std::vector<Lv2ParameterDescription> parameters; // the parameters' control ports, by index
    std::vector<Lv2PortDescription> ports;           // by index
};

// Reads the description of the plug-in `pluginUri` found on `lv2Path`; throws
// std::runtime_error when there is no such plug-in.
Lv2Description describeLv2Plugin (const std::string& lv2Path, const std::string& pluginUri);

// Checks, with GoogleTest expectations, that the description lists every parameter
// of `processor` as the host must see it: a control port with its symbol (made from
// the parameter id), name, range, default, unit, and for a discrete parameter a
// scale point per step, with the step's text and the value that selects it.
void expectLv2ParametersMatch (const Lv2Description& description, juce::AudioProcessor& processor);
} // namespace suite::hosts

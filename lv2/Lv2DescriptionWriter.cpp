// Writes an application's LV2 bundle description (manifest.ttl, dsp.ttl, ui.ttl)
// from its processor, through the same port layout the plug-in runs with
// (lv2/Lv2Ports.h). Built once per application against its shared code and run each
// time the LV2 binary is linked; the factory presets are added after it
// (packaging/FactoryPresetWriter.cpp).
// Usage: <Product>Lv2Description <bundle-folder> <binary-file-name>

#include "Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>

#include <iostream>

namespace
{
// Backslashes are doubled before the quotes are escaped; the other way round, the backslash put in
// front of each quote would itself be doubled and the string would end early. So a"b becomes
// "a\"b", outer quotes included.
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// Six significant digits, as hosts read them back.
juce::String number (float value)
{
    // Six places after the point, never scientific notation: 0.25 starts as 0.250000 and ends as
    // 0.25, while 20 goes from 20.000000 through "20." to 20.
    auto text = juce::String (value, 6, false);
    // Zeros are trimmed only behind a point; on bare digits the same trim would turn 100 into 1.
    if (text.contains ("."))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative such as -0.0000001 rounds to -0.000000, which the trimming leaves as "-0".
    return text == "-0" ? juce::String ("0") : text;
}

// Turtle prefixes hold only within the document that declares them, so all three texts begin with
// this table. A prefixed name used below needs an entry here; unused entries do no harm.
const char* prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                       "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n";

// The manifest is what a host reads first, so it holds just enough to find the plug-in and its UI,
// both in the same binary, and points to the other two files for the rest. The binary name is a
// relative IRI, resolved against the bundle and written without escaping, so it must already be
// valid as one.
juce::String manifest (const juce::String& binary)
{
    const juce::String plugin = JucePlugin_LV2URI;
    juce::String ttl (prefixes);
    ttl << "\n<" << plugin << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n"
        << "\n<" << plugin << ":UI>\n\ta ui:X11UI ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <ui.ttl> .\n";
    return ttl;
}

// Describes the port groups first, then the plug-in in one long statement that stays open until
// its port list closes it. Port order is a contract: the running plug-in's connect() decides what
// an index means from the same PortLayout, so ports moved here alone would receive each other's
// buffers.
juce::String dsp (juce::AudioProcessor& processor, const suite::lv2::PortLayout& layout)
{
    const juce::String plugin = JucePlugin_LV2URI;
    juce::String ttl (prefixes);

    // Each group is a subject of its own, named by the plug-in's URI, a colon and its symbol. The
    // main-group properties and the audio ports below refer to it by that same IRI.
    for (const auto& group : layout.groups)
        ttl << "\n<" << plugin << ":" << group.symbol << ">\n\ta "
            << (group.isInput ? "pg:InputGroup" : "pg:OutputGroup") << " ;\n\tlv2:name " << quoted (group.name)
            << " ;\n\tlv2:symbol " << quoted (group.symbol) << " .\n";

    // Taking MIDI is not enough to be an instrument: a processor that also has input channels is
    // listed as a plain plug-in. urid:map is required because PluginInstance::create() returns
    // null without it, whereas a missing block length promise is survivable, as run() slices long
    // blocks.
    ttl << "\n<" << plugin << ">\n"
        << "\ta "
        << (processor.acceptsMidi() && processor.getTotalNumInputChannels() == 0 ? "lv2:InstrumentPlugin"
                                                                                 : "lv2:Plugin")
        << " , doap:Project ;\n"
        << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
        << "\tdoap:maintainer [ foaf:name " << quoted (JucePlugin_Manufacturer) << " ] ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , bufs:boundedBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << plugin << ":UI> ;\n";
    for (const auto& group : layout.groups)
        if (group.isMain)
            ttl << "\t" << (group.isInput ? "pg:mainInput" : "pg:mainOutput") << " <" << plugin << ":" << group.symbol
                << "> ;\n";

    juce::StringArray ports;
    // Shared by reference with both lambdas and advanced exactly once per port. With two inputs,
    // two outputs and MIDI, the inputs take 0 and 1, the outputs 2 and 3, MIDI 4, transport 5,
    // latency 6, enabled 7, free wheeling 8, and the controls start at 9.
    std::uint32_t index = 0;
    const auto audio = [&] (const suite::lv2::AudioPort& p, bool isInput)
    {
        juce::String text;
        text << "[\n\t\ta lv2:" << (isInput ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
             << "\t\tlv2:index " << juce::String (index++) << " ;\n"
             << "\t\tlv2:symbol " << quoted (p.symbol) << " ;\n"
             << "\t\tlv2:name " << quoted (p.name) << " ;\n"
             << "\t\tpg:group <" << plugin << ":" << p.group << "> ;\n";
        // The designation goes between angle brackets, so it has to be a full IRI, not a prefixed
        // name.
        if (p.designation.isNotEmpty())
            text << "\t\tlv2:designation <" << p.designation << "> ;\n";
        // Optional connection means the host may pass null here; processSlice() then copies
        // silence into an input's channel.
        if (p.isSideChain)
            text << "\t\tlv2:portProperty lv2:isSideChain , lv2:connectionOptional ;\n";
        text << "\t]";
        ports.add (text);
    };
    for (const auto& p : layout.audioInputs)
        audio (p, true);
    for (const auto& p : layout.audioOutputs)
        audio (p, false);

    const auto atomInput = [&] (const char* symbol, const char* name, const char* supports)
    {
        juce::String text;
        text << "[\n\t\ta lv2:InputPort , atom:AtomPort ;\n"
             << "\t\tatom:bufferType atom:Sequence ;\n"
             << "\t\tatom:supports " << supports << " ;\n"
             << "\t\trsz:minimumSize " << juce::String (suite::lv2::PortLayout::atomBufferBytes) << " ;\n"
             << "\t\tlv2:index " << juce::String (index++) << " ;\n"
             << "\t\tlv2:symbol " << quoted (symbol) << " ;\n"
             << "\t\tlv2:name " << quoted (name) << " ;\n\t]";
        ports.add (text);
    };
    // Without MIDI this port is left out and every later index drops by one, which connect()
    // allows for by testing the same flag.
    if (layout.hasMidiInput)
        atomInput ("midi_in", "MIDI in", "midi:MidiEvent");
    atomInput ("time_in", "Transport", "time:Position");

    ports.add ("[\n\t\ta lv2:OutputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String (index++) +
               " ;\n\t\tlv2:symbol \"latency\" ;\n\t\tlv2:name \"Latency\" ;\n\t\tlv2:designation lv2:latency ;\n"
               "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t\tunits:unit units:frame ;\n\t]");
    // The default of 1 agrees with run(), which treats an unconnected port as enabled and
    // otherwise needs a value above 0.5.
    ports.add ("[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String (index++) +
               " ;\n\t\tlv2:symbol \"enabled\" ;\n\t\tlv2:name \"Enabled\" ;\n\t\tlv2:designation lv2:enabled ;\n"
               "\t\tlv2:default 1 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t]");
    ports.add ("[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " + juce::String (index++) +
               " ;\n\t\tlv2:symbol \"freeWheeling\" ;\n\t\tlv2:name \"Free wheeling\" ;\n"
               "\t\tlv2:designation lv2:freeWheeling ;\n\t\tlv2:default 0 ;\n\t\tlv2:minimum 0 ;\n\t\tlv2:maximum 1 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n\t]");

    // Controls come last, in layout order, because connect() subtracts the first control's index
    // to find the entry.
    for (const auto& c : layout.controls)
    {
        juce::String text;
        // The default is rounded in print, a third becoming 0.333333, while the plug-in starts
        // from the exact value. takeMovedControls() therefore compares with a tolerance, so the
        // rounded default does not count as a change.
        text << "[\n\t\ta lv2:InputPort , lv2:ControlPort ;\n"
             << "\t\tlv2:index " << juce::String (index++) << " ;\n"
             << "\t\tlv2:symbol " << quoted (c.symbol) << " ;\n"
             << "\t\tlv2:name " << quoted (c.name) << " ;\n"
             << "\t\tlv2:default " << number (c.defaultValue) << " ;\n"
             << "\t\tlv2:minimum " << number (c.minimum) << " ;\n"
             << "\t\tlv2:maximum " << number (c.maximum) << " ;\n";
        juce::StringArray properties;
        if (c.toggled)
            properties.add ("lv2:toggled");
        if (c.integer)
            properties.add ("lv2:integer");
        if (c.enumeration)
            properties.add ("lv2:enumeration");
        // A property with no value is not valid Turtle, so the line is dropped when no flag is
        // set.
        if (! properties.isEmpty())
            text << "\t\tlv2:portProperty " << properties.joinIntoString (" , ") << " ;\n";
        if (c.unit.isNotEmpty())
            text << "\t\tunits:unit <" << c.unit << "> ;\n";
        if (c.enumeration)
        {
            // An enumeration needs at least one scale point, for the same reason.
            juce::StringArray points;
            for (const auto& [label, value] : c.scalePoints)
                points.add ("[\n\t\t\trdfs:label " + quoted (label) + " ;\n\t\t\trdf:value " + number (value) +
                            " ;\n\t\t]");
            text << "\t\tlv2:scalePoint " << points.joinIntoString (" , ") << " ;\n";
        }
        text << "\t]";
        ports.add (text);
    }
    // Checks the count in debug builds only; two ports swapped would still pass.
    jassert (index == layout.numPorts());

    // The full stop ends the plug-in's statement, so any further property must be added before
    // this.
    ttl << "\tlv2:port " << ports.joinIntoString (" , ") << " .\n";
    return ttl;
}

juce::String ui()
{
    const juce::String plugin = JucePlugin_LV2URI;
    juce::String ttl (prefixes);
    // The subject must match the UI's IRI in the manifest and in ui:ui. Instance access has no
    // entry in the prefix table, hence its full IRI; requiring it rules out hosts that cannot give
    // the UI the plug-in's handle, such as those running it in another process.
    ttl << "\n<" << plugin << ":UI>\n"
        << "\tlv2:requiredFeature urid:map , ui:parent , ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> "
           ";\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:resize ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n";
    return ttl;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " <bundle-folder> <binary-file-name>\n";
        return 2;
    }
    // Declared first so that it is destroyed last: the processor needs the framework alive
    // throughout. The layout follows the processor because its controls point to the processor's
    // parameters.
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto processor = suite::lv2::createLv2Processor();
    const suite::lv2::PortLayout layout (*processor);
    const juce::File bundle { juce::String (argv[1]) };

    // All three texts are complete before the first file is touched.
    const std::pair<const char*, juce::String> files[] { { "manifest.ttl", manifest (argv[2]) },
                                                         { "dsp.ttl", dsp (*processor, layout) },
                                                         { "ui.ttl", ui() } };
    // Written as UTF-8 without a byte order mark and with plain line feeds. The first failure
    // stops the loop with exit code 1, leaving files already written in place.
    for (const auto& [name, text] : files)
        if (! bundle.getChildFile (name).replaceWithText (text, false, false, "\n"))
        {
            std::cerr << "cannot write " << bundle.getChildFile (name).getFullPathName() << "\n";
            return 1;
        }
    return 0;
}

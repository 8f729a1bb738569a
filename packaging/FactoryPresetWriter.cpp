// Writes an application's factory presets where plug-in hosts look for them, from the
// readable list in <application>/presets/factory.xml (each preset: the parameters that
// differ from a new instance, in the parameters' own units). Each preset is the
// processor's saved state with those values set (common/FactoryPresets.h), written
//   - into the LV2 bundle: presets.ttl, one pset:Preset each holding every control
//     port's value (which the host sets, and so shows) and the state as the plug-in
//     restores it, listed in the bundle's manifest.ttl;
//   - as <name>.vstpreset files for VST3 hosts.
// Built once per application against its shared code and run after its LV2 bundle is
// linked. A preset naming an unknown parameter, or a value outside its range, fails
// the build.
// Usage: <Product>FactoryPresets <factory.xml> <lv2-bundle-folder> <vst3-preset-folder>

#include "FactoryPresets.h"
#include "Lv2Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct Preset
{
    juce::String name, slug;
    juce::MemoryBlock state;
    std::vector<std::pair<juce::String, float>> portValues; // LV2 control symbol, real value
};

// A factory preset with the values its LV2 control ports take: those of a processor
// that restored its state.
Preset withPortValues (const suite::FactoryPreset& factory)
{
    Preset preset { factory.name, suite::presetSlug (factory.name), factory.state, {} };
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->setStateInformation (preset.state.getData(), (int) preset.state.getSize());
    for (const auto& control : suite::lv2::PortLayout (*processor).controls)
        preset.portValues.emplace_back (control.symbol,
                                        control.parameter->convertFrom0to1 (control.parameter->getValue()));
    return preset;
}

void writeOrThrow (const juce::File& file, const juce::String& text)
{
    if (! file.replaceWithText (text, false, false, "\n"))
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

void writeLv2 (const std::vector<Preset>& presets, const juce::File& bundle)
{
    const juce::String plugin = JucePlugin_LV2URI;
    const auto uriOf = [&] (const Preset& p) { return "<" + plugin + "/presets/" + p.slug + ">"; };

    juce::String ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    for (const auto& p : presets)
    {
        juce::StringArray ports;
        for (const auto& [symbol, value] : p.portValues)
            ports.add ("[\n\t\tlv2:symbol " + quoted (symbol) + " ;\n\t\tpset:value " + juce::String (value, 6, false) +
                       " ;\n\t]");
        ttl << "\n"
            << uriOf (p) << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << plugin << "> ;\n"
            << "\trdfs:label " << quoted (p.name) << " ;\n";
        if (! ports.isEmpty())
            ttl << "\tlv2:port " << ports.joinIntoString (" , ") << " ;\n";
        ttl
            // The plug-in restores its whole state from this string (the framework's
            // base64 form of the saved state).
            << "\tstate:state [ <" << suite::lv2::stateKey() << "> " << quoted (p.state.toBase64Encoding()) << " ] .\n";
    }
    writeOrThrow (bundle.getChildFile ("presets.ttl"), ttl);

    // The description writer (lv2/Lv2DescriptionWriter.cpp) has written the manifest;
    // the presets are listed after it.
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    auto manifest = manifestFile.loadFileAsString();
    for (const auto& p : presets)
        manifest << "\n"
                 << uriOf (p) << "\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << plugin << "> ;\n"
                 << "\trdfs:seeAlso <presets.ttl> .\n";
    writeOrThrow (manifestFile, manifest);
}

// The VST3 preset file: a header naming the plug-in's processor class, the chunk of
// its component state (what the plug-in's setState reads) and the chunk list.
juce::MemoryBlock vst3PresetFile (const Preset& preset)
{
    // The class id of the framework's VST3 processor component, as its 16 bytes in
    // hexadecimal.
    const juce::uint32 words[] = { 0xABCDEF01, 0x9182FAEB, (juce::uint32) JucePlugin_ManufacturerCode,
                                   (juce::uint32) JucePlugin_PluginCode };
    juce::String classId;
    for (auto word : words)
        classId << juce::String::toHexString ((juce::int64) word).paddedLeft ('0', 8).toUpperCase();

    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    const auto stateSize = (juce::int64) preset.state.getSize();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // format version
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + stateSize); // where the chunk list starts
    out.write (preset.state.getData(), preset.state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (stateSize);
    return out.getMemoryBlock();
}

void writeVst3 (const std::vector<Preset>& presets, const juce::File& folder)
{
    if (! folder.createDirectory())
        throw std::runtime_error ("cannot create " + folder.getFullPathName().toStdString());
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset"))
        old.deleteFile();
    for (const auto& p : presets)
    {
        const auto data = vst3PresetFile (p);
        if (! folder.getChildFile (p.name + ".vstpreset").replaceWithData (data.getData(), data.getSize()))
            throw std::runtime_error ("cannot write the VST3 preset " + p.name.toStdString());
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: " << argv[0] << " <factory.xml> <lv2-bundle-folder> <vst3-preset-folder>\n";
        return 2;
    }

    ::setenv ("DISPLAY", ":no-display", 0);
    juce::ScopedJuceInitialiser_GUI framework;

    try
    {
        const juce::File list { juce::String (argv[1]) };
        if (! list.existsAsFile())
            throw std::runtime_error ("cannot read the preset list " + list.getFullPathName().toStdString());

        std::vector<Preset> presets;
        for (const auto& factory : suite::factoryPresetsFromList (
                 list.loadFileAsString(), [] { return std::unique_ptr<juce::AudioProcessor> (createPluginFilter()); }))
            presets.push_back (withPortValues (factory));

        writeLv2 (presets, juce::File { juce::String (argv[2]) });
        writeVst3 (presets, juce::File { juce::String (argv[3]) });
        std::cout << presets.size() << " factory presets of " << JucePlugin_Name << "\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << JucePlugin_Name << " factory presets: " << e.what() << "\n";
        return 1;
    }
}

/*
 * Locates the shipped sounds and presets on disk and builds the preset menu from them.
 * soundsFolder and presetsFolder both go through factoryFolder, which prefers an installation to
 * the repository's assets. Nothing is cached, so each call searches the disk again, and a default
 * juce::File means "not found".
 */
#include "FactoryContent.h"

#include "FactoryPresets.h"

#include <cstring>

namespace siltane::factory
{
juce::File installedFolder()
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The first existing folder wins, so the order matters. Two parents up from /opt/x/bin/app is
    // /opt/x, which gives /opt/x/share/tindra-audio/siltane.
    const juce::File candidates[] = {
        program.getParentDirectory().getParentDirectory().getChildFile (dataFolder),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".local")
            .getChildFile (dataFolder),
        juce::File ("/usr/local").getChildFile (dataFolder),
        juce::File ("/usr").getChildFile (dataFolder),
    };
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;
    return {};
}

juce::File sourceAssetsFolder()
{
    // A build lives below the repository (build/siltane/Siltane_artefacts/...).
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    // The root is its own parent, which ends the climb there.
    for (int level = 0; level < 10 && folder != folder.getParentDirectory();
         ++level, folder = folder.getParentDirectory())
    {
        const auto assets = folder.getChildFile ("siltane").getChildFile ("assets");
        if (assets.getChildFile ("sounds").isDirectory() && assets.getChildFile ("presets").isDirectory())
            return assets;
    }
    return {};
}

namespace
{
juce::File factoryFolder (const char* name)
{
    // Only the installed folder itself is tested: the subfolder returned may not exist.
    if (const auto folder = installedFolder(); folder != juce::File())
        return folder.getChildFile (name);
    if (const auto assets = sourceAssetsFolder(); assets != juce::File())
        return assets.getChildFile (name);
    return {};
}
} // namespace

juce::File soundsFolder()
{
    return factoryFolder ("sounds");
}

juce::File presetsFolder()
{
    return factoryFolder ("presets");
}

juce::String resolveSoundsPlaceholder (const juce::String& path)
{
    if (! path.startsWith (soundsPlaceholder))
        return path;
    const auto sounds = soundsFolder();
    // The placeholder stays in the path when no folder is found.
    if (sounds == juce::File())
        return path;
    // The separator comes from the path: "@SOUNDS_DIR@/a.wav" becomes "<sounds>/a.wav".
    return sounds.getFullPathName() + path.substring ((int) std::strlen (soundsPlaceholder));
}

juce::File startFolder (const juce::String& remembered, const juce::File& factory)
{
    // A remembered folder is not checked for existence.
    if (juce::File::isAbsolutePath (remembered))
        return juce::File (remembered);
    return factory.isDirectory() ? factory : juce::File();
}
} // namespace siltane::factory

// The standalone program's preset menu: the shipped presets, by name, each the state
// its file holds (what "Load Preset" restores).
std::vector<suite::FactoryPreset> suite::factoryPresets()
{
    std::vector<FactoryPreset> presets;
    auto files = siltane::factory::presetsFolder().findChildFiles (juce::File::findFiles, false, "*.xml");
    // The directory search promises no order; sorting keeps the menu stable.
    files.sort();
    for (const auto& file : files)
    {
        FactoryPreset preset { file.getFileNameWithoutExtension(), {} };
        // Unreadable or empty files are left out.
        if (file.loadFileAsData (preset.state) && ! preset.state.isEmpty())
            presets.push_back (std::move (preset));
    }
    return presets;
}

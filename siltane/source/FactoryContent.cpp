/*
 * Probes the disk anew on each call for the factory data and picks a chooser's opening folder; a
 * default File means none.
 */
#include "FactoryContent.h"

namespace siltane::factory
{
juce::File installedFolder()
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The first existing folder wins: for /opt/x/bin/app the first try is
    // /opt/x/share/tindra-audio/siltane.
    const juce::File candidates[] = {
        program.getParentDirectory().getParentDirectory().getChildFile (dataFolder),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local").getChildFile (dataFolder),
        juce::File ("/usr/local").getChildFile (dataFolder),
        juce::File ("/usr").getChildFile (dataFolder),
    };
    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;
    return {};
}

juce::File soundsFolder()
{
    // Appending a name to a default File would hide that nothing is installed.
    const auto folder = installedFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("sounds");
}

juce::File presetsFolder()
{
    const auto folder = installedFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile ("presets");
}

juce::File startFolder (const juce::String& remembered, const juce::File& factory)
{
    // An absolute path is taken even if its folder is gone; an empty string falls through to
    // factory.
    if (juce::File::isAbsolutePath (remembered))
        return juce::File (remembered);
    return factory.isDirectory() ? factory : juce::File();
}
} // namespace siltane::factory

#pragma once

#include <juce_core/juce_core.h>

// Siltane's factory sounds and the presets that play them, as an installation lays
// them out: <prefix>/share/tindra-audio/siltane/{sounds,presets}. The file choosers
// open there while the musician has no folder of their own yet.
namespace siltane::factory
{
inline constexpr const char* dataFolder = "share/tindra-audio/siltane";

// The installed folder, looked for beside the running program (a standalone in
// <prefix>/bin), then in the per-user, local and system prefixes; a plug-in in a
// host finds it in those. Nonexistent when nothing is installed.
juce::File installedFolder();

// The factory sounds and presets: the installed ones, else, for a program or plug-in
// run from a build of the repository (`./run.sh siltane`), the repository's own.
juce::File soundsFolder();
juce::File presetsFolder();

// The repository's siltane/assets, found above the running program or plug-in;
// nonexistent elsewhere.
juce::File sourceAssetsFolder();

// What the standalone program plays when it starts with no state of its own.
inline constexpr const char* firstStartPreset = "Choir Aah.xml";

// The repository's presets name their sounds' folder by this placeholder; a preset
// loads the sound from wherever the sounds are found.
inline constexpr const char* soundsPlaceholder = "@SOUNDS_DIR@";
juce::String resolveSoundsPlaceholder (const juce::String& path);

// Where a file chooser opens: the remembered folder when it is an absolute path,
// else `factory` when it exists, else nowhere in particular.
juce::File startFolder (const juce::String& remembered, const juce::File& factory);
} // namespace siltane::factory

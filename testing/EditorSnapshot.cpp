// Renders an application's editor to a PNG, as it opens with the default state or
// with a saved state (the processor's state blob, as written by the standalone
// application's "Save current state..."). Built once per application against its
// shared code. Usage: <Product>Snapshot out.png [scale] [state-file]
#include "HostedEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: " << argv[0] << " <output.png> [scale] [state-file]\n";
        return 2;
    }

    // Rendering is off-screen. With DISPLAY unset the framework would try ":0",
    // which may be some other process's short-lived server.
    ::setenv ("DISPLAY", ":no-display", 0);
    juce::ScopedJuceInitialiser_GUI gui;

    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    const auto scale = argc > 2 ? juce::jmax (0.25f, juce::String (argv[2]).getFloatValue()) : 1.0f;

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    if (argc > 3)
    {
        juce::MemoryBlock state;
        const auto stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[3]));
        if (! stateFile.loadFileAsData (state) || state.isEmpty())
        {
            std::cerr << "cannot read " << stateFile.getFullPathName() << "\n";
            return 1;
        }
        processor->setStateInformation (state.getData(), (int) state.getSize());
    }
    suite::testing::HostedEditor editor (processor->createEditorIfNeeded());
    if (editor == nullptr)
    {
        std::cerr << processor->getName() << " has no editor\n";
        return 1;
    }

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    editor.reset();

    output.getParentDirectory().createDirectory();
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << output.getFullPathName() << "\n";
        return 1;
    }

    std::cout << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}

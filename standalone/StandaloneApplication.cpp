// The standalone application of every product: the framework's standalone window and
// settings, as its own standalone application makes them, and for a product that
// takes MIDI a JACK MIDI input beside the framework's ALSA MIDI (JackMidiInput.h); on
// JACK, the processor's play head follows the JACK transport (JackTransportPlayHead.h);
// a lost audio device is reported (AudioDeviceWatch.h).
// Compiled into each <Product>_Standalone target with
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP (cmake/SuiteApplication.cmake).

#include <juce_core/system/juce_TargetPlatform.h>

#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "AudioDeviceWatch.h"
#include "JackMidiInput.h"
#include "JackTransportPlayHead.h"

#include <cstdio>
#include <cstdlib>

namespace
{
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
#ifdef JucePlugin_PreferredChannelConfigurations
        const juce::StandalonePluginHolder::PluginInOuts preferred[] = { JucePlugin_PreferredChannelConfigurations };
        channels.addArray (preferred, juce::numElementsInArray (preferred));
#endif
        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            properties.getUserSettings(), false, juce::String(), nullptr, channels);

        if (auto* processor = window->getAudioProcessor())
        {
            if (processor->acceptsMidi())
                jackMidi = std::make_unique<JackMidiInput> (window->getDeviceManager(), jackCycle);

            transport = std::make_unique<JackTransportPlayHead> (window->getDeviceManager(), jackCycle);
            processor->setPlayHead (transport.get());
        }

        deviceWatch = std::make_unique<AudioDeviceWatch> (window->getDeviceManager(), getApplicationName());
        window->setVisible (true);
    }

    void shutdown() override
    {
        // The play head goes once no block can be reading it (its destructor waits).
        if (auto* processor = window != nullptr ? window->getAudioProcessor() : nullptr; processor != nullptr)
            processor->setPlayHead (nullptr);
        transport = nullptr;
        jackMidi = nullptr;
        deviceWatch = nullptr;
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit();
                                         });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    JackCycle jackCycle;
    std::unique_ptr<JackMidiInput> jackMidi;
    std::unique_ptr<JackTransportPlayHead> transport;
    std::unique_ptr<AudioDeviceWatch> deviceWatch;
};
} // namespace

namespace
{
// --help and --version print and exit before the framework opens a display, a window
// or an audio device, so they work in a terminal with none.
void answerInformationalOptions()
{
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
    const auto name = juce::String (juce::CharPointer_UTF8 (JucePlugin_Name));

    if (arguments.contains ("--version"))
    {
        std::printf ("%s %s\n", name.toRawUTF8(), JucePlugin_VersionString);
        std::exit (EXIT_SUCCESS);
    }

    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::printf ("Usage: %s [--help] [--version]\n\n"
                     "%s %s by %s: %s.\n\n"
                     "Opens the application's window. The audio and MIDI devices (JACK or ALSA) are\n"
                     "chosen under Options > Audio/MIDI Settings; they and the last state are kept\n"
                     "in ~/.config/%s.settings. On PipeWire, start it with pw-jack to use JACK.\n\n"
                     "  --help      print this and exit\n"
                     "  --version   print the version and exit\n",
                     SUITE_PROGRAM_NAME, name.toRawUTF8(), JucePlugin_VersionString, JucePlugin_Manufacturer,
                     SUITE_APPLICATION_COMMENT, name.toRawUTF8());
        std::exit (EXIT_SUCCESS);
    }
}
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication()
{
    answerInformationalOptions();
    return new StandaloneApplication();
}

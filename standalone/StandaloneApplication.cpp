// The standalone application of every product: the framework's standalone window and
// settings, as its own standalone application makes them, with our menu bar (factory
// presets, an instrument's on-screen keyboard: StandaloneWindow.h), and for a product that
// takes MIDI a JACK MIDI input beside the framework's ALSA MIDI (JackMidiInput.h); on
// JACK, the processor's play head follows the JACK transport (JackTransportPlayHead.h);
// a lost audio device is reported (AudioDeviceWatch.h). Under a session manager
// (NsmClient.h) its settings and state live in the session, not in the musician's
// own settings file.
// Compiled into each <Product>_Standalone target with
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP (cmake/SuiteApplication.cmake).

#include <juce_core/system/juce_TargetPlatform.h>

#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "AudioDeviceWatch.h"
#include "JackMidiInput.h"
#include "JackTransportPlayHead.h"
#include "NsmClient.h"
#include "StandaloneWindow.h"

#include <cstdio>
#include <cstdlib>

namespace
{
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication() { properties.setStorageParameters (ownSettingsOptions()); }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        nsm = NsmClient::fromEnvironment (getApplicationName(),
                                          { [this] (const juce::String& path, const juce::String&, const juce::String&)
                                            { return openSession (path); },
                                            [this] { return saveSession(); } });

        if (nsm == nullptr)
        {
            start (*properties.getUserSettings());
            return;
        }

        // The window waits for the session to say where its files are; a server
        // that never answers (a stale NSM_URL) must not leave the musician with none.
        juce::Timer::callAfterDelay (sessionWait,
                                     [this]
                                     {
                                         if (window != nullptr)
                                             return;
                                         std::fprintf (stderr, "The session manager did not open a session: "
                                                               "starting with the usual settings\n");
                                         start (*properties.getUserSettings());
                                     });
    }

    void shutdown() override
    {
        // Ctrl+C in the terminal ends the program here, with no word to the window:
        // it keeps its state as closing the window does. In a session only "save"
        // writes.
        if (window != nullptr && sessionSettings == nullptr)
            window->pluginHolder->savePluginState();
        nsm = nullptr;

        // The play head goes once no block can be reading it (its destructor waits).
        if (auto* processor = window != nullptr ? window->getAudioProcessor() : nullptr; processor != nullptr)
            processor->setPlayHead (nullptr);
        transport = nullptr;
        jackMidi = nullptr;
        deviceWatch = nullptr;
        window = nullptr;

        // A session keeps what its last "save" wrote; quitting does not save it.
        if (sessionSettings != nullptr)
            sessionSettings->setNeedsToBeSaved (false);
        sessionSettings = nullptr;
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
    static constexpr int sessionWait = 10000; // ms

    juce::PropertiesFile::Options ownSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        return options;
    }

    // The window, the processor and what runs beside it, with `settings` holding the
    // audio settings and the processor's state.
    void start (juce::PropertySet& settings)
    {
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels;
#ifdef JucePlugin_PreferredChannelConfigurations
        const juce::StandalonePluginHolder::PluginInOuts preferred[] = { JucePlugin_PreferredChannelConfigurations };
        channels.addArray (preferred, juce::numElementsInArray (preferred));
#endif
        window = std::make_unique<StandaloneWindow> (getApplicationName(), &settings, channels,
                                                     [this] (juce::AudioProcessor& processor)
                                                     { processor.setPlayHead (transport.get()); });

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

    // The session manager's "open": this client's files are the folder `path`, which
    // holds <Product>.settings. A new session starts from the musician's own settings,
    // which are read, never written.
    juce::String openSession (const juce::String& path)
    {
        if (window != nullptr)
            return "this client has a session open already";

        const juce::File folder (path);
        if (! juce::File::isAbsolutePath (path) || ! folder.createDirectory())
            return "cannot create the folder " + path;

        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = -1; // written by "save" only
        sessionSettings =
            std::make_unique<juce::PropertiesFile> (folder.getChildFile (getApplicationName() + ".settings"), options);

        if (! sessionSettings->getFile().existsAsFile())
        {
            const juce::PropertiesFile own (ownSettingsOptions());
            sessionSettings->addAllPropertiesFrom (own);
        }
        else if (! sessionSettings->isValidFile())
        {
            return "cannot read " + sessionSettings->getFile().getFullPathName();
        }

        start (*sessionSettings);
        return {};
    }

    // The session manager's "save": the processor's state and the audio settings.
    juce::String saveSession()
    {
        if (window == nullptr || sessionSettings == nullptr)
            return "no session is open";

        window->pluginHolder->savePluginState();
        window->pluginHolder->saveAudioDeviceState();
        return sessionSettings->save() ? juce::String()
                                       : "cannot write " + sessionSettings->getFile().getFullPathName();
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<NsmClient> nsm;
    std::unique_ptr<juce::PropertiesFile> sessionSettings;
    std::unique_ptr<StandaloneWindow> window;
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

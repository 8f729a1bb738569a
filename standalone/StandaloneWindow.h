#pragma once

// The standalone program's window: the framework's standalone window with a menu bar
// of our own in place of its Options button.
//   - "Options": the audio and MIDI settings, saving and loading a state (a state file
//     or a .vstpreset) and the reset; an instrument also shows or hides its on-screen
//     keyboard there.
//   - The preset menu, named after the preset loaded ("Preset: Crunch"), with the next
//     and the previous (FactoryPresetBrowser.h).
// An instrument's on-screen keyboard sits under the editor; the computer keyboard's two
// rows play it while it has the focus. Whether it shows is kept in the settings.
// Included only by StandaloneApplication.cpp, which each product compiles with its own
// JucePlugin_ settings.

#include "FactoryPresetBrowser.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>

class StandaloneWindow final : public juce::StandaloneFilterWindow,
                               private juce::MenuBarModel,
                               private juce::Timer,
                               private juce::FocusChangeListener
{
public:
    // `onNewProcessor` is called with the processor a reset makes, before it plays.
    StandaloneWindow (const juce::String& title, juce::PropertySet* settings, const juce::Array<PluginInOuts>& channels,
                      std::function<void (juce::AudioProcessor&)> onNewProcessor)
        : juce::StandaloneFilterWindow (
              title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
              settings, false, juce::String(), nullptr, channels),
          newProcessor (std::move (onNewProcessor)), presets (suite::factoryPresets())
    {
        // The framework's Options button gives way to the menu bar's.
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() == "Options")
                button->setVisible (false);

        presets.attach (getAudioProcessor());
        // With no state of its own the program may have loaded a preset itself.
        if (settingsOrNull() != nullptr && ! settingsOrNull()->containsKey ("filterState"))
            presets.recogniseLoaded (
                []
                {
                    return std::unique_ptr<juce::AudioProcessor> (
                        juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone));
                });

        if (hasKeyboard())
        {
            keyboard.setAvailableRange (lowestKey, highestKey);
            keyboard.setLowestVisibleKey (lowestKey);
            keyboard.setOctaveForMiddleC (4);
            keyboard.setKeyPressBaseOctave (5); // "a" plays middle C (60)
            keyboard.setScrollButtonsVisible (false);
            keyboardState.addListener (&pluginHolder->player.getMidiMessageCollector());
            Component::addChildComponent (keyboard);
        }

        keepingTheEditorsSize (
            [this]
            {
                setMenuBar (this);
                keyboardShown = hasKeyboard() && settingsOrNull() != nullptr &&
                                settingsOrNull()->getBoolValue (keyboardSetting, false);
                keyboard.setVisible (keyboardShown);
            });
        startTimer (250);
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    ~StandaloneWindow() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        stopTimer();
        setMenuBar (nullptr);
        if (hasKeyboard())
            keyboardState.removeListener (&pluginHolder->player.getMidiMessageCollector());
    }

    juce::BorderSize<int> getContentComponentBorder() override
    {
        auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
        if (keyboardShown)
            border.setBottom (border.getBottom() + keyboardHeight);
        return border;
    }

    void resized() override
    {
        juce::StandaloneFilterWindow::resized();
        if (auto* content = getContentComponent(); content != nullptr && keyboardShown)
        {
            keyboard.setBounds (content->getX(), content->getBottom(), content->getWidth(), keyboardHeight);
            keyboard.setKeyWidth ((float) content->getWidth() / (float) whiteKeys);
        }
    }

    // The focus the window itself takes (when it is activated, or a click lands where
    // nothing else takes it) goes on to the keyboard, so the computer keyboard plays.
    void focusGained (FocusChangeType cause) override
    {
        juce::StandaloneFilterWindow::focusGained (cause);
        if (keyboardShown)
            keyboard.grabKeyboardFocus();
    }

    // A click on the editor where no control takes the focus leaves it with the editor;
    // it goes on to the keyboard, which then plays again.
    void globalFocusChanged (Component* focused) override
    {
        auto* processor = getAudioProcessor();
        if (keyboardShown && focused != nullptr && processor != nullptr && focused == processor->getActiveEditor())
            keyboard.grabKeyboardFocus();
    }

    FactoryPresetBrowser& getPresets() noexcept { return presets; }
    juce::MidiKeyboardComponent& getKeyboard() noexcept { return keyboard; }

    void showKeyboard (bool shouldShow)
    {
        if (! hasKeyboard() || shouldShow == keyboardShown)
            return;
        keepingTheEditorsSize (
            [&]
            {
                keyboardShown = shouldShow;
                keyboard.setVisible (shouldShow);
            });
        keyboardState.allNotesOff (0);
        if (auto* settings = settingsOrNull())
            settings->setValue (keyboardSetting, shouldShow);
        if (shouldShow)
            keyboard.grabKeyboardFocus();
        menuItemsChanged();
    }

    static constexpr int keyboardHeight = 72;

private:
    static constexpr const char* keyboardSetting = "showKeyboard";
    static constexpr int lowestKey = 36, highestKey = 96, whiteKeys = 36; // C2 to C7

    enum MenuItem
    {
        audioSettings = 1,
        saveState,
        loadState,
        resetState,
        toggleKeyboard,
        previousPreset,
        nextPreset,
        firstPreset = 100
    };

    static constexpr bool hasKeyboard()
    {
#if JucePlugin_IsSynth
        return true;
#else
        return false;
#endif
    }

    juce::PropertySet* settingsOrNull() const
    {
        return pluginHolder->settings.get();
    }

    // A change of what surrounds the editor (the menu bar, the keyboard) resizes the
    // window round it: the framework would otherwise fit the editor into the window's
    // old size.
    template <typename Change> void keepingTheEditorsSize (Change&& change)
    {
        auto* content = getContentComponent();
        const auto size = content != nullptr ? content->getBounds() : juce::Rectangle<int>();
        change();
        if (content != nullptr)
            setContentComponentSize (size.getWidth(), size.getHeight());
        resized();
    }

    juce::StringArray getMenuBarNames() override
    {
        return { "Options", presets.describe() };
    }

    juce::PopupMenu getMenuForIndex (int index, const juce::String&) override
    {
        juce::PopupMenu menu;
        if (index == 0)
        {
            menu.addItem (audioSettings, "Audio/MIDI Settings...");
            menu.addSeparator();
            menu.addItem (saveState, "Save current state...");
            menu.addItem (loadState, "Load a saved state or preset...");
            menu.addSeparator();
            menu.addItem (resetState, "Reset to default state");
            if (hasKeyboard())
            {
                menu.addSeparator();
                menu.addItem (toggleKeyboard, "Show keyboard", true, keyboardShown);
            }
            return menu;
        }

        const auto& list = presets.getPresets();
        if (list.empty())
            menu.addItem (firstPreset, "No factory presets found", false);
        for (size_t i = 0; i < list.size(); ++i)
            menu.addItem (firstPreset + (int) i, list[i].name, true, (int) i == presets.getLoadedIndex());
        menu.addSeparator();
        menu.addItem (previousPreset, "Previous preset", ! list.empty());
        menu.addItem (nextPreset, "Next preset", ! list.empty());
        return menu;
    }

    void menuItemSelected (int item, int) override
    {
        switch (item)
        {
            case audioSettings: pluginHolder->showAudioSettingsDialog(); break;
            case saveState: pluginHolder->askUserToSaveState(); break;
            case loadState: askUserToLoadState(); break;
            case resetState: reset(); break;
            case toggleKeyboard: showKeyboard (! keyboardShown); break;
            case previousPreset: presets.loadPrevious(); break;
            case nextPreset: presets.loadNext(); break;
            default: presets.load (item - firstPreset); break;
        }
        menuItemsChanged();
    }

    // The framework's reset makes a new processor; it gets what the program gives the
    // first one (the play head) before it plays.
    void reset()
    {
        keyboardState.allNotesOff (0);
        resetToDefaultState();
        if (auto* processor = getAudioProcessor(); processor != nullptr && newProcessor)
            newProcessor (*processor);
        presets.attach (getAudioProcessor());
    }

    void askUserToLoadState()
    {
        chooser = std::make_unique<juce::FileChooser> ("Load a saved state or preset", pluginHolder->getLastFile());
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& fc)
                              {
                                  if (fc.getResult() != juce::File())
                                      loadStateFile (fc.getResult());
                              });
    }

    // A file that cannot be read, or holds no state of this program, changes nothing
    // and says so.
    void loadStateFile (const juce::File& file)
    {
        auto* processor = getAudioProcessor();
        if (processor == nullptr)
            return;
        if (auto* settings = settingsOrNull())
            settings->setValue ("lastStateFile", file.getFullPathName());

        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return warn ("The file " + file.getFullPathName() + " cannot be read.");

        const auto state = suite::standalone::stateFromFile (data);
        juce::MemoryBlock current;
        processor->getStateInformation (current);
        const auto ours = suite::standalone::stateRootTag (current);
        if (state.isEmpty() || (ours.isNotEmpty() && suite::standalone::stateRootTag (state) != ours))
            return warn (file.getFileName() + " holds no saved state or preset of " + getName() +
                         ": nothing was changed.");

        processor->setStateInformation (state.getData(), (int) state.getSize());
        presets.attach (processor);
        menuItemsChanged();
    }

    void warn (const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getName(), message);
    }

    // The preset menu's name follows the controls: "(edited)" once one moves.
    void timerCallback() override
    {
        if (const auto name = presets.describe(); name != shownName)
        {
            shownName = name;
            menuItemsChanged();
        }
    }

    std::function<void (juce::AudioProcessor&)> newProcessor;
    FactoryPresetBrowser presets;
    juce::String shownName;
    std::unique_ptr<juce::FileChooser> chooser;

    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard { keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard };
    bool keyboardShown = false;
};

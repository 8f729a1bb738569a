#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The zoom of a fixed-size editor, for large screens: 100, 125, 150, 175 or 200 %,
// from the menu a right click in the editor opens, or with Ctrl + and Ctrl − (Ctrl 0
// for 100 %). The editor, its layout and its artwork scale as a whole. The choice is
// the user's, kept per application in ~/.config/tindra-audio/<Product>.editor.settings,
// not in a session's state. Until one is made, it follows the desktop's scale:
// GDK_SCALE, else the X resource Xft.dpi (96 dpi is 100 %), unless the framework
// scales the whole window already (a desktop that publishes its scale through
// XSETTINGS). A host's own scale factor (VST3 content scale, LV2
// ui:scaleFactor) multiplies it: the editor's setScaleFactor hands it to setHostScale.
// Message thread only.
namespace suite
{
class EditorZoom final : private juce::MouseListener, public juce::KeyListener
{
public:
    static constexpr std::array<float, 5> choices { 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };

    // Made at the end of the editor's constructor; applies the remembered zoom.
    EditorZoom (juce::AudioProcessorEditor& editor, const juce::String& product);
    // The same, remembering in `settings`.
    EditorZoom (juce::AudioProcessorEditor& editor, const juce::File& settings);
    ~EditorZoom() override;

    float getZoom() const noexcept { return zoom; }
    // Applies one of the choices (the nearest) and remembers it.
    void setZoom (float newZoom);
    void setHostScale (float scale);

    static juce::File settingsFileFor (const juce::String& product);
    // The zoom the desktop asks for, where the framework does not scale.
    static float desktopZoom();
    // The zoom an X resource list (the display's RESOURCE_MANAGER) asks for by its
    // Xft.dpi; 0 when it names none.
    static float zoomFromXResources (const juce::String& resources);
    static float nearestChoice (float zoom);

    void showMenu();

private:
    void apply();
    void step (int choicesUp);
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;

    juce::AudioProcessorEditor& editor;
    juce::File settingsFile;
    float zoom = 1.0f, hostScale = 1.0f;
};
} // namespace suite

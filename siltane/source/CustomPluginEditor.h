#pragma once

#include "EditorFocus.h"
#include "EditorZoom.h"
#include "KnobHandling.h"
#include "MyLookAndFeel.h"
#include "SiltaneParameters.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <memory>
#include <vector>

class SiltaneAudioProcessor;
class CutBar;
class Meter;

// The window content: a fixed 800 × 680 sheet of paper. The waveform of the loaded
// sample sits in a wooden frame at the top with the two cut sliders over it, the
// grain markers and the shading of what lies outside the cut; the sample, preset,
// undo and reset buttons around it; the position and grain phase knobs on the left,
// a wheat ear whose golden kernels count the grains in the middle, the envelope
// below and the two movement LFOs on the right.
//
// Every parameter control is a slider bound to its parameter; the buttons act on
// the processor directly or set sliders, which reach the parameters through their
// attachments. The file dialogs open asynchronously; what they do with the chosen
// file is public (loadSampleFile, loadPresetFile, savePresetFile).
class CustomPluginEditor : public juce::AudioProcessorEditor,
                           public juce::Button::Listener,
                           public juce::Slider::Listener,
                           public juce::ChangeListener,
                           private juce::Timer
{
public:
    // The host's scale factor, which multiplies the user's zoom.
    void setScaleFactor (float newScale) override;

    CustomPluginEditor (SiltaneAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree);
    ~CustomPluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The waveform shows the processor's sample while one is loaded, else nothing.
    void setThumbnailSource();
    // Shade the waveform left and right of the cut region, whichever cut is larger.
    void updateCutBars();
    // Kernels 2 to 7 on the ear show when "Grain Number" reaches them.
    void updateGrainImages();
    // The icon of a movement waveform slider's choice.
    void updateShapeIcon (const juce::Slider& waveformSlider, juce::ImageComponent& icon);

    // What the file dialogs do with the chosen file; a default File is a cancelled
    // dialog. Loading a sample or a preset refreshes the waveform in every case.
    void loadSampleFile (const juce::File& file);
    void loadPresetFile (const juce::File& file);
    void savePresetFile (const juce::File& file);

    const juce::AudioThumbnail& getThumbnail() const noexcept { return thumbnail; }

    // "Book Antiqua" where it is installed, otherwise TeX Gyre Pagella, embedded in
    // the program, so every machine shows the same lettering.
    static juce::Font labelFont (float height, bool bold = false);

    static constexpr int editorWidth = 800;
    static constexpr int editorHeight = 680;
    static constexpr juce::uint32 paperColour = 0xfff0eade;
    static constexpr juce::uint32 bandColour = 0x5f000000;
    static constexpr float shapeIconAlpha = 0.8f;
    static constexpr const char* loadSampleText = "-- LOAD A SAMPLE TO HEAR SOUND! --";
    static constexpr const char* soundNotFoundText = "-- SOUND NOT FOUND:";

    // What the waveform's place says while there is no waveform: the sound the
    // state names when it is not there, else to load one.
    juce::String waveformMessage() const;
    static constexpr const char* creditText = "Tindra Audio  -  granular sampler";

private:
    struct BackgroundImage
    {
        std::unique_ptr<juce::Drawable> drawable;
        juce::Rectangle<float> area;
        juce::RectanglePlacement placement;
    };

    template <typename Type>
    Type& addChild (std::unique_ptr<Type> component, const char* name, juce::Rectangle<int> bounds);
    void addSlider (SiltaneParameters::Index index, const char* name, juce::Rectangle<int> bounds,
                    juce::Slider::SliderStyle style, int textBoxHeight);
    juce::ImageButton& addImageButton (const char* name, juce::Rectangle<int> bounds, bool large);
    juce::ImageComponent& addImage (const char* name, juce::Rectangle<int> bounds);
    static BackgroundImage makeBackground (const void* png, int size, juce::Rectangle<float> area, bool stretch);

    // The slider bound to a parameter.
    juce::Slider& slider (SiltaneParameters::Index index) const noexcept;

    void chooseFile (const juce::String& title, const juce::File& start, const juce::String& pattern, int browserFlags,
                     std::function<void (const juce::File&)> useFile);
    void setSlider (SiltaneParameters::Index index, double value);
    void setPlaybackSpeed (double factor);
    void resetControls();
    void showProcessorKeySync();
    // Keeps the key-sync lamp with the processor, whose key sync a state restored
    // through the window's menu changes behind the editor's back.
    void timerCallback() override { showProcessorKeySync(); }

    void drawLabel (juce::Graphics& g, const juce::String& text, float height, juce::Rectangle<int> area,
                    bool bold = false) const;
    void drawWaveform (juce::Graphics& g);

    SiltaneAudioProcessor& processorRef;
    juce::AudioProcessorValueTreeState& parameters;

    MyLookAndFeel lookAndFeel, startCutLookAndFeel, endCutLookAndFeel;

    juce::AudioThumbnailCache thumbnailCache { 5 };
    juce::AudioThumbnail thumbnail;
    const juce::Rectangle<int> thumbnailArea { 164, 93, 471, 71 };

    // The components, in the order they are added, outlive the attachments and the
    // handlers bound to them, declared after them; the looks above outlive them all.
    std::vector<std::unique_ptr<juce::Component>> components;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;
    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;
    // Painted behind the labels; the logo and the transpose track come later.
    std::vector<BackgroundImage> panels;
    BackgroundImage logo;
    BackgroundImage transposeTrack;

    // The controls the code works with, all owned by `components`.
    std::array<juce::Slider*, SiltaneParameters::numParameters> sliders {}; // by parameter
    CutBar* leftCut = nullptr;
    CutBar* rightCut = nullptr;
    Meter* meter = nullptr;
    juce::ToggleButton* keySyncToggle = nullptr;
    juce::ImageButton* syncVoicesButton = nullptr;
    juce::ImageButton* loadSampleButton = nullptr;
    juce::ImageButton* reverseButton = nullptr;
    juce::ImageButton* panicButton = nullptr;
    juce::ImageButton* savePresetButton = nullptr;
    juce::ImageButton* loadPresetButton = nullptr;
    juce::ImageButton* undoButton = nullptr;
    juce::ImageButton* redoButton = nullptr;
    juce::ImageButton* halfSpeedButton = nullptr;
    juce::ImageButton* fullSpeedButton = nullptr;
    juce::ImageButton* doubleSpeedButton = nullptr;
    std::array<juce::ImageComponent*, 7> grainImages {}; // kernels 1 to 7 on the ear
    juce::ImageComponent* ear = nullptr;
    juce::ImageComponent* positionShape = nullptr;
    juce::ImageComponent* dispersionShape = nullptr;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginEditor)
};

#pragma once

#include "EditorFocus.h"
#include "EditorZoom.h"
#include "KnobHandling.h"

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <optional>
#include <vector>

class QuarnelAudioProcessor;

// The window content: a fixed 700 × 500 black panel with purple frame lines. The
// degrader on the left (type buttons, one knob for the chosen type, post-modulation
// switch), the ring modulator in the middle (MIDI switches, rate, waveform buttons,
// smoothing), the mix slider on the right.
//
// The waveform and degradation buttons write their parameters directly and show
// the choice by opacity alone. The buttons, the visible degradation knob and the
// enabled MIDI controls follow the parameters, so the panel shows the sound in
// force when it opens and when a host or a restored state changes it.
class PluginEditor : public juce::AudioProcessorEditor, public juce::Button::Listener
{
public:
    // The host's scale factor, which multiplies the user's zoom.
    void setScaleFactor (float newScale) override;

    PluginEditor (QuarnelAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    void buttonClicked (juce::Button* button) override;

    const juce::Image& getLogo() const noexcept { return logo; }

    // "Unispace" where it is installed, otherwise the typeface embedded in the
    // program, so every machine shows the same lettering.
    static juce::Font panelFont (float height);

    static constexpr int editorWidth = 700;
    static constexpr int editorHeight = 500;
    static constexpr float selectedAlpha = 1.0f;
    static constexpr float unselectedAlpha = 0.25f;
    static constexpr const char* creditText = "Tindra Audio   -   degrader and ring modulator   -   v1.0";

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setUpLabel (juce::Label& label, const char* name, const juce::String& text, float height,
                     juce::Justification justification, juce::uint32 textColour,
                     std::optional<juce::uint32> outlineColour, juce::Rectangle<int> bounds);
    void setUpSlider (juce::Slider& slider, const char* name, juce::Slider::SliderStyle style,
                      juce::Rectangle<int> bounds);
    void setUpToggle (juce::ToggleButton& toggle, const char* name, const juce::String& text,
                      juce::Rectangle<int> bounds);
    void setUpTextButton (juce::TextButton& button, const char* name, const juce::String& text, int radioGroup,
                          juce::uint32 onColour, juce::Rectangle<int> bounds);
    void setUpGroup (juce::GroupComponent& group, const char* name, const juce::String& text,
                     juce::uint32 outlineColour, juce::Rectangle<int> bounds);

    // Writes a choice parameter from a button, as one gesture for the host.
    void writeChoice (juce::RangedAudioParameter& parameter, int index);

    // Highlight the button of a waveform or degradation index; the latter also
    // shows its knob.
    void showWaveform (int index);
    void showDegradationType (int index);
    // "OscRate" is for the knob rate, "MidiHold" for MIDI: one is enabled at a time.
    void showMidiControls();

    juce::AudioProcessorValueTreeState& parameters;

    // Members go in the order they are built and are destroyed in reverse: the
    // components outlive the attachments and handlers bound to them.
    juce::Label bitCrusherLabel, ringModLabel;
    juce::ToggleButton postModulation;
    juce::Slider inputGain;
    juce::ToggleButton midiActive, midiHold;
    juce::Slider oscRate;
    juce::TextButton sine;
    juce::GroupComponent waveformGroup;
    juce::Slider cutoff, dryWet;
    juce::TextButton sawtooth, triangular, square, softClipping;
    juce::GroupComponent degradationGroup;
    juce::TextButton quantizationNoise, aliasing;
    juce::Label inputGainLabel, cutoffLabel, rateLabel, dryWetLabel, bitDepthLabel, subsamplingLabel;
    juce::Slider bitDepth, subFactor;
    juce::Label versionLabel, titleLabel;

    juce::Path triangle, pentagon, rectangle, line;
    juce::Image logo;

    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    // Keep the highlighted buttons and the visible knob with the parameters.
    std::unique_ptr<juce::ParameterAttachment> waveformFollower, degradationFollower;
    suite::EditorKnobs knobs;
    std::unique_ptr<suite::EditorFocus> focus;
    std::unique_ptr<suite::EditorZoom> zoom;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

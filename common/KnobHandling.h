#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// The handling every knob and slider of the suite shares, added to an editor's own
// juce::Slider (after its attachment) without changing how it looks:
//   - a drag moves the value from where it was, so a press alone changes nothing;
//     a knob turned by the circular gesture (the framework's, which jumps to the
//     angle pressed) turns by the angle the pointer travels round its centre;
//   - Shift or Ctrl held at the press drags at a tenth of the speed, for fine work;
//   - a notch of the mouse wheel is one musical step of the parameter (a tenth of it
//     with Shift);
//   - double-click or Alt-click returns to the default, as the attachment sets up;
//   - the tooltip names the parameter, gives its value and says all this.
// An editor that uses it holds a juce::TooltipWindow, so the tooltips show.
namespace suite
{
// What one wheel notch moves a control by.
struct WheelStep
{
    enum class Kind
    {
        units,      // in the parameter's own units: 1 semitone, 0.5 dB, one choice
        proportion, // of its normalised range: a few percent of a log frequency range
        ratio       // a factor of the value: a frequency up a semitone
    };
    Kind kind = Kind::proportion;
    double amount = 0.02;

    static WheelStep units (double amount) { return { Kind::units, amount }; }
    static WheelStep proportion (double amount) { return { Kind::proportion, amount }; }
    static WheelStep ratio (double factor) { return { Kind::ratio, factor }; }
    static WheelStep semitone() { return ratio (std::exp2 (1.0 / 12.0)); }
    // One step of a stepped parameter (a choice, a number of grains), else 2 % of
    // the normalised range.
    static WheelStep defaultFor (const juce::RangedAudioParameter& parameter);
};

class KnobHandling final : public juce::MouseListener, private juce::Slider::Listener
{
public:
    KnobHandling (juce::Slider& slider, juce::RangedAudioParameter& parameter);
    KnobHandling (juce::Slider& slider, juce::RangedAudioParameter& parameter, WheelStep step);
    ~KnobHandling() override;

    static constexpr double fineRatio = 10.0;
    // The wheel's delta for one notch of a mouse wheel (what the framework reports
    // for X11's wheel buttons).
    static constexpr float notch = 50.0f / 256.0f;

    juce::String tooltipText() const;

    // The slider's mouse events, after the slider's own handling of them.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void sliderValueChanged (juce::Slider*) override;

    class CircularGesture;
    std::unique_ptr<CircularGesture> circular;

    bool isLinear() const;
    int normalSensitivity() const;

    juce::Slider& slider;
    juce::RangedAudioParameter& parameter;
    WheelStep step;
    int rotarySensitivity;
    float wheelRemainder = 0.0f;
};

// The knob handling of one editor, with the tooltip window its tooltips need (one
// for the whole program, as a plug-in's editors share it). The editor declares it
// after its sliders, so it goes first.
class EditorKnobs
{
public:
    void add (juce::Slider& slider, juce::RangedAudioParameter* parameter);
    void add (juce::Slider& slider, juce::RangedAudioParameter* parameter, WheelStep step);

private:
    juce::SharedResourcePointer<juce::TooltipWindow> tooltips;
    std::vector<std::unique_ptr<KnobHandling>> handlings;
};
} // namespace suite

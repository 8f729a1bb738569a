/*
 * Builds a fixed-layout plugin window and keeps it in step with the processor. The constructor
 * creates the child components, binds the sliders to parameters and then sets the first view;
 * slider() needs addSlider() to have run for that index. Several buttons act by moving sliders,
 * whose attachments carry the values to the parameters while slider callbacks update the cut bars,
 * grain pictures and shape icons. Key sync has no attachment and is copied by hand both ways.
 * Loading a sample or preset finishes asynchronously in setThumbnailSource(), which makes the
 * waveform follow the processor's current sample.
 */
#include "CustomPluginEditor.h"

#include "CutBar.h"
#include "FactoryContent.h"
#include "Meter.h"
#include "SiltaneAudioProcessor.h"
#include "SiltaneBinaryData.h"
#include "SiltaneParameters.h"

#include <cmath>

namespace ids = SiltaneParameters;
namespace art = SiltaneBinaryData;
namespace factory = siltane::factory;

namespace
{
constexpr juce::uint32 labelColour = 0xb0000000;
constexpr juce::uint32 headingColour = 0x8a000000;

// The order the sliders' attachments are made in.
const ids::Index attachmentOrder[] {
    // The constructor walks this list twice, for the attachments and for the knob handling. A
    // slider missing from it would have no parameter and would keep its placeholder range of 0 to
    // 10.
    ids::positionIndex,
    ids::positionSpeedIndex,
    ids::transposeIndex,
    ids::attackIndex,
    ids::decayIndex,
    ids::sustainIndex,
    ids::releaseIndex,
    ids::gainIndex,
    ids::grainNumberIndex,
    ids::dispersionModAmountIndex,
    ids::dispersionModFrequencyIndex,
    ids::dispersionModWaveformIndex,
    ids::positionModAmountIndex,
    ids::positionModFrequencyIndex,
    ids::positionModWaveformIndex,
    ids::dispersionIndex,
    ids::spreadIndex,
    ids::startCutIndex,
    ids::endCutIndex,
};

// What "Panic" sets every slider to: each parameter's default, in this order.
struct Reset
{
    ids::Index parameter;
    double value;
};

// The values are in the sliders' own units, not scaled to 0 to 1. They are written out here and
// not read from the parameters, so a changed default must be changed in this table too.
const Reset resets[] {
    { ids::positionIndex, 0.0 },
    { ids::positionSpeedIndex, 1.0 },
    { ids::transposeIndex, 0.0 },
    { ids::attackIndex, 0.01 },
    { ids::decayIndex, 0.01 },
    { ids::sustainIndex, 1.0 },
    { ids::releaseIndex, 0.01 },
    { ids::gainIndex, 0.0 },
    { ids::grainNumberIndex, 1.0 },
    { ids::dispersionModAmountIndex, 0.0 },
    { ids::dispersionModFrequencyIndex, 0.1 },
    { ids::dispersionModWaveformIndex, 0.0 },
    { ids::positionModAmountIndex, 0.0 },
    { ids::positionModFrequencyIndex, 0.1 },
    { ids::positionModWaveformIndex, 0.0 },
    { ids::dispersionIndex, 0.5 },
    { ids::spreadIndex, 0.0 },
    { ids::startCutIndex, 0.0 },
    { ids::endCutIndex, 1.0 },
};

struct EmbeddedImage
{
    const char* data;
    int size;
};

// Index k holds the picture for kernel k + 1, as in grainImages, so the order here must stay in
// step with the constructor's indices.
const EmbeddedImage grainArt[] {
    { art::grain1_png, art::grain1_pngSize }, { art::grain2_png, art::grain2_pngSize },
    { art::grain3_png, art::grain3_pngSize }, { art::grain4_png, art::grain4_pngSize },
    { art::grain5_png, art::grain5_pngSize }, { art::grain6_png, art::grain6_pngSize },
    { art::grain7_png, art::grain7_pngSize },
};

// The movement waveforms in choice order: sine, triangle, saw up, saw down, square,
// sample and hold.
const EmbeddedImage shapeIcons[] {
    { art::sine_png, art::sine_pngSize },   { art::tri_png, art::tri_pngSize },
    { art::sawUp_png, art::sawUp_pngSize }, { art::sawDown_png, art::sawDown_pngSize },
    { art::rect_png, art::rect_pngSize },   { art::snh_png, art::snh_pngSize },
};

juce::Image imageFrom (const EmbeddedImage& image)
{
    return juce::ImageCache::getFromMemory (image.data, image.size);
}

struct Label
{
    const char* text;
    float height;
    juce::Rectangle<int> area;
    bool heading = false; // bold and lighter
};

// Painted after the panels and before the logo.
const Label panelLabels[] {
    { "Position", 15, { 76, 248, 64, 30 } },
    { "Speed", 15, { 172, 248, 111, 30 } },
    { "Grain Phase", 15, { 56, 365, 103, 30 } },
    { "Position Spread", 15, { 172, 365, 111, 30 } },
    { "Grain Number", 15, { 346, 620, 111, 30 } },
    { "Key-Sync", 12, { 604, 255, 64, 30 } },
    { "Gain", 15, { 693, 69, 64, 30 } },
    { "ADSR", 23, { 34, 474, 111, 30 }, true },
    { "Modulations", 21, { 498, 233, 138, 30 }, true },
    { "Grain Phase", 18, { 508, 475, 107, 30 }, true },
    { "Position", 18, { 526, 302, 64, 30 }, true },
    { "Amount", 15, { 522, 338, 64, 30 } },
    { "Frequency", 15, { 603, 340, 66, 30 } },
    { "Shape", 15, { 686, 340, 66, 30 } },
    { "Amount", 15, { 521, 535, 64, 30 } },
    { "Frequency", 15, { 602, 535, 66, 30 } },
    { "Shape", 15, { 685, 535, 66, 30 } },
    { "x0.5", 12, { 590, 436, 28, 30 } },
    { "x1.0", 12, { 622, 436, 28, 30 } },
    { "x2.0", 12, { 654, 436, 28, 30 } },
    { CustomPluginEditor::creditText, 12, { 117, 49, 195, 30 } },
};

// Painted after the logo; the button captions lie under the buttons' thin faces.
const Label buttonLabels[] {
    { "Attack", 15, { 30, 536, 64, 30 } },   { "Decay", 15, { 98, 536, 64, 30 } },
    { "Sustain", 15, { 165, 535, 64, 30 } }, { "Release", 15, { 232, 536, 64, 30 } },
    { "Reverse", 15, { 41, 140, 64, 30 } },  { "Load", 13, { 34, 82, 78, 30 } },
    { "Sample", 13, { 34, 92, 78, 30 } },    { "Undo", 15, { 452, 25, 64, 30 } },
    { "Redo", 15, { 512, 25, 64, 30 } },     { "Save", 15, { 692, 25, 64, 30 } },
    { "Load", 15, { 632, 25, 64, 30 } },     { "Sync", 13, { 524, 261, 64, 30 } },
    { "Voices", 13, { 524, 272, 64, 30 } },  { "Reset", 15, { 572, 25, 64, 30 } },
    { "v1.0", 12, { 395, 49, 43, 30 } },
};

// Both faces are created on the first call, whichever is asked for, and are then shared by the
// editors in the process. The result can be null when a font cannot be created, which labelFont()
// tests for.
juce::Typeface::Ptr embeddedTypeface (bool bold)
{
    static const auto regular =
        juce::Typeface::createSystemTypefaceFor (art::texgyrepagellaregular_otf, art::texgyrepagellaregular_otfSize);
    static const auto boldFace =
        juce::Typeface::createSystemTypefaceFor (art::texgyrepagellabold_otf, art::texgyrepagellabold_otfSize);
    return bold ? boldFace : regular;
}

// Listing the installed fonts can be slow, so it is done once per process. A font installed later
// is noticed after a restart.
bool isBookAntiquaInstalled()
{
    static const auto installed = juce::Font::findAllTypefaceNames().contains ("Book Antiqua");
    return installed;
}
} // namespace

// Tries the installed face, then the embedded one, then the framework's default font. A label of
// height 15 is set at 15 in the first and last case and at 13.2 with the embedded face.
juce::Font CustomPluginEditor::labelFont (float height, bool bold)
{
    if (isBookAntiquaInstalled())
        return juce::Font ("Book Antiqua", bold ? "Bold" : "Regular", height);

    // At the same height Pagella sets about a tenth wider and taller than the face the
    // layout was drawn for, and "Frequency" or "Transpose" would not fit their boxes;
    // a little smaller, every label fits on its line as intended.
    if (auto typeface = embeddedTypeface (bold))
        return juce::Font (typeface).withHeight (height * 0.88f);

    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

//==============================================================================
CustomPluginEditor::CustomPluginEditor (SiltaneAudioProcessor& owner, juce::AudioProcessorValueTreeState& parameterTree)
    : juce::AudioProcessorEditor (&owner), processorRef (owner), parameters (parameterTree),
      thumbnail (512, owner.getFormatManager(), thumbnailCache)
{
    using S = juce::Slider::SliderStyle;
    constexpr auto rotary = S::RotaryVerticalDrag;
    constexpr auto horizontal = S::LinearHorizontal;
    constexpr int noTextBox = 0;

    // Creation order is stacking order: a component added later lies in front of earlier ones and
    // gets the mouse first where they overlap. Reordering these calls can change what is seen and
    // what can be clicked.
    leftCut = &addChild (std::make_unique<CutBar>(), "Left Cut", { 162, 90, 238, 76 });
    meter = &addChild (std::make_unique<Meter>(), "Bar", { 163, 90, 473, 76 });
    grainImages[6] = &addImage ("Grain 7", { 377, 261, 46, 88 });

    keySyncToggle = &addChild (std::make_unique<juce::ToggleButton>(), "Key Sync", { 627, 281, 16, 16 });
    keySyncToggle->setButtonText ({});

    addSlider (ids::positionSpeedIndex, "Speed", { 189, 272, 77, 74 }, rotary, 20);
    addSlider (ids::spreadIndex, "Position Spread", { 189, 389, 77, 74 }, rotary, 20);
    addSlider (ids::dispersionIndex, "Dispersion", { 69, 389, 77, 74 }, rotary, 20);
    addSlider (ids::positionModFrequencyIndex, "Position Modulation Frequency [Hz]", { 602, 365, 65, 47 }, rotary, 16);
    addSlider (ids::positionModAmountIndex, "Position Modulation Amount", { 521, 365, 65, 47 }, rotary, 16);
    addSlider (ids::dispersionModAmountIndex, "Dispersion Modulation Amount", { 521, 560, 66, 51 }, rotary, 20);
    addSlider (ids::dispersionModFrequencyIndex, "Dispersion Modulation Frequency [Hz]", { 603, 560, 66, 51 }, rotary,
               20);
    addSlider (ids::grainNumberIndex, "Grain Number", { 358, 533, 82, 84 }, rotary, noTextBox);
    addSlider (ids::gainIndex, "Gain [dB]", { 667, 88, 114, 29 }, horizontal, 20);
    addSlider (ids::attackIndex, "Attack", { 41, 561, 43, 51 }, rotary, 20);
    addSlider (ids::decayIndex, "Decay", { 109, 561, 43, 51 }, rotary, 20);
    addSlider (ids::sustainIndex, "Sustain", { 176, 561, 43, 51 }, rotary, 20);
    addSlider (ids::releaseIndex, "Release", { 243, 561, 43, 51 }, rotary, 20);
    addSlider (ids::positionModWaveformIndex, "Position Modulation Waveform", { 696, 364, 45, 31 }, rotary, noTextBox);
    addSlider (ids::dispersionModWaveformIndex, "Dispersion Modulation Movement Waveform", { 697, 560, 45, 31 }, rotary,
               noTextBox);
    addSlider (ids::positionIndex, "Position", { 69, 272, 77, 74 }, rotary, 20);

    syncVoicesButton = &addImageButton ("Sync Voices", { 520, 264, 72, 35 }, true);
    loadSampleButton = &addImageButton ("Load Sample", { 38, 85, 72, 35 }, true);
    reverseButton = &addImageButton ("Reverse", { 38, 137, 72, 35 }, true);
    panicButton = &addImageButton ("Panic", { 580, 25, 48, 29 }, true);
    panicButton->setButtonText ("PANIC");
    savePresetButton = &addImageButton ("Save Preset", { 701, 25, 48, 29 }, true);
    loadPresetButton = &addImageButton ("Load Preset", { 639, 25, 48, 29 }, true);
    undoButton = &addImageButton ("Undo", { 460, 25, 48, 29 }, true);
    redoButton = &addImageButton ("Redo", { 520, 25, 48, 29 }, true);
    halfSpeedButton = &addImageButton ("Half", { 597, 424, 16, 16 }, false);
    fullSpeedButton = &addImageButton ("Full", { 629, 424, 16, 16 }, false);
    doubleSpeedButton = &addImageButton ("Double", { 661, 424, 16, 16 }, false);

    addSlider (ids::transposeIndex, "Transpose [semitones]", { 667, 149, 114, 29 }, horizontal, 20);
    grainImages[0] = &addImage ("Grain 1", { 339, 405, 63, 71 });
    grainImages[1] = &addImage ("Grain 2", { 401, 405, 62, 72 });
    grainImages[2] = &addImage ("Grain 3", { 342, 359, 63, 73 });
    grainImages[3] = &addImage ("Grain 4", { 395, 356, 63, 73 });
    grainImages[4] = &addImage ("Grain 5", { 338, 313, 63, 74 });
    grainImages[5] = &addImage ("Grain 6", { 399, 310, 63, 74 });
    ear = &addImage ("Ear", { 320, 231, 160, 297 });
    rightCut = &addChild (std::make_unique<CutBar>(), "Right Cut", { 399, 90, 237, 76 });
    addSlider (ids::endCutIndex, "End Cut", { 151, 132, 498, 66 }, horizontal, noTextBox);
    addSlider (ids::startCutIndex, "Start Cut", { 151, 59, 497, 64 }, horizontal, noTextBox);
    dispersionShape = &addImage ("Dispersion Shape", { 710, 596, 20, 20 });
    dispersionShape->setAlpha (shapeIconAlpha);
    positionShape = &addImage ("Position Shape", { 709, 400, 20, 20 });
    positionShape->setAlpha (shapeIconAlpha);

    for (auto* button : std::initializer_list<juce::Button*> {
             loadSampleButton, savePresetButton, loadPresetButton, reverseButton, syncVoicesButton, keySyncToggle,
             panicButton, halfSpeedButton, fullSpeedButton, doubleSpeedButton, undoButton, redoButton })
        button->addListener (this);
    // The thumbnail reads its file in the background and reports as it goes. Without this listener
    // the waveform would not appear until something else caused a repaint.
    thumbnail.addChangeListener (this);
    // These listeners are added before the attachments, which set the sliders to their parameters'
    // values and can call back at once. The grain pictures, meter, cut bars and shape icons that
    // the callbacks touch must therefore exist by now.
    for (const auto parameter : { ids::grainNumberIndex, ids::startCutIndex, ids::endCutIndex,
                                  ids::positionModWaveformIndex, ids::dispersionModWaveformIndex })
        slider (parameter).addListener (this);

    // An attachment gives its slider the parameter's range and value and then carries changes both
    // ways. It refers to the slider, so it must be destroyed before the slider is.
    for (const auto parameter : attachmentOrder)
        attachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            parameters, ids::allIds[(size_t) parameter], slider (parameter)));

    // Every knob and bar but the cut handles, which are dragged where they point.
    for (const auto parameter : attachmentOrder)
    {
        if (parameter == ids::startCutIndex || parameter == ids::endCutIndex)
            continue;
        auto* bound = parameters.getParameter (ids::allIds[(size_t) parameter]);
        switch (parameter)
        {
            case ids::gainIndex: knobs.add (slider (parameter), bound, suite::WheelStep::units (0.5)); break;
            case ids::positionModFrequencyIndex:
            case ids::dispersionModFrequencyIndex:
                knobs.add (slider (parameter), bound, suite::WheelStep::semitone());
                break;
            default: knobs.add (slider (parameter), bound); break;
        }
    }

    // The editor's look-and-feel reaches the children that have none of their own. The two cut
    // sliders get separate ones, because the start and end handles are set up differently.
    setLookAndFeel (&lookAndFeel);
    startCutLookAndFeel.setCutHandle (true, true);
    endCutLookAndFeel.setCutHandle (true, false);
    slider (ids::startCutIndex).setLookAndFeel (&startCutLookAndFeel);
    slider (ids::endCutIndex).setLookAndFeel (&endCutLookAndFeel);

    for (size_t k = 0; k < grainImages.size(); ++k)
        grainImages[k]->setImage (imageFrom (grainArt[k]));
    ear->setImage (juce::ImageCache::getFromMemory (art::earScaled_png, art::earScaled_pngSize));
    // Brings the ear in front of the components added so far; false means that it does not take
    // the keyboard focus.
    ear->toFront (false);

    // Hands the meter the addresses of the processor's positions, not copies. The processor must
    // therefore outlive the meter, and its array must hold at least numVoices by numGrains
    // entries.
    for (int voice = 0; voice < Meter::numVoices; ++voice)
        for (int grain = 0; grain < Meter::numGrains; ++grain)
            meter->setPosition (voice, grain, &processorRef.grainPositions[voice][grain]);

    // Panels, frame, knob bodies, the gain track and the title, painted in this order.
    const auto panel = [this] (const char* png, int size, float x, float y, float w, float h, bool stretch) {
        panels.push_back (makeBackground (png, size, { x, y, w, h }, stretch));
    };
    panel (art::adsrScaled_png, art::adsrScaled_pngSize, 15, 486, 295, 181, true);
    panel (art::modsScaled_png, art::modsScaled_pngSize, 491, 235, 291, 435, true);
    panel (art::frameScaled_png, art::frameScaled_pngSize, 136, 70, 528, 116, true);
    // The knob bodies are part of the background, separate from the sliders that sit over them, so
    // moving a slider means moving its picture as well. The Speed slider at 189, 272, for example,
    // goes with the knob at 200, 271.
    panel (art::knob_m_png, art::knob_m_pngSize, 80, 271, 56, 57, true);
    panel (art::knob_s_png, art::knob_s_pngSize, 538, 560, 32, 32, true);
    panel (art::knob_b_png, art::knob_b_pngSize, 358, 533, 83, 86, true);
    panel (art::slider_png, art::slider_pngSize, 672, 92, 104, 14, true);
    panel (art::knob_m_png, art::knob_m_pngSize, 200, 271, 56, 57, true);
    panel (art::knob_m_png, art::knob_m_pngSize, 80, 388, 56, 57, true);
    panel (art::knob_m_png, art::knob_m_pngSize, 200, 388, 56, 57, true);
    panel (art::knob_s_png, art::knob_s_pngSize, 620, 560, 32, 32, true);
    panel (art::knob_s_png, art::knob_s_pngSize, 704, 560, 32, 32, true);
    panel (art::knob_s_png, art::knob_s_pngSize, 538, 365, 32, 32, true);
    panel (art::knob_s_png, art::knob_s_pngSize, 619, 365, 32, 32, true);
    panel (art::knob_s_png, art::knob_s_pngSize, 703, 364, 32, 32, true);
    panel (art::knob_s_png, art::knob_s_pngSize, 46, 561, 32, 32, false);
    panel (art::knob_s_png, art::knob_s_pngSize, 114, 561, 32, 32, false);
    panel (art::knob_s_png, art::knob_s_pngSize, 181, 561, 32, 32, false);
    panel (art::knob_s_png, art::knob_s_pngSize, 248, 561, 32, 32, false);
    panel (art::nameScaled_png, art::nameScaled_pngSize, 136, 3, 282, 59, true);
    // The logo and the transpose track are kept out of the panels because paint() draws them
    // later, the logo after the panel labels and the track after the button labels.
    logo = makeBackground (art::logo_png, art::logo_pngSize, { 43, 5, 60, 60 }, false);
    transposeTrack = makeBackground (art::slider_png, art::slider_pngSize, { 672, 153, 104, 14 }, true);

    setSize (editorWidth, editorHeight);
    focus = std::make_unique<suite::EditorFocus> (*this);
    zoom = std::make_unique<suite::EditorZoom> (*this, JucePlugin_Name);

    setThumbnailSource();
    // The first view is set explicitly. A slider starts at 0, so one whose parameter is 0 as well
    // does not change when it is attached, sends no callback and would leave, for instance, its
    // shape icon empty.
    updateCutBars();
    updateGrainImages();
    updateShapeIcon (slider (ids::positionModWaveformIndex), *positionShape);
    updateShapeIcon (slider (ids::dispersionModWaveformIndex), *dispersionShape);

    slider (ids::startCutIndex).setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    slider (ids::endCutIndex).setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    showProcessorKeySync();
    startTimer (100);
}

CustomPluginEditor::~CustomPluginEditor()
{
    // The timer and the thumbnail can both call into this object, so they are cut off before its
    // members go. JUCE also wants a look-and-feel to be released before it is destroyed.
    stopTimer();
    thumbnail.removeChangeListener (this);
    setLookAndFeel (nullptr);
}

void CustomPluginEditor::setScaleFactor (float newScale)
{
    // The zoom object is made late in the constructor; a scale that arrives before it exists goes
    // to the base class.
    if (zoom != nullptr)
        zoom->setHostScale (newScale);
    else
        juce::AudioProcessorEditor::setScaleFactor (newScale);
}

//==============================================================================
juce::Slider& CustomPluginEditor::slider (SiltaneParameters::Index index) const noexcept
{
    return *sliders[(size_t) index];
}

// The vector owns the component and the caller gets a plain reference. The reference stays valid
// when the vector grows, since pointers move and the component does not. It is taken before the
// move, which leaves the unique_ptr empty.
template <typename Type>
Type& CustomPluginEditor::addChild (std::unique_ptr<Type> component, const char* name, juce::Rectangle<int> bounds)
{
    auto& added = *component;
    added.setName (name);
    addAndMakeVisible (added);
    added.setBounds (bounds);
    components.push_back (std::move (component));
    return added;
}

void CustomPluginEditor::addSlider (SiltaneParameters::Index index, const char* name, juce::Rectangle<int> bounds,
                                    juce::Slider::SliderStyle style, int textBoxHeight)
{
    auto& slider = addChild (std::make_unique<juce::Slider> (name), name, bounds);
    sliders[(size_t) index] = &slider;
    // A placeholder range, in force until the attachment replaces it with the parameter's own. The
    // text boxes below are created read-only.
    slider.setRange (0.0, 10.0, 0.0);
    slider.setSliderStyle (style);
    if (textBoxHeight > 0)
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 80, textBoxHeight);
    else
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

juce::ImageButton& CustomPluginEditor::addImageButton (const char* name, juce::Rectangle<int> bounds, bool large)
{
    auto& button = addChild (std::make_unique<juce::ImageButton> (name), name, bounds);
    const auto normal = large ? juce::ImageCache::getFromMemory (art::button_png, art::button_pngSize)
                              : juce::ImageCache::getFromMemory (art::tinyButton_png, art::tinyButton_pngSize);
    const auto down = large ? juce::ImageCache::getFromMemory (art::buttonDown_png, art::buttonDown_pngSize)
                            : juce::ImageCache::getFromMemory (art::tinyButtonDown_png, art::tinyButtonDown_pngSize);
    const auto clear = juce::Colours::transparentBlack;
    // The picture is stretched to the button without keeping its proportions. There is no separate
    // hover picture, so the normal one is used at full opacity instead of 0.8 and the button
    // brightens under the mouse.
    button.setImages (false, true, false, normal, 0.8f, clear, {}, 1.0f, clear, down, 1.0f, clear);
    return button;
}

juce::ImageComponent& CustomPluginEditor::addImage (const char* name, juce::Rectangle<int> bounds)
{
    return addChild (std::make_unique<juce::ImageComponent> (name), name, bounds);
}

CustomPluginEditor::BackgroundImage CustomPluginEditor::makeBackground (const void* png, int size,
                                                                        juce::Rectangle<float> area, bool stretch)
{
    // Stretching fills the area exactly; the other placement keeps the proportions, centres the
    // picture and may shrink it but not enlarge it. The drawable is null when the data cannot be
    // read as an image, and paint() skips such an entry.
    return { juce::Drawable::createFromImageData (png, (size_t) size), area,
             stretch ? juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                     : juce::RectanglePlacement (juce::RectanglePlacement::centred |
                                                 juce::RectanglePlacement::onlyReduceInSize) };
}

//==============================================================================
void CustomPluginEditor::paint (juce::Graphics& g)
{
    // The first fill covers whatever lies outside the fixed layout. JUCE paints child components
    // after this method, so the sliders, the meter and the cut bars lie over what is drawn here,
    // the waveform included.
    g.fillAll (juce::Colour (0xff323e44));
    g.setColour (juce::Colour (paperColour));
    g.fillRect (0, 0, editorWidth, editorHeight);

    const auto drawBackground = [&g] (const BackgroundImage& image)
    {
        g.setColour (juce::Colours::black);
        if (image.drawable != nullptr)
            image.drawable->drawWithin (g, image.area, image.placement, 1.0f);
    };

    for (const auto& panel : panels)
        drawBackground (panel);

    g.setColour (juce::Colour (bandColour));
    g.fillRect (162, 90, 476, 76);

    for (const auto& label : panelLabels)
        drawLabel (g, label.text, label.height, label.area, label.heading);

    drawBackground (logo);

    for (const auto& label : buttonLabels)
        drawLabel (g, label.text, label.height, label.area, label.heading);

    drawBackground (transposeTrack);
    drawLabel (g, "Transpose", 15, { 693, 130, 64, 30 });

    drawWaveform (g);
}

void CustomPluginEditor::drawLabel (juce::Graphics& g, const juce::String& text, float height,
                                    juce::Rectangle<int> area, bool bold) const
{
    g.setFont (labelFont (height, bold));
    g.setColour (juce::Colour (bold ? headingColour : labelColour));
    g.drawText (juce::translate (text), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                juce::Justification::centred, true);
}

void CustomPluginEditor::drawWaveform (juce::Graphics& g)
{
    g.setColour (juce::Colour (paperColour));

    // No channels means that the thumbnail has no source it could read, so a message takes the
    // waveform's place. Otherwise the full length is drawn whatever the cuts are; the cut bars
    // mark the parts left out.
    if (thumbnail.getNumChannels() == 0)
    {
        g.setFont (labelFont (18.0f));
        g.drawFittedText (waveformMessage(), thumbnailArea, juce::Justification::centred, 1);
        return;
    }

    thumbnail.drawChannels (g, thumbnailArea, 0.0, thumbnail.getTotalLength(), 1.0f);
}

//==============================================================================
void CustomPluginEditor::buttonClicked (juce::Button* button)
{
    using Browser = juce::FileBrowserComponent;

    if (button == loadSampleButton)
        chooseFile ("Select sample to load...",
                    factory::startFolder (processorRef.getLastSampleDir(), factory::soundsFolder()),
                    "*.wav;*.flac;*.aif;*.aiff;*.ogg", Browser::openMode | Browser::canSelectFiles,
                    [this] (const juce::File& file) { loadSampleFile (file); });
    else if (button == loadPresetButton)
        chooseFile ("Select preset to load...",
                    factory::startFolder (processorRef.getLastPresetDir(), factory::presetsFolder()), "*.xml",
                    Browser::openMode | Browser::canSelectFiles,
                    [this] (const juce::File& file) { loadPresetFile (file); });
    else if (button == savePresetButton)
        chooseFile ("Select save position...", factory::startFolder (processorRef.getLastPresetDir(), {}), "*.xml",
                    Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting,
                    [this] (const juce::File& file) { savePresetFile (file); });
    else if (button == keySyncToggle)
        processorRef.setKeySync (button->getToggleState());
    else if (button == syncVoicesButton)
        processorRef.resetPhases();
    else if (button == reverseButton)
    {
        // Both values are read first. setValue() changes a slider at once and just its
        // notification waits, so swapping without these copies would end in two equal cuts. Cuts
        // of 0.2 and 0.8 become 0.8 and 0.2, a start above the end, which updateCutBars() and
        // setPlaybackSpeed() accept.
        const auto start = slider (ids::startCutIndex).getValue();
        const auto end = slider (ids::endCutIndex).getValue();
        setSlider (ids::startCutIndex, end);
        setSlider (ids::endCutIndex, start);
    }
    else if (button == panicButton)
        resetControls();
    else if (button == halfSpeedButton)
        setPlaybackSpeed (0.5);
    else if (button == fullSpeedButton)
        setPlaybackSpeed (1.0);
    else if (button == doubleSpeedButton)
        setPlaybackSpeed (2.0);
    else if (button == undoButton)
        parameters.undoManager->undo();
    else if (button == redoButton)
        parameters.undoManager->redo();
}

void CustomPluginEditor::chooseFile (const juce::String& title, const juce::File& start, const juce::String& pattern,
                                     int browserFlags, std::function<void (const juce::File&)> useFile)
{
    // The framework runs without modal loops: the dialog opens and the chosen file
    // arrives later. The chooser belongs to the editor, so closing the editor closes
    // the dialog and nothing arrives. The framework lets go of the dialog before it
    // calls back, so the chooser may go in the callback.
    fileChooser = std::make_unique<juce::FileChooser> (title, start, pattern);
    // A cancelled dialog also ends in useFile, with an empty File; the three handlers test for
    // that.
    fileChooser->launchAsync (browserFlags,
                              [this, useFile = std::move (useFile)] (const juce::FileChooser& chooser)
                              {
                                  // The result is copied out first and the chooser is deleted
                                  // last, because `chooser` refers to the object that reset()
                                  // destroys.
                                  const auto file = chooser.getResult();
                                  useFile (file);
                                  fileChooser.reset();
                              });
}

void CustomPluginEditor::loadSampleFile (const juce::File& file)
{
    if (file != juce::File())
    {
        // loadSample() is given no file, so the path must be stored before it runs, and the old
        // sample is let go before both. The folder is remembered whether or not the load succeeds.
        processorRef.unloadSample();
        processorRef.setSamplePath (file);
        processorRef.loadSample();
        processorRef.setLastSampleDir (file.getParentDirectory());
    }
    setThumbnailSource();
}

void CustomPluginEditor::loadPresetFile (const juce::File& file)
{
    if (file != juce::File())
    {
        processorRef.loadPreset (file);
        // The sliders can follow a preset through their attachments, but the key sync toggle has
        // none and must be fetched.
        showProcessorKeySync();
    }
    setThumbnailSource();
}

void CustomPluginEditor::savePresetFile (const juce::File& file)
{
    // The processor writes beside the file and replaces it only once the state is
    // written whole, so a failed save keeps the old preset.
    if (file != juce::File())
        processorRef.savePreset (file);
}

void CustomPluginEditor::setSlider (SiltaneParameters::Index index, double value)
{
    // Going through the slider and not the parameter lets the slider, the parameter and the
    // pictures change by one path. The value is set at once, but the listeners hear of it later on
    // the message thread, so the parameter lags a little behind.
    slider (index).setValue (value, juce::sendNotificationAsync);
}

void CustomPluginEditor::setPlaybackSpeed (double factor)
{
    // With a rate of 48000 and a length of 96000, the full region gives 0.5 Hz at factor 1 and 1
    // Hz at factor 2; a region from 0.25 to 0.75 doubles both. The absolute difference makes a
    // reversed region give the same frequency.
    const auto start = slider (ids::startCutIndex).getValue();
    const auto end = slider (ids::endCutIndex).getValue();
    const auto length = (double) processorRef.getSampleLength();

    // One sweep of the cut region per region duration at factor 1. With no sample or
    // an empty region the division has no finite result; the slider's maximum
    // stands for it (the slider would keep a NaN, which no parameter can take).
    auto frequency = factor * processorRef.getSampleRate() / (length * std::abs (end - start));
    if (! std::isfinite (frequency))
        frequency = slider (ids::positionModFrequencyIndex).getMaximum();

    // A finite frequency above the slider's range is limited by the slider itself, so a very short
    // region is swept more slowly than the factor asks.
    setSlider (ids::positionModFrequencyIndex, frequency);
    setSlider (ids::positionModAmountIndex, 1.0);
    setSlider (ids::positionModWaveformIndex, (double) ids::sawUp);
    // The fraction is dropped and at least two grains are set: 1 becomes 2, while 5 stays 5.
    setSlider (ids::grainNumberIndex, juce::jmax (2.0, (double) (int) slider (ids::grainNumberIndex).getValue()));
    setSlider (ids::dispersionIndex, 0.5);
    setSlider (ids::dispersionModAmountIndex, 0.0);
}

void CustomPluginEditor::resetControls()
{
    for (const auto& reset : resets)
        setSlider (reset.parameter, reset.value);

    // The toggle changes without a notification, so buttonClicked() does not run and the processor
    // must be told separately.
    keySyncToggle->setToggleState (false, juce::dontSendNotification);
    processorRef.setKeySync (false);
}

void CustomPluginEditor::showProcessorKeySync()
{
    // Copies from the processor to the toggle. No notification is sent, since it would write the
    // value just read back to the processor.
    keySyncToggle->setToggleState (processorRef.getKeySync(), juce::dontSendNotification);
}

//==============================================================================
void CustomPluginEditor::sliderValueChanged (juce::Slider* changed)
{
    // The attachments move the sliders too, so this can run for host automation, presets and undo
    // as well as for the mouse. It is registered for five sliders; another one needs addListener()
    // in the constructor before a branch here has an effect.
    if (changed == &slider (ids::grainNumberIndex))
        updateGrainImages();
    else if (changed == &slider (ids::startCutIndex) || changed == &slider (ids::endCutIndex))
        updateCutBars();
    else if (changed == &slider (ids::positionModWaveformIndex))
        updateShapeIcon (*changed, *positionShape);
    else if (changed == &slider (ids::dispersionModWaveformIndex))
        updateShapeIcon (*changed, *dispersionShape);
}

void CustomPluginEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &thumbnail)
        repaint();
}

juce::String CustomPluginEditor::waveformMessage() const
{
    // A sound that a state or preset names but that is not there (another machine,
    // a moved folder) is named, so the musician knows what to look for.
    const auto path = processorRef.getSamplePath();
    // The absolute-path test comes first because juce::File expects a full path. A stored path
    // that is not absolute on this system counts as missing. A file that exists but is not loaded
    // gets the ordinary prompt.
    const auto missing = path.isNotEmpty() && ! (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile());
    if (missing)
        return juce::translate (soundNotFoundText) + " " + path.fromLastOccurrenceOf ("/", false, false) + " --";
    return juce::translate (loadSampleText);
}

void CustomPluginEditor::setThumbnailSource()
{
    const auto path = processorRef.getSamplePath();
    // setSource() takes ownership of the new object. Clearing in the other case keeps an old
    // waveform from standing for a sample that is not loaded. The repaint below also refreshes the
    // message when the thumbnail was empty before.
    if (processorRef.isSampleReady() && juce::File::isAbsolutePath (path))
        thumbnail.setSource (new juce::FileInputSource (juce::File (path)));
    else
        thumbnail.clear();
    repaint();
}

void CustomPluginEditor::updateCutBars()
{
    const auto start = slider (ids::startCutIndex).getValue();
    const auto end = slider (ids::endCutIndex).getValue();
    const auto bar = meter->getBounds();
    // Sorting the cuts keeps the bars in place when the region is reversed. With the meter at x
    // 163 and width 473, cuts at 0.25 and 0.75 give a left bar at 164 and a right bar at 517, both
    // 118 wide, as fractions are dropped.
    const auto lower = juce::jmin (start, end);
    const auto upper = juce::jmax (start, end);

    leftCut->setTopLeftPosition (bar.getX() + 1, bar.getY());
    leftCut->setSize ((int) ((bar.getWidth() + 1) * lower), bar.getHeight());

    rightCut->setTopLeftPosition ((int) (bar.getWidth() * upper + bar.getX()), bar.getY());
    rightCut->setSize ((int) (bar.getWidth() * (1.0 - upper)), bar.getHeight());
}

void CustomPluginEditor::updateGrainImages()
{
    // Kernel 1 always shows.
    const auto grains = slider (ids::grainNumberIndex).getValue();
    // A value of 3 shows kernels 1 to 3: index 2 needs at least 3 and index 3 needs at least 4.
    // The others are made transparent and not removed, so they keep their places in the stacking
    // order.
    for (size_t k = 1; k < grainImages.size(); ++k)
        grainImages[k]->setAlpha (grains >= (double) (k + 1) ? 1.0f : 0.0f);
}

void CustomPluginEditor::updateShapeIcon (const juce::Slider& waveformSlider, juce::ImageComponent& icon)
{
    const auto shape = (int) waveformSlider.getValue();
    // Choices 0 to 5 have an icon; another value leaves the previous picture in place instead of
    // reading outside the table.
    if (juce::isPositiveAndBelow (shape, (int) std::size (shapeIcons)))
        icon.setImage (imageFrom (shapeIcons[(size_t) shape]));
    icon.setAlpha (shapeIconAlpha);
}

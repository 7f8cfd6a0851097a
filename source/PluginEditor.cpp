/*
 * Builds and runs the plug-in window. The constructor wires the SHIFT knob, the three toggles and
 * an invisible value label to the processor's parameter tree through attachments. resized() scales
 * every bound from the grid and stores the caption layout and the knob-relative glow square that
 * later calls use. showValue() pushes each knob or toggle change into the dot scale, the readout
 * and the label. The 50 ms timer feeds the processor's output level to the look-and-feel's sparks
 * and repaints only what changed. Typed text goes from applyTypedValue() into the SHIFT parameter
 * as a single host gesture.
 */
#include "PluginEditor.h"

#include "Parameters.h"
#include "StateText.h"
#include "art/Art.h"
#include "lookandfeel/EditorGeometry.h"
#include "lookandfeel/Resampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
namespace params = vorlan::parameters;

// Geometry is laid out on a 450 x 600 grid scaled by the window width / 450.
using vorlan::layout::kGridWidth;

constexpr int refreshMs = 50;               // the timer: 20 ticks a second
constexpr int levelBelievedTicks = 10;      // an output level unchanged for longer is stale: the host stopped
constexpr float quietestSparkLevel = 0.004f; // below it, and with no spark alive, the lens is left alone
constexpr float captionGlow = 0.45f;         // bloom strength of the caption lines
constexpr float captionLineSpacing = 1.25f;  // line height over type height, before the first layout

/** The reading of a knob value in semitones, counted in twentieths, halves away from zero; a value
    that is not a finite number reads as the middle. */
juce::String readingForValue (double value)
{
    return vorlan::VorlanLookAndFeel::readingForSteps (vorlan::knob::stepsForSemitones (static_cast<float> (value)));
}
} // namespace

//==============================================================================
VorlanSlider::~VorlanSlider() = default;

// numberArea is in the knob's own coordinates, as are e.x and e.y. Returning early skips the base
// call, so a double-click on the number opens typing instead of resetting the knob to its default.
void VorlanSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onNumberDoubleClick != nullptr && numberArea.contains (e.x, e.y))
    {
        onNumberDoubleClick();
        return;
    }

    juce::Slider::mouseDoubleClick (e);
}

//==============================================================================
VorlanValueLabel::~VorlanValueLabel() = default;

void VorlanValueLabel::editorShown (juce::TextEditor*)
{
    // While the text field is open, the label must take clicks so the field can be used.
    setInterceptsMouseClicks (true, true);
}

void VorlanValueLabel::editorAboutToBeHidden (juce::TextEditor*)
{
    // Once closed, the label goes back to passing every click through, so drags over the number
    // still turn the knob.
    setInterceptsMouseClicks (false, false);
}

//==============================================================================
VORLANAudioProcessorEditor::VORLANAudioProcessorEditor (VORLANAudioProcessor& p, Clock clockToUse)
    : AudioProcessorEditor (&p),
      processorRef (p),
      lnf (clockToUse),
      dotScale (clockToUse)
{
    setLookAndFeel (&lnf);
    setOpaque (true);

    shiftKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    shiftKnob.setMouseDragSensitivity (2 * vorlan::knob::kMaxSteps); // a pixel a step
    shiftKnob.setDoubleClickReturnValue (true, static_cast<double> (params::kShift.byDefault));
    shiftKnob.setName ("Pitch shift in semitones");
    shiftKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addAndMakeVisible (shiftKnob);

    // The attachment gives the knob the parameter's range and current value, which showValue's
    // valueToProportionOfLength depends on.
    shiftAttachment = std::make_unique<SliderAttachment> (processorRef.apvts, params::kShift.id, shiftKnob);

    addAndMakeVisible (dotScale);
    // toBack keeps the dot scale behind the knob it surrounds.
    dotScale.toBack();

    addAndMakeVisible (readout);

    // The label opens only on a double-click, and that double-click never reaches it because it
    // ignores the mouse: the knob's onNumberDoubleClick opens the editor instead.
    valueLabel.setEditable (false, true, false);
    valueLabel.setInterceptsMouseClicks (false, false);
    valueLabel.setName ("Pitch shift value");
    valueLabel.setTooltip ("Double-click the number to type semitones");
    valueLabel.setJustificationType (juce::Justification::centred);
    // With every colour transparent, the idle label shows nothing; only the readout draws the
    // number until editing begins.
    valueLabel.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    valueLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    valueLabel.setColour (juce::Label::textWhenEditingColourId, vorlan::colours::typedText);
    valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, vorlan::colours::typingField);
    valueLabel.setColour (juce::TextEditor::highlightColourId, vorlan::colours::typedSelection);

    shiftKnob.onNumberDoubleClick = [this]
    {
        // The label is refreshed first so the field opens holding the current reading.
        resetLabelText();
        valueLabel.showEditor();
    };
    valueLabel.onTextChange = [this] { applyTypedValue(); };
    addAndMakeVisible (valueLabel);

    shiftKnob.onValueChange = [this] { showValue(); };
    // This first call happens before any layout, so captionLayout is still zero and showValue
    // falls back to the font's line spacing.
    showValue();

    for (auto* button : { &driftButton, &glideButton, &formantButton })
    {
        button->setClickingTogglesState (true);
        button->getProperties().set ("plate", true);
        addAndMakeVisible (*button);
    }

    // A toggle changes only the caption, but showValue rebuilds the whole readout.
    for (auto* button : { &driftButton, &glideButton, &formantButton })
        button->onClick = [this] { showValue(); };

    driftButton.setTooltip ("Two slow LFOs on the pitch, plus or minus 22 cents");
    glideButton.setTooltip ("Slide to a new shift instead of jumping to it");
    formantButton.setTooltip ("Hold the formants where they were while the pitch moves");

    driftAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, params::kDrift.id, driftButton);
    glideAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, params::kGlide.id, glideButton);
    formantAttachment = std::make_unique<ButtonAttachment> (processorRef.apvts, params::kFormant.id, formantButton);

    // setSize runs resized(), which lays out every child and computes glowArea before the first
    // timer tick.
    setSize (vorlan::layout::kWindowWidth, vorlan::layout::kWindowHeight);
    startTimer (refreshMs);
}

VORLANAudioProcessorEditor::~VORLANAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

//==============================================================================
void VORLANAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // The art is resampled to device pixels and then drawn scaled by 1/scale, so one image pixel
    // lands on one screen pixel. For example, a 405-wide window at scale 2 gives an 810-pixel-wide
    // cache.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = std::max (1, juce::roundToInt (static_cast<float> (getWidth()) * scale));
    const auto height = std::max (1, juce::roundToInt (static_cast<float> (getHeight()) * scale));
    const auto& art = vorlan::Art::background();

    // The cache is rebuilt only when the physical size changes.
    if (backgroundCache.isNull() || backgroundCache.getWidth() != width || backgroundCache.getHeight() != height)
        backgroundCache = juce::NativeImageType().convert (vorlan::pixels::resample (art, width, height));

    if (backgroundCache.isValid())
    {
        g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / scale));
    }
    else if (art.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (art, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }
}

// Tries side lengths t-1, t and t+1 (never below 1) and keeps the one whose pixel-aligned square
// centres closest to the scaled centre; a tie keeps the earlier side. For example, in a 405-wide
// window s is 0.9, so centre (100,100) with size 50 gives m = (90,90) and t = 45. Side 44 puts the
// corner at 68 and the centre at 90, an error of 0, so 44 is chosen over 45 (error 1).
juce::Rectangle<int> VORLANAudioProcessorEditor::snappedSquare (juce::Point<float> centre, float size) const
{
    const auto s = static_cast<float> (getWidth()) / kGridWidth;
    const juce::Point<float> m { s * centre.x, s * centre.y };
    const auto t = juce::roundToInt (s * size);

    auto chosen = t;
    auto bestError = 1.0e9f;
    for (auto k = std::max (t, 2) - 1; k <= t + 1; ++k)
    {
        const auto h = 0.5f * static_cast<float> (k);
        const auto px = static_cast<float> (juce::roundToInt (m.x - h)) + h;
        const auto py = static_cast<float> (juce::roundToInt (m.y - h)) + h;
        const auto error = std::abs (m.x - px) + std::abs (m.y - py);
        if (error < bestError)
        {
            bestError = error;
            chosen = k;
        }
    }

    const auto half = 0.5f * static_cast<float> (chosen);
    return { juce::roundToInt (m.x - half), juce::roundToInt (m.y - half), chosen, chosen };
}

void VORLANAudioProcessorEditor::resized()
{
    const auto s = static_cast<float> (getWidth()) / kGridWidth;
    const auto rnd = [s] (float v) { return juce::roundToInt (s * v); };

    namespace layout = vorlan::layout;
    // The dot scale and the knob are both snapped, so the scale's centre lines up with the knob's
    // on the pixel grid.
    dotScale.setBounds (snappedSquare ({ layout::kDotsCentreX, layout::kDotsCentreY }, vorlan::dots::kDesignWidth));
    shiftKnob.setBounds (snappedSquare ({ layout::kKnobCentreX, layout::kKnobCentreY }, vorlan::knob::kBoxWidth));

    readout.setBounds (rnd (layout::kReadoutX), rnd (layout::kReadoutY), rnd (layout::kReadoutWidth), rnd (layout::kReadoutHeight));
    readout.font = vorlan::Art::brandFont (s * layout::kReadoutFontHeight);
    readout.textOffsetY = s * layout::kReadoutTextOffsetY;
    readout.repaint();

    captionFont = vorlan::Art::brandFont (s * layout::kCaptionFontHeight);
    // Stored for showValue, which the next line calls to hand them to the readout.
    captionLayout[0] = s * layout::kCaptionCentreY;
    captionLayout[1] = s * layout::kCaptionLineHeight;

    showValue();

    const juce::Rectangle<int> label { rnd (layout::kValueLabelX), rnd (layout::kValueLabelY), rnd (layout::kValueLabelWidth),
                                       rnd (layout::kValueLabelHeight) };
    valueLabel.setBounds (label);
    valueLabel.setFont (vorlan::Art::brandFont (s * layout::kValueLabelFontHeight));

    const auto knob = shiftKnob.getBounds();
    // The label and the knob are siblings in editor coordinates, so the label's rectangle is
    // shifted into the knob's own space for its hit test.
    shiftKnob.numberArea = label.translated (-knob.getX(), -knob.getY());

    const auto buttonY = rnd (layout::kButtonY);
    const auto buttonW = rnd (layout::kButtonWidth);
    const auto buttonH = rnd (layout::kButtonHeight);
    driftButton.setBounds (rnd (layout::kButtonX[0]), buttonY, buttonW, buttonH);
    glideButton.setBounds (rnd (layout::kButtonX[1]), buttonY, buttonW, buttonH);
    formantButton.setBounds (rnd (layout::kButtonX[2]), buttonY, buttonW, buttonH);

    const auto lens = rnd (vorlan::knob::kLensDiameter);
    const auto rim = rnd (layout::kLensRepaintRim);
    const auto side = std::max (0, lens + 2 * rim);
    // A square centred in the knob, one lens diameter plus a rim on each side, in knob
    // coordinates; the timer repaints only this part while sparks are shown.
    glowArea = { knob.getWidth() / 2 - (lens / 2 + rim), knob.getHeight() / 2 - (lens / 2 + rim), side, side };
}

void VORLANAudioProcessorEditor::timerCallback()
{
    // Catches up on a reading that was held back while the field was open.
    if (labelStale)
        resetLabelText();

    const auto level = processorRef.outputLevel.load (std::memory_order_relaxed);
    // Written so that a NaN level counts as changed on every tick; lastLevel starts at -1, so the
    // first tick always counts as a change.
    if (! (level == lastLevel))
    {
        lastLevel = level;
        unchangedTicks = 0;
        // A NaN would stick in the spark birth credit for good: the lens sees silence instead.
        lnf.sparks().level = std::isnan (level) ? 0.0f : level;
    }
    else
    {
        // The count stops at the int maximum rather than overflowing. After 10 identical readings
        // (half a second), the level is treated as stale and the sparks are fed silence.
        const auto ticks = unchangedTicks;
        if (ticks < std::numeric_limits<int>::max())
            unchangedTicks = ticks + 1;
        if (ticks >= levelBelievedTicks)
            lnf.sparks().level = 0.0f;
    }

    if (dotScale.isFullRedrawDue())
        dotScale.repaint();

    // A pending full repaint of the knob already covers the glow area, so the partial repaint is
    // skipped.
    if (lnf.repaintPending)
    {
        shiftKnob.repaint();
        return;
    }

    if (! lnf.sparks().live.isEmpty() || lnf.sparks().level > quietestSparkLevel)
    {
        const auto knobArea = shiftKnob.getLocalBounds();
        // Before the first layout glowArea is empty, so the whole knob is repainted.
        const auto area = (glowArea.getWidth() <= 0 || glowArea.getHeight() <= 0) ? knobArea
                                                                                  : glowArea.getIntersection (knobArea);
        if (! area.isEmpty())
            shiftKnob.repaint (area);
    }
}

//==============================================================================
void VORLANAudioProcessorEditor::showValue()
{
    // A host can write a NaN shift: it reads as the middle everywhere it is drawn.
    const auto value = shiftKnob.getValue();
    auto proportion = static_cast<float> (shiftKnob.valueToProportionOfLength (value));
    if (! std::isfinite (proportion))
        proportion = 0.5f;

    const auto steps = vorlan::knob::stepsFor (proportion);
    const auto index = vorlan::dots::litIndexForSteps (steps);

    // The dot scale repaints only when its lit dot changes; a smaller move just updates the stored
    // proportion.
    if (index == dotScale.litIndex)
    {
        dotScale.proportion = proportion;
    }
    else
    {
        dotScale.litIndex = index;
        dotScale.proportion = proportion;
        dotScale.repaint();
    }

    const auto reading = vorlan::VorlanLookAndFeel::readingForSteps (steps);
    if (reading != readout.text)
    {
        readout.text = reading;
        readout.repaint();
    }

    // The caption lists the active toggles' IDs, one per line, in DRIFT, GLIDE, FORMANT order;
    // with none on, it is empty.
    juce::StringArray names;
    for (const auto* button : { &driftButton, &glideButton, &formantButton })
        if (button->getToggleState())
            names.add (button->getButtonText());

    readout.caption = names.joinIntoString ("\n");
    readout.captionFont = captionFont;
    readout.captionCentreY = captionLayout[0];
    // Before the first layout captionLayout[1] is 0, so the line height becomes the caption font
    // height times 1.25.
    readout.captionLineHeight = captionLayout[1] > 0.0f ? captionLayout[1] : captionFont.getHeight() * captionLineSpacing;
    readout.captionGlow = captionGlow;
    readout.repaint();

    resetLabelText();
}

void VORLANAudioProcessorEditor::resetLabelText()
{
    // Setting the text would close an open field and lose what is being typed: the label
    // catches up once the field has closed.
    labelStale = valueLabel.isBeingEdited();
    if (! labelStale)
        valueLabel.setText (readingForValue (shiftKnob.getValue()), juce::dontSendNotification);
}

void VORLANAudioProcessorEditor::applyTypedValue()
{
    // Dropping "+" lets "+3.5" read as 3.5; leadingNumber reads the number at the start of what
    // remains.
    const auto text = valueLabel.getText().replace ("+", {}).trim();
    const auto value = vorlan::leadingNumber (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // Text with no digit, or a NaN result, changes nothing and the label reverts. Anything else is
    // clamped: "20" sets 12, "-15" sets -12, and an infinite value also ends at an end of the
    // range.
    if (text.containsAnyOf ("0123456789") && ! std::isnan (value))
    {
        const auto shift = static_cast<float> (juce::jlimit (static_cast<double> (params::kShift.min), static_cast<double> (params::kShift.max), value));
        if (auto* parameter = processorRef.apvts.getParameter (params::kShift.id))
        {
            // The begin and end calls around the normalised write make the host record one change;
            // the knob then follows through its attachment.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (shift));
            parameter->endChangeGesture();
        }
    }

    // If the field still counts as open at this point, labelStale leaves the rewrite to the next
    // timer tick.
    resetLabelText();
}

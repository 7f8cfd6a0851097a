#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"
#include "art/Art.h"
#include "lookandfeel/DotScale.h"
#include "lookandfeel/EditorGeometry.h"
#include "lookandfeel/LitReadout.h"
#include "lookandfeel/VorlanLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The SHIFT knob. A double-click on the number it shows (numberArea) runs onNumberDoubleClick;
    anywhere else it returns the knob to its double-click value. */
class VorlanSlider final : public juce::Slider
{
public:
    VorlanSlider() = default;
    ~VorlanSlider() override;

    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** The value label's bounds in the knob's own coordinates. */
    juce::Rectangle<int> numberArea;

    /** Run when a double-click lands inside numberArea. */
    std::function<void()> onNumberDoubleClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanSlider)
};

/** The invisible label over the readout that opens a text field for typing the shift. It lets
    the mouse through to the knob except while its text field is open. */
class VorlanValueLabel final : public juce::Label
{
public:
    VorlanValueLabel() = default;
    ~VorlanValueLabel() override;

protected:
    void editorShown (juce::TextEditor*) override;
    void editorAboutToBeHidden (juce::TextEditor*) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanValueLabel)
};

/** The plug-in window: a fixed 405 x 540 panel with the SHIFT knob, its dot scale and lit
    readout, an invisible label for typed entry and the DRIFT, GLIDE and FORMANT toggles. All
    geometry is laid out on a 450 x 600 grid scaled to the window's width.

    Everything here runs on the message thread; the only value read from the audio thread is the
    processor's outputLevel, by the 50 ms timer. */
class VORLANAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                         private juce::Timer
{
public:
    /** A millisecond clock with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    /** clockToUse times the knob's layer rebuilds and sparks and the dot scale's whole redraw. */
    explicit VORLANAudioProcessorEditor (VORLANAudioProcessor&, Clock clockToUse = &juce::Time::getMillisecondCounterHiRes);
    ~VORLANAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Pushes the knob's value into the dot scale, the readout (number and the caption of the
        active toggles) and the value label. */
    void showValue();

private:
    void timerCallback() override;
    void applyTypedValue();
    void resetLabelText();

    juce::Rectangle<int> snappedSquare (juce::Point<float> centre, float size) const;

    // Lets the tests drive the timer and reach the parts.
    friend struct EditorProbe;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    VORLANAudioProcessor& processorRef;
    vorlan::VorlanLookAndFeel lnf;
    juce::Image backgroundCache;
    VorlanSlider shiftKnob;
    VorlanValueLabel valueLabel;
    vorlan::DotScale dotScale;
    vorlan::LitReadout readout;
    juce::Font captionFont { vorlan::Art::brandFont (vorlan::layout::kCaptionFontHeightBeforeLayout) };
    float captionLayout[2] { 0.0f, 0.0f }; // centre offset, line height
    // A toggle's plate and the caption show its parameter's ID.
    juce::TextButton driftButton { vorlan::parameters::kDrift.id };
    juce::TextButton glideButton { vorlan::parameters::kGlide.id };
    juce::TextButton formantButton { vorlan::parameters::kFormant.id };
    std::unique_ptr<SliderAttachment> shiftAttachment;
    std::unique_ptr<ButtonAttachment> driftAttachment, glideAttachment, formantAttachment;
    bool labelStale = false; // the shift changed while the label's field was open
    float lastLevel = -1.0f;
    int unchangedTicks = 0;
    juce::Rectangle<int> glowArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORLANAudioProcessorEditor)
};

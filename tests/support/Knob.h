#pragma once

#include "lookandfeel/VorlanLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan::test
{
/** A look-and-feel on a clock the test moves by hand, and a way to paint its knob. */
struct KnobOnClock
{
    double now = 1000.0;
    VorlanLookAndFeel lookAndFeel { [this] { return now; } };
    juce::Slider slider;

    /** The knob drawn at (x, y, side, side) into a cleared image of (x + side) x (y + side) logical
        pixels, through a context of the given display scale. */
    juce::Image paint (float sliderPos, float scale = 1.0f, int side = 258, int x = 0, int y = 0)
    {
        juce::Image image (juce::Image::ARGB,
                           std::max (1, juce::roundToInt (static_cast<float> (x + side) * scale)),
                           std::max (1, juce::roundToInt (static_cast<float> (y + side) * scale)),
                           true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        lookAndFeel.drawRotarySlider (g, x, y, side, side, sliderPos, 0.0f, 0.0f, slider);
        return image;
    }
};
} // namespace vorlan::test

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan::measure
{
/** A mask as the lettering makes it: white text on transparent, fitted and centred. */
inline juce::Image textMask (const juce::String& text, const juce::Font& font, int width, int height)
{
    juce::Image mask (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (mask);
    g.setFont (font);
    g.setColour (juce::Colours::white);
    g.drawFittedText (text, mask.getBounds(), juce::Justification::centred, 1);
    return mask;
}
} // namespace vorlan::measure

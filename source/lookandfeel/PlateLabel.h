#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan
{
/** A toggle plate's label while it is off: dark letters cut into the brass (colours::cut), with
    a light lip (colours::lip at 0.58 of their opacity) `lipDrop` pixels under them, which reads
    as engraved. alpha scales both (a disabled plate is fainter). The text is fitted on one line,
    centred in `box`. Shared by the look-and-feel and the art generator's contact sheet. */
void drawEngravedLabel (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> box,
                        int lipDrop, float alpha);
} // namespace vorlan

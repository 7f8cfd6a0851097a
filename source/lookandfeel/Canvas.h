#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan
{
/** The pixel size that a logical size covers on a display with the given physical pixel scale:
    each side rounded to the nearest pixel (halves to even) and at least 1. */
juce::Rectangle<int> physicalSize (int width, int height, float pixelScale) noexcept;

/** Makes display an ARGB image of the native image type with canvas's size (a new cleared one if
    it is null or of another size) and copies canvas's pixels into it unchanged. */
void uploadCanvas (const juce::Image& canvas, juce::Image& display);
} // namespace vorlan

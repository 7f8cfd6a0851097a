#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vorlan::measure
{
/** The resampler written plainly, pixel by pixel, from its definition and in double precision:
    premultiplied values, a horizontal then a vertical weighted sum over the planned taps,
    unpremultiplied and clamped. The yardstick for the optimised one, in tests and benchmarks. */
juce::Image referenceResample (const juce::Image& src, int width, int height);

/** Largest difference of any channel of any pixel, in 8-bit steps (0 when sizes differ is not
    possible: returns 256 then). */
int largestChannelDifference (const juce::Image& a, const juce::Image& b);
} // namespace vorlan::measure
